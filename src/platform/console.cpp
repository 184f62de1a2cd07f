// The console, on every host. Each print is flushed before it returns,
// because the percent figures are printed without a line end and must show
// at once. Standard output is flushed before anything goes to standard
// error, so that on one terminal the lines of the two channels keep their
// order. The data of a listing is not flushed line by line: a listing of
// thousands of files is then a few writes, not one a line.
//
// A write to standard output that fails (a full disk, /dev/full) does not
// stop the run: the console keeps the first reason, and the run's end
// reports it, as every Unix tool does, so that a log that was lost never
// reads as a success.
//
// The host says whether a channel is a terminal, and takes the text itself
// where its console wants it in a form of its own (host_console_put);
// everywhere else the C library's streams carry the bytes.
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

FILE* channel = stdout;
bool terminal = false;
Reason output_failure = REASON_NONE;  // why a write to standard output first failed

// The formatted text to stream, and flushed when flush says so; a console
// that the host writes takes it at once.
void put(FILE* stream, bool flush, const char* format, va_list arguments)
{
    if (host_console_put(stream, format, arguments))
        return;
    errno = 0;
    note_library_write(stream, std::vfprintf(stream, format, arguments));
    errno = 0;
    if (flush)
        note_library_write(stream, std::fflush(stream));
}

}  // namespace

void note_console_write(FILE* stream, bool written, Reason reason)
{
    if (stream == stdout && output_failure == REASON_NONE && !written)
        output_failure = reason;
}

void note_library_write(FILE* stream, int result)
{
    note_console_write(stream, result >= 0 && !std::ferror(stream), errno != 0 ? errno : EIO);
}

void console_select_channel(bool error_channel)
{
    channel = error_channel ? stderr : stdout;
    terminal = host_stream_is_terminal(channel);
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
