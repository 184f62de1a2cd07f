// The folders a walk reads: each source's folder opened once when its walk
// starts, and under /S each subfolder opened from its parent, so that every
// later look, listing and open is made relative to a folder the walk holds,
// never by the joined path again. A tree that another user controls can then
// swap a folder for a link, or rename the source's folder, without leading
// the walk anywhere else.
//
// A folder named by its path is known by its identity, so that a walk
// over several sources passes over the run's own destination among them.
//
// The opens ask only to look names up (O_PATH where the host has it): a
// folder that may be searched but not listed still gives the files named in
// it, and one that may not be listed fails at its listing, with the reason a
// listing by path gave before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

#if defined(O_PATH)
constexpr int LOOK_UP_ONLY = O_PATH;
#elif defined(O_SEARCH)
constexpr int LOOK_UP_ONLY = O_SEARCH;
#else
constexpr int LOOK_UP_ONLY = O_RDONLY;
#endif

constexpr int FOLDER_FLAGS = LOOK_UP_ONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

uint16_t open_source_folder(const char* path, HFILE* folder)
{
    if (path == nullptr || path[0] == '\0') {
        *folder = CURRENT_FOLDER;
        return 0;
    }
    const int descriptor = open(path, FOLDER_FLAGS);
    if (descriptor < 0) {
        note_host_failure();
        return 1;
    }
    *folder = descriptor;
    return 0;
}

uint16_t open_source_subfolder(HFILE parent, const Subfolder& listed, HFILE* folder)
{
    fault_pause(PausePoint::BEFORE_FOLDER_OPEN);
    const int descriptor = openat(parent, listed.name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
    if (descriptor < 0) {
        // A link where the listing saw a folder is no folder of this tree.
        if (errno == ELOOP || errno == ENOTDIR)
            note_failure(REASON_FOLDER_CHANGED);
        else
            note_host_failure();
        return 1;
    }
    const Reason reason = reason_unless_same(descriptor, listed.identity, REASON_FOLDER_CHANGED);
    if (reason != REASON_NONE) {
        close(descriptor);
        note_failure(reason);
        return 1;
    }
    *folder = descriptor;
    return 0;
}

uint16_t folder_identity(const char* path, FileIdentity* identity)
{
    struct stat status {};
    if (path == nullptr || path[0] == '\0' || stat(path, &status) != 0 || !S_ISDIR(status.st_mode))
        return 1;
    *identity = identity_of(status);
    return 0;
}
