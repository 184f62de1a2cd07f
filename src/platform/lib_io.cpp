// The library's descriptor-level open, read and close that the probe uses:
// no lock, no translation. Only regular files are opened, and the open does
// not wait, so naming a FIFO can never hang the program.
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
        return -1;
    }
    const int descriptor = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

int lib_read(int descriptor, void* buffer, unsigned count)
{
    if (count > INT_MAX) {
        count = INT_MAX;
    }
    auto* bytes = static_cast<char*>(buffer);
    unsigned total = 0;
    while (total < count) {
        const ssize_t got = read(descriptor, bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<unsigned>(got);
    }
    return static_cast<int>(total);
}

int lib_close(int descriptor)
{
    return close(descriptor);
}
