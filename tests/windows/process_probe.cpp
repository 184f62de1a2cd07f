// A small Windows program that the tests of the child runner start in place
// of the real one, to see what a child receives: its arguments as
// CommandLineToArgvW splits them, its folder, its environment and time zone,
// its standard input, and channels that it fills beyond a pipe's buffer.
// The first argument says what to do:
//   args ARG...      each argument on a line of its own, in brackets
//   cwd              the working folder
//   env NAME         the variable's value, "(unset)" when there is none
//   zone             the time zone's bias in minutes (UTC = local + bias)
//   input            standard input copied to standard output
//   flood N          N bytes to standard error, then N to standard output
//   exit N           ends with exit code N
//   hang             waits for ever
// Built for Windows only, by cmake/windows.cmake.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

void put(DWORD channel, const std::string& bytes)
{
    const HANDLE handle = GetStdHandle(channel);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, DWORD(bytes.size() - done), &written, nullptr))
            ExitProcess(100);
        done += written;
    }
}

}  // namespace

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2) {
        put(STD_ERROR_HANDLE, "say what to do\n");
        return 2;
    }
    const std::wstring mode = arguments[1];
    if (mode == L"args") {
        std::string text;
        // Piece by piece: GCC 12 takes "[" + string for an overlapping copy.
        for (int i = 2; i < count; ++i) {
            text += '[';
            text += utf8(arguments[i]);
            text += "]\n";
        }
        put(STD_OUTPUT_HANDLE, text);
    } else if (mode == L"cwd") {
        wchar_t folder[32768] = {};
        GetCurrentDirectoryW(32768, folder);
        put(STD_OUTPUT_HANDLE, utf8(folder) + "\n");
    } else if (mode == L"env" && count > 2) {
        wchar_t value[32768] = {};
        const DWORD length = GetEnvironmentVariableW(arguments[2], value, 32768);
        put(STD_OUTPUT_HANDLE,
            (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "(unset)" : utf8(value)) + "\n");
    } else if (mode == L"zone") {
        TIME_ZONE_INFORMATION zone{};
        GetTimeZoneInformation(&zone);
        put(STD_OUTPUT_HANDLE, std::to_string(zone.Bias) + "\n");
    } else if (mode == L"input") {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &got, nullptr) && got > 0)
            put(STD_OUTPUT_HANDLE, std::string(chunk, got));
    } else if (mode == L"flood" && count > 2) {
        const size_t size = size_t(_wtoi(arguments[2]));
        put(STD_ERROR_HANDLE, std::string(size, 'e'));
        put(STD_OUTPUT_HANDLE, std::string(size, 'o'));
    } else if (mode == L"exit" && count > 2) {
        return _wtoi(arguments[2]);
    } else if (mode == L"hang") {
        Sleep(INFINITE);
    } else {
        put(STD_ERROR_HANDLE, "no such mode\n");
        return 2;
    }
    LocalFree(arguments);
    return 0;
}
