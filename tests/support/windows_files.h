// Files for the Windows tests, made and judged by Win32 calls on \\?\ paths,
// so that a tree deeper than 260 characters, a name that is a device
// elsewhere (CON, NUL.TXT) and a non-ASCII name are all reached as they
// stand: the C runtime's calls stop at 260 characters and take the ANSI
// code page. Paths are UTF-8 and absolute here, with either separator;
// <windows.h> stays in the .cpp. Built for Windows only.
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// UTF-8 and UTF-16, as the Win32 calls take names.
std::wstring to_utf16(const std::string& utf8);
std::string to_utf8(const std::wstring& utf16);

// The \\?\ form of an absolute path (a drive's or a UNC one), separators
// made backslashes; throws on a relative path.
std::wstring long_path(const std::string& path);

// A new empty folder in the temporary folder, its absolute path with
// backslashes; throws when none can be made.
std::string make_test_folder(const char* stem = "zmk-win");
// Removes a file or a whole tree, read-only entries included.
void remove_test_tree(const std::string& path);

// Makes one folder (its parent must exist); throws when it cannot.
void make_folder(const std::string& path);
// Makes a folder and those above it that are missing.
void make_folders(const std::string& path);
// Creates or replaces a file with its bytes; throws when it cannot.
void put_file(const std::string& path, const std::string& bytes);
// A file's bytes; empty when it cannot be read.
std::string file_bytes(const std::string& path);
// Whether anything stands at the path.
bool stands_at(const std::string& path);
// The names in a folder, hidden and system ones too, but "." and "..", in
// the order the host lists them.
std::vector<std::wstring> names_in(const std::wstring& folder);

// The attribute word as GetFileAttributesW gives it; NO_ATTRIBUTES when
// nothing stands there.
constexpr uint32_t NO_ATTRIBUTES = 0xFFFFFFFF;
uint32_t attributes_of(const std::string& path);
void set_attributes(const std::string& path, uint32_t attributes);
// The R/H/S/A bits of a DOS attribute byte, which Win32 keeps at the same
// places; the directory and volume bits are no file's.
constexpr uint32_t ATTRIBUTE_BITS = 0x27;
constexpr uint32_t READ_ONLY_BIT = 0x01;

// Last-write times in the FILETIME scale: 100 ns units since 1601, UTC.
uint64_t write_time_of(const std::string& path);
void set_write_time(const std::string& path, uint64_t write_time);
uint64_t time_now();
// The moment of a calendar date and time in UTC, to the 100 ns.
uint64_t utc_time(int year, int month, int day, int hours, int minutes, int seconds, uint32_t hundred_ns = 0);
constexpr uint64_t TICKS_PER_SECOND = 10000000;
// A time as "YYYY-MM-DD HH:MM:SS.fffffffZ", for a failure message.
std::string show_time(uint64_t time);

// What stands below a folder, every entry at any depth by its path
// relative to it, a folder with a trailing backslash.
struct EntryState {
    std::string bytes;  // a file's; empty for a folder
    uint32_t attributes;
    uint64_t write_time;
};
std::map<std::string, EntryState> entries_under(const std::string& root);

#endif
