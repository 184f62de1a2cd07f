// Opening, reading, writing and closing files over Win32 handles. Each
// HFILE is the number of one record that holds the handle with all the
// layer knows of it; 0 stays the standard input, as on the original system.
//
// An existing file is opened with the share mode its open mode names, so
// the deny modes are the host's own: a file someone else has open for
// reading or writing cannot be opened deny-all (REASON_IN_USE), and nobody
// can open it while it is held.
//
// The creating opens make their outputs as create_output does
// (outputs.cpp), in the folder of their path, which is opened for the
// output alone. The native calls that reach a name relative to an open
// folder (open_relative, rename_relative) and the deletion mark that
// stages an output are here for both.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

static_assert(OPEN_EXISTING == 0x0001 && CREATE_NEW == 0x0010, "the face's open flags, not <windows.h>'s");

namespace {

constexpr HFILE FIRST_HANDLE = 3;  // above the three standard ones, as descriptors are; 0 is the standard input

std::vector<HandleRecord> records;  // by HFILE

}  // namespace

bool access_rights(uint16_t open_mode, DWORD* rights)
{
    switch (open_mode & MODE_ACCESS_BITS) {
    case MODE_ACCESS_READ:
        *rights = GENERIC_READ;
        return true;
    case MODE_ACCESS_WRITE:
        *rights = GENERIC_WRITE;
        return true;
    case MODE_ACCESS_READ_WRITE:
        *rights = GENERIC_READ | GENERIC_WRITE;
        return true;
    default:
        return false;
    }
}

// What others may do with the file while it is open, as the deny mode says;
// deleting or renaming it is never shared.
bool share_mode(uint16_t open_mode, DWORD* share)
{
    switch (open_mode & MODE_SHARING_BITS) {
    case MODE_DENY_ALL:
        *share = 0;
        return true;
    case MODE_DENY_WRITE:
        *share = FILE_SHARE_READ;
        return true;
    case MODE_DENY_READ:
        *share = FILE_SHARE_WRITE;
        return true;
    case MODE_DENY_NONE:
        *share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        return true;
    default:
        return false;
    }
}

namespace {

int open_existing(const char* path, DWORD rights, DWORD share)
{
    std::wstring wide;
    if (!host_wide_path(path, &wide))
        return -1;
    const HANDLE handle =
        CreateFileW(wide.c_str(), rights, share, nullptr, WIN32_OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file; say what it is.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        note_failure(error == ERROR_ACCESS_DENIED && folder ? EISDIR : reason_of_error(error));
        return -1;
    }
    HandleRecord record;
    record.handle = handle;
    read_input_facts(handle, &record);
    return keep_record(record);
}

}  // namespace

HandleRecord* record_of(HFILE handle)
{
    if (handle < 0 || size_t(handle) >= records.size() || !records[size_t(handle)].in_use)
        return nullptr;
    return &records[size_t(handle)];
}

HFILE keep_record(const HandleRecord& record)
{
    size_t slot = FIRST_HANDLE;
    while (slot < records.size() && records[slot].in_use)
        ++slot;
    if (slot >= records.size())
        records.resize(slot + 1);
    records[slot] = record;
    records[slot].in_use = true;
    return HFILE(slot);
}

HANDLE host_handle(HFILE handle)
{
    if (const HandleRecord* record = record_of(handle))
        return record->handle;
    return handle == STANDARD_INPUT ? GetStdHandle(STD_INPUT_HANDLE) : INVALID_HANDLE_VALUE;
}

NTSTATUS open_relative(HANDLE directory, const std::wstring& name, ACCESS_MASK rights, ULONG share, ULONG disposition,
                       ULONG options, HANDLE* handle, ULONG_PTR* information)
{
    UNICODE_STRING object_name{};
    object_name.Buffer = const_cast<wchar_t*>(name.c_str());
    object_name.Length = USHORT(name.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK io{};
    *handle = nullptr;
    const NTSTATUS status = NtCreateFile(handle, rights | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (information != nullptr)
        *information = io.Information;
    return status;
}

bool mark_for_deletion(HANDLE handle, bool marked)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

NTSTATUS rename_relative(HANDLE handle, HANDLE directory, const std::wstring& name, bool replace)
{
    const size_t name_bytes = name.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = directory;
    rename->FileNameLength = DWORD(name_bytes);
    std::copy(name.begin(), name.end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(handle, &io, rename, ULONG(buffer.size()), FileRenameInformation);
}

HANDLE open_folder(const char* path)
{
    std::wstring wide;
    if (!host_wide_path(path, &wide))
        return INVALID_HANDLE_VALUE;
    const HANDLE folder = CreateFileW(wide.c_str(), FOLDER_RIGHTS, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      WIN32_OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        note_last_error();
        return folder;
    }
    // A file opens too where a folder is asked for.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(folder, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        note_failure(ENOTDIR);
        CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

bool is_open_input(const FileIdentity& identity)
{
    for (const HandleRecord& record : records)
        if (record.in_use && record.input && is_same_file(record.identity, identity))
            return true;
    // The standard input, once adopted, is an input of the run too.
    OpenedFile standard{};
    return opened_input(STANDARD_INPUT, &standard) && standard.identity.inode != 0 &&
           is_same_file(standard.identity, identity);
}

void close_staged_outputs()
{
    for (HandleRecord& record : records) {
        if (!record.in_use || !record.staged || record.committed || record.handle == INVALID_HANDLE_VALUE)
            continue;
        CloseHandle(record.handle);
        record.handle = INVALID_HANDLE_VALUE;
    }
}

uint16_t DosOpen(const char* path, HFILE* handle, uint16_t* action, uint32_t /*size*/, uint16_t /*attribute*/,
                 uint16_t open_flags, uint16_t open_mode)
{
    DWORD rights = 0;
    DWORD share = 0;
    const uint16_t creation = open_flags & ~OUTPUT_FLAG_MASK;
    if (path == nullptr || (path[0] == '\0' && !(open_flags & OUTPUT_STANDARD)) || !access_rights(open_mode, &rights) ||
        !share_mode(open_mode, &share)) {
        note_failure(ENOENT);
        return 1;
    }
    int opened = -1;
    switch (creation) {
    case OPEN_EXISTING:
        fault_pause(PausePoint::BEFORE_SOURCE_OPEN);
        opened = open_existing(path, rights, share);
        break;
    case CREATE_NEW:
    case CREATE_OR_REPLACE:
        opened = open_output_by_path(path, open_flags, open_mode);
        break;
    default:
        note_failure(EINVAL);
        return 1;
    }
    if (opened < 0)
        return 1;
    *handle = opened;
    if (action != nullptr)
        *action = creation == OPEN_EXISTING ? ACTION_EXISTED : ACTION_CREATED;
    return 0;
}

uint16_t host_read(HFILE handle, void* buffer, uint16_t count, uint16_t* count_read)
{
    DWORD got = 0;
    if (!ReadFile(host_handle(handle), buffer, count, &got, nullptr)) {
        // A pipe whose writer has gone has simply ended.
        const DWORD error = GetLastError();
        if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
            note_error(error);
            return 1;
        }
        got = 0;
    }
    *count_read = uint16_t(got);
    return 0;
}

uint16_t host_write(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written)
{
    const auto* bytes = static_cast<const char*>(buffer);
    const HANDLE host = host_handle(handle);
    DWORD total = 0;
    while (total < count) {
        DWORD put = 0;
        if (!WriteFile(host, bytes + total, count - total, &put, nullptr)) {
            const DWORD error = GetLastError();
            note_error(error);
            // A full disk is a short write, as it is on the original system;
            // any other error fails unless some bytes already went out.
            if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL && total == 0)
                return 1;
            break;
        }
        if (put == 0)
            break;
        total += put;
    }
    *count_written = uint16_t(total);
    return 0;
}

uint16_t kernel_copy(HFILE /*source*/, HFILE /*output*/, uint32_t /*count*/, uint32_t* count_moved)
{
    // Windows has no copy between two open files that keeps the positions:
    // every copy goes through the buffer.
    *count_moved = 0;
    return 1;
}

uint16_t pass_hole(HFILE /*source*/, HFILE /*output*/, uint64_t* passed, uint64_t* data)
{
    *passed = 0;
    *data = 0;
    return 1;
}

uint16_t DosClose(HFILE handle)
{
    HandleRecord* record = record_of(handle);
    if (record == nullptr) {
        note_failure(EBADF);
        return 1;
    }
    // An output not committed goes with its handle: it is marked for deletion.
    const bool closed = record->handle == INVALID_HANDLE_VALUE || CloseHandle(record->handle) != 0;
    if (!closed)
        note_last_error();
    if (record->staging_folder != nullptr)
        CloseHandle(record->staging_folder);
    if (record->replaced != nullptr)
        CloseHandle(record->replaced);
    *record = HandleRecord{};
    return closed ? 0 : 1;
}
