// Names and paths between the program's UTF-8 and the UTF-16 that every
// Win32 call takes. A host path is made full once, by GetFullPathNameW
// (which also turns both separators into backslashes and resolves . and
// ..), and then given the \\?\ prefix: the calls take such a path as it is,
// so it may be as long as the file system allows and its last component is
// never read as a device name. A full path that already names a device
// (GetFullPathNameW turns NUL, CON and the like, with any extension, into
// \\.\NUL and so on) stays a device.
#include <cerrno>

#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";
constexpr std::wstring_view LONG_SHARE_PREFIX = L"\\\\?\\UNC\\";
constexpr std::wstring_view DEVICE_PREFIX = L"\\\\.\\";
constexpr std::wstring_view SHARE_PREFIX = L"\\\\";

bool starts_with(std::wstring_view text, std::wstring_view start)
{
    return text.substr(0, start.size()) == start;
}

}  // namespace

bool widen(std::string_view text, std::wstring* wide)
{
    wide->clear();
    if (text.empty())
        return true;
    const int size = int(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    wide->resize(size_t(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(), length) == length;
}

std::string narrow(std::wstring_view wide)
{
    std::string text;
    if (wide.empty())
        return text;
    const int size = int(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return text;
    text.resize(size_t(length));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

bool host_wide_path(const char* path, std::wstring* wide)
{
    std::wstring typed;
    if (path == nullptr || path[0] == '\0') {
        note_failure(ENOENT);
        return false;
    }
    if (!widen(path, &typed)) {
        note_failure(EILSEQ);
        return false;
    }
    if (starts_with(typed, LONG_PREFIX) || starts_with(typed, DEVICE_PREFIX)) {
        *wide = typed;
        return true;
    }
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(typed.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(typed.c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) {
        note_last_error();
        return false;
    }
    full.resize(length);
    if (starts_with(full, DEVICE_PREFIX))
        *wide = full;
    else if (starts_with(full, SHARE_PREFIX))
        *wide = std::wstring(LONG_SHARE_PREFIX) + full.substr(SHARE_PREFIX.size());
    else
        *wide = std::wstring(LONG_PREFIX) + full;
    return true;
}
