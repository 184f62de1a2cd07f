// Helpers shared by the POSIX part of the platform layer and by nobody else
// (its tests aside): opens that never wait, the record each open descriptor
// keeps (handles.cpp), locks, the staging of outputs, the names the signal
// clean-up removes, host times as the packed date and time forms, and the
// attribute word of a host file, all over descriptors and struct stat.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_internal.h"

// Opens path in the open folder at (CURRENT_FOLDER: any path) without
// waiting (a FIFO with no writer would hold a plain open forever) and
// without becoming its terminal; status gets what fstat says of it. -1 when
// either step fails. The descriptor stays non-blocking, which a regular file
// ignores; a FIFO or device must pass through make_blocking before it is
// read or written.
int open_without_waiting(HFILE at, const char* path, int flags, struct stat* status);
bool make_blocking(int descriptor);
// Opens the file at path in the open folder at to be read, as
// open_without_waiting does, following a link there only when follow says
// so: the descriptor of a regular file, or -1 with the reason noted
// (REASON_NOT_REGULAR for a link not followed, a FIFO, a socket or a
// device; EISDIR for a directory).
int open_regular_file(HFILE at, const char* path, bool follow, struct stat* status);

inline FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

inline bool is_same_file(const FileIdentity& identity, const struct stat& status)
{
    return is_same_file(identity, identity_of(status));
}

// Whether a descriptor just opened is the file checked: REASON_NONE, or
// fstat's error, or changed when it is another file.
Reason reason_unless_same(int descriptor, const FileIdentity& checked, Reason changed);

// What the platform knows of one open descriptor, from its open to its
// close (handles.cpp): one record a descriptor, so that whatever is known of
// a handle is one lookup, and the close that gives the number back to the
// host forgets all of it at once.
enum class HandleKind {
    INPUT,      // a file opened to be read by a transfer, the standard input among them
    PROBE,      // a file the library's open gave a probe
    OUTPUT,     // a creating open's output, staged or written straight into
    DIRECTORY,  // a directory that outputs are made in (open_directory, open_subdirectory)
};

// An output's staging: where its bytes wait until the commit, and what the
// commit and the close do with them.
struct OutputStaging {
    bool direct;             // written straight into; nothing to commit or delete
    bool no_replace;         // a copy: its commit never replaces anything
    int directory;           // staged: where both names lie
    bool owns_directory;     // the directory was opened for this output alone
    std::string temp_name;   // staged: where the bytes go until the commit
    std::string final_name;  // staged: what the commit names them
    int replaced;            // the locked file at final_name that the commit replaces; -1 when none
    bool committed;          // staged: temp_name no longer exists under its name
    bool status_known;       // status holds what the latest query of the output gave
    struct stat status;
};

struct HandleRecord {
    HandleKind kind;
    struct stat opened;     // INPUT, PROBE: the file as its open saw it
    FileIdentity identity;  // DIRECTORY: the directory as its open saw it
    OutputStaging output;   // OUTPUT
};

// A fresh record of kind for a descriptor just opened, in place of any.
HandleRecord& keep_handle(int handle, HandleKind kind);
// The record of an open descriptor when it is of kind; nullptr otherwise.
HandleRecord* handle_record(int handle, HandleKind kind);
// Forgets the record of a descriptor that is being closed: false when it
// had none, else true with the record moved into forgotten (when given).
bool forget_handle(int handle, HandleRecord* forgotten);

// True when the process holds the file open as an INPUT.
bool is_open_input(const struct stat& status);
// What the open of an input saw of it; nullptr for no open input.
const struct stat* opened_input(int handle);

// The host's own exclusive lock on an open file and its rename that never
// replaces, where it has them: 0, or the errno of the failure (ENOSYS where
// the host has no such call).
int lock_exclusively(int descriptor);
int rename_without_replacing(int directory, const char* from, const char* to);
// Up to count bytes from source to output at their offsets, inside the
// kernel: the count moved (0 at the source's end), or -1 with the errno.
ssize_t copy_range_in_kernel(int source, int output, size_t count, int* error);

// Takes the exclusive lock that lets others neither read nor write the
// open file: REASON_NONE, REASON_IN_USE when another process holds a lock of
// either kind on it, or the errno of a lock that failed otherwise.
Reason take_sole_use(int descriptor);

// Whether another process holds a record lock (fcntl or lockf) on the open
// file; flock locks are a separate kind, which flock itself tests.
bool record_lock_held_elsewhere(int descriptor);

// What a creating open asks for: an output called name in the open
// directory, for CREATE_NEW (no_replace) or CREATE_OR_REPLACE.
struct OutputRequest {
    int directory;
    bool owns_directory;  // the output takes the directory and closes it with itself
    const char* name;
    int flags;  // the access flags of the open
    bool no_replace;
    uint16_t open_flags;  // for its output flags
    uint32_t permissions;
    std::string_view protected_start;  // a file that begins so is never replaced
};

// Opens an output as create_output does.
int open_output_in(const OutputRequest& request);
// After an output's descriptor is closed: its temporary file goes unless
// committed, and what its staging held open is closed.
void finish_output(const OutputStaging& output);
// What the latest DosQFileInfo of an output saw, for its setting and commit.
void note_output_status(int handle, const struct stat& status);
bool known_output_status(int handle, struct stat* status);

// Names that a signal removes before it ends the process, each in the open
// directory it lies in: slot 0 the staged output in progress, slot 1 a
// final name a commit has reserved.
constexpr int CLEANUP_SLOT_COUNT = 2;
bool arm_cleanup(int slot, int directory, const std::string& name);
void disarm_cleanup(int slot);
// Holds the cleanup signals back, and lets them through again: whatever
// arrived meanwhile is handled on release.
void hold_signals();
void release_signals();

// Packs a host time as local date and time, clamped to the range the packed
// forms can hold (1980-01-01 00:00:00 .. 2107-12-31 23:59:58).
void pack_date_time(time_t stamp, uint16_t* date, uint16_t* time);
// The host time of packed local fields, normalised as mktime does; false
// when mktime can give no time at all.
bool unpack_date_time(uint16_t date, uint16_t time, time_t* stamp);

// Attribute word of a host file: directory, archive, read-only from the
// owner's write bit; hidden only when its name is known to begin with a dot.
uint16_t host_attribute(const struct stat& status, bool hidden);

// Stamps, size, allocation and attribute of a host file, into a directory
// entry or a file status alike: their fields have the same names. Only a
// regular file has a size; a directory's is 0, as on the original system.
template <typename Info>
void fill_file_fields(const struct stat& status, bool hidden, Info* info)
{
    pack_date_time(status.st_ctime, &info->create_date, &info->create_time);
    pack_date_time(status.st_atime, &info->access_date, &info->access_time);
    pack_date_time(status.st_mtime, &info->write_date, &info->write_time);
    if (S_ISREG(status.st_mode)) {
        info->file_size = clamp_size(status.st_size);
        info->file_alloc = clamp_size(int64_t(status.st_blocks) * 512);
    }
    info->attribute = host_attribute(status, hidden);
}

// True for an output that a creating open writes straight into (a device
// or FIFO at its name): it takes no date, time or attribute.
bool is_direct_output(int handle);
