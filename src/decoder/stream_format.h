// The numbers the coded stream is made of, the same for the compressor and
// for this decoder: the window and its start, the alphabet, the model's
// nodes and weight limit, and the classes of the offset code. Everything
// else the decoder counts with is derived from these, next to the code it
// serves.
#pragma once

#include <array>
#include <cstdint>

// The window: the last WINDOW_SIZE bytes produced, indexed modulo its size.
constexpr uint16_t WINDOW_SIZE = 4096;
constexpr uint16_t WINDOW_MASK = WINDOW_SIZE - 1;
// The longest match; the window is written first behind LOOKAHEAD bytes of
// fill, which the earliest matches may copy.
constexpr uint16_t LOOKAHEAD = 60;
constexpr uint16_t FIRST_WRITE_POS = WINDOW_SIZE - LOOKAHEAD;  // 4036
constexpr uint8_t INITIAL_FILL = ' ';

// The alphabet: 256 literals, then one symbol per match length from
// MIN_MATCH to LOOKAHEAD.
constexpr uint16_t SYMBOL_COUNT = 314;
constexpr int16_t FIRST_MATCH_SYMBOL = 256;
constexpr uint16_t MIN_MATCH = 3;
constexpr int16_t LENGTH_BIAS = FIRST_MATCH_SYMBOL - MIN_MATCH;  // length = symbol - 253
static_assert(SYMBOL_COUNT - 1 - LENGTH_BIAS == LOOKAHEAD, "the longest match fills the lookahead");

// The model's nodes: a leaf per symbol and the nodes that pair them, the
// root last. The numbering is the compressor's too, as the rules of the
// model are stated in it.
constexpr uint16_t NODE_COUNT = 2 * SYMBOL_COUNT - 1;  // 627
constexpr uint16_t ROOT_NODE = NODE_COUNT - 1;         // 626
// The root's weight at which the model halves its weights and rebuilds.
constexpr uint16_t FREQ_LIMIT = 0x8000;

// One class of the offset's prefix code: codes of code_bits bits for the
// high six bits first_high, first_high + 1, ..., each covering indices_each
// of the 256 values of the code's first eight bits, from first_index on.
struct OffsetClass {
    uint16_t first_index;
    uint8_t first_high;
    uint8_t high_count;
    uint8_t indices_each;
    uint8_t code_bits;
};

constexpr std::array<OffsetClass, 6> OFFSET_CLASSES{{
    {0, 0, 1, 32, 3},
    {32, 1, 3, 16, 4},
    {80, 4, 8, 8, 5},
    {144, 12, 12, 4, 6},
    {192, 24, 24, 2, 7},
    {240, 48, 16, 1, 8},
}};

// The offset's low bits, sent plain behind the prefix code.
constexpr int OFFSET_LOW_BITS = 6;
