// The console. Each print is flushed before it returns, because the percent
// figures are printed without a line end and must show at once. Standard
// output is flushed before anything goes to standard error, so that on one
// terminal the lines of the two channels keep their order.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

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
