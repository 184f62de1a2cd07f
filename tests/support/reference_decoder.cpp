// The reference decoder: a 16-bit bit reader topped up while it holds 8 bits
// or fewer, the adaptive model of reference_model.h, the offset tables built
// from their length classes, and a 4096-byte window that starts as spaces.
#include "support/reference_decoder.h"

#include <array>

#include "support/reference_model.h"

namespace {

// Expands a coded stream held in memory: take_bits hands out bits from the top of a 16-bit buffer,
// and reference_expand follows them through the model's tree to a leaf, whose symbol is a literal
// byte or a match length with its offset next in the stream. The model is updated once per symbol,
// before the next walk, since the coder's codes change in the same rhythm. Produced bytes go to
// both the output and the window, from which later matches copy.
struct BitInput {
    std::string_view bytes;
    size_t next = 0;
    uint16_t buffer = 0;
    int count = 0;
    uint64_t used = 0;
};

int next_byte(BitInput& input)
{
    if (input.next < input.bytes.size())
        return static_cast<uint8_t>(input.bytes[input.next++]);
    return -1;
}

unsigned take_bits(BitInput& input, int n)
{
    // At least 9 bits are held afterwards, enough for an n of 1 to 8. A new byte goes right below
    // the bits already there: with 3 held it is shifted left by 5 and 11 are held.
    while (input.count <= 8) {
        int b = next_byte(input);
        if (b < 0)
            b = 0;
        input.buffer = uint16_t(input.buffer | (b << (8 - input.count)));
        input.count += 8;
    }
    unsigned result = input.buffer >> (16 - n);
    input.buffer = uint16_t(input.buffer << n);
    input.count -= n;
    input.used += unsigned(n);
    return result;
}

struct OffsetTables {
    std::array<uint8_t, 256> high{};
    std::array<uint8_t, 256> bits{};
};

OffsetTables make_offset_tables()
{
    // Index ranges 0-31, 32-79, 80-143, 144-191, 192-239, 240-255: the high
    // value rises every 32, 16, 8, 4, 2, 1 indices; codes of 3 to 8 bits.
    OffsetTables tables;
    int index = 0;
    int high = 0;
    const int per_high[6] = {32, 16, 8, 4, 2, 1};
    const int highs[6] = {1, 3, 8, 12, 24, 16};
    for (int c = 0; c < 6; ++c) {
        for (int h = 0; h < highs[c]; ++h, ++high) {
            for (int i = 0; i < per_high[c]; ++i, ++index) {
                // An offset code fills every index that begins with it, so 8 bits of the stream
                // find it whatever follows the code.
                tables.high[index] = uint8_t(high);
                tables.bits[index] = uint8_t(3 + c);
            }
        }
    }
    return tables;
}

}  // namespace

ReferenceExpansion reference_expand(std::string_view stream, uint32_t text_size)
{
    static const OffsetTables tables = make_offset_tables();
    ReferenceExpansion result{{}, 0};
    if (text_size == 0)
        return result;

    // The output grows to its final size once, not by doubling.
    result.output.reserve(size_t(text_size) + 59);
    ReferenceModel model;
    reference_model_init(model);
    BitInput input;
    input.bytes = stream;
    std::array<uint8_t, 4096> window;
    window.fill(' ');
    unsigned r = 4036;
    auto produce = [&](uint8_t b) {
        result.output.push_back(static_cast<char>(b));
        window[r] = b;
        r = (r + 1) & 0xFFF;
    };

    while (result.output.size() < text_size) {
        unsigned c = model.child[626];
        // A link below 627 names the first of two neighbouring siblings, and the next bit picks
        // between them.
        while (c < 627)
            c = model.child[c + take_bits(input, 1)];
        int symbol = int(c) - 627;
        reference_model_update(model, symbol);
        if (symbol < 256) {
            produce(uint8_t(symbol));
            continue;
        }
        unsigned b = take_bits(input, 8);
        // The 8 bits hold the code and the first of the 6 low offset bits, so bits - 2 are still
        // to come. For b = 0x2D the code has 4 bits and high is 1; with x = 3 the low part is 183
        // & 0x3F = 55 and the offset 119.
        unsigned n = tables.bits[b] - 2u;
        unsigned x = take_bits(input, int(n));
        unsigned offset = tables.high[b] * 64u + (((b << n) + x) & 0x3F);
        unsigned start = (r - offset - 1) & 0xFFF;
        // Symbol 256 copies 3 bytes and 313 copies 60. Going byte by byte lets a match read what
        // it has just produced: offset 0 repeats the last byte.
        for (int k = 0; k < symbol - 253; ++k)
            produce(window[(start + k) & 0xFFF]);
    }
    result.bits_used = input.used;
    return result;
}

ReferenceExpansion reference_expand_file(std::string_view file)
{
    if (file.size() < 29)
        return {{}, 0};
    uint32_t text_size = 0;
    for (int i = 3; i >= 0; --i)
        text_size = (text_size << 8) | static_cast<uint8_t>(file[7 + 18 + i]);
    return reference_expand(file.substr(29), text_size);
}
