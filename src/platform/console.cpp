// Formatted console output. Each call is flushed before it returns because
// the percent figures are printed without a line end and must show at once;
// nothing ever goes to standard error.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

void console_print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}
