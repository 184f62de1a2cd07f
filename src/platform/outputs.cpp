// Outputs: what a creating open may do with what already stands at its
// path, and the staging that keeps a failed or interrupted output from
// costing the user anything.
//
// The bytes of a staged output go to a new dot-named temporary file in the
// output's directory (so the final rename stays on one file system), and
// only commit_output puts it in place: an expansion by replacing the path,
// a copy only where nothing stands yet. A close without a commit deletes the
// temporary file and nothing else; so does a signal (interruption.cpp).
//
// What an output may replace is judged on the file itself, seen through
// lstat: a link that the user did not name is replaced and never followed.
// A character device, a FIFO and the standard output's own file are written
// straight into; a block device, a socket or a directory is never replaced.
// A regular file is replaced only when it is no file this process reads or
// has written, is not read-only, and nobody holds a lock on it; the lock is
// taken here and held until the commit, so the file cannot be taken into use
// while its replacement is written.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Keeps the temporary name within a host name's 255 bytes.
constexpr size_t TEMP_BASE_LIMIT = 200;
constexpr int TEMP_ATTEMPTS = 100;
constexpr int TEMP_SLOT = 0;         // the staged bytes
constexpr int PLACEHOLDER_SLOT = 1;  // the final name, reserved by a commit that cannot rename without replacing

struct OutputRecord {
    bool direct;             // written straight into; nothing to commit or delete
    bool no_replace;         // a copy: its commit never replaces anything
    std::string temp_path;   // staged: where the bytes go until the commit
    std::string final_path;  // staged: what the commit names them
    int replaced;            // the locked file at final_path that the commit replaces; -1 when none
    bool committed;          // staged: temp_path no longer exists under its name
    bool status_known;       // status holds what the latest query of the output gave
    struct stat status;
};

// An output this run committed: the file and the path it was put at. The
// path guards against a file deleted since whose inode a new one reuses.
struct CommittedOutput {
    FileIdentity identity;
    std::string path;
};

std::map<int, OutputRecord> outputs;   // every open output by its descriptor
std::vector<CommittedOutput> written;  // every output this run committed
unsigned temp_serial = 0;              // makes each temporary name of this process new
pid_t process_id = 0;

bool written_by_this_run(const std::string& path, const struct stat& status)
{
    for (const CommittedOutput& output : written)
        if (is_same_file(output.identity, status) && output.path == path)
            return true;
    return false;
}

bool is_standard_output(const struct stat& status)
{
    struct stat standard {};
    return fstat(1, &standard) == 0 && is_same_file(identity_of(standard), status);
}

int refuse(Reason reason)
{
    note_failure(reason);
    return -1;
}

int open_direct(const std::string& path, int flags, bool standard)
{
    const int descriptor = standard ? fcntl(1, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0)
        return refuse(errno);
    outputs[descriptor] = OutputRecord{true, false, {}, {}, -1, false, false, {}};
    return descriptor;
}

// Opens a new temporary file beside final_path, armed for removal by a
// signal before it exists, so that no moment leaves it behind.
int open_temp(const std::string& final_path, int flags, std::string* temp_path)
{
    const size_t slash = final_path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    const std::string base = final_path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty() || base == "." || base == "..")
        return refuse(EISDIR);
    if (process_id == 0)
        process_id = getpid();
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        *temp_path = directory + "." + base.substr(0, TEMP_BASE_LIMIT) + "." + std::to_string(process_id) + "." +
                     std::to_string(temp_serial++) + ".zmk-tmp";
        if (!arm_cleanup(TEMP_SLOT, *temp_path))
            return refuse(ENAMETOOLONG);
        const int descriptor = open(temp_path->c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return descriptor;
        const int error = errno;
        disarm_cleanup(TEMP_SLOT);
        if (error != EEXIST)
            return refuse(error);
    }
    return refuse(EEXIST);
}

int open_staged(const std::string& path, int flags, bool no_replace, int replaced)
{
    std::string temp_path;
    const int descriptor = open_temp(path, flags, &temp_path);
    if (descriptor < 0) {
        if (replaced >= 0)
            close(replaced);
        return -1;
    }
    outputs[descriptor] = OutputRecord{false, no_replace, temp_path, path, replaced, false, false, {}};
    return descriptor;
}

// The regular file at path, opened and locked for its replacement.
int lock_for_replacement(const std::string& path, const struct stat& status)
{
    if (is_open_input(status))
        return refuse(REASON_SOURCE_ITSELF);
    if (written_by_this_run(path, status))
        return refuse(REASON_WRITTEN_BY_THIS_RUN);
    if ((status.st_mode & S_IWUSR) == 0)
        return refuse(REASON_READ_ONLY);
    const int existing = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0)
        return refuse(errno);
    if (flock(existing, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(existing);
        return refuse(error == EWOULDBLOCK ? REASON_IN_USE : error);
    }
    return existing;
}

// Puts a copy's temporary file in place without replacing anything.
bool place_without_replacing(const OutputRecord& record)
{
    const char* temp = record.temp_path.c_str();
    const char* final_path = record.final_path.c_str();
    if (!fault_plan_denies_exclusive_rename()) {
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, final_path, RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            note_host_failure();
            return false;
        }
        if (link(temp, final_path) == 0) {
            unlink(temp);
            return true;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
            note_host_failure();
            return false;
        }
    }
    // Neither form: the final name is first made ours, then replaced.
    arm_cleanup(PLACEHOLDER_SLOT, record.final_path);
    const int placeholder = open(final_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        disarm_cleanup(PLACEHOLDER_SLOT);
        note_host_failure();
        return false;
    }
    close(placeholder);
    const bool placed = rename(temp, final_path) == 0;
    if (!placed) {
        note_host_failure();
        unlink(final_path);
    }
    disarm_cleanup(PLACEHOLDER_SLOT);
    return placed;
}

}  // namespace

int open_output(const std::string& path, int flags, bool no_replace, uint16_t open_flags)
{
    if (open_flags & OUTPUT_STANDARD)
        return open_direct(path, flags, true);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return refuse(errno);
        return open_staged(path, flags, no_replace, -1);
    }
    if (S_ISLNK(status.st_mode)) {
        struct stat target {};
        if ((open_flags & OUTPUT_NAMED_BY_USER) && stat(path.c_str(), &target) == 0) {
            const bool standard = is_standard_output(target);
            if (standard || S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))
                return open_direct(path, flags, standard);
        }
        if (no_replace)
            return refuse(EEXIST);
        return open_staged(path, flags, false, -1);
    }
    if (is_standard_output(status))
        return open_direct(path, flags, true);
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))
        return open_direct(path, flags, false);
    if (!S_ISREG(status.st_mode))
        return refuse(REASON_NOT_REGULAR);
    if (no_replace)
        return refuse(is_open_input(status) ? REASON_SOURCE_ITSELF : EEXIST);
    const int replaced = lock_for_replacement(path, status);
    if (replaced < 0)
        return -1;
    return open_staged(path, flags, false, replaced);
}

int close_output(int handle)
{
    const auto found = outputs.find(handle);
    const int result = close(handle);
    if (found == outputs.end())
        return result;
    OutputRecord& record = found->second;
    if (!record.direct && !record.committed) {
        unlink(record.temp_path.c_str());
        disarm_cleanup(TEMP_SLOT);
    }
    if (record.replaced >= 0)
        close(record.replaced);
    outputs.erase(found);
    return result;
}

bool is_direct_output(int handle)
{
    const auto found = outputs.find(handle);
    return found != outputs.end() && found->second.direct;
}

void note_output_status(int handle, const struct stat& status)
{
    const auto found = outputs.find(handle);
    if (found == outputs.end())
        return;
    found->second.status = status;
    found->second.status_known = true;
}

bool known_output_status(int handle, struct stat* status)
{
    const auto found = outputs.find(handle);
    if (found == outputs.end() || !found->second.status_known)
        return false;
    *status = found->second.status;
    return true;
}

uint16_t commit_output(HFILE handle)
{
    const auto found = outputs.find(handle);
    if (found == outputs.end() || found->second.direct || found->second.committed)
        return 0;
    OutputRecord& record = found->second;
    struct stat status = record.status;
    if (!record.status_known && fstat(handle, &status) != 0) {
        note_host_failure();
        return 1;
    }
    if (record.no_replace) {
        if (!place_without_replacing(record))
            return 1;
    } else if (rename(record.temp_path.c_str(), record.final_path.c_str()) != 0) {
        // rename replaces a symbolic link at the path instead of writing through it.
        note_host_failure();
        return 1;
    }
    record.committed = true;
    disarm_cleanup(TEMP_SLOT);
    written.push_back(CommittedOutput{identity_of(status), record.final_path});
    return 0;
}

void forget_committed_outputs()
{
    written.clear();
}

uint16_t peek_replaced(HFILE handle, void* buffer, uint16_t count, uint16_t* count_read)
{
    *count_read = 0;
    const auto found = outputs.find(handle);
    if (found == outputs.end() || found->second.replaced < 0)
        return 0;
    const ssize_t got = pread(found->second.replaced, buffer, count, 0);
    if (got < 0) {
        note_host_failure();
        return 1;
    }
    *count_read = uint16_t(got);
    return 0;
}

uint16_t names_standard_output(const char* path)
{
    const std::string host = translate_path(path);
    struct stat status {};
    return !host.empty() && stat(host.c_str(), &status) == 0 && is_standard_output(status) ? 1 : 0;
}
