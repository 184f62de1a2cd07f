// The library's descriptor-level open, read and close that the probe uses:
// binary and read-only, without any lock. Only regular files are opened, and
// the open does not wait, so naming a FIFO can never hang the program; the
// descriptor stays non-blocking, which a regular file ignores.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"
#include "platform/platform_internal.h"

int lib_open(const char* path)
{
    const std::string host = translate_path(path);
    if (host.empty()) {
        note_failure(ENOENT);
        return -1;
    }
    struct stat status {};
    const int descriptor = open_without_waiting(host, O_RDONLY, &status);
    if (descriptor >= 0 && !S_ISREG(status.st_mode)) {
        close(descriptor);
        note_failure(S_ISDIR(status.st_mode) ? EISDIR : REASON_NOT_REGULAR);
        return -1;
    }
    return descriptor;
}

int lib_read(int descriptor, void* buffer, unsigned count)
{
    if (count > INT_MAX)
        count = INT_MAX;
    auto* bytes = static_cast<char*>(buffer);
    unsigned total = 0;
    while (total < count) {
        const ssize_t got = read(descriptor, bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            note_host_failure();
            return -1;
        }
        if (got == 0)
            break;
        total += unsigned(got);
    }
    return int(total);
}

int lib_close(int descriptor)
{
    return close(descriptor);
}
