// The test compressor: a greedy LZSS parse over hash chains of three-byte
// prefixes, then the adaptive Huffman code of reference_model.h for literals
// and lengths, and the fixed prefix code for the high six bits of offsets.
// Chains are cut after a fixed number of candidates, which keeps long runs
// of equal bytes (the initial spaces, zero-filled data) fast.
#include "support/lzhuf_encoder.h"

#include <algorithm>
#include <array>

#include "support/reference_model.h"

namespace {

// Works in two passes joined by a token list: parse_tokens chooses literals and matches, and
// encode_tokens replays them through a fresh model into a BitOutput, so hand-made tokens can be
// encoded without a parse. The model changes after each symbol, which makes every code depend on
// all symbols before it; tokens must go out in order.
constexpr int WINDOW = 4096;
// WINDOW less MAX_LENGTH.
constexpr int INITIAL_SPACES = 4036;
constexpr int MIN_LENGTH = 3;
constexpr int MAX_LENGTH = 60;
constexpr int HASH_BITS = 15;
constexpr int CHAIN_LIMIT = 256;

struct BitOutput {
    std::string bytes;
    uint32_t pending = 0;  // bits not yet written, right-aligned
    int pending_count = 0;
};

void put_bits(BitOutput& out, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out.pending = (out.pending << 1) | ((value >> i) & 1);
        if (++out.pending_count == 8) {
            out.bytes.push_back(static_cast<char>(out.pending & 0xFF));
            out.pending = 0;
            out.pending_count = 0;
        }
    }
}

// Pads the last byte with zeros on the right: pending 101 goes out as 10100000. A whole number of
// bytes gains nothing.
void finish_bits(BitOutput& out)
{
    if (out.pending_count > 0)
        out.bytes.push_back(static_cast<char>((out.pending << (8 - out.pending_count)) & 0xFF));
    out.pending = 0;
    out.pending_count = 0;
}

void put_symbol(BitOutput& out, ReferenceModel& model, int symbol)
{
    // Collect the path from the leaf up, then send it from the root down.
    std::array<uint8_t, 640> path;
    int depth = 0;
    // Entries of parent from 627 on map a symbol to its current leaf, which moves as the tree
    // adapts; 626 is the root.
    int node = model.parent[627 + symbol];
    while (node != 626) {
        int parent = model.parent[node];
        // Siblings are adjacent nodes, so the distance from the first child is the branch bit, 0
        // or 1.
        path[depth++] = uint8_t(node - model.child[parent]);
        node = parent;
    }
    while (depth > 0)
        put_bits(out, path[--depth], 1);
    // Updating comes after sending, because a decoder can update only once it knows the symbol.
    reference_model_update(model, symbol);
}

// The prefix code of each high value: length classes of 3 to 8 bits whose
// codes are the leading bits of the decoder's table index.
struct OffsetCode {
    uint8_t code;
    uint8_t bits;
};

// The classes share out 256 table indexes among 64 high values. High value 5 is the second of the
// third class: (80 + 8) >> 3 gives 11, sent in five bits as 01011.
std::array<OffsetCode, 64> make_offset_codes()
{
    struct Class {
        int first_index, first_high, highs, per_high, bits;
    };
    const Class classes[6] = {{0, 0, 1, 32, 3},    {32, 1, 3, 16, 4},   {80, 4, 8, 8, 5},
                              {144, 12, 12, 4, 6}, {192, 24, 24, 2, 7}, {240, 48, 16, 1, 8}};
    std::array<OffsetCode, 64> codes{};
    for (const Class& c : classes)
        for (int h = 0; h < c.highs; ++h)
            codes[c.first_high + h] = {uint8_t((c.first_index + h * c.per_high) >> (8 - c.bits)), uint8_t(c.bits)};
    return codes;
}

// The offset must be below 4096 to stay inside the table. Offset 200 splits into high 3, sent as
// 0100, and low 8, sent as 001000.
void put_offset(BitOutput& out, uint16_t offset)
{
    static const std::array<OffsetCode, 64> codes = make_offset_codes();
    const OffsetCode& code = codes[offset >> 6];
    put_bits(out, code.code, code.bits);
    put_bits(out, offset & 0x3F, 6);
}

// Reads three bytes from pos, so callers check the remaining length first. The product wraps at 32
// bits and its top 15 bits index head.
uint32_t hash_at(const std::string& history, size_t pos)
{
    uint32_t h = static_cast<uint8_t>(history[pos]) | (static_cast<uint8_t>(history[pos + 1]) << 8) |
                 (uint32_t(static_cast<uint8_t>(history[pos + 2])) << 16);
    return (h * 2654435761u) >> (32 - HASH_BITS);
}

}  // namespace

std::vector<LzToken> parse_tokens(std::string_view data)
{
    // The leading spaces let the first bytes of data match text that was never sent.
    std::string history(INITIAL_SPACES, ' ');
    history.append(data);
    const size_t end = history.size();
    std::vector<int32_t> head(size_t(1) << HASH_BITS, -1);
    std::vector<int32_t> previous(end, -1);
    auto insert = [&](size_t pos) {
        if (pos + MIN_LENGTH > end)
            return;
        uint32_t h = hash_at(history, pos);
        previous[pos] = head[h];
        head[h] = int32_t(pos);
    };
    for (size_t pos = 0; pos < INITIAL_SPACES; ++pos)
        insert(pos);

    std::vector<LzToken> tokens;
    size_t cur = INITIAL_SPACES;
    while (cur < end) {
        size_t limit = std::min<size_t>(MAX_LENGTH, end - cur);
        size_t best_length = 0;
        size_t best_from = 0;
        if (limit >= MIN_LENGTH) {
            int chain = 0;
            // Chains run from newest to oldest, so the first candidate out of reach ends the
            // search. A distance of at most 4096 keeps the stored offset, one less, within 12
            // bits.
            for (int32_t from = head[hash_at(history, cur)];
                 from >= 0 && cur - size_t(from) <= WINDOW && chain < CHAIN_LIMIT;
                 from = previous[size_t(from)], ++chain) {
                size_t length = 0;
                // The source may run into the bytes being matched: "aaaaa" becomes a literal and a
                // match of length 4 at offset 0. Comparing from the first byte also weeds out hash
                // collisions.
                while (length < limit && history[size_t(from) + length] == history[cur + length])
                    ++length;
                // Strictly longer, so the nearest of equal matches wins.
                if (length > best_length) {
                    best_length = length;
                    best_from = size_t(from);
                    if (length == limit)
                        break;
                }
            }
        }
        if (best_length >= MIN_LENGTH) {
            tokens.push_back(match_token(uint16_t(cur - best_from - 1), uint16_t(best_length)));
            // Positions inside the match are inserted too, so later matches can start there.
            for (size_t k = 0; k < best_length; ++k)
                insert(cur + k);
            cur += best_length;
        } else {
            tokens.push_back(literal_token(static_cast<uint8_t>(history[cur])));
            insert(cur);
            ++cur;
        }
    }
    return tokens;
}

std::string encode_tokens(const std::vector<LzToken>& tokens)
{
    ReferenceModel model;
    reference_model_init(model);
    BitOutput out;
    for (const LzToken& token : tokens) {
        if (!token.is_match) {
            put_symbol(out, model, token.literal);
            continue;
        }
        // Lengths follow the 256 literals: 3 becomes symbol 256 and 60 becomes 313.
        put_symbol(out, model, 253 + token.length);
        put_offset(out, token.offset);
    }
    finish_bits(out);
    return out.bytes;
}

std::string compress_stream(std::string_view data)
{
    return encode_tokens(parse_tokens(data));
}

std::string compress_file(std::string_view data, const ZmkRecord& record)
{
    return make_zmk_file(compress_stream(data), uint32_t(data.size()), record);
}
