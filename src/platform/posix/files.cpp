// Opening, reading, writing and closing files over descriptors. Outputs (the
// two creating open flags) are staged by outputs.cpp; this file opens a
// transfer's source (open_source), moves bytes (host_read and host_write,
// under ../files.cpp's DosRead and DosWrite), and keeps in each input's
// handle record what its open saw of it: which files the process reads, so
// that no output can ever be made over one of them, and the length, mode
// and stamp a copy is measured and dressed by. A close forgets the record of
// its handle, whatever its kind. The opens by path, which only the tests
// and the benchmarks make (DosOpen, delete_file), come last.
// Between two files the kernel can move the bytes itself (kernel_copy);
// wherever it will not, DosRead and DosWrite move them as before. A hole in
// a sparse input is passed over in both files at once (pass_hole), so that
// the copy stays sparse whichever way its data goes.
//
// A transfer's source is opened relative to the folder its walk opened,
// without following a link the walk did not mean to follow, and must be the
// very file its probe read: a FIFO or a device swapped in after the probe
// is never read, so it can neither hold the run nor fill a disk.
//
// Every open is non-blocking at first, so that naming a FIFO with no writer
// cannot hang the program; O_NONBLOCK means nothing for a regular file, so
// only a FIFO or a device pays for clearing it again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

bool access_flags(uint16_t open_mode, int* flags)
{
    switch (open_mode & MODE_ACCESS_BITS) {
    case MODE_ACCESS_READ:
        *flags = O_RDONLY;
        return true;
    case MODE_ACCESS_WRITE:
        *flags = O_WRONLY;
        return true;
    case MODE_ACCESS_READ_WRITE:
        *flags = O_RDWR;
        return true;
    default:
        return false;
    }
}

// The first data at or after here in the open file, from *start to *end (the
// next hole, or the end); with no data ahead, both the end as it is now,
// which a file cut meanwhile has moved below here. False where the host
// cannot tell data from holes.
bool find_data(int descriptor, off_t here, off_t* start, off_t* end)
{
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
    *start = lseek(descriptor, here, SEEK_DATA);
    if (*start < 0 && errno == ENXIO) {
        *start = *end = std::max(lseek(descriptor, 0, SEEK_END), here);
        return true;
    }
    *end = *start < 0 ? -1 : lseek(descriptor, *start, SEEK_HOLE);
    return *start >= 0 && *end >= *start;
#else
    (void)descriptor;
    (void)here;
    (void)start;
    (void)end;
    return false;
#endif
}

}  // namespace

static_assert(CURRENT_FOLDER == AT_FDCWD, "the current folder is the host's own handle for it");

int open_without_waiting(HFILE at, const char* path, int flags, struct stat* status)
{
    const int descriptor = openat(at, path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

int open_regular_file(HFILE at, const char* path, bool follow, struct stat* status)
{
    const int descriptor = open_without_waiting(at, path, O_RDONLY | (follow ? 0 : O_NOFOLLOW), status);
    if (descriptor < 0) {
        // A link where a link is not followed is no regular file to read.
        if (!follow && last_failure() == ELOOP)
            note_failure(REASON_NOT_REGULAR);
        return -1;
    }
    if (S_ISREG(status->st_mode))
        return descriptor;
    close(descriptor);
    note_failure(S_ISDIR(status->st_mode) ? EISDIR : REASON_NOT_REGULAR);
    return -1;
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

Reason take_sole_use(int descriptor)
{
    const int locked = lock_exclusively(descriptor);
    if (locked != 0 && locked != ENOSYS)
        return locked == EWOULDBLOCK ? REASON_IN_USE : locked;
    return record_lock_held_elsewhere(descriptor) ? REASON_IN_USE : REASON_NONE;
}

bool record_lock_held_elsewhere(int descriptor)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // A conflict with a write lock over the whole file is a lock of any kind
    // that another process holds on any part of it.
    return fcntl(descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

uint16_t adopt_standard_input()
{
    struct stat status {};
    if (fstat(STANDARD_INPUT, &status) != 0) {
        note_host_failure();
        return 1;
    }
    keep_handle(STANDARD_INPUT, HandleKind::INPUT).opened = status;
    return 0;
}

uint16_t standard_input_is_terminal()
{
    return isatty(STANDARD_INPUT) != 0 ? 1 : 0;
}

uint32_t output_permissions(HFILE source, bool execute)
{
    const struct stat* opened = opened_input(source);
    // A pipe's own bits say nothing of the data that flows through it.
    if (opened == nullptr || !S_ISREG(opened->st_mode))
        return 0666;
    const mode_t kept = execute ? 0777 : 0666;
    return uint32_t(opened->st_mode & kept);
}

uint64_t opened_length(HFILE source)
{
    const struct stat* opened = opened_input(source);
    return opened == nullptr || opened->st_size < 0 ? 0 : uint64_t(opened->st_size);
}

uint16_t opened_file_info(HFILE source, FILESTATUS* info)
{
    const struct stat* opened = opened_input(source);
    if (opened == nullptr)
        return 1;
    *info = FILESTATUS{};
    fill_file_fields(*opened, false, info);
    return 0;
}

uint16_t copy_write_time(HFILE source, HFILE output)
{
    const struct stat* opened = opened_input(source);
    if (opened == nullptr || is_direct_output(output))
        return opened == nullptr ? 1 : 0;
    const struct timespec times[2] = {{0, UTIME_OMIT}, opened->st_mtim};
    return futimens(output, times) == 0 ? 0 : 1;
}

uint16_t open_source(HFILE folder, const char* path, bool follow, const FileIdentity* expected, uint16_t open_mode,
                     HFILE* handle)
{
    if (path == nullptr || path[0] == '\0' || (open_mode & MODE_ACCESS_BITS) != MODE_ACCESS_READ) {
        note_failure(path == nullptr || path[0] == '\0' ? ENOENT : EINVAL);
        return 1;
    }
    fault_pause(PausePoint::BEFORE_SOURCE_OPEN);
    struct stat status {};
    const int descriptor = open_regular_file(folder, path, follow, &status);
    Reason reason = descriptor < 0 ? last_failure() : REASON_NONE;
    // What the probe saw was a regular file: a link, a FIFO, a device or
    // another file at its name now is not the file the probe read.
    if (expected != nullptr && (descriptor >= 0 ? !is_same_file(*expected, status)
                                                : reason == REASON_NOT_REGULAR || reason == EISDIR || reason == ELOOP))
        reason = REASON_CHANGED_SINCE_PROBED;
    if (reason == REASON_NONE && (open_mode & MODE_SHARING_BITS) == MODE_DENY_ALL)
        reason = take_sole_use(descriptor);
    if (reason != REASON_NONE) {
        if (descriptor >= 0)
            close(descriptor);
        note_failure(reason);
        return 1;
    }
    keep_handle(descriptor, HandleKind::INPUT).opened = status;
    *handle = descriptor;
    return 0;
}

uint16_t create_output(HFILE directory, const char* name, uint16_t open_flags, uint16_t open_mode, uint32_t permissions,
                       std::string_view protected_start, HFILE* handle)
{
    int flags = 0;
    const uint16_t creation = open_flags & ~OUTPUT_FLAG_MASK;
    if ((creation != CREATE_NEW && creation != CREATE_OR_REPLACE) || !access_flags(open_mode, &flags)) {
        note_failure(EINVAL);
        return 1;
    }
    const int descriptor = open_output_in(
        OutputRequest{directory, false, name, flags, creation == CREATE_NEW, open_flags, permissions, protected_start});
    if (descriptor < 0)
        return 1;
    *handle = descriptor;
    return 0;
}

uint16_t host_read(HFILE handle, void* buffer, uint16_t count, uint16_t* count_read)
{
    ssize_t got = -1;
    do {
        got = read(handle, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        note_host_failure();
        return 1;
    }
    *count_read = uint16_t(got);
    return 0;
}

uint16_t host_write(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written)
{
    const auto* bytes = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const ssize_t put = write(handle, bytes + total, count - total);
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
    *count_written = uint16_t(total);
    return 0;
}

uint16_t kernel_copy(HFILE source, HFILE output, uint32_t count, uint32_t* count_moved)
{
    // A host without the call says so once; it is not asked again.
    static bool unsupported = false;
    *count_moved = 0;
    const struct stat* opened = opened_input(source);
    if (unsupported || fault_plan_active() || opened == nullptr || !S_ISREG(opened->st_mode) ||
        output == DISCARD_HANDLE)
        return 1;
    ssize_t moved = -1;
    int error = 0;
    do {
        moved = copy_range_in_kernel(source, output, count, &error);
    } while (moved < 0 && error == EINTR);
    if (moved < 0) {
        unsupported = error == ENOSYS;
        return 1;
    }
    *count_moved = uint32_t(moved);
    return 0;
}

uint16_t pass_hole(HFILE source, HFILE output, uint64_t* passed, uint64_t* data)
{
    *passed = 0;
    *data = 0;
    const struct stat* opened = opened_input(source);
    // A staged output is the regular file its open made, so it needs no look;
    // the discarding handle and one written straight into take no hole.
    const HandleRecord* written = handle_record(output, HandleKind::OUTPUT);
    // A file that reports no length (a system file) gives its bytes to reads
    // alone, and a fault plan's faults act in every read and write.
    if (opened == nullptr || !S_ISREG(opened->st_mode) || opened->st_size <= 0 || fault_plan_active() ||
        written == nullptr || written->output.direct)
        return 1;
    const off_t here = lseek(source, 0, SEEK_CUR);
    off_t data_start = -1;
    off_t data_end = -1;
    if (here < 0 || !find_data(source, here, &data_start, &data_end) ||
        lseek(source, data_start, SEEK_SET) != data_start) {
        lseek(source, here, SEEK_SET);
        return 1;
    }
    if (data_start > here) {
        // The output's end moves on too, so that a hole at the file's end stays.
        const off_t output_end = lseek(output, data_start - here, SEEK_CUR);
        if (output_end < 0 || ftruncate(output, output_end) != 0) {
            note_host_failure();
            lseek(source, here, SEEK_SET);
            return 2;
        }
    }
    *passed = uint64_t(data_start - here);
    *data = uint64_t(data_end - data_start);
    return 0;
}

uint16_t DosClose(HFILE handle)
{
    if (handle == CURRENT_FOLDER)
        return 0;
    HandleRecord record{};
    const bool known = forget_handle(handle, &record);
    const int result = close(handle);
    if (known && record.kind == HandleKind::OUTPUT)
        finish_output(record.output);
    return result == 0 ? 0 : 1;
}

uint16_t path_exists(const char* path)
{
    struct stat status {};
    return path != nullptr && path[0] != '\0' && stat(path, &status) == 0 ? 1 : 0;
}

// ---- Opens by path, which only the tests and the benchmarks make ----

namespace {

// Opens an existing file by its path; a directory is no file to open.
int open_existing(const std::string& path, int flags)
{
    struct stat status {};
    const int descriptor = open_without_waiting(CURRENT_FOLDER, path.c_str(), flags, &status);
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
    keep_handle(descriptor, HandleKind::INPUT).opened = status;
    return descriptor;
}

// A creating open by path: the output is made in its directory, opened for
// it alone.
int open_output_by_path(const std::string& path, int flags, bool no_replace, uint16_t open_flags)
{
    if (open_flags & OUTPUT_STANDARD)
        return open_output_in(OutputRequest{-1, false, "", flags, no_replace, open_flags, 0666, {}});
    const HostPathParts parts = split_host_path(path);
    const int directory = open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        note_host_failure();
        return -1;
    }
    return open_output_in(OutputRequest{directory, true, parts.name.c_str(), flags, no_replace, open_flags, 0666, {}});
}

}  // namespace

uint16_t DosOpen(const char* path, HFILE* handle, uint16_t* action, uint32_t /*size*/, uint16_t /*attribute*/,
                 uint16_t open_flags, uint16_t open_mode)
{
    const std::string host = path != nullptr ? path : "";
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
        if (descriptor >= 0 && (open_mode & MODE_SHARING_BITS) == MODE_DENY_ALL) {
            const Reason reason = take_sole_use(descriptor);
            if (reason != REASON_NONE) {
                note_failure(reason);
                DosClose(descriptor);
                return 1;
            }
        }
        break;
    case CREATE_NEW:
    case CREATE_OR_REPLACE:
        // A staged output is a new file nobody else can know of, so it needs
        // no lock of its own; a file it replaces is locked by the staging.
        descriptor = open_output_by_path(host, flags, creation == CREATE_NEW, open_flags);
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

uint16_t delete_file(const char* path)
{
    return path != nullptr && path[0] != '\0' && unlink(path) == 0 ? 0 : 1;
}
