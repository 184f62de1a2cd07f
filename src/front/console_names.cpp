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

namespace {

// Whether the console must not show the character as it is.
bool is_masked(uint32_t code_point)
{
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
           (code_point >= 0x200B && code_point <= 0x200F) || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0xFEFF;
}

bool is_continuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at text (at most left bytes), its
// character in code_point; 0 when no valid sequence begins there: a stray
// continuation byte, a lead byte without its continuations, an overlong
// form, a surrogate or a value above U+10FFFF.
size_t sequence_length(const char* text, size_t left, uint32_t* code_point)
{
    const uint8_t lead = uint8_t(text[0]);
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;  // the least value that needs this length
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(uint8_t(text[i])))
            return 0;
        value = value << 6 | (uint8_t(text[i]) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code_point = value;
    return length;
}

}  // namespace

std::string console_name(const char* name)
{
    const size_t size = std::strlen(name);
    std::string text;
    text.reserve(size);
    for (size_t at = 0; at < size;) {
        uint32_t code_point = 0;
        const size_t length = sequence_length(name + at, size - at, &code_point);
        if (length == 0 || is_masked(code_point))
            text += '?';
        else
            text.append(name + at, length);
        at += length == 0 ? 1 : length;
    }
    return text;
}
