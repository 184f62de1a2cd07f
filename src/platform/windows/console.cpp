// The console over Win32. A channel that is a console (GetConsoleMode
// succeeds on its handle) takes the text as UTF-16 through WriteConsoleW,
// so that names show as they are whatever the console's code page; a pipe,
// a file or NUL takes the UTF-8 bytes through the C library, and shows no
// percent figures. The C library's isatty is not asked: it calls NUL a
// terminal. Both channels are binary, so that lines end in LF as on every
// host. As over POSIX, each print is flushed before it returns, standard
// output before anything goes to standard error, the data of a listing
// waits in the library's buffer, and the first write to standard output
// that fails is kept for the run's end to report.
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

FILE* channel = stdout;
bool terminal = false;
Reason output_failure = REASON_NONE;  // why a write to standard output first failed

// Keeps why a write to standard output failed, once.
void note_written(FILE* stream, bool written, Reason reason)
{
    if (stream == stdout && output_failure == REASON_NONE && !written)
        output_failure = reason;
}

// The same for a call of the C library: result is what it gave, errno
// cleared before it.
void note_library_write(FILE* stream, int result)
{
    note_written(stream, result >= 0 && !std::ferror(stream), errno != 0 ? errno : EIO);
}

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

// The formatted text to stream, and flushed when flush says so; a console
// always takes it at once.
void put(FILE* stream, bool flush, const char* format, va_list arguments)
{
    use_binary_streams();
    if (!is_console(stream)) {
        errno = 0;
        note_library_write(stream, std::vfprintf(stream, format, arguments));
        errno = 0;
        if (flush)
            note_library_write(stream, std::fflush(stream));
        return;
    }
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length <= 0)
        return;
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
    note_written(stream, shown, shown ? REASON_NONE : reason_of_error(GetLastError()));
}

}  // namespace

void console_select_channel(bool error_channel)
{
    channel = error_channel ? stderr : stdout;
    terminal = is_console(channel);
    output_failure = REASON_NONE;
    std::clearerr(stdout);
}

bool console_is_terminal()
{
    return terminal;
}

void console_print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    put(channel, true, format, arguments);
    va_end(arguments);
}

void console_error(const char* format, ...)
{
    errno = 0;
    note_library_write(stdout, std::fflush(stdout));
    va_list arguments;
    va_start(arguments, format);
    put(stderr, true, format, arguments);
    va_end(arguments);
}

void console_data(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    put(stdout, false, format, arguments);
    va_end(arguments);
}

Reason console_output_failure()
{
    errno = 0;
    note_library_write(stdout, std::fflush(stdout));
    return output_failure;
}
