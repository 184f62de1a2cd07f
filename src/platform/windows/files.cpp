// Opening, reading, writing and closing files over Win32 handles. Each
// HFILE is the number of one record that holds the handle with all the
// layer knows of it; 0 stays the standard input, as on the original system.
//
// An existing file is opened with the share mode its open mode names, so
// the deny modes are the host's own: a file someone else has open for
// reading or writing cannot be opened deny-all (REASON_IN_USE), and nobody
// can open it while it is held.
//
// A creating open stages its output: the bytes go to a new temporary file
// in the output's folder, made relative to a handle on that folder and
// marked for deletion at once, so that the host removes it when the handle
// closes without a commit, however the process ends. commit_output clears
// the mark and renames the file into place relative to the same folder
// handle, which is held without FILE_SHARE_DELETE so that the folder cannot
// be renamed or removed under the output meanwhile.
//
// So far DosOpen makes copies' outputs (CREATE_NEW) only; CREATE_OR_REPLACE
// waits for the rules of what may be replaced, and is refused.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

static_assert(OPEN_EXISTING == 0x0001 && CREATE_NEW == 0x0010, "the face's open flags, not <windows.h>'s");

namespace {

constexpr size_t TEMP_BASE_LIMIT = 200;  // keeps a temporary name within 255 UTF-16 units
constexpr int TEMP_ATTEMPTS = 100;

constexpr HFILE FIRST_HANDLE = 3;  // above the three standard ones, as descriptors are; 0 is the standard input

std::vector<HandleRecord> records;  // by HFILE
unsigned temp_serial = 0;           // makes each temporary name of this process new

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

}  // namespace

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

// Opens name relative to the open folder directory with the native call,
// which takes a handle and a name where Win32 takes a path.
NTSTATUS open_relative(HANDLE directory, const std::wstring& name, ACCESS_MASK rights, ULONG share, ULONG disposition,
                       HANDLE* handle)
{
    UNICODE_STRING object_name{};
    object_name.Buffer = const_cast<wchar_t*>(name.c_str());
    object_name.Length = USHORT(name.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK io{};
    *handle = nullptr;
    return NtCreateFile(handle, rights | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                        disposition, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                        nullptr, 0);
}

bool mark_for_deletion(HANDLE handle, bool marked)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Renames the open file to name in directory. Win32's FileRenameInfo takes
// the name for a path of its own under some hosts, so the native call.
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

HANDLE open_folder(const std::string& path)
{
    std::wstring wide;
    if (!host_wide_path(path.c_str(), &wide))
        return INVALID_HANDLE_VALUE;
    const HANDLE folder =
        CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, WIN32_OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        note_last_error();
    return folder;
}

// A new temporary file for final_name in directory, marked for deletion.
HANDLE open_temp(HANDLE directory, const std::wstring& final_name, DWORD rights, std::wstring* temp_name)
{
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        *temp_name = L"." + final_name.substr(0, TEMP_BASE_LIMIT) + L"." + std::to_wstring(GetCurrentProcessId()) +
                     L"." + std::to_wstring(temp_serial++) + L".zmk-tmp";
        HANDLE temp = nullptr;
        // Its stamps and attributes are read and set through the same handle.
        const NTSTATUS status =
            open_relative(directory, *temp_name, rights | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                          FILE_CREATE, &temp);
        if (status == STATUS_OBJECT_NAME_COLLISION)
            continue;
        if (!NT_SUCCESS(status)) {
            note_status(status);
            return INVALID_HANDLE_VALUE;
        }
        if (!mark_for_deletion(temp, true)) {
            note_last_error();
            CloseHandle(temp);
            return INVALID_HANDLE_VALUE;
        }
        return temp;
    }
    note_failure(EEXIST);
    return INVALID_HANDLE_VALUE;
}

int open_new_output(const char* path, DWORD rights)
{
    const HostPathParts parts = split_host_path(path);
    const std::string& name = parts.name;
    std::wstring final_name;
    if (name.empty() || name == "." || name == ".." || !widen(name, &final_name)) {
        note_failure(name.empty() || name == "." || name == ".." ? EISDIR : EILSEQ);
        return -1;
    }
    const HANDLE folder = open_folder(parts.folder);
    if (folder == INVALID_HANDLE_VALUE)
        return -1;
    // A copy replaces nothing, a link that leads nowhere included.
    HANDLE existing = nullptr;
    const NTSTATUS status = open_relative(folder, final_name, FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, &existing);
    if (NT_SUCCESS(status) || (status != STATUS_OBJECT_NAME_NOT_FOUND && status != STATUS_OBJECT_PATH_NOT_FOUND)) {
        if (NT_SUCCESS(status)) {
            CloseHandle(existing);
            note_failure(EEXIST);
        } else {
            note_status(status == STATUS_FILE_IS_A_DIRECTORY ? STATUS_OBJECT_NAME_COLLISION : status);
        }
        CloseHandle(folder);
        return -1;
    }
    std::wstring temp_name;
    const HANDLE temp = open_temp(folder, final_name, rights, &temp_name);
    if (temp == INVALID_HANDLE_VALUE) {
        CloseHandle(folder);
        return -1;
    }
    HandleRecord record;
    record.handle = temp;
    record.staged = true;
    record.no_replace = true;
    record.directory = folder;
    record.temp_name = temp_name;
    record.final_name = final_name;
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

uint16_t DosOpen(const char* path, HFILE* handle, uint16_t* action, uint32_t /*size*/, uint16_t /*attribute*/,
                 uint16_t open_flags, uint16_t open_mode)
{
    DWORD rights = 0;
    DWORD share = 0;
    const uint16_t creation = open_flags & ~OUTPUT_FLAG_MASK;
    if (path == nullptr || path[0] == '\0' || !access_rights(open_mode, &rights) || !share_mode(open_mode, &share)) {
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
        opened = open_new_output(path, rights);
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

uint16_t commit_output(HFILE handle)
{
    HandleRecord* record = record_of(handle);
    if (record == nullptr || !record->staged || record->committed)
        return 0;
    // The mark goes first: a file marked for deletion cannot be renamed
    // everywhere. Should the rename fail, the mark comes back.
    if (!mark_for_deletion(record->handle, false)) {
        note_last_error();
        return 1;
    }
    const NTSTATUS status = rename_relative(record->handle, record->directory, record->final_name, !record->no_replace);
    if (!NT_SUCCESS(status)) {
        note_status(status);
        mark_for_deletion(record->handle, true);
        return 1;
    }
    fault_pause(PausePoint::AT_COMMIT);
    record->committed = true;
    return 0;
}

uint16_t DosClose(HFILE handle)
{
    HandleRecord* record = record_of(handle);
    if (record == nullptr) {
        note_failure(EBADF);
        return 1;
    }
    // An output not committed goes with its handle: it is marked for deletion.
    const bool closed = CloseHandle(record->handle) != 0;
    if (!closed)
        note_last_error();
    if (record->directory != nullptr)
        CloseHandle(record->directory);
    *record = HandleRecord{};
    forget_opened_input(handle);
    return closed ? 0 : 1;
}
