// The two tables that decode the prefix code of a match offset's high six
// bits, indexed by the first eight bits of the offset code. Built at compile
// time from the code's six length classes rather than written out, so that
// the 512 entries cannot hold a typo. Internal to the decoder.
#pragma once

#include <array>
#include <cstdint>

namespace offset_code {

// One length class of the prefix code: codes of `code_bits` bits for the high
// values first_high, first_high + 1, ..., each covering `indices_each` of the
// 256 table indices.
struct LengthClass {
    uint16_t first_index;
    uint8_t first_high;
    uint8_t high_count;
    uint8_t indices_each;
    uint8_t code_bits;
};

constexpr std::array<LengthClass, 6> LENGTH_CLASSES{{
    {0, 0, 1, 32, 3},
    {32, 1, 3, 16, 4},
    {80, 4, 8, 8, 5},
    {144, 12, 12, 4, 6},
    {192, 24, 24, 2, 7},
    {240, 48, 16, 1, 8},
}};

struct Tables {
    std::array<uint8_t, 256> high_bits;
    std::array<uint8_t, 256> code_bits;
};

constexpr Tables build_tables()
{
    Tables tables{};
    for (const LengthClass& length_class : LENGTH_CLASSES) {
        for (unsigned i = 0; i < unsigned(length_class.high_count) * length_class.indices_each; ++i) {
            unsigned index = length_class.first_index + i;
            tables.high_bits[index] = uint8_t(length_class.first_high + i / length_class.indices_each);
            tables.code_bits[index] = length_class.code_bits;
        }
    }
    return tables;
}

constexpr Tables TABLES = build_tables();

}  // namespace offset_code

constexpr std::array<uint8_t, 256> offset_high_bits = offset_code::TABLES.high_bits;
constexpr std::array<uint8_t, 256> offset_code_bits = offset_code::TABLES.code_bits;

static_assert(offset_high_bits[31] == 0 && offset_high_bits[32] == 1 && offset_high_bits[47] == 1 &&
              offset_high_bits[48] == 2 && offset_high_bits[80] == 4 && offset_high_bits[87] == 4 &&
              offset_high_bits[240] == 48 && offset_high_bits[255] == 63);
static_assert(offset_code_bits[0] == 3 && offset_code_bits[79] == 4 && offset_code_bits[143] == 5 &&
              offset_code_bits[191] == 6 && offset_code_bits[239] == 7 && offset_code_bits[255] == 8);
