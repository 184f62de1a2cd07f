// Opening, reading, writing and closing files, and the staging of outputs.
//
// An output opened with CREATE_OR_REPLACE never touches what stands at its
// path until commit_output: its bytes go to a new dot-named temporary file
// in the same directory (so the final rename stays on one file system), and
// a close without commit deletes only that temporary file. A device or FIFO
// at the path cannot be replaced by a rename, so it is written straight
// into. Each such output is remembered by its descriptor until it is closed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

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

// Keeps the temporary name within a host name's 255 bytes.
constexpr size_t TEMP_BASE_LIMIT = 200;
constexpr int TEMP_ATTEMPTS = 100;

struct OutputRecord {
    bool direct;             // written straight into; nothing to commit or delete
    std::string temp_path;   // staged: where the bytes go until the commit
    std::string final_path;  // staged: what the commit renames them to
    bool committed;          // staged: temp_path no longer exists under its name
};

std::map<int, OutputRecord> outputs;  // every open CREATE_OR_REPLACE handle
unsigned temp_serial = 0;             // makes each temporary name of this process new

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

// Opens a new temporary file beside final_path; -1 when none can be made.
int open_temp(const std::string& final_path, int flags, std::string* temp_path)
{
    const size_t slash = final_path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    const std::string base = final_path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty()) {
        return -1;
    }
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        *temp_path = directory + "." + base.substr(0, TEMP_BASE_LIMIT) + "." + std::to_string(getpid()) + "." +
                     std::to_string(temp_serial++) + ".zmk-tmp";
        const int descriptor = open(temp_path->c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

// Opens the output of CREATE_OR_REPLACE and records how it is to be finished.
int open_output(const std::string& path, int flags)
{
    struct stat link_status {};
    bool direct = false;
    if (lstat(path.c_str(), &link_status) == 0) {
        const mode_t type = link_status.st_mode & S_IFMT;
        if (type == S_IFDIR) {
            return -1;
        }
        if (type == S_IFREG && (link_status.st_mode & S_IWUSR) == 0) {
            return -1;
        }
        struct stat target_status {};
        if (type == S_IFCHR || type == S_IFIFO) {
            direct = true;
        } else if (type == S_IFLNK && stat(path.c_str(), &target_status) == 0) {
            direct = S_ISCHR(target_status.st_mode) || S_ISFIFO(target_status.st_mode);
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    if (direct) {
        const int descriptor = open(path.c_str(), flags | O_CLOEXEC);
        if (descriptor >= 0) {
            outputs[descriptor] = OutputRecord{true, {}, {}, false};
        }
        return descriptor;
    }
    std::string temp_path;
    const int descriptor = open_temp(path, flags, &temp_path);
    if (descriptor >= 0) {
        outputs[descriptor] = OutputRecord{false, temp_path, path, false};
    }
    return descriptor;
}

// Opens an existing file for use; a directory is no file to open.
int open_existing(const std::string& path, int flags)
{
    struct stat status {};
    const int descriptor = open_without_waiting(path, flags, &status);
    if (descriptor >= 0 && S_ISDIR(status.st_mode)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// Closes a descriptor and deletes the temporary file of an uncommitted output.
int close_handle(HFILE handle)
{
    const auto found = outputs.find(handle);
    const int result = close(handle);
    if (found != outputs.end()) {
        if (!found->second.direct && !found->second.committed) {
            unlink(found->second.temp_path.c_str());
        }
        outputs.erase(found);
    }
    return result;
}

}  // namespace

int open_without_waiting(const std::string& path, int flags, struct stat* status)
{
    const int descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return -1;
    }
    const int status_flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, status) != 0 || status_flags < 0 ||
        fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool is_direct_output(int handle)
{
    const auto found = outputs.find(handle);
    return found != outputs.end() && found->second.direct;
}

uint16_t DosOpen(const char* path, HFILE* handle, uint16_t* action, uint32_t /*size*/, uint16_t /*attribute*/,
                 uint16_t open_flags, uint16_t open_mode)
{
    const std::string host = translate_path(path);
    int flags = 0;
    if (host.empty() || !access_flags(open_mode, &flags)) {
        return 1;
    }
    int descriptor = -1;
    uint16_t taken = ACTION_CREATED;
    switch (open_flags) {
    case OPEN_EXISTING:
        descriptor = open_existing(host, flags);
        taken = ACTION_EXISTED;
        break;
    case CREATE_NEW:
        // O_EXCL also refuses a symbolic link at the path, dangling or not.
        descriptor = open(host.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        break;
    case CREATE_OR_REPLACE:
        descriptor = open_output(host, flags);
        break;
    default:
        return 1;
    }
    if (descriptor < 0) {
        return 1;
    }
    if (open_flags != CREATE_OR_REPLACE) {
        outputs.erase(descriptor);  // a record left by a descriptor closed behind our back
    }
    // A device is shared by every process that writes into it (two runs into
    // /dev/null must not exclude each other), so only files take the lock.
    if ((open_mode & SHARE_MASK) == SHARE_DENY_ALL && !is_direct_output(descriptor) &&
        flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close_handle(descriptor);
        return 1;
    }
    *handle = descriptor;
    if (action != nullptr) {
        *action = taken;
    }
    return 0;
}

uint16_t DosRead(HFILE handle, void* buffer, uint16_t capacity, uint16_t* count_read)
{
    *count_read = 0;
    const uint64_t room = fault_read_room();
    if (room == 0) {
        return 1;
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(capacity, room));
    ssize_t got = -1;
    do {
        got = read(handle, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return 1;
    }
    fault_note_read(static_cast<uint64_t>(got));
    *count_read = static_cast<uint16_t>(got);
    return 0;
}

uint16_t DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written)
{
    *count_written = 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, fault_write_room()));
    const auto* bytes = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < wanted) {
        const ssize_t put = write(handle, bytes + total, wanted - total);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A full disk is a short write, as it is on the original system;
            // any other error fails unless some bytes already went out.
            if (errno != ENOSPC && errno != EFBIG && total == 0) {
                return 1;
            }
            break;
        }
        total += static_cast<size_t>(put);
    }
    fault_note_write(total);
    *count_written = static_cast<uint16_t>(total);
    return 0;
}

uint16_t DosClose(HFILE handle)
{
    return close_handle(handle) == 0 ? 0 : 1;
}

uint16_t commit_output(HFILE handle)
{
    const auto found = outputs.find(handle);
    if (found == outputs.end() || found->second.direct || found->second.committed) {
        return 0;
    }
    // rename replaces a symbolic link at the path instead of writing through it.
    if (rename(found->second.temp_path.c_str(), found->second.final_path.c_str()) != 0) {
        return 1;
    }
    found->second.committed = true;
    return 0;
}

uint16_t same_file(HFILE handle, const char* path)
{
    const std::string host = translate_path(path);
    struct stat open_status {};
    struct stat path_status {};
    if (host.empty() || fstat(handle, &open_status) != 0 || lstat(host.c_str(), &path_status) != 0) {
        return 0;
    }
    return open_status.st_dev == path_status.st_dev && open_status.st_ino == path_status.st_ino ? 1 : 0;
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
