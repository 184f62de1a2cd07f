// Match offsets, 0 to 4095: the high six bits come with a prefix code, the
// low six plain. Both decodings live here, the byte-wise one and the one from
// a wide load, with the two tables they share. Internal to the decoder.
//
// The tables are indexed by the first eight bits of the offset code and are
// built at compile time from the code's six classes (OFFSET_CLASSES) rather
// than written out, so that the 512 entries cannot hold a typo.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/stream_format.h"

namespace offset_code {

struct Tables {
    std::array<uint8_t, 256> high_bits;
    std::array<uint8_t, 256> code_bits;
};

constexpr Tables build_tables()
{
    Tables tables{};
    for (const OffsetClass& offset_class : OFFSET_CLASSES) {
        for (unsigned i = 0; i < unsigned(offset_class.high_count) * offset_class.indices_each; ++i) {
            unsigned index = offset_class.first_index + i;
            tables.high_bits[index] = uint8_t(offset_class.first_high + i / offset_class.indices_each);
            tables.code_bits[index] = offset_class.code_bits;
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

constexpr unsigned OFFSET_LOW_MASK = (1u << OFFSET_LOW_BITS) - 1;

// The bits of a whole offset code, prefix and low bits together, by its
// first eight bits: 9 to 14.
constexpr std::array<uint8_t, 256> OFFSET_LENGTHS = [] {
    std::array<uint8_t, 256> lengths{};
    for (unsigned i = 0; i < 256; ++i)
        lengths[i] = uint8_t(offset_code_bits[i] + OFFSET_LOW_BITS);
    return lengths;
}();

// The longest offset code, which a wide load must cover after the longest
// symbol code.
constexpr int LONGEST_OFFSET_CODE = 14;
static_assert(*std::max_element(OFFSET_LENGTHS.begin(), OFFSET_LENGTHS.end()) == LONGEST_OFFSET_CODE);

// The offset from a reader that holds at least LONGEST_OFFSET_CODE bits.
inline unsigned decode_position_wide(Reader& reader)
{
    unsigned first = unsigned(reader.bits >> 56);
    int length = OFFSET_LENGTHS[first];
    return (unsigned(offset_high_bits[first]) << OFFSET_LOW_BITS) | (take_bits(reader, length) & OFFSET_LOW_MASK);
}

// The offset read with the byte-wise top-up; status tells whether it was
// read whole.
unsigned decode_position_bytewise(Reader& reader);
