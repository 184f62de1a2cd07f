// The decoder's model against the plain reference model: the same long
// symbol sequences go into both, and after every single update the three
// tables must agree entry for entry, and the decoder's two-level descent
// table must follow from its node_child as if built afresh. The sequences
// are long enough for several rebuilds and skewed enough to build deep trees
// and long runs of equal weights, where the decoder's scan and exchange
// differ most from the plain walk. With the top lookup in use, every 8-bit
// prefix must also lead through it, after every update, where the plain
// descent from the root leads: the lookup is mended lazily, and a mistake in
// what an exchange records shows only much later, on some other prefix.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "decoder/huffman_model.h"
#include "decoder/single_steps.h"
#include "support/random.h"
#include "support/reference_model.h"

namespace {

// Index of the first entry that differs, or -1.
template <size_t N>
int first_difference(const std::array<uint16_t, N>& reference, const uint16_t* actual)
{
    if (std::memcmp(reference.data(), actual, sizeof reference) == 0)
        return -1;
    for (size_t i = 0; i < N; ++i)
        if (reference[i] != actual[i])
            return int(i);
    return -1;
}

// The first entry of descent_step that does not follow from node_child, or
// -1: for node n with link c, entry 2n + b is (8 * node_child[c + b], c + b)
// when c is internal, (8 * c, 0xFFFF) when c is a leaf.
int first_wrong_descent_step(const HuffmanModel& model)
{
    for (unsigned node = 0; node < NODE_COUNT; ++node) {
        for (unsigned bit = 0; bit < 2; ++bit) {
            unsigned link = model.node_child[node];
            unsigned next = link >= NODE_COUNT ? link : model.node_child[link + bit];
            unsigned via = link >= NODE_COUNT ? 0xFFFF : link + bit;
            const DescentStep& step = model.descent_step[2 * node + bit];
            if (step.next != 8 * next || step.via != via)
                return int(2 * node + bit);
        }
    }
    return -1;
}

int16_t symbol_below(Random& random, uint32_t limit)
{
    return int16_t(random.next() % limit);
}

// One symbol in 2^k for the k-th of the first twenty: a tree as deep as the
// weights allow.
int16_t deep_symbol(Random& random)
{
    uint32_t draw = random.next() | 0x80000000u;
    return int16_t(__builtin_ctz(draw) % 20 + 200);
}

// Mostly a handful of text-like favourites, now and then anything.
int16_t text_like_symbol(Random& random)
{
    uint32_t draw = random.next() % 100;
    if (draw < 60)
        return int16_t(" etaoinshr"[draw % 10]);
    if (draw < 85)
        return int16_t(256 + draw % 8);
    return symbol_below(random, SYMBOL_COUNT);
}

// Like machine code: a broad, skewed spread over the literals and some short
// matches, whose favourites change from one stretch to the next, as from
// one section of a program to another. Such a tree exchanges near its top
// often, long after its first rebuild.
int16_t code_like_symbol(Random& random, uint32_t i)
{
    if (random.next() % 4 == 0)
        return int16_t(256 + random.next() % 12);
    uint32_t rank = (random.next() % 160) * (random.next() % 160) / 160;
    return int16_t((rank * 37 + i / 6000 * 101) % 256);
}

// The code of symbol in the reference model, read from its leaf up to the
// root, as bits at the top of a word (the first bit in bit 63), with its
// length.
struct Code {
    uint64_t bits;
    int length;
};

Code code_of(const ReferenceModel& reference, int16_t symbol)
{
    Code code{0, 0};
    for (unsigned node = reference.parent[NODE_COUNT + symbol]; node != ROOT_NODE; ++code.length) {
        unsigned parent = reference.parent[node];
        code.bits = code.bits >> 1 | uint64_t(node - reference.child[parent]) << 63;
        node = parent;
    }
    return code;
}

// The first prefix whose entry in the top lookup does not show what the
// plain descent from the root gives for its bits, or -1: the positions
// passed down to depth TOP_BITS or to a leaf above it, the bits taken, and
// below such a leaf the dummy of each place.
int first_wrong_top_entry(const HuffmanModel& model)
{
    const TopLookup& top = model.top;
    for (unsigned prefix = 0; prefix < TOP_ENTRIES; ++prefix) {
        unsigned link = model.node_child[ROOT_NODE];
        unsigned depth = 0;
        unsigned position = ROOT_NODE;
        while (depth < TOP_BITS && link < NODE_COUNT) {
            position = link + (prefix >> (TOP_BITS - 1 - depth) & 1);
            if (top.path[prefix][depth] != position)
                return int(prefix);
            ++depth;
            link = model.node_child[position];
        }
        if (top.end[prefix] != (position | depth << TOP_DEPTH_SHIFT))
            return int(prefix);
        for (unsigned place = depth; place < TOP_BITS; ++place)
            if (top.path[prefix][place] != top_dummy(place))
                return int(prefix);
    }
    return -1;
}

// The weights of the top lookup's dummies, place 1 first.
std::array<uint16_t, TOP_BITS - 1> dummy_weights(const HuffmanModel& model)
{
    std::array<uint16_t, TOP_BITS - 1> weights{};
    for (unsigned place = 1; place < TOP_BITS; ++place)
        weights[place - 1] = model.node_weight[top_dummy(place)];
    return weights;
}

// The first place whose dummy does not weigh less than its neighbour, or
// whose neighbour is not a sentinel, or -1: the row's order test must pass
// on every dummy.
int first_dummy_at_its_neighbour(const HuffmanModel& model)
{
    for (unsigned place = 1; place < TOP_BITS; ++place) {
        const uint16_t neighbour = model.node_weight[top_dummy(place) + 1];
        if (neighbour != SENTINEL_WEIGHT || model.node_weight[top_dummy(place)] >= neighbour)
            return int(place);
    }
    return -1;
}

// Whether the plain walk from symbol's leaf exchanges at some level, judged
// in the reference model before the update.
bool walk_exchanges(const ReferenceModel& reference, int16_t symbol)
{
    for (unsigned node = reference.parent[NODE_COUNT + symbol]; node != ROOT_NODE; node = reference.parent[node])
        if (reference.weight[node + 1] <= reference.weight[node])
            return true;
    return false;
}

// How a symbol reaches the decoder's model: through update_model alone, as
// after the byte-wise descent, or through the fast descent from a wide load,
// which reads the symbol's code and then updates along the path it took; or,
// with the top lookup in use, through the descent that starts from it or
// through the byte-wise descent's update that records for it, in turn at
// random, as where the input buffer runs low; the lookup made on a fresh
// tree, or after the first TOP_FIRST_SYMBOLS symbols, as the loop makes it.
enum class Way { UPDATE, FAST_DESCENT, TOP_LOOKUP, EARLY_TOP_LOOKUP };

struct Case {
    const char* what;
    uint32_t updates;
    std::function<int16_t(Random&, uint32_t)> pick;
};

const Case CASES[] = {
    {"uniform over all symbols", 150000, [](Random& r, uint32_t) { return symbol_below(r, SYMBOL_COUNT); }},
    {"uniform over the literals", 100000, [](Random& r, uint32_t) { return symbol_below(r, 256); }},
    {"halving probabilities, deep tree", 150000, [](Random& r, uint32_t) { return deep_symbol(r); }},
    {"text-like", 150000, [](Random& r, uint32_t) { return text_like_symbol(r); }},
    {"one symbol only", 70000, [](Random&, uint32_t) { return int16_t(313); }},
    // A deep tree that then sees the other symbols: long climbs through
    // runs that have been equal since the last rebuild.
    {"deep, then uniform, then deep again", 200000,
     [](Random& r, uint32_t i) {
         return (i / 40000) % 2 ? symbol_below(r, SYMBOL_COUNT) : deep_symbol(r);
     }},
    {"code-like, favourites changing", 150000, [](Random& r, uint32_t i) { return code_like_symbol(r, i); }},
};

// The code of symbol in the reference model, then bits that the descent
// must leave alone, read by descend from a wide load: whether it gave the
// symbol and took exactly the code's bits.
template <typename Descend>
testing::AssertionResult reads_its_code(const ReferenceModel& reference, int16_t symbol, Random& random,
                                        Descend descend)
{
    Code code = code_of(reference, symbol);
    uint64_t after = uint64_t(random.next()) << 32 | random.next();
    Reader reader{code.bits | after >> code.length, BITS_AFTER_LOAD, 0, nullptr, 0, 0};
    int16_t decoded = descend(huffman_model, reader);
    if (decoded != symbol)
        return testing::AssertionFailure() << "decoded " << decoded;
    if (reader.count != BITS_AFTER_LOAD - code.length)
        return testing::AssertionFailure() << "took " << BITS_AFTER_LOAD - reader.count << " bits of a code of "
                                           << code.length;
    if (reader.bits != after >> code.length << code.length)
        return testing::AssertionFailure() << "changed the bits behind the code";
    return testing::AssertionSuccess();
}

// What the top lookup's row did across the cases: the symbols whose update
// raised the dummies of a row that ends above depth TOP_BITS in one test,
// and those whose row ended there too but went level by level.
struct RowCounts {
    uint32_t raised_whole = 0;
    uint32_t walked = 0;
};

void check_against_reference(Way way, RowCounts& rows)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        Random random{uint64_t(std::strlen(c.what)) * 7919};
        ReferenceModel reference;
        reference_model_init(reference);
        init_model();
        // A young tree exchanges near its top for most of its symbols: the
        // hardest test of the lookup's mending, though the loop waits for
        // TOP_FIRST_SYMBOLS of them, as the early way does.
        bool through_top = way == Way::TOP_LOOKUP;
        if (through_top)
            build_top_lookup(huffman_model);
        int rebuilds = 0;
        for (uint32_t i = 0; i < c.updates; ++i) {
            if (way == Way::EARLY_TOP_LOOKUP && i == TOP_FIRST_SYMBOLS) {
                build_top_lookup(huffman_model);
                through_top = true;
            }
            int16_t symbol = c.pick(random, i);
            // Now and then the walk starts at an internal node, as after a
            // failed read: the symbol is then the node's link minus 627. Only
            // the byte-wise descent can stop there.
            if (way == Way::UPDATE && random.next() % 5000 == 0)
                symbol = int16_t(reference.child[SYMBOL_COUNT + random.next() % (ROOT_NODE - SYMBOL_COUNT)] -
                                 NODE_COUNT);
            if (reference.weight[ROOT_NODE] == FREQ_LIMIT)
                ++rebuilds;
            const std::array<uint16_t, TOP_BITS - 1> dummies_before = dummy_weights(huffman_model);
            bool row_descent = false;
            if (way == Way::UPDATE) {
                update_model(symbol);
            } else if (!through_top) {
                ASSERT_TRUE(reads_its_code(reference, symbol, random, [](HuffmanModel& model, Reader& reader) {
                    return decode_symbol_wide(model, reader);
                })) << "update " << i;
            } else if (reference.weight[ROOT_NODE] == FREQ_LIMIT) {
                // The loop reads the symbol that rebuilds byte by byte and makes the lookup
                // afresh; the byte-wise update that records throws the lookup away instead.
                if (rebuilds % 2) {
                    update_model_inline<false>(huffman_model, symbol);
                    build_top_lookup(huffman_model);
                } else {
                    update_model_inline<true>(huffman_model, symbol);
                }
            } else if (random.next() % 3 == 0) {
                if (random.next() % 1000 == 0)
                    symbol = int16_t(reference.child[SYMBOL_COUNT + random.next() % (ROOT_NODE - SYMBOL_COUNT)] -
                                     NODE_COUNT);
                update_model_inline<true>(huffman_model, symbol);
            } else {
                row_descent = true;
            }
            const int length = code_of(reference, symbol).length;
            const bool exchanges = walk_exchanges(reference, symbol);
            // Through the lookup mostly with rows raised whole, now and then
            // walked level by level, as periods of either form do.
            const bool whole_rows = row_descent && random.next() % 4 != 0;
            if (whole_rows) {
                ASSERT_TRUE(reads_its_code(reference, symbol, random, decode_symbol_through_top<true>))
                    << "update " << i;
            } else if (row_descent) {
                ASSERT_TRUE(reads_its_code(reference, symbol, random, decode_symbol_through_top<false>))
                    << "update " << i;
            }
            reference_model_update(reference, symbol);
            int weight = first_difference(reference.weight, huffman_model.node_weight);
            int child = first_difference(reference.child, huffman_model.node_child);
            int parent = first_difference(reference.parent, huffman_model.node_parent);
            int step = first_wrong_descent_step(huffman_model);
            ASSERT_TRUE(weight < 0 && child < 0 && parent < 0 && step < 0)
                << "update " << i << " (symbol " << symbol << "): node_weight differs at " << weight
                << ", node_child at " << child << ", node_parent at " << parent
                << ", descent_step is stale at " << step;
            if (!through_top)
                continue;
            // A row below a shallow leaf is raised whole, dummies and all, or
            // not at all; in one test only when no level exchanges.
            const std::array<uint16_t, TOP_BITS - 1> dummies = dummy_weights(huffman_model);
            if (whole_rows && length < int(TOP_BITS)) {
                const bool raised = dummies[TOP_BITS - 2] != dummies_before[TOP_BITS - 2];
                for (unsigned place = 1; place < TOP_BITS; ++place) {
                    const int rise = dummies[place - 1] - dummies_before[place - 1];
                    ASSERT_EQ(rise, raised && int(place) >= length ? 1 : 0)
                        << "update " << i << " (symbol " << symbol << ", code of " << length
                        << " bits): the dummy of place " << place << " rose by " << rise;
                }
                ASSERT_FALSE(raised && exchanges) << "update " << i << ": a row raised whole where the walk exchanges";
                ++(raised ? rows.raised_whole : rows.walked);
            } else if (dummies != dummies_before) {
                // Otherwise only a table made afresh moves them, to 0.
                ASSERT_EQ(dummies, (std::array<uint16_t, TOP_BITS - 1>{}))
                    << "update " << i << ": dummies moved outside a row that ends above depth " << TOP_BITS;
            }
            int dummy = first_dummy_at_its_neighbour(huffman_model);
            ASSERT_LT(dummy, 0) << "update " << i << ": the dummy of place " << dummy << " reached its neighbour";
            // As the next descent through the lookup would find it.
            refresh_top_lookup(huffman_model);
            int entry = first_wrong_top_entry(huffman_model);
            ASSERT_LT(entry, 0) << "update " << i << " (symbol " << symbol
                                << "): the top lookup is stale at prefix " << entry;
        }
        if (c.updates >= 100000) {
            EXPECT_GE(rebuilds, 3);
        }
    }
}

TEST(ModelDifferential, tables_agree_with_the_reference_after_every_update)
{
    RowCounts rows;
    check_against_reference(Way::UPDATE, rows);
}

// The fast descent's update walks the recorded path, then counts its way up
// by depth after the first exchange: the same tables must come out, and the
// descent must take exactly the code's bits.
TEST(ModelDifferential, fast_descent_decodes_the_reference_code_and_updates_alike)
{
    RowCounts rows;
    check_against_reference(Way::FAST_DESCENT, rows);
}

// Through the top lookup and the updates that record for it, mixed, from a
// fresh tree on and through rebuilds: the same tables, the same codes, and a
// lookup that leads every prefix where the tree does.
TEST(ModelDifferential, top_lookup_leads_every_prefix_where_the_tree_does)
{
    RowCounts rows;
    check_against_reference(Way::TOP_LOOKUP, rows);
    // Both ways through a row that ends above depth 8 were taken.
    EXPECT_GT(rows.raised_whole, 1000u);
    EXPECT_GT(rows.walked, 1000u);
}

// The same with the lookup made as the loop makes it in a file's first
// period, after TOP_FIRST_SYMBOLS symbols of a young tree that went without
// it.
TEST(ModelDifferential, early_top_lookup_leads_every_prefix_where_the_tree_does)
{
    RowCounts rows;
    check_against_reference(Way::EARLY_TOP_LOOKUP, rows);
    EXPECT_GT(rows.raised_whole, 1000u);
    EXPECT_GT(rows.walked, 1000u);
}

}  // namespace
