// The folders a walk reads, over Win32: each source's folder opened once
// when its walk starts, and under /S each subfolder opened from its parent
// by the native call (NtCreateFile with the parent as RootDirectory), so
// that every later listing and open is made relative to a folder the walk
// holds, never by the joined path again. A folder renamed or swapped for a
// link meanwhile cannot lead the walk elsewhere.
//
// The folders are shared for everything, deleting and renaming included:
// a walk holds them to read relative to them, not to keep them in place.
// An open asks to list and to look names up; a folder that may be searched
// but not listed is opened to look names up alone, so that the files named
// in it are still found and its listing fails with the host's reason.
#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr DWORD FOLDER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LISTING = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD LOOKING_UP = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// The folder at path, a link there followed, with rights: the handle, or
// INVALID_HANDLE_VALUE with the host's error left as the last error.
HANDLE open_folder_at(const std::wstring& path, DWORD rights)
{
    return CreateFileW(path.c_str(), rights | SYNCHRONIZE, FOLDER_SHARE, nullptr, WIN32_OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool open_folder_by_path(const char* path, HANDLE* folder, OpenedFile* opened)
{
    std::wstring wide;
    if (!host_wide_path(path, &wide))
        return false;
    *folder = open_folder_at(wide, LISTING);
    if (*folder == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        *folder = open_folder_at(wide, LOOKING_UP);
    if (*folder == INVALID_HANDLE_VALUE) {
        note_last_error();
        return false;
    }
    const bool queried = query_opened(*folder, opened);
    if (queried && (opened->fields.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    if (queried)
        note_failure(ENOTDIR);
    CloseHandle(*folder);
    return false;
}

uint16_t open_source_folder(const char* path, HFILE* folder)
{
    if (path == nullptr || path[0] == '\0') {
        *folder = CURRENT_FOLDER;
        return 0;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    OpenedFile opened{};
    if (!open_folder_by_path(path, &handle, &opened))
        return 1;
    HandleRecord record;
    record.handle = handle;
    *folder = keep_record(record);
    return 0;
}

uint16_t open_source_subfolder(HFILE parent, const Subfolder& listed, HFILE* folder)
{
    fault_pause(PausePoint::BEFORE_FOLDER_OPEN);
    constexpr ULONG OPTIONS = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    HANDLE handle = nullptr;
    NTSTATUS status = open_in_folder(parent, listed.name.c_str(), LISTING, FOLDER_SHARE, OPTIONS, &handle);
    if (status == STATUS_ACCESS_DENIED)
        status = open_in_folder(parent, listed.name.c_str(), LOOKING_UP, FOLDER_SHARE, OPTIONS, &handle);
    if (!NT_SUCCESS(status)) {
        // A file where the listing saw a folder is no folder of this tree.
        if (status == STATUS_NOT_A_DIRECTORY)
            note_failure(REASON_FOLDER_CHANGED);
        else if (status != STATUS_OBJECT_NAME_INVALID)
            note_status(status);
        return 1;
    }
    // A link where the listing saw a folder is no folder of this tree either:
    // it was opened itself, and is not the folder listed. Anything else
    // opened so lies on its parent's volume, so its index alone tells it;
    // the volume's serial is not compared, since wine gives none for a
    // folder below one that moved. A listing that gives no index (some
    // network shares) leaves the link check alone.
    OpenedFile opened{};
    Reason reason = REASON_NONE;
    if (!query_opened(handle, &opened))
        reason = last_failure();
    else if (is_opened_link(handle) || (listed.identity.inode != 0 && listed.identity.inode != opened.identity.inode))
        reason = REASON_FOLDER_CHANGED;
    if (reason != REASON_NONE) {
        CloseHandle(handle);
        note_failure(reason);
        return 1;
    }
    HandleRecord record;
    record.handle = handle;
    *folder = keep_record(record);
    return 0;
}

uint16_t folder_identity(const char* path, FileIdentity* identity)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    OpenedFile opened{};
    if (path == nullptr || path[0] == '\0' || !open_folder_by_path(path, &handle, &opened))
        return 1;
    CloseHandle(handle);
    *identity = opened.identity;
    return 0;
}
