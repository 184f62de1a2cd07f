// The host calls that only some POSIX systems have, chosen when the program
// is configured: flock, the lock other programs of the DOS family's sharing
// rules expect, and renameat2's rename that refuses to replace. Where a
// system lacks one, the call reports ENOSYS and its caller takes the
// fallback it has anyway for a file system that refuses it: record locks
// alone, or the commit by link and unlink.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/platform_internal.h"

int lock_exclusively(int descriptor)
{
#if defined(ZMK_HAVE_FLOCK)
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
#else
    (void)descriptor;
    return ENOSYS;
#endif
}

int rename_without_replacing(int directory, const char* from, const char* to)
{
#if defined(ZMK_HAVE_RENAMEAT2)
    return renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
#else
    (void)directory;
    (void)from;
    (void)to;
    return ENOSYS;
#endif
}
