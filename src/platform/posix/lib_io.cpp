// The library's descriptor-level open, read and close that the probe uses:
// binary and read-only, without any lock. Only regular files are opened, and
// the open does not wait, so naming a FIFO can never hang the program; the
// descriptor stays non-blocking, which a regular file ignores. A walk's probe
// opens its file relative to the folder the walk opened, following a link
// only where the user named the file, and the descriptor's handle record
// keeps what the open saw: the file's entry, identity and length then cost
// no second look-up, and the transfer compares its own open with them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

int lib_open_in(HFILE folder, const char* path, bool follow)
{
    if (path == nullptr || path[0] == '\0') {
        note_failure(ENOENT);
        return -1;
    }
    struct stat status {};
    const int descriptor = open_regular_file(folder, path, follow, &status);
    // What the open saw serves the entry, so that it costs no second look-up.
    if (descriptor >= 0)
        keep_handle(descriptor, HandleKind::PROBE).opened = status;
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

uint16_t lib_entry(int descriptor, const char* path, uint16_t attribute_mask, FILEFINDBUF* entry)
{
    const HandleRecord* probe = handle_record(descriptor, HandleKind::PROBE);
    if (probe == nullptr) {
        note_failure(ENOENT);
        return 1;
    }
    const std::string host = path != nullptr ? path : "";
    *entry = FILEFINDBUF{};
    fill_file_fields(probe->opened, is_hidden_name(host.substr(last_component_start(host))), entry);
    return name_probed_entry(path, attribute_mask, entry);
}

uint16_t lib_identity(int descriptor, FileIdentity* identity)
{
    const HandleRecord* probe = handle_record(descriptor, HandleKind::PROBE);
    if (probe == nullptr)
        return 1;
    *identity = identity_of(probe->opened);
    return 0;
}

uint64_t lib_length(int descriptor)
{
    const HandleRecord* probe = handle_record(descriptor, HandleKind::PROBE);
    return probe == nullptr || probe->opened.st_size < 0 ? 0 : uint64_t(probe->opened.st_size);
}

int lib_close(int descriptor)
{
    forget_handle(descriptor, nullptr);
    return close(descriptor);
}

// The probe's open by path, which only the tests make.
int lib_open(const char* path)
{
    return lib_open_in(CURRENT_FOLDER, path, true);
}
