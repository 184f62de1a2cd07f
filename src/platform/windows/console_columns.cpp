// The columns a Windows console gives a character. Windows has no wcwidth
// and its console says nothing of widths before the text is written, so the
// layer keeps the two kinds that move a column the most: the East Asian
// wide and fullwidth blocks (and the emoji blocks), which both the console
// host and the terminal draw two cells wide, and the combining marks and
// zero-width characters, which take none. Everything else takes one, as
// text_columns gives it without a width.
#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/platform_internal.h"

namespace {

struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Sorted and apart, so that one binary search finds a character's range.
constexpr std::array<CodeRange, 11> NO_COLUMN = {{
    {0x0300, 0x036F},  // combining diacritical marks
    {0x0483, 0x0489},  // Cyrillic combining marks
    {0x0591, 0x05BD},  // Hebrew points
    {0x0610, 0x061A},  // Arabic marks
    {0x064B, 0x065F},
    {0x1AB0, 0x1AFF},  // combining diacritical marks, extended
    {0x1DC0, 0x1DFF},  // and their supplement
    {0x200B, 0x200F},  // zero-width space, joiners, direction marks
    {0x20D0, 0x20FF},  // combining marks for symbols
    {0xFE00, 0xFE0F},  // variation selectors
    {0xFE20, 0xFE2F},  // combining half marks
}};

constexpr std::array<CodeRange, 15> TWO_COLUMNS = {{
    {0x1100, 0x115F},    // Hangul initial jamo
    {0x2E80, 0x303E},    // CJK radicals, punctuation
    {0x3041, 0x33FF},    // kana, bopomofo, CJK compatibility
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xA000, 0xA4CF},    // Yi
    {0xAC00, 0xD7A3},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE30, 0xFE4F},    // CJK compatibility forms
    {0xFF00, 0xFF60},    // fullwidth forms
    {0xFFE0, 0xFFE6},    // fullwidth signs
    {0x1F300, 0x1F64F},  // pictographs, emoticons
    {0x1F900, 0x1F9FF},  // supplemental pictographs
    {0x20000, 0x2FFFD},  // CJK extensions B to F
    {0x30000, 0x3FFFD},  // CJK extension G and beyond
}};

template <size_t N>
bool in_ranges(const std::array<CodeRange, N>& ranges, uint32_t code_point)
{
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                                        [](uint32_t c, const CodeRange& range) { return c < range.first; });
    return after != ranges.begin() && code_point <= (after - 1)->last;
}

int console_width(uint32_t code_point)
{
    if (in_ranges(NO_COLUMN, code_point) || code_point == 0xFEFF)
        return 0;
    return in_ranges(TWO_COLUMNS, code_point) ? 2 : 1;
}

}  // namespace

size_t host_text_columns(std::string_view text)
{
    return text_columns(text, console_width);
}
