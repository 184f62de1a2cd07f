// Names as the console shows them. A file name can hold any byte but the
// separator, and printed as it is a name could move the cursor, change
// colours, split a listing's line or, with a bidirectional override, show
// its words in another order than they are. So every control character
// (C0, DEL, and C1 both as UTF-8 and as a lone byte a terminal may take for
// one), every byte that is not part of valid UTF-8, and every invisible or
// bidirectional format character shows as '?'; the rest of valid UTF-8, an
// accented name among it, shows as it is. A character shown as '?' takes one
// '?', a byte that belongs to no character one each.
#include <cstring>

#include "front/front_internal.h"
#include "platform/platform.h"

bool is_masked_character(uint32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
           (code_point >= 0x200B && code_point <= 0x200F) || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0xFEFF;
}

std::string console_name(const char* name)
{
    const size_t size = std::strlen(name);
    std::string text;
    text.reserve(size);
    for (size_t at = 0; at < size;) {
        const Utf8Character character = next_utf8_character(std::string_view(name + at, size - at));
        if (character.length == 0 || is_masked_character(character.code_point))
            text += '?';
        else
            text.append(name + at, character.length);
        at += character.length == 0 ? 1 : character.length;
    }
    return text;
}
