// The console over Win32. A channel that is a console (GetConsoleMode
// succeeds on its handle) takes the text as UTF-16 through WriteConsoleW,
// so that names show as they are whatever the console's code page; a pipe,
// a file or NUL takes the UTF-8 bytes through the C library, and shows no
// percent figures. The C library's isatty is not asked: it calls NUL a
// terminal. Both channels are binary, so that lines end in LF as on every
// host. The flushing, the order of the channels and the keeping of the
// first failed write are ../console.cpp's, as on every host.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

HANDLE stream_handle(FILE* stream)
{
    return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool is_console(FILE* stream)
{
    DWORD mode = 0;
    return GetConsoleMode(stream_handle(stream), &mode) != 0;
}

// Once, before the first byte: the C library's text mode would write CR LF.
void use_binary_streams()
{
    static const bool binary = [] {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        return true;
    }();
    (void)binary;
}

}  // namespace

bool host_stream_is_terminal(FILE* stream)
{
    return is_console(stream);
}

bool host_console_put(FILE* stream, const char* format, va_list arguments)
{
    use_binary_streams();
    if (!is_console(stream))
        return false;
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length <= 0)
        return true;
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(size_t(length));
    // Bytes that are no UTF-8 show as U+FFFD.
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(size_t(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
    errno = 0;
    note_library_write(stream, std::fflush(stream));
    DWORD written = 0;
    const bool shown = WriteConsoleW(stream_handle(stream), wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
    note_console_write(stream, shown, shown ? REASON_NONE : reason_of_error(GetLastError()));
    return true;
}
