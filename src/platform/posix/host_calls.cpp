// The host calls that only some POSIX systems have, chosen when the program
// is configured: flock, the whole-file lock by which a deny-all open keeps
// other processes out, renameat2's rename that refuses to replace, and
// copy_file_range's copy inside the kernel. Where a system lacks one, the
// call reports ENOSYS and its caller takes the fallback it has anyway for a
// file system that refuses it: record locks alone, the commit by link and
// unlink, the copy through the program's own buffer.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"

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

ssize_t copy_range_in_kernel(int source, int output, size_t count, int* error)
{
#if defined(ZMK_HAVE_COPY_FILE_RANGE)
    const ssize_t moved = copy_file_range(source, nullptr, output, nullptr, count, 0);
    *error = moved < 0 ? errno : 0;
    return moved;
#else
    (void)source;
    (void)output;
    (void)count;
    *error = ENOSYS;
    return -1;
#endif
}
