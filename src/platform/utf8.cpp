// UTF-8 as every part of the program reads it: the console counting a name's
// columns, the masking of names on the console and the JSON listing. One
// decoder serves them all, so that they can never disagree about which bytes
// make a character. Only the shortest form of a character is valid, as the
// standard says: an overlong form, a surrogate or a value above U+10FFFF
// begins no character, and each of its bytes stands alone.
#include "platform/platform.h"

namespace {

bool is_continuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

Utf8Character next_utf8_character(std::string_view text)
{
    if (text.empty())
        return Utf8Character{0, 0};
    const uint8_t lead = uint8_t(text[0]);
    if (lead < 0x80)
        return Utf8Character{lead, 1};
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;  // the least value that needs this length
    if (lead >= 0xC2 && lead <= 0xDF) {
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
        return Utf8Character{0, 0};
    }
    if (length > text.size())
        return Utf8Character{0, 0};
    for (size_t i = 1; i < length; ++i) {
        const uint8_t byte = uint8_t(text[i]);
        if (!is_continuation(byte))
            return Utf8Character{0, 0};
        value = value << 6 | (byte & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return Utf8Character{0, 0};
    return Utf8Character{value, length};
}
