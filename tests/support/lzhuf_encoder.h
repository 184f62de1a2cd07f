// A test-only compressor of the same method, so that round trips can cover
// any size and hand-made token sequences (an offset of 0 or 4095, a match
// that reaches past the end) can be turned into streams. It is never built
// into the program.
//
// The conceptual history is 4036 spaces followed by the data, the window's
// defined start; matches never reach into the 60 positions behind those
// spaces, which the method leaves undefined.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/record_layout.h"

struct LzToken {
    bool is_match;
    uint8_t literal;  // for a literal
    uint16_t offset;  // for a match: 0 to 4095, the distance back minus 1
    uint16_t length;  // for a match: 3 to 60
};

inline LzToken literal_token(uint8_t byte)
{
    return {false, byte, 0, 0};
}

inline LzToken match_token(uint16_t offset, uint16_t length)
{
    return {true, 0, offset, length};
}

// Greedy parse with hash chains over the 4096-byte window; no match is longer
// than what remains of the data.
std::vector<LzToken> parse_tokens(std::string_view data);

// The coded stream of the tokens, padded with zero bits to a whole byte.
std::string encode_tokens(const std::vector<LzToken>& tokens);

std::string compress_stream(std::string_view data);

// A whole compressed file of data: signature, record and stream.
std::string compress_file(std::string_view data, const ZmkRecord& record = {});
