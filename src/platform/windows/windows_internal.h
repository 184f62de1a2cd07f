// Helpers shared by the Windows part of the platform layer and by nobody
// else: the UTF-8 and UTF-16 forms of names and paths, the record each
// open HFILE keeps, identities, and the Win32 and native error codes as
// the reasons the face reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/win32.h"

// The UTF-16 form of UTF-8 text; false for bytes that are no UTF-8.
bool widen(std::string_view text, std::wstring* wide);
// The UTF-8 form of UTF-16 text, an unpaired surrogate as U+FFFD.
std::string narrow(std::wstring_view wide);

// The path every Win32 call takes for a host path: UTF-16, made full
// against the current folder of its drive, with the long-path prefix
// (\\?\C:\..., \\?\UNC\server\... for a share), so that no call cuts it
// at 260 characters or reads its last component as a device. A device the
// full path names (\\.\NUL, which NUL or CON becomes) is kept as it is.
// false, with the reason noted, for an empty path or one that is no UTF-8.
bool host_wide_path(const char* path, std::wstring* wide);

// A file's stamps, sizes and attributes, whichever call of the host gave them.
struct HostFileFields {
    FILETIME create;
    FILETIME access;
    FILETIME write;
    uint64_t size;
    uint64_t allocation;
    DWORD attributes;
};
// What the layer knows of one open HFILE, from its open to its close
// (files.cpp): the host's handle, and what the open saw of an input or
// what an output's staging holds. A close forgets all of it at once.
struct HandleRecord {
    bool in_use = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // An input (open_source, DosOpen's OPEN_EXISTING): the file as its
    // open saw it (query_opened).
    bool input = false;
    bool measured = false;    // open_source's: opened_input tells what its open saw
    FileIdentity identity{};  // volume serial and file index
    HostFileFields fields{};
    // A folder that outputs are made in (open_directory, open_subdirectory),
    // its identity kept as well.
    bool folder = false;
    // An output.
    bool direct = false;              // written straight into (a device, the standard output): nothing to commit
    bool staged = false;              // its bytes wait under temp_name
    bool committed = false;           // staged: the bytes now lie under final_name
    bool no_replace = false;          // a copy: its commit replaces nothing
    HANDLE staging_folder = nullptr;  // staged: the folder both names lie in, held for this output alone
    std::wstring temp_name;           // staged: relative to staging_folder
    std::wstring final_name;
    HANDLE replaced = nullptr;  // the file at final_name that the commit replaces, held for sole use until then
};

// The record of an open HFILE; nullptr for none.
HandleRecord* record_of(HFILE handle);
// Keeps a record for a handle just opened: its HFILE.
HFILE keep_record(const HandleRecord& record);

// The access an open mode asks for.
bool access_rights(uint16_t open_mode, DWORD* rights);
// Whether the process has the file open as an input.
bool is_open_input(const FileIdentity& identity);
// Closes every staged output not yet committed, which its deletion mark
// then removes.
void close_staged_outputs();

// What a folder is opened with to make outputs in and to walk: it may be
// listed and looked into; others may read and write in it, never rename
// or remove it while it is held.
constexpr ACCESS_MASK FOLDER_RIGHTS = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// The folder at path, a link there followed: INVALID_HANDLE_VALUE with the
// reason noted when there is none (ENOTDIR for a file).
HANDLE open_folder(const char* path);
// Opens name relative to the open folder directory with the native call,
// which takes a handle and a name where Win32 takes a path; information,
// when given, receives what the call did (FILE_CREATED, FILE_OPENED).
NTSTATUS open_relative(HANDLE directory, const std::wstring& name, ACCESS_MASK rights, ULONG share, ULONG disposition,
                       ULONG options, HANDLE* handle, ULONG_PTR* information = nullptr);
// Sets or clears the mark that deletes the open file when its last handle
// closes.
bool mark_for_deletion(HANDLE handle, bool marked);
// Renames the open file to name in the open folder directory. Win32's
// FileRenameInfo takes the name for a path of its own under some hosts, so
// the native call.
NTSTATUS rename_relative(HANDLE handle, HANDLE directory, const std::wstring& name, bool replace);

// A creating open by path (DosOpen): the output made as create_output
// makes it, in the folder of path, opened for the output alone; -1 with
// the reason noted.
int open_output_by_path(const char* path, uint16_t open_flags, uint16_t open_mode);

// The commit's guard against the console's interruption (interruption.cpp):
// while it is held, an interruption waits, so that no output is left
// between its deletion mark cleared and its rename.
void hold_interruption();
void release_interruption();

// The host time of a packed local date and time, in the summer time rules
// of that date's own year, the fields normalised first (month 13 is January
// of the next year); false when the host cannot place it.
bool file_time_of_packed(uint16_t date, uint16_t time, FILETIME* stamp);

// The identity of an open file or folder: volume serial and file index
// (FileIdInfo, its 128 bits folded into 64).
bool identity_of(HANDLE handle, FileIdentity* identity);
// Fills an input's record with what its open sees of it now (identity,
// stamps, length) and marks it an input; false with the reason
// noted when the host cannot tell.
bool read_input_facts(HANDLE handle, HandleRecord* record);

// The part of a name that says which device it is, when it is one
// (is_host_device_name): NUL of "nul.txt".
std::string_view device_part(std::string_view name);

// The host's handle of an open file, the standard input's included;
// INVALID_HANDLE_VALUE for none.
HANDLE host_handle(HFILE handle);

// The packed local date and time of a host time, in the summer time rules
// of its own year, clamped to what the packed forms can hold
// (1980-01-01 00:00:00 .. 2107-12-31 23:59:58).
void pack_file_time(const FILETIME& stamp, uint16_t* date, uint16_t* time);

// The share mode that an open mode's deny mode names; false for none.
bool share_mode(uint16_t open_mode, DWORD* share);

// A host time as a FILETIME, from the LARGE_INTEGER of the by-handle calls.
inline FILETIME file_time(const LARGE_INTEGER& stamp)
{
    return FILETIME{DWORD(stamp.QuadPart), DWORD(uint64_t(stamp.QuadPart) >> 32)};
}

// The fields of what FileBasicInfo and FileStandardInfo say of an open file.
inline HostFileFields fields_of(const FILE_BASIC_INFO& basic, const FILE_STANDARD_INFO& standard)
{
    return HostFileFields{file_time(basic.CreationTime),
                          file_time(basic.LastAccessTime),
                          file_time(basic.LastWriteTime),
                          uint64_t(standard.EndOfFile.QuadPart),
                          uint64_t(standard.AllocationSize.QuadPart),
                          basic.FileAttributes};
}

// What the open of a file or folder saw of it (sources.cpp): the stamps,
// attributes and length that a copy and its checks read, and its identity,
// the volume's serial and the file's index, as FileIdInfo gives them (the
// index that a listing gives each entry too).
struct OpenedFile {
    HostFileFields fields;
    FileIdentity identity;
};
// What the open of the input source saw (open_source, the adopted
// standard input); false for no such input.
bool opened_input(HFILE source, OpenedFile* opened);
// What the host says of an open file: false with the reason noted when it
// cannot be asked.
bool query_opened(HANDLE handle, OpenedFile* opened);
// The identity of a file's index on a volume of this serial: the 128 bits
// of an index as the 64 of FileIdentity, which hold NTFS's whole.
FileIdentity identity_of(uint64_t volume, const FILE_ID_128& index);

// The attribute bits of the original system, which Windows keeps at the same places.
constexpr DWORD DOS_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
// Fills the stamps, size and attribute of a directory entry or a file
// status alike: their fields have the same names. Only a file has a size;
// a folder's is 0, as on the original system.
template <typename Info>
void fill_file_fields(const HostFileFields& host, Info* info)
{
    pack_file_time(host.create, &info->create_date, &info->create_time);
    pack_file_time(host.access, &info->access_date, &info->access_time);
    pack_file_time(host.write, &info->write_date, &info->write_time);
    if (!(host.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        info->file_size = clamp_size(int64_t(std::min<uint64_t>(host.size, INT64_MAX)));
        info->file_alloc = clamp_size(int64_t(std::min<uint64_t>(host.allocation, INT64_MAX)));
    }
    info->attribute = uint16_t(host.attributes & DOS_ATTRIBUTES);
}

// Opens path relative to the open folder (CURRENT_FOLDER: path is any
// path) with the native call, which takes a folder handle and a name where
// Win32 takes a whole path: the access, share mode and create options
// (FILE_OPEN_REPARSE_POINT: a link is opened itself) as NtCreateFile takes
// them, synchronous. The native status, handle set on success;
// STATUS_OBJECT_NAME_INVALID, with the reason noted, for a path that gives
// no name to open (no UTF-8, a folder handle that is none).
NTSTATUS open_in_folder(HFILE folder, const char* path, ACCESS_MASK rights, ULONG share, ULONG options, HANDLE* handle);
// Opens the file at path in folder to be read with share, a link there
// followed only when follow says so, and only a file on a disk (a device
// is never opened): REASON_NONE with the handle and what its open saw, or
// why not (EISDIR, REASON_NOT_REGULAR, the host's reason), noting nothing.
Reason open_regular_file(HFILE folder, const char* path, bool follow, DWORD share, HANDLE* handle, OpenedFile* opened);
// The folder at path (a link there followed), opened to be listed, or only
// to look names up in when it may not be listed, and what the host says of
// it: false with the reason noted when it cannot be opened or is no folder.
bool open_folder_by_path(const char* path, HANDLE* folder, OpenedFile* opened);
// Whether a reparse point of this tag is a link (a symbolic link, a
// junction): other tags mark files that the host serves as files. And
// whether an open handle is such a link itself, opened without following it.
bool is_link_tag(DWORD tag);
bool is_opened_link(HANDLE handle);

// The reason the face reports for a Win32 error code: the host error number
// that means the same, so that the texts are those of every host, or one of
// the program's own reasons.
Reason reason_of_error(DWORD error);
// Notes the reason of a Win32 error code, of the calling thread's last
// error, or of a native status.
void note_error(DWORD error);
void note_last_error();
void note_status(NTSTATUS status);
