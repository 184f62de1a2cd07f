// Outputs over POSIX: what stands at an output's name as the rules of
// replacing judge it (../replace_rules.cpp holds the rules,
// ../run_outputs.cpp the run's outputs), and the staging that keeps a
// failed or interrupted output from costing the user anything.
//
// Every output is made in an open directory, under one name: each look at
// what stands there, the temporary file, the lock on a file it replaces, the
// commit and the clean-up are calls relative to that directory, never a path
// looked up again. A directory renamed, or swapped for a link, while the run
// goes on therefore cannot lead an output anywhere else.
//
// The bytes of a staged output go to a new dot-named temporary file in the
// output's directory (so the final rename stays on one file system), and
// only commit_output puts it in place: an expansion by replacing the name,
// a copy only where nothing stands yet. A close without a commit deletes the
// temporary file and nothing else; so does a signal (interruption.cpp).
//
// What stands at the name is seen without following a link; a link the
// user named is followed for a second look. A device or FIFO is opened so
// that what is opened is what was looked at. A regular file to replace is
// locked (flock, and no record lock held elsewhere) until the commit, and
// the standard output's own file is written through descriptor 1.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

// Keeps the temporary name within a host name's 255 bytes.
constexpr size_t TEMP_BASE_LIMIT = 200;
constexpr int TEMP_ATTEMPTS = 100;
constexpr int TEMP_SLOT = 0;         // the staged bytes
constexpr int PLACEHOLDER_SLOT = 1;  // the final name, reserved by a commit that cannot rename without replacing

unsigned temp_serial = 0;  // makes each temporary name of this process new
pid_t process_id = 0;

bool written_by_this_run(int directory, const char* name, const struct stat& status)
{
    return claimed_by_this_run(directory, name, identity_of(status), false);
}

bool is_standard_output(const struct stat& status)
{
    struct stat standard {};
    return fstat(1, &standard) == 0 && is_same_file(identity_of(standard), status);
}

// The object a stat describes, as the rules judge it; the facts they ask
// of a regular file or a link's target are filled in by the caller.
Standing standing_of(const struct stat& status)
{
    StandingKind kind = StandingKind::OTHER;
    if (S_ISREG(status.st_mode))
        kind = StandingKind::REGULAR;
    else if (S_ISDIR(status.st_mode))
        kind = StandingKind::DIRECTORY;
    else if (S_ISLNK(status.st_mode))
        kind = StandingKind::LINK;
    else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))
        kind = StandingKind::DEVICE;
    return Standing{kind, identity_of(status), (status.st_mode & S_IWUSR) == 0, false, false, false};
}

int refuse(Reason reason)
{
    note_failure(reason);
    return -1;
}

void close_owned(int directory, bool owns_directory)
{
    if (owns_directory)
        close(directory);
}

int record_direct(int descriptor)
{
    keep_handle(descriptor, HandleKind::OUTPUT).output =
        OutputStaging{true, false, -1, false, {}, {}, -1, false, false, {}};
    return descriptor;
}

int open_standard_output()
{
    struct stat standard {};
    if (fstat(1, &standard) == 0) {
        Standing described = standing_of(standard);
        described.open_input = described.kind == StandingKind::REGULAR && is_open_input(standard);
        const Reason refusal = standard_output_refusal(described);
        if (refusal != REASON_NONE)
            return refuse(refusal);
    }
    const int descriptor = fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return refuse(errno);
    return record_direct(descriptor);
}

// Opens the device or FIFO that checked names, following a link at the
// name only when follow says so; anything else found there by the time of
// the open (a link swapped in between) is refused, never written into.
int open_checked_device(int directory, const char* name, int flags, bool follow, const FileIdentity& checked)
{
    fault_pause(PausePoint::BEFORE_DIRECT_OPEN);
    const int descriptor = openat(directory, name, flags | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return refuse(errno == ELOOP ? REASON_OUTPUT_CHANGED : errno);
    const Reason reason = reason_unless_same(descriptor, checked, REASON_OUTPUT_CHANGED);
    if (reason == REASON_NONE)
        return record_direct(descriptor);
    close(descriptor);
    return refuse(reason);
}

// Opens a new temporary file beside final_name, armed for removal by a
// signal before it exists, so that no moment leaves it behind.
int open_temp(int directory, const std::string& final_name, int flags, uint32_t permissions, std::string* temp_name)
{
    if (final_name.empty() || final_name == "." || final_name == ".." || final_name.find('/') != std::string::npos)
        return refuse(EISDIR);
    if (process_id == 0)
        process_id = getpid();
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        temp_name->assign(1, '.');
        temp_name->append(final_name, 0, TEMP_BASE_LIMIT);
        temp_name->append(1, '.').append(std::to_string(process_id));
        temp_name->append(1, '.').append(std::to_string(temp_serial++)).append(".zmk-tmp");
        if (!arm_cleanup(TEMP_SLOT, directory, *temp_name))
            return refuse(ENAMETOOLONG);
        const int descriptor =
            openat(directory, temp_name->c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(permissions & 0777));
        if (descriptor >= 0)
            return descriptor;
        const int error = errno;
        disarm_cleanup(TEMP_SLOT);
        if (error != EEXIST)
            return refuse(error);
    }
    return refuse(EEXIST);
}

int open_staged(int directory, bool owns_directory, const char* name, int flags, bool no_replace, int replaced,
                uint32_t permissions)
{
    std::string temp_name;
    const int descriptor = open_temp(directory, name, flags, permissions, &temp_name);
    if (descriptor < 0) {
        if (replaced >= 0)
            close(replaced);
        close_owned(directory, owns_directory);
        return -1;
    }
    keep_handle(descriptor, HandleKind::OUTPUT).output =
        OutputStaging{false, no_replace, directory, owns_directory, temp_name, name, replaced, false, false, {}};
    return descriptor;
}

// Whether the open file begins with the bytes of start.
bool begins_with(int descriptor, std::string_view start)
{
    if (start.empty())
        return false;
    std::string first(start.size(), '\0');
    return pread(descriptor, first.data(), first.size(), 0) == ssize_t(start.size()) && first == start;
}

// The regular file at name, opened and locked for its replacement.
int lock_for_replacement(int directory, const char* name, std::string_view protected_start)
{
    const int existing = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0)
        return refuse(errno);
    const Reason held = take_sole_use(existing);
    // Its first bytes are read only once nobody else can change them.
    const Reason reason = replacement_refusal(held, held == REASON_NONE && begins_with(existing, protected_start));
    if (reason == REASON_NONE)
        return existing;
    close(existing);
    return refuse(reason);
}

// The final name made ours before the rename that would replace it, for a
// file system that can neither rename without replacing nor link. Signals
// are held back from the rename until the placeholder's clean-up is
// disarmed, so that none can remove the finished copy.
bool place_over_placeholder(const OutputStaging& output)
{
    const char* temp = output.temp_name.c_str();
    const char* final_name = output.final_name.c_str();
    arm_cleanup(PLACEHOLDER_SLOT, output.directory, output.final_name);
    const int placeholder = openat(output.directory, final_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        disarm_cleanup(PLACEHOLDER_SLOT);
        note_host_failure();
        return false;
    }
    close(placeholder);
    hold_signals();
    const bool placed = renameat(output.directory, temp, output.directory, final_name) == 0;
    if (placed) {
        fault_pause(PausePoint::AT_COMMIT);
    } else {
        note_host_failure();
        unlinkat(output.directory, final_name, 0);
    }
    disarm_cleanup(PLACEHOLDER_SLOT);
    if (placed)
        disarm_cleanup(TEMP_SLOT);
    release_signals();
    return placed;
}

// Puts a copy's temporary file in place without replacing anything.
bool place_without_replacing(const OutputStaging& output)
{
    const char* temp = output.temp_name.c_str();
    const char* final_name = output.final_name.c_str();
    if (fault_plan_denies_exclusive_rename())
        return place_over_placeholder(output);
    const int renamed = rename_without_replacing(output.directory, temp, final_name);
    if (renamed == 0)
        return true;
    if (renamed != EINVAL && renamed != ENOSYS && renamed != EOPNOTSUPP) {
        note_failure(renamed);
        return false;
    }
    if (linkat(output.directory, temp, output.directory, final_name, 0) == 0) {
        unlinkat(output.directory, temp, 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        note_host_failure();
        return false;
    }
    return place_over_placeholder(output);
}

}  // namespace

int open_output_in(const OutputRequest& request)
{
    const int directory = request.directory;
    const bool owns_directory = request.owns_directory;
    const char* name = request.name;
    const int flags = request.flags;
    const uint32_t permissions = request.permissions;
    if (request.open_flags & OUTPUT_STANDARD) {
        close_owned(directory, owns_directory);
        return open_standard_output();
    }
    const bool named_by_user = (request.open_flags & OUTPUT_NAMED_BY_USER) != 0;
    Standing standing{};  // NOTHING
    Standing target{};    // where a link the user named leads: NOTHING when nowhere
    struct stat status {};
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        standing = standing_of(status);
        struct stat followed {};
        if (standing.kind == StandingKind::REGULAR) {
            standing.standard_output = is_standard_output(status);
            standing.open_input = is_open_input(status);
            standing.written_by_this_run = written_by_this_run(directory, name, status);
        } else if (standing.kind == StandingKind::LINK && named_by_user &&
                   fstatat(directory, name, &followed, 0) == 0) {
            target = standing_of(followed);
            target.standard_output = is_standard_output(followed);
        }
    } else if (errno != ENOENT) {
        const int error = errno;
        close_owned(directory, owns_directory);
        return refuse(error);
    }
    const OutputVerdict verdict = judge_output(standing, target, named_by_user, request.no_replace);
    int descriptor = -1;
    switch (verdict.course) {
    case OutputCourse::STAGE:
        return open_staged(directory, owns_directory, name, flags, request.no_replace, -1, permissions);
    case OutputCourse::REPLACE: {
        const int replaced = lock_for_replacement(directory, name, request.protected_start);
        if (replaced >= 0)
            return open_staged(directory, owns_directory, name, flags, false, replaced, permissions);
        break;
    }
    case OutputCourse::STANDARD_OUTPUT:
        descriptor = open_standard_output();
        break;
    case OutputCourse::DEVICE:
        descriptor = open_checked_device(directory, name, flags, false, standing.identity);
        break;
    case OutputCourse::LINKED_DEVICE:
        descriptor = open_checked_device(directory, name, flags, true, target.identity);
        break;
    case OutputCourse::REFUSE:
        descriptor = refuse(verdict.reason);
        break;
    }
    close_owned(directory, owns_directory);
    return descriptor;
}

namespace {

// Hands out a directory just opened, with its identity kept for the
// outputs made in it: 0, or 1 with the descriptor closed.
uint16_t keep_directory(int descriptor, HFILE* directory)
{
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        note_host_failure();
        if (descriptor >= 0)
            close(descriptor);
        return 1;
    }
    keep_handle(descriptor, HandleKind::DIRECTORY).identity = identity_of(status);
    *directory = descriptor;
    return 0;
}

}  // namespace

uint16_t open_directory(const char* path, HFILE* directory)
{
    return keep_directory(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC), directory);
}

uint16_t open_subdirectory(HFILE parent, const char* name, bool create, HFILE* directory, bool* made)
{
    constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (made != nullptr)
        *made = false;
    int descriptor = openat(parent, name, FLAGS);
    if (descriptor < 0 && errno == ENOENT && create) {
        // Another run may make it at the same moment: what stands there then serves.
        const bool making = mkdirat(parent, name, 0777) == 0;
        if (!making && errno != EEXIST) {
            note_host_failure();
            return 1;
        }
        descriptor = openat(parent, name, FLAGS);
        if (made != nullptr)
            *made = making && descriptor >= 0;
    }
    // A link where a folder should be is no folder of this tree.
    if (descriptor < 0 && errno == ELOOP)
        errno = ENOTDIR;
    return keep_directory(descriptor, directory);
}

bool directory_identity(HFILE directory, FileIdentity* identity)
{
    if (const HandleRecord* record = handle_record(directory, HandleKind::DIRECTORY)) {
        *identity = record->identity;
        return true;
    }
    struct stat status {};
    if (fstat(directory, &status) != 0)
        return false;
    *identity = identity_of(status);
    return true;
}

uint16_t open_folder_identity(HFILE directory, FileIdentity* identity)
{
    if (directory_identity(directory, identity))
        return 0;
    note_host_failure();
    return 1;
}

uint16_t remove_made_folder(HFILE parent, const char* name, const FileIdentity& made)
{
    struct stat status {};
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        note_host_failure();
        return 1;
    }
    if (!S_ISDIR(status.st_mode) || !is_same_file(made, status)) {
        note_failure(REASON_FOLDER_CHANGED);
        return 1;
    }
    // rmdir itself refuses a folder that holds anything, a staged file included.
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) {
        note_host_failure();
        return 1;
    }
    return 0;
}

uint16_t name_stands(HFILE directory, const char* name)
{
    struct stat status {};
    return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
}

void note_kept_output(HFILE directory, const char* name)
{
    struct stat status {};
    FileIdentity folder{};
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && directory_identity(directory, &folder))
        note_run_output(identity_of(status), folder, name, true);
}

uint16_t kept_by_this_run_at(HFILE directory, const char* name)
{
    struct stat status {};
    return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                   claimed_by_this_run(directory, name, identity_of(status), true)
               ? 1
               : 0;
}

uint16_t written_by_this_run_at(HFILE directory, const char* name)
{
    struct stat status {};
    return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
                   written_by_this_run(directory, name, status)
               ? 1
               : 0;
}

void finish_output(const OutputStaging& output)
{
    if (!output.direct && !output.committed) {
        unlinkat(output.directory, output.temp_name.c_str(), 0);
        disarm_cleanup(TEMP_SLOT);
    }
    if (output.replaced >= 0)
        close(output.replaced);
    close_owned(output.directory, output.owns_directory);
}

bool is_direct_output(int handle)
{
    const HandleRecord* record = handle_record(handle, HandleKind::OUTPUT);
    return record != nullptr && record->output.direct;
}

void note_output_status(int handle, const struct stat& status)
{
    HandleRecord* record = handle_record(handle, HandleKind::OUTPUT);
    if (record == nullptr)
        return;
    record->output.status = status;
    record->output.status_known = true;
}

bool known_output_status(int handle, struct stat* status)
{
    const HandleRecord* record = handle_record(handle, HandleKind::OUTPUT);
    if (record == nullptr || !record->output.status_known)
        return false;
    *status = record->output.status;
    return true;
}

uint16_t commit_output(HFILE handle)
{
    HandleRecord* found = handle_record(handle, HandleKind::OUTPUT);
    if (found == nullptr || found->output.direct || found->output.committed)
        return 0;
    OutputStaging& output = found->output;
    fault_pause(PausePoint::BEFORE_COMMIT);
    struct stat status = output.status;
    FileIdentity folder{};
    if ((!output.status_known && fstat(handle, &status) != 0) || !directory_identity(output.directory, &folder)) {
        note_host_failure();
        return 1;
    }
    if (output.no_replace) {
        if (!place_without_replacing(output))
            return 1;
    } else if (renameat(output.directory, output.temp_name.c_str(), output.directory, output.final_name.c_str()) != 0) {
        // rename replaces a symbolic link at the name instead of writing through it.
        note_host_failure();
        return 1;
    }
    output.committed = true;
    disarm_cleanup(TEMP_SLOT);
    note_run_output(identity_of(status), folder, output.final_name, false);
    return 0;
}

uint16_t names_standard_output(const char* path)
{
    struct stat status {};
    return path != nullptr && path[0] != '\0' && stat(path, &status) == 0 && is_standard_output(status) ? 1 : 0;
}
