// Helpers shared by the Windows part of the platform layer and by nobody
// else: the UTF-8 and UTF-16 forms of names and paths, the record each
// open HFILE keeps, identities, and the Win32 and native error codes as
// the reasons the face reports.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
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

// What the layer knows of one open HFILE, from its open to its close
// (files.cpp): the host's handle, and what the open saw of an input or
// what an output's staging holds. A close forgets all of it at once.
struct HandleRecord {
    bool in_use = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // An input (open_source, DosOpen's OPEN_EXISTING, the standard input):
    // the file as its open saw it (read_input_facts).
    bool input = false;
    FileIdentity identity{};  // volume serial and file index
    uint64_t length = 0;
    FILETIME write_time{};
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
// length, last-write time) and marks it an input; false with the reason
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

// The reason the face reports for a Win32 error code: the host error number
// that means the same, so that the texts are those of every host, or one of
// the program's own reasons.
Reason reason_of_error(DWORD error);
// Notes the reason of a Win32 error code, of the calling thread's last
// error, or of a native status.
void note_error(DWORD error);
void note_last_error();
void note_status(NTSTATUS status);
