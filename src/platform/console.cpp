// The console. Each print is flushed before it returns, because the percent
// figures are printed without a line end and must show at once. Standard
// output is flushed before anything goes to standard error, so that on one
// terminal the lines of the two channels keep their order. The data of a
// listing is not flushed line by line: a listing of thousands of files is
// then a few writes, not one a line.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

FILE* channel = stdout;
bool terminal = false;

}  // namespace

void console_select_channel(bool error_channel)
{
    channel = error_channel ? stderr : stdout;
    terminal = isatty(fileno(channel)) != 0;
}

bool console_is_terminal()
{
    return terminal;
}

void console_print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(channel, format, arguments);
    va_end(arguments);
    std::fflush(channel);
}

void console_error(const char* format, ...)
{
    std::fflush(stdout);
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
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
}

uint16_t console_flush_data()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    note_host_failure();
    return 1;
}
