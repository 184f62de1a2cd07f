// The console over POSIX: a channel is a terminal when isatty says so, and
// a terminal takes the bytes as they are, through the C library's streams.
//
// The columns of a name come from the environment's locale, which is taken
// for that alone and only for the call that measures: the process keeps the
// "C" locale, so no message, reason text or byte the program writes can
// change with the user's settings.
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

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

#if defined(__STDC_ISO_10646__)
// wchar_t holds the character itself; one the locale cannot show is shown
// as one mark.
int locale_width(uint32_t code_point)
{
    const int measured = wcwidth(wchar_t(code_point));
    return measured < 0 ? 1 : measured;
}
#endif

}  // namespace

size_t host_text_columns(std::string_view text)
{
    const locale_t measure = utf8_locale();
    if (measure == locale_t(nullptr))
        return text_columns(text, nullptr);
    const locale_t previous = uselocale(measure);
#if defined(__STDC_ISO_10646__)
    const size_t columns = text_columns(text, locale_width);
#else
    const size_t columns = text_columns(text, nullptr);
#endif
    uselocale(previous);
    return columns;
}

bool host_stream_is_terminal(FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

bool host_console_put(FILE* /*stream*/, const char* /*format*/, va_list /*arguments*/)
{
    return false;
}
