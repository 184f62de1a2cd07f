// Win32 file helpers for the Windows tests: every call goes through the
// \\?\ form, which switches off both the 260-character limit and the
// translation of device names, so that the tests see what is on the disk.
#if defined(_WIN32)

#include "support/windows_files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <vector>

// Gives the Windows tests their file operations on UTF-8 paths: making, reading, listing, stamping
// and removing files and folders. A path is first converted by long_path, and the recursive
// helpers then work on that wide form, adding names with backslashes. Times travel as single
// 64-bit counts of 100-nanosecond ticks, converted to and from FILETIME at the edges. Failures to
// make or change something mostly throw, while queries report absence by an empty or special
// value.
std::wstring to_utf16(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The first call, without a buffer, only measures. As the source length is passed explicitly,
    // no terminating zero is counted, and a length of zero, which the API rejects, has been
    // handled above.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}

std::string to_utf8(const std::wstring& utf16)
{
    if (utf16.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring long_path(const std::string& path)
{
    std::wstring text = to_utf16(path);
    // Behind the prefix Windows no longer takes a forward slash for a separator, so it must be
    // converted here.
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
    // This test has to come before the one for shares, because a prefixed path begins with two
    // backslashes as well.
    if (text.rfind(L"\\\\?\\", 0) == 0)
        return text;
    if (text.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + text.substr(2);
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\')
        return L"\\\\?\\" + text;
    throw std::runtime_error("not an absolute path: " + path);
}

std::string make_test_folder(const char* stem)
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // A result above MAX_PATH is the size that would have been needed, not the length of a path
    // that was stored.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            to_utf8(temp) + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        if (CreateDirectoryW(long_path(path).c_str(), nullptr))
            return path;
        // Only a name already taken is worth another try, with the next counter value; any other
        // error would just repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a test folder");
}

namespace {

void remove_at(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // A read-only file cannot be deleted by DeleteFileW, so its attributes are reset first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A link to a folder is removed as the link, never walked.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        for (const std::wstring& name : names_in(path))
            remove_at(path + L"\\" + name);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
}

std::string read_handle(HANDLE file)
{
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    // A successful read of zero bytes marks the end; a failed read also ends the loop, and the
    // bytes gathered so far are returned.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

uint64_t as_ticks(const FILETIME& time)
{
    // The high half is widened before the shift, which would otherwise lose it: high 1 and low 5
    // give 4294967301.
    return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME as_file_time(uint64_t ticks)
{
    FILETIME time;
    time.dwLowDateTime = DWORD(ticks);
    time.dwHighDateTime = DWORD(ticks >> 32);
    return time;
}

// A folder's key ends in a backslash and a file's does not: folder "A" holding file "B" gives "A\"
// and "A\B". A folder link is listed but not entered, so links cannot lead the walk in circles.
void walk_entries(const std::wstring& folder, const std::string& relative, std::map<std::string, EntryState>* entries)
{
    for (const std::wstring& name : names_in(folder)) {
        const std::wstring path = folder + L"\\" + name;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
            continue;
        const std::string key = relative + to_utf8(name);
        EntryState state{"", data.dwFileAttributes, as_ticks(data.ftLastWriteTime)};
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*entries)[key + "\\"] = state;
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                walk_entries(path, key + "\\", entries);
            continue;
        }
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            state.bytes = read_handle(file);
            CloseHandle(file);
        } else {
            // The error takes the place of the contents, so an unreadable file shows up in a
            // comparison instead of passing for an empty one.
            state.bytes = "<cannot be read: error " + std::to_string(GetLastError()) + ">";
        }
        (*entries)[key] = state;
    }
}

}  // namespace

// The names are gathered completely and the search closed before returning, so remove_at can
// delete the entries and then the folder with no search handle open on it. A folder that cannot be
// searched gives an empty list.
std::vector<std::wstring> names_in(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        // Following these two entries would make the recursive walks endless.
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void remove_test_tree(const std::string& path)
{
    remove_at(long_path(path));
}

void make_folder(const std::string& path)
{
    if (!CreateDirectoryW(long_path(path).c_str(), nullptr))
        throw std::runtime_error("cannot make " + path + ": error " + std::to_string(GetLastError()));
}

void make_folders(const std::string& path)
{
    const std::wstring full = long_path(path);
    // Past the \\?\ prefix and the drive or share that every path keeps.
    size_t at = full.find(L'\\', 4);
    // A share path keeps server and share together: in "\\?\UNC\srv\share\x" the search from 8
    // finds the backslash after "srv", and the next one, after "share", becomes the start.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0)
        at = full.find(L'\\', full.find(L'\\', 8) + 1);
    while (at != std::wstring::npos) {
        // For "\\?\C:\a\b" at starts on the backslash after "C:", so the parts made are "\\?\C:\a"
        // and then, with at now npos, the whole path, after which the loop ends.
        at = full.find(L'\\', at + 1);
        const std::wstring part = full.substr(0, at);
        if (CreateDirectoryW(part.c_str(), nullptr))
            continue;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot make " + to_utf8(part) + ": error " + std::to_string(error));
    }
}

void put_file(const std::string& path, const std::string& bytes)
{
    // Existing contents are discarded, and a share mode of 0 keeps others from opening the file
    // until it is closed.
    const HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write " + path + ": error " + std::to_string(GetLastError()));
    DWORD written = 0;
    const bool whole = bytes.empty() || (WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                                         written == bytes.size());
    CloseHandle(file);
    if (!whole)
        throw std::runtime_error("cannot write " + path);
}

// An empty result can mean an empty file or one that cannot be opened; stands_at tells whether
// something is there.
std::string file_bytes(const std::string& path)
{
    const HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes = read_handle(file);
    CloseHandle(file);
    return bytes;
}

bool stands_at(const std::string& path)
{
    return attributes_of(path) != NO_ATTRIBUTES;
}

uint32_t attributes_of(const std::string& path)
{
    return GetFileAttributesW(long_path(path).c_str());
}

void set_attributes(const std::string& path, uint32_t attributes)
{
    if (!SetFileAttributesW(long_path(path).c_str(), attributes))
        throw std::runtime_error("cannot set the attributes of " + path);
}

uint64_t write_time_of(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return as_ticks(data.ftLastWriteTime);
}

void set_write_time(const std::string& path, uint64_t write_time)
{
    // The backup flag is what lets CreateFileW open a folder, so folders can be stamped too.
    // Asking only for attribute access also works on a read-only file.
    const HANDLE file = CreateFileW(long_path(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FILETIME time = as_file_time(write_time);
    // The null arguments leave the creation and last-access times as they are.
    const bool set = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, nullptr, &time);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!set)
        throw std::runtime_error("cannot set the time of " + path);
}

uint64_t time_now()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return as_ticks(now);
}

uint64_t utc_time(int year, int month, int day, int hours, int minutes, int seconds, uint32_t hundred_ns)
{
    SYSTEMTIME fields{};
    fields.wYear = WORD(year);
    fields.wMonth = WORD(month);
    fields.wDay = WORD(day);
    fields.wHour = WORD(hours);
    fields.wMinute = WORD(minutes);
    fields.wSecond = WORD(seconds);
    FILETIME time;
    if (!SystemTimeToFileTime(&fields, &time))
        throw std::runtime_error("no such moment");
    // SYSTEMTIME goes no finer than milliseconds, so the finer part is added to the finished tick
    // count.
    return as_ticks(time) + hundred_ns;
}

std::string show_time(uint64_t time)
{
    const FILETIME file_time = as_file_time(time);
    SYSTEMTIME fields{};
    // A count too large for a calendar date is shown as the bare number.
    if (!FileTimeToSystemTime(&file_time, &fields))
        return std::to_string(time);
    char text[64];
    // The fraction comes from the tick count itself, as fields holds only milliseconds; seven
    // digits show single ticks, so a remainder of 5 prints as ".0000005".
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%07uZ", fields.wYear, fields.wMonth, fields.wDay,
                  fields.wHour, fields.wMinute, fields.wSecond, unsigned(time % TICKS_PER_SECOND));
    return text;
}

// The root itself gets no entry, and a root that does not exist gives an empty map, the same as an
// empty folder.
std::map<std::string, EntryState> entries_under(const std::string& root)
{
    std::map<std::string, EntryState> entries;
    walk_entries(long_path(root), "", &entries);
    return entries;
}

#endif
