// Opening, reading, writing and closing files. Outputs (the two creating
// open flags) are staged by outputs.cpp; this file opens existing files,
// moves bytes and remembers which files the process has open for reading,
// so that no output can ever be made over one of them.
//
// Every open is non-blocking at first, so that naming a FIFO with no writer
// cannot hang the program; O_NONBLOCK means nothing for a regular file, so
// only a FIFO or a device pays for clearing it again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr uint16_t ACCESS_MASK = 0x0007;
constexpr uint16_t ACCESS_READ = 0x0000;
constexpr uint16_t ACCESS_WRITE = 0x0001;
constexpr uint16_t ACCESS_READ_WRITE = 0x0002;
constexpr uint16_t SHARE_MASK = 0x0070;
constexpr uint16_t SHARE_DENY_ALL = 0x0010;

constexpr uint16_t ACTION_EXISTED = 1;
constexpr uint16_t ACTION_CREATED = 2;

std::map<int, FileIdentity> inputs;  // every file opened with OPEN_EXISTING

bool access_flags(uint16_t open_mode, int* flags)
{
    switch (open_mode & ACCESS_MASK) {
    case ACCESS_READ:
        *flags = O_RDONLY;
        return true;
    case ACCESS_WRITE:
        *flags = O_WRONLY;
        return true;
    case ACCESS_READ_WRITE:
        *flags = O_RDWR;
        return true;
    default:
        return false;
    }
}

// Opens an existing file for a transfer; a directory is no file to open.
int open_existing(const std::string& path, int flags)
{
    struct stat status {};
    const int descriptor = open_without_waiting(path, flags, &status);
    if (descriptor < 0)
        return -1;
    if (S_ISDIR(status.st_mode)) {
        close(descriptor);
        note_failure(EISDIR);
        return -1;
    }
    if (!S_ISREG(status.st_mode) && !make_blocking(descriptor)) {
        close(descriptor);
        return -1;
    }
    inputs[descriptor] = identity_of(status);
    return descriptor;
}

}  // namespace

int open_without_waiting(const std::string& path, int flags, struct stat* status)
{
    const int descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        note_host_failure();
        return -1;
    }
    if (fstat(descriptor, status) != 0) {
        note_host_failure();
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool make_blocking(int descriptor)
{
    const int status_flags = fcntl(descriptor, F_GETFL);
    if (status_flags < 0 || fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        note_host_failure();
        return false;
    }
    return true;
}

bool is_open_input(const struct stat& status)
{
    for (const auto& [descriptor, identity] : inputs)
        if (is_same_file(identity, status))
            return true;
    return false;
}

uint16_t DosOpen(const char* path, HFILE* handle, uint16_t* action, uint32_t /*size*/, uint16_t /*attribute*/,
                 uint16_t open_flags, uint16_t open_mode)
{
    const std::string host = translate_path(path);
    int flags = 0;
    const uint16_t creation = open_flags & ~OUTPUT_FLAG_MASK;
    if ((host.empty() && !(open_flags & OUTPUT_STANDARD)) || !access_flags(open_mode, &flags)) {
        note_failure(ENOENT);
        return 1;
    }
    int descriptor = -1;
    switch (creation) {
    case OPEN_EXISTING:
        descriptor = open_existing(host, flags);
        if (descriptor >= 0 && (open_mode & SHARE_MASK) == SHARE_DENY_ALL &&
            flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            note_failure(errno == EWOULDBLOCK ? REASON_IN_USE : errno);
            DosClose(descriptor);
            return 1;
        }
        break;
    case CREATE_NEW:
    case CREATE_OR_REPLACE:
        // A staged output is a new file nobody else can know of, so it needs
        // no lock of its own; a file it replaces is locked by the staging.
        descriptor = open_output(host, flags, creation == CREATE_NEW, open_flags);
        break;
    default:
        note_failure(EINVAL);
        return 1;
    }
    if (descriptor < 0)
        return 1;
    *handle = descriptor;
    if (action != nullptr)
        *action = creation == OPEN_EXISTING ? ACTION_EXISTED : ACTION_CREATED;
    return 0;
}

uint16_t DosRead(HFILE handle, void* buffer, uint16_t capacity, uint16_t* count_read)
{
    *count_read = 0;
    const uint64_t room = fault_read_room();
    if (room == 0) {
        note_failure(EIO);
        return 1;
    }
    const size_t wanted = size_t(std::min<uint64_t>(capacity, room));
    ssize_t got = -1;
    do {
        got = read(handle, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        note_host_failure();
        return 1;
    }
    fault_note_read(uint64_t(got));
    *count_read = uint16_t(got);
    return 0;
}

uint16_t DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written)
{
    // The discard output takes everything at once: a test pays for no write.
    if (handle == DISCARD_HANDLE) {
        *count_written = count;
        return 0;
    }
    *count_written = 0;
    const uint64_t room = fault_write_room();
    const size_t wanted = size_t(std::min<uint64_t>(count, room));
    const auto* bytes = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < wanted) {
        const ssize_t put = write(handle, bytes + total, wanted - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            note_host_failure();
            // A full disk is a short write, as it is on the original system;
            // any other error fails unless some bytes already went out.
            if (errno != ENOSPC && errno != EFBIG && total == 0)
                return 1;
            break;
        }
        total += size_t(put);
    }
    // The fault plan's short write stands for a disk that is full.
    if (wanted < count)
        note_failure(ENOSPC);
    fault_note_write(total);
    *count_written = uint16_t(total);
    return 0;
}

uint16_t DosClose(HFILE handle)
{
    inputs.erase(handle);
    return close_output(handle) == 0 ? 0 : 1;
}

uint16_t delete_file(const char* path)
{
    const std::string host = translate_path(path);
    return !host.empty() && unlink(host.c_str()) == 0 ? 0 : 1;
}

uint16_t path_exists(const char* path)
{
    const std::string host = translate_path(path);
    struct stat status {};
    return !host.empty() && stat(host.c_str(), &status) == 0 ? 1 : 0;
}
