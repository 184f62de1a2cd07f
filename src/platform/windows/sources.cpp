// A transfer's source over Win32: opened relative to the folder its walk
// holds (the native NtCreateFile with a RootDirectory, as Win32 has no such
// open), with the share mode its deny mode names, so that a file another
// process has open cannot be opened deny-all (REASON_IN_USE) and nobody can
// open it while it is read. Only a file on a disk is read: a folder is
// EISDIR, a device or a pipe REASON_NOT_REGULAR, and a link where none is
// followed is opened itself (FILE_OPEN_REPARSE_POINT) and refused. A
// reparse point that is no link (a deduplicated or cloud file) is a file
// the host serves as one, and is opened as such.
//
// What the open saw (stamps, attributes, length, identity) is kept with the
// handle until it closes, so that a copy is measured and dressed by the
// file it read, and its check against the probe asks the host nothing more.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr DWORD LX_SYMLINK_TAG = 0xA000001D;  // a link made by the Linux subsystem

constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";
constexpr std::wstring_view DEVICE_PREFIX = L"\\\\.\\";
constexpr std::wstring_view NATIVE_PREFIX = L"\\??\\";

// The standard input has no record: what its adoption saw is kept here.
bool standard_input_adopted = false;
OpenedFile standard_input{};

// The name NtCreateFile takes for path in folder, and the folder's handle
// (nullptr for a whole path); device: the path names a device (NUL, COM1).
// False with the reason noted when there is none.
bool native_name(HFILE folder, const char* path, std::wstring* name, HANDLE* root, bool* device)
{
    *root = nullptr;
    *device = false;
    if (folder != CURRENT_FOLDER) {
        *root = host_handle(folder);
        if (*root == INVALID_HANDLE_VALUE) {
            note_failure(EBADF);
            return false;
        }
        if (!widen(path, name)) {
            note_failure(EILSEQ);
            return false;
        }
        for (wchar_t& c : *name)
            if (c == L'/')
                c = L'\\';
        return true;
    }
    std::wstring full;
    if (!host_wide_path(path, &full))
        return false;
    // \\?\ and \\.\ are the Win32 forms of the native \??\.
    *device = full.compare(0, DEVICE_PREFIX.size(), DEVICE_PREFIX) == 0;
    *name = std::wstring(NATIVE_PREFIX) + full.substr(LONG_PREFIX.size());
    return true;
}

// Reads the host's answer to a native open: the reason, with
// STATUS_FILE_IS_A_DIRECTORY told apart as EISDIR.
Reason reason_of_status(NTSTATUS status)
{
    return status == STATUS_FILE_IS_A_DIRECTORY ? EISDIR : reason_of_error(RtlNtStatusToDosError(status));
}

}  // namespace

bool is_link_tag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == LX_SYMLINK_TAG;
}

bool is_opened_link(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(tag.ReparseTag);
}

NTSTATUS open_in_folder(HFILE folder, const char* path, ACCESS_MASK rights, ULONG share, ULONG options, HANDLE* handle)
{
    *handle = nullptr;
    std::wstring name;
    HANDLE root = nullptr;
    bool device = false;
    if (path == nullptr || !native_name(folder, path, &name, &root, &device))
        return STATUS_OBJECT_NAME_INVALID;
    HANDLE opened = nullptr;
    const NTSTATUS status = open_relative(root, name, rights, share, FILE_OPEN, options, &opened);
    if (NT_SUCCESS(status))
        *handle = opened;
    return status;
}

bool query_opened(HANDLE handle, OpenedFile* opened)
{
    *opened = OpenedFile{};
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    // Not GetFileInformationByHandle: it asks the volume by the file's path,
    // which some hosts no longer find once a folder above has moved.
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        note_last_error();
        return false;
    }
    if (!identity_of(handle, &opened->identity))
        return false;
    opened->fields = fields_of(basic, standard);
    return true;
}

FileIdentity identity_of(uint64_t volume, const FILE_ID_128& index)
{
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, index.Identifier, sizeof low);
    std::memcpy(&high, index.Identifier + sizeof low, sizeof high);
    return FileIdentity{volume, low ^ high};
}

Reason open_regular_file(HFILE folder, const char* path, bool follow, DWORD share, HANDLE* handle, OpenedFile* opened)
{
    *handle = nullptr;
    std::wstring name;
    HANDLE root = nullptr;
    bool device = false;
    if (path == nullptr || path[0] == '\0')
        return ENOENT;
    if (!native_name(folder, path, &name, &root, &device))
        return last_failure();
    // Opening some devices (a serial port) does something of its own.
    if (device)
        return REASON_NOT_REGULAR;
    constexpr ACCESS_MASK READING = FILE_READ_DATA | FILE_READ_ATTRIBUTES;
    const ULONG options = FILE_NON_DIRECTORY_FILE | (follow ? 0 : FILE_OPEN_REPARSE_POINT);
    HANDLE file = nullptr;
    // The name is made once: open_in_folder would make it again for each open.
    NTSTATUS status = open_relative(root, name, READING, share, FILE_OPEN, options, &file);
    if (!NT_SUCCESS(status))
        return reason_of_status(status);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!follow && GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(file);
        // A link not followed is no regular file to read; any other reparse
        // point is a file that the host serves once it is not opened itself.
        if (is_link_tag(tag.ReparseTag))
            return REASON_NOT_REGULAR;
        status = open_relative(root, name, READING, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &file);
        if (!NT_SUCCESS(status))
            return reason_of_status(status);
    }
    Reason reason = REASON_NONE;
    if (GetFileType(file) != FILE_TYPE_DISK)
        reason = REASON_NOT_REGULAR;
    else if (!query_opened(file, opened))
        reason = last_failure();
    else if (opened->fields.attributes & FILE_ATTRIBUTE_DIRECTORY)
        reason = EISDIR;
    if (reason != REASON_NONE) {
        CloseHandle(file);
        return reason;
    }
    *handle = file;
    return REASON_NONE;
}

bool opened_input(HFILE source, OpenedFile* opened)
{
    if (const HandleRecord* record = record_of(source); record != nullptr && record->measured) {
        *opened = OpenedFile{record->fields, record->identity};
        return true;
    }
    if (source != STANDARD_INPUT || !standard_input_adopted)
        return false;
    *opened = standard_input;
    return true;
}

uint16_t open_source(HFILE folder, const char* path, bool follow, const FileIdentity* expected, uint16_t open_mode,
                     HFILE* handle)
{
    DWORD share = 0;
    if (path == nullptr || path[0] == '\0' || (open_mode & MODE_ACCESS_BITS) != MODE_ACCESS_READ ||
        !share_mode(open_mode, &share)) {
        note_failure(path == nullptr || path[0] == '\0' ? ENOENT : EINVAL);
        return 1;
    }
    fault_pause(PausePoint::BEFORE_SOURCE_OPEN);
    HANDLE file = nullptr;
    OpenedFile opened{};
    Reason reason = open_regular_file(folder, path, follow, share, &file, &opened);
    // What the probe saw was a regular file: a link, a device, a folder or
    // another file at its name now is not the file the probe read.
    if (expected != nullptr && (reason == REASON_NONE ? !is_same_file(*expected, opened.identity)
                                                      : reason == REASON_NOT_REGULAR || reason == EISDIR)) {
        reason = REASON_CHANGED_SINCE_PROBED;
        if (file != nullptr)
            CloseHandle(file);
    }
    if (reason != REASON_NONE) {
        note_failure(reason);
        return 1;
    }
    HandleRecord record;
    record.handle = file;
    record.input = true;
    record.measured = true;
    record.identity = opened.identity;
    record.fields = opened.fields;
    *handle = keep_record(record);
    return 0;
}

uint16_t adopt_standard_input()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    OpenedFile opened{};
    // A pipe has neither stamps nor a length: its fields stay zero.
    if (input != nullptr && input != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_DISK &&
        !query_opened(input, &opened))
        return 1;
    standard_input = opened;
    standard_input_adopted = true;
    return 0;
}

uint16_t standard_input_is_terminal()
{
    // The C library's isatty calls NUL a terminal; the console's own call does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 ? 1 : 0;
}

uint64_t opened_length(HFILE source)
{
    OpenedFile opened{};
    return opened_input(source, &opened) ? opened.fields.size : 0;
}

uint16_t opened_file_info(HFILE source, FILESTATUS* info)
{
    OpenedFile opened{};
    if (!opened_input(source, &opened))
        return 1;
    *info = FILESTATUS{};
    fill_file_fields(opened.fields, info);
    return 0;
}

uint16_t path_exists(const char* path)
{
    std::wstring wide;
    if (path == nullptr || path[0] == '\0' || !host_wide_path(path, &wide))
        return 0;
    // Opened, not looked at: a link is followed, as a name the user gave is meant.
    const HANDLE found =
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    WIN32_OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (found == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(found);
    return 1;
}
