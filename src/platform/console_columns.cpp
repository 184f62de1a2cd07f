// The columns a terminal gives text, on every host: a character of UTF-8
// takes the columns the host's console gives it (host_text_columns), a byte
// that begins no character one of its own. ASCII, as every 8.3 name is,
// takes a column a byte without asking the host.
#include <algorithm>

#include "platform/platform.h"
#include "platform/platform_internal.h"

size_t console_columns(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; }))
        return text.size();
    return host_text_columns(text);
}

size_t text_columns(std::string_view text, int (*width)(uint32_t code_point))
{
    size_t columns = 0;
    while (!text.empty()) {
        const Utf8Character character = next_utf8_character(text);
        columns += size_t(width != nullptr && character.length != 0 ? width(character.code_point) : 1);
        // A byte that begins no character takes a column of its own.
        text.remove_prefix(character.length == 0 ? 1 : character.length);
    }
    return columns;
}
