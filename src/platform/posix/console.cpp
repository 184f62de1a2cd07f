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
//
// The columns of a name come from the environment's locale, which is taken
// for that alone and only for the call that measures: the process keeps the
// "C" locale, so no message, reason text or byte the program writes can
// change with the user's settings.
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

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

// The environment's character type when it is UTF-8, for measuring alone;
// nullptr under any other (or a locale the host does not have).
locale_t utf8_locale()
{
    static const locale_t chosen = [] {
        locale_t environment = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
        if (environment == locale_t(nullptr))
            return locale_t(nullptr);
        if (std::strcmp(nl_langinfo_l(CODESET, environment), "UTF-8") == 0)
            return environment;
        freelocale(environment);
        return locale_t(nullptr);
    }();
    return chosen;
}

}  // namespace

size_t console_columns(std::string_view text)
{
    // ASCII, as every 8.3 name is, takes a column a byte: no locale is read.
    if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; }))
        return text.size();
    const locale_t measure = utf8_locale();
    const locale_t previous = measure != locale_t(nullptr) ? uselocale(measure) : locale_t(nullptr);
    size_t columns = 0;
    while (!text.empty()) {
        const Utf8Character character = next_utf8_character(text);
        int width = 1;
#if defined(__STDC_ISO_10646__)
        // wchar_t holds the character itself; one the locale cannot show is
        // shown as one mark.
        if (measure != locale_t(nullptr) && character.length != 0) {
            const int measured = wcwidth(wchar_t(character.code_point));
            width = measured < 0 ? 1 : measured;
        }
#endif
        columns += size_t(width);
        // A byte that begins no character takes a column of its own.
        text.remove_prefix(character.length == 0 ? 1 : character.length);
    }
    if (measure != locale_t(nullptr))
        uselocale(previous);
    return columns;
}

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
