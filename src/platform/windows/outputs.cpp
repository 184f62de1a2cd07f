// Outputs on Windows: what stands at an output's name, described as the
// rules of replacing judge it (../replace_rules.cpp holds the rules,
// ../run_outputs.cpp the run's outputs), and the staging that keeps a
// failed or interrupted output from costing the user anything.
//
// Every output is made in a folder held open without FILE_SHARE_DELETE, so
// that nobody can rename or remove it during the run; every look at a name,
// the temporary file, the sole use of a file to replace and the commit are
// native calls relative to that handle, never a path looked up again.
// What stands at a name is opened for its attributes alone, which no share
// mode refuses, and without following a reparse point.
//
// The bytes go to a new temporary file beside the name, marked for deletion
// from its creation on, so that the host removes it when its handle closes
// without a commit, however the process ends (a killed one included): the
// mark is set on the open handle, never asked for at the create
// (FILE_DELETE_ON_CLOSE could not be cleared again). commit_output clears
// the mark and renames the file into place relative to the same folder.
//
// Wine replaces a read-only file by a rename and lets a handle without
// DELETE access rename; Windows refuses both. The read-only refusal is
// therefore the layer's own look at the attribute, and the temporary file
// is opened with DELETE access.
//
// A reserved device name (NUL, CON and the rest) is no file anywhere on
// Windows: at a name the user gave, it is the device, written straight
// into as a character device is over POSIX.
#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr size_t LONGEST_COMPONENT = 255;  // UTF-16 units of one name
constexpr size_t TEMP_BASE_LIMIT = 200;    // keeps a temporary name within 255 UTF-16 units
constexpr int TEMP_ATTEMPTS = 100;
// A device has no file identity; its name tells it apart in the run's outputs.
constexpr FileIdentity DEVICE_IDENTITY{0, 0};

unsigned temp_serial = 0;  // makes each temporary name of this process new

HANDLE folder_handle(HFILE directory)
{
    const HandleRecord* record = record_of(directory);
    return record != nullptr && record->folder ? record->handle : INVALID_HANDLE_VALUE;
}

// The UTF-16 form of one path component: false with the reason noted for
// none, a separator in it, bytes that are no UTF-8, or more units than a
// name may have (the file systems refuse such a name as not found or
// invalid, which would hide why).
bool component(const char* name, std::wstring* wide)
{
    const std::string_view text = name != nullptr ? name : "";
    if (text.empty() || text == "." || text == ".." || text.find_first_of("\\/") != std::string_view::npos) {
        note_failure(EISDIR);
        return false;
    }
    if (!widen(text, wide)) {
        note_failure(EILSEQ);
        return false;
    }
    if (wide->size() > LONGEST_COMPONENT) {
        note_failure(ENAMETOOLONG);
        return false;
    }
    return true;
}

// Opens what stands at name to look at it: attributes alone, which no
// share mode refuses, a reparse point itself unless follow says so.
NTSTATUS open_to_look(HANDLE directory, const std::wstring& name, bool follow, HANDLE* handle)
{
    return open_relative(directory, name, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                         follow ? 0 : FILE_OPEN_REPARSE_POINT, handle);
}

bool missing(NTSTATUS status)
{
    return status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND;
}

bool standard_output_identity(FileIdentity* identity)
{
    const HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
    return standard != nullptr && standard != INVALID_HANDLE_VALUE && GetFileType(standard) == FILE_TYPE_DISK &&
           identity_of(standard, identity);
}

bool is_standard_output(const FileIdentity& identity)
{
    FileIdentity standard{};
    return standard_output_identity(&standard) && is_same_file(standard, identity);
}

// The object open as handle, as the rules judge it; the facts they ask of
// a regular file or a link's target are filled in by the caller.
Standing standing_of(HANDLE handle)
{
    Standing standing{};
    standing.kind = StandingKind::OTHER;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        standing.kind = StandingKind::DEVICE;
        return standing;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        !identity_of(handle, &standing.identity))
        return standing;
    // A link or a junction leads elsewhere; another reparse point (a file
    // kept in the cloud, say) is the file itself.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag))
        standing.kind = StandingKind::LINK;
    else if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        standing.kind = StandingKind::DIRECTORY;
    else
        standing.kind = StandingKind::REGULAR;
    standing.read_only = (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return standing;
}

Standing device_standing()
{
    Standing standing{};
    standing.kind = StandingKind::DEVICE;
    standing.identity = DEVICE_IDENTITY;
    return standing;
}

// What stands at name in the open folder, seen without following a link:
// false with the reason noted when the host cannot tell.
bool look_at(HANDLE directory, const char* name, const std::wstring& wide, Standing* standing)
{
    *standing = Standing{};
    if (is_host_device_name(name)) {
        *standing = device_standing();
        return true;
    }
    HANDLE handle = nullptr;
    const NTSTATUS status = open_to_look(directory, wide, false, &handle);
    if (missing(status))
        return true;
    if (!NT_SUCCESS(status)) {
        note_status(status);
        return false;
    }
    *standing = standing_of(handle);
    CloseHandle(handle);
    return true;
}

// The host's handle of an open folder and a name in it as the native calls
// take it: false with the reason noted for no such folder or no such name.
bool folder_and_name(HFILE directory, const char* name, HANDLE* folder, std::wstring* wide)
{
    *folder = folder_handle(directory);
    if (*folder != INVALID_HANDLE_VALUE)
        return component(name, wide);
    note_failure(EBADF);
    return false;
}

bool look_at(HFILE directory, const char* name, Standing* standing)
{
    *standing = Standing{};
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring wide;
    return folder_and_name(directory, name, &folder, &wide) && look_at(folder, name, wide, standing);
}

int refuse(Reason reason)
{
    note_failure(reason);
    return -1;
}

int keep_direct(HANDLE handle)
{
    HandleRecord record;
    record.handle = handle;
    record.direct = true;
    return keep_record(record);
}

int open_standard_output()
{
    FileIdentity identity{};
    if (standard_output_identity(&identity)) {
        Standing described{};
        described.kind = StandingKind::REGULAR;
        described.identity = identity;
        described.open_input = is_open_input(identity);
        const Reason refusal = standard_output_refusal(described);
        if (refusal != REASON_NONE)
            return refuse(refusal);
    }
    HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE own = nullptr;
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        note_last_error();
        return -1;
    }
    return keep_direct(own);
}

// The device a reserved name stands for: \\.\NUL for nul.txt.
int open_device(const char* name, DWORD rights)
{
    std::wstring wide;
    widen(device_part(name), &wide);
    const HANDLE handle = CreateFileW((L"\\\\.\\" + wide).c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      WIN32_OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        note_last_error();
        return -1;
    }
    return keep_direct(handle);
}

// Opens the device that a link the user named leads to; anything else
// found there by the time of the open is refused, never written into.
int open_linked_device(HANDLE directory, const std::wstring& name, DWORD rights)
{
    fault_pause(PausePoint::BEFORE_DIRECT_OPEN);
    HANDLE handle = nullptr;
    const NTSTATUS status =
        open_relative(directory, name, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, 0, &handle);
    if (!NT_SUCCESS(status)) {
        note_status(status);
        return -1;
    }
    if (standing_of(handle).kind != StandingKind::DEVICE) {
        CloseHandle(handle);
        return refuse(REASON_OUTPUT_CHANGED);
    }
    return keep_direct(handle);
}

// A new temporary file for final_name in directory, marked for deletion.
HANDLE open_temp(HANDLE directory, const std::wstring& final_name, DWORD rights, std::wstring* temp_name)
{
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        *temp_name = L"." + final_name.substr(0, TEMP_BASE_LIMIT) + L"." + std::to_wstring(GetCurrentProcessId()) +
                     L"." + std::to_wstring(temp_serial++) + L".zmk-tmp";
        HANDLE temp = nullptr;
        // Its stamps and attributes are read and set through the same
        // handle, and Windows renames only through a handle with DELETE.
        const NTSTATUS status =
            open_relative(directory, *temp_name, rights | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                          FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &temp);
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

// Marks a staged file for deletion again after a commit that failed. The
// host refuses the mark on a read-only file, which the output may have
// become meanwhile: it then loses that bit first.
void mark_staged_for_deletion(HANDLE handle)
{
    if (mark_for_deletion(handle, true))
        return;
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
        mark_for_deletion(handle, true);
    }
}

// Whether the open file begins with the bytes of start.
bool begins_with(HANDLE handle, std::string_view start)
{
    if (start.empty())
        return false;
    std::string first(start.size(), '\0');
    DWORD got = 0;
    OVERLAPPED at_start{};
    return ReadFile(handle, first.data(), DWORD(first.size()), &got, &at_start) && got == start.size() &&
           first == start;
}

// The regular file at name, taken for sole use until the commit replaces
// it: nobody else may read, write, rename or delete it meanwhile.
HANDLE take_for_replacement(HANDLE directory, const std::wstring& name, const FileIdentity& looked,
                            std::string_view protected_start)
{
    HANDLE existing = nullptr;
    const NTSTATUS status = open_relative(directory, name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, 0, FILE_OPEN,
                                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &existing);
    Reason held = REASON_NONE;
    if (!NT_SUCCESS(status)) {
        note_status(status);
        held = last_failure();
        existing = nullptr;
    } else {
        FileIdentity identity{};
        if (!identity_of(existing, &identity) || !is_same_file(identity, looked))
            held = REASON_OUTPUT_CHANGED;
    }
    // Its first bytes are read only once nobody else can change them.
    const Reason reason = replacement_refusal(held, held == REASON_NONE && begins_with(existing, protected_start));
    if (reason == REASON_NONE)
        return existing;
    if (existing != nullptr)
        CloseHandle(existing);
    refuse(reason);
    return nullptr;
}

int open_staged(HANDLE directory, const std::wstring& name, DWORD rights, bool no_replace, HANDLE replaced)
{
    HANDLE own_folder = nullptr;
    std::wstring temp_name;
    HANDLE temp = INVALID_HANDLE_VALUE;
    // The output holds its folder for itself, whatever becomes of the caller's handle.
    if (!DuplicateHandle(GetCurrentProcess(), directory, GetCurrentProcess(), &own_folder, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        note_last_error();
    else
        temp = open_temp(own_folder, name, rights, &temp_name);
    if (temp == INVALID_HANDLE_VALUE) {
        if (own_folder != nullptr)
            CloseHandle(own_folder);
        if (replaced != nullptr)
            CloseHandle(replaced);
        return -1;
    }
    HandleRecord record;
    record.handle = temp;
    record.staged = true;
    record.no_replace = no_replace;
    record.staging_folder = own_folder;
    record.temp_name = temp_name;
    record.final_name = name;
    record.replaced = replaced;
    return keep_record(record);
}

struct OutputRequest {
    HFILE directory;
    const char* name;
    uint16_t open_flags;  // the creation and the output flags
    uint16_t open_mode;
    std::string_view protected_start;  // a file that begins so is never replaced
};

int open_output_in(const OutputRequest& request)
{
    DWORD rights = 0;
    const uint16_t creation = request.open_flags & ~OUTPUT_FLAG_MASK;
    if ((creation != CREATE_NEW && creation != CREATE_OR_REPLACE) || !access_rights(request.open_mode, &rights))
        return refuse(EINVAL);
    if (request.open_flags & OUTPUT_STANDARD)
        return open_standard_output();
    const HANDLE directory = folder_handle(request.directory);
    if (directory == INVALID_HANDLE_VALUE)
        return refuse(EBADF);
    const bool no_replace = creation == CREATE_NEW;
    const bool named_by_user = (request.open_flags & OUTPUT_NAMED_BY_USER) != 0;
    std::wstring name;
    Standing standing{};  // NOTHING
    Standing target{};    // where a link the user named leads: NOTHING when nowhere
    if (!component(request.name, &name) || !look_at(directory, request.name, name, &standing))
        return -1;
    if (standing.kind == StandingKind::REGULAR) {
        standing.standard_output = is_standard_output(standing.identity);
        standing.open_input = is_open_input(standing.identity);
        standing.written_by_this_run = claimed_by_this_run(request.directory, request.name, standing.identity, false);
    } else if (standing.kind == StandingKind::LINK && named_by_user) {
        HANDLE followed = nullptr;
        if (NT_SUCCESS(open_to_look(directory, name, true, &followed))) {
            target = standing_of(followed);
            target.standard_output = target.kind == StandingKind::REGULAR && is_standard_output(target.identity);
            CloseHandle(followed);
        }
    }
    const OutputVerdict verdict = judge_output(standing, target, named_by_user, no_replace);
    switch (verdict.course) {
    case OutputCourse::STAGE:
        return open_staged(directory, name, rights, no_replace, nullptr);
    case OutputCourse::REPLACE: {
        const HANDLE replaced = take_for_replacement(directory, name, standing.identity, request.protected_start);
        return replaced == nullptr ? -1 : open_staged(directory, name, rights, false, replaced);
    }
    case OutputCourse::STANDARD_OUTPUT:
        return open_standard_output();
    case OutputCourse::DEVICE:
        return open_device(request.name, rights);
    case OutputCourse::LINKED_DEVICE:
        return open_linked_device(directory, name, rights);
    case OutputCourse::REFUSE:
        break;
    }
    return refuse(verdict.reason);
}

// Hands out a folder just opened, with its identity kept for the outputs
// made in it: 0, or 1 with the handle closed.
uint16_t keep_folder(HANDLE handle, HFILE* directory)
{
    HandleRecord record;
    record.handle = handle;
    record.folder = true;
    if (!identity_of(handle, &record.identity)) {
        CloseHandle(handle);
        return 1;
    }
    *directory = keep_record(record);
    return 0;
}

}  // namespace

int open_output_by_path(const char* path, uint16_t open_flags, uint16_t open_mode)
{
    if (open_flags & OUTPUT_STANDARD)
        return open_output_in(OutputRequest{-1, "", open_flags, open_mode, {}});
    const HostPathParts parts = split_host_path(path);
    HFILE folder = -1;
    if (open_directory(parts.folder.c_str(), &folder) != 0)
        return -1;
    const int output = open_output_in(OutputRequest{folder, parts.name.c_str(), open_flags, open_mode, {}});
    // A staged output holds the folder by a handle of its own.
    const Reason reason = last_failure();
    DosClose(folder);
    if (output < 0)
        note_failure(reason);
    return output;
}

uint16_t create_output(HFILE directory, const char* name, uint16_t open_flags, uint16_t open_mode,
                       uint32_t /*permissions*/, std::string_view protected_start, HFILE* handle)
{
    const int output = open_output_in(OutputRequest{directory, name, open_flags, open_mode, protected_start});
    if (output < 0)
        return 1;
    *handle = output;
    return 0;
}

uint32_t output_permissions(HFILE /*source*/, bool /*execute*/)
{
    // No mode bits: a new file takes its folder's permissions, and
    // create_output takes none.
    return 0666;
}

uint16_t commit_output(HFILE handle)
{
    HandleRecord* record = record_of(handle);
    if (record == nullptr || !record->staged || record->committed)
        return 0;
    fault_pause(PausePoint::BEFORE_COMMIT);
    FileIdentity file{};
    FileIdentity folder{};
    if (!identity_of(record->handle, &file) || !identity_of(record->staging_folder, &folder))
        return 1;
    hold_interruption();
    // The mark goes first: a file marked for deletion cannot be renamed
    // everywhere. Should the rename fail, the mark comes back.
    if (!mark_for_deletion(record->handle, false)) {
        note_last_error();
        release_interruption();
        return 1;
    }
    // A file held open cannot be replaced: the sole use ends here.
    if (record->replaced != nullptr) {
        CloseHandle(record->replaced);
        record->replaced = nullptr;
    }
    const NTSTATUS status =
        rename_relative(record->handle, record->staging_folder, record->final_name, !record->no_replace);
    if (!NT_SUCCESS(status)) {
        note_status(status);
        mark_staged_for_deletion(record->handle);
        release_interruption();
        return 1;
    }
    fault_pause(PausePoint::AT_COMMIT);
    record->committed = true;
    release_interruption();
    note_run_output(file, folder, narrow(record->final_name), false);
    return 0;
}

uint16_t open_directory(const char* path, HFILE* directory)
{
    const HANDLE folder = open_folder(path);
    return folder == INVALID_HANDLE_VALUE ? 1 : keep_folder(folder, directory);
}

uint16_t open_subdirectory(HFILE parent, const char* name, bool create, HFILE* directory, bool* made)
{
    if (made != nullptr)
        *made = false;
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring wide;
    if (!folder_and_name(parent, name, &folder, &wide))
        return 1;
    // One call opens the folder or makes it: another run making it at the
    // same moment finds it made, and only the maker is told it made it.
    HANDLE opened = nullptr;
    ULONG_PTR done = 0;
    const NTSTATUS status =
        open_relative(folder, wide, FOLDER_RIGHTS, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened, &done);
    if (!NT_SUCCESS(status)) {
        note_status(status);
        return 1;
    }
    // A link where a folder should be is no folder of this tree.
    if (standing_of(opened).kind != StandingKind::DIRECTORY) {
        CloseHandle(opened);
        note_failure(ENOTDIR);
        return 1;
    }
    if (made != nullptr)
        *made = done == FILE_CREATED;
    return keep_folder(opened, directory);
}

bool directory_identity(HFILE directory, FileIdentity* identity)
{
    if (const HandleRecord* record = record_of(directory); record != nullptr && record->folder) {
        *identity = record->identity;
        return true;
    }
    const HANDLE folder = directory == CURRENT_FOLDER ? open_folder(".") : INVALID_HANDLE_VALUE;
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    const bool known = identity_of(folder, identity);
    CloseHandle(folder);
    return known;
}

uint16_t open_folder_identity(HFILE directory, FileIdentity* identity)
{
    if (directory_identity(directory, identity))
        return 0;
    note_failure(EBADF);
    return 1;
}

uint16_t remove_made_folder(HFILE parent, const char* name, const FileIdentity& made)
{
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring wide;
    if (!folder_and_name(parent, name, &folder, &wide))
        return 1;
    HANDLE opened = nullptr;
    const NTSTATUS status = open_relative(folder, wide, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                                          FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &opened);
    if (!NT_SUCCESS(status)) {
        note_status(status);
        return 1;
    }
    const Standing standing = standing_of(opened);
    if (standing.kind != StandingKind::DIRECTORY || !is_same_file(standing.identity, made)) {
        CloseHandle(opened);
        note_failure(REASON_FOLDER_CHANGED);
        return 1;
    }
    // The host refuses the mark on a folder that holds anything, a staged
    // file included; a marked one goes with the handle.
    const bool marked = mark_for_deletion(opened, true);
    if (!marked)
        note_last_error();
    CloseHandle(opened);
    return marked ? 0 : 1;
}

uint16_t name_stands(HFILE directory, const char* name)
{
    Standing standing{};
    return look_at(directory, name, &standing) && standing.kind != StandingKind::NOTHING ? 1 : 0;
}

uint16_t written_by_this_run_at(HFILE directory, const char* name)
{
    Standing standing{};
    return look_at(directory, name, &standing) && standing.kind == StandingKind::REGULAR &&
                   claimed_by_this_run(directory, name, standing.identity, false)
               ? 1
               : 0;
}

void note_kept_output(HFILE directory, const char* name)
{
    Standing standing{};
    FileIdentity folder{};
    if (look_at(directory, name, &standing) && standing.kind != StandingKind::NOTHING &&
        directory_identity(directory, &folder))
        note_run_output(standing.identity, folder, name, true);
}

uint16_t kept_by_this_run_at(HFILE directory, const char* name)
{
    Standing standing{};
    return look_at(directory, name, &standing) && standing.kind != StandingKind::NOTHING &&
                   claimed_by_this_run(directory, name, standing.identity, true)
               ? 1
               : 0;
}

uint16_t names_standard_output(const char* path)
{
    std::wstring wide;
    if (path == nullptr || path[0] == '\0' || !host_wide_path(path, &wide))
        return 0;
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, WIN32_OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    FileIdentity identity{};
    const bool same =
        GetFileType(handle) == FILE_TYPE_DISK && identity_of(handle, &identity) && is_standard_output(identity);
    CloseHandle(handle);
    return same ? 1 : 0;
}
