// The console. Each print is flushed before it returns, because the percent
// figures are printed without a line end and must show at once. Standard
// output is flushed before anything goes to standard error, so that on one
// terminal the lines of the two channels keep their order. The data of a
// listing is not flushed line by line: a listing of thousands of files is
// then a few writes, not one a line.
//
// A write to standard output that fails (a full disk, /dev/full) does not
// stop the run: the console keeps the first reason, and the run's end
// reports it, as every Unix tool does, so that a log that was lost never
// reads as a success.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

FILE* channel = stdout;
bool terminal = false;
Reason output_failure = REASON_NONE;  // why a write to standard output first failed

// Keeps why a write to standard output failed, once; result is what the
// library's call gave, errno cleared before it.
void note_written(FILE* stream, int result)
{
    if (stream != stdout || output_failure != REASON_NONE || (result >= 0 && !std::ferror(stdout)))
        return;
    output_failure = errno != 0 ? errno : EIO;
}

}  // namespace

void console_select_channel(bool error_channel)
{
    channel = error_channel ? stderr : stdout;
    terminal = isatty(fileno(channel)) != 0;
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
    errno = 0;
    const int printed = std::vfprintf(channel, format, arguments);
    va_end(arguments);
    note_written(channel, printed);
    errno = 0;
    note_written(channel, std::fflush(channel));
}

void console_error(const char* format, ...)
{
    errno = 0;
    note_written(stdout, std::fflush(stdout));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

void console_data(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    errno = 0;
    const int printed = std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    note_written(stdout, printed);
}

Reason console_output_failure()
{
    errno = 0;
    note_written(stdout, std::fflush(stdout));
    return output_failure;
}
