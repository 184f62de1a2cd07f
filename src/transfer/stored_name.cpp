// A stored name as a host file name. The compressor ran on DOS, so bytes
// 0x80 to 0xFF are letters and signs of code page 437; the host spells file
// names in UTF-8, so each becomes the UTF-8 form of its character. A control
// character would end up as a byte that moves a terminal's cursor or splits
// a listing, so it becomes '_'; so does a character the host's names cannot
// hold, and on a host whose names end in no dot or space, each that ends
// the name (a leading dot, and a name of dots alone, are left for the caller
// to refuse).
#include <array>
#include <string_view>

#include "transfer/transfer_internal.h"

namespace {

// Code page 437, 0x80 to 0xFF, as Unicode code points.
constexpr std::array<char16_t, 128> CODE_PAGE_437_HIGH{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

size_t put_utf8(char16_t code_point, char* out)
{
    if (code_point < 0x800) {
        out[0] = char(0xC0 | code_point >> 6);
        out[1] = char(0x80 | (code_point & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | code_point >> 12);
    out[1] = char(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = char(0x80 | (code_point & 0x3F));
    return 3;
}

}  // namespace

size_t host_name_of_stored(const char* stored, size_t length, char* host)
{
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = uint8_t(stored[i]);
        if (byte >= 0x80)
            used += put_utf8(CODE_PAGE_437_HIGH[byte - 0x80], host + used);
        else
            host[used++] = byte < 0x20 || byte == 0x7F || !host_name_holds(char(byte)) ? '_' : char(byte);
    }
    if (!HOST_NAME_MAY_END_IN_DOT_OR_SPACE &&
        std::string_view(host, used).find_first_not_of('.') != std::string_view::npos)
        for (size_t end = used; end > (host[0] == '.' ? 1 : 0) && (host[end - 1] == '.' || host[end - 1] == ' '); --end)
            host[end - 1] = '_';
    host[used] = '\0';
    return used;
}
