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
    // An output.
    bool staged = false;         // its bytes wait under temp_name
    bool committed = false;      // staged: the bytes now lie under final_name
    bool no_replace = false;     // a copy: its commit replaces nothing
    HANDLE directory = nullptr;  // staged: the folder both names lie in, held for this output alone
    std::wstring temp_name;      // staged: relative to directory
    std::wstring final_name;
};

// The record of an open HFILE; nullptr for none.
HandleRecord* record_of(HFILE handle);
// Keeps a record for a handle just opened: its HFILE.
HFILE keep_record(const HandleRecord& record);

// The identity of an open file or folder: volume serial and file index.
bool identity_of(HANDLE handle, FileIdentity* identity);
// Fills an input's record with what its open sees of it now (identity,
// length, last-write time) and marks it an input; false with the reason
// noted when the host cannot tell.
bool read_input_facts(HANDLE handle, HandleRecord* record);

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
