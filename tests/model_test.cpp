// The adaptive Huffman model: the initial tree, codes read from it, the
// exchange of a raised node to the end of its run, the rebuild's halving and
// insertion point, and the moment of the first rebuild. A walk of many
// updates is checked step by step against the separate reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "decoder/huffman_model.h"
#include "decoder/single_steps.h"
#include "platform/fault_seam.h"
#include "support/decoder_harness.h"
#include "support/reference_model.h"

namespace {

// The node that now holds symbol's leaf. node_parent is indexed by link, and a leaf's link is
// NODE_COUNT + symbol, so the answer follows the leaf through exchanges and rebuilds.
uint16_t node_of(uint16_t symbol)
{
    return huffman_model.node_parent[NODE_COUNT + symbol];
}

uint16_t weight_of(uint16_t symbol)
{
    return huffman_model.node_weight[node_of(symbol)];
}

// Counts the nodes from the leaf's up to, but not including, the root: one for each bit. On a
// fresh tree symbol 0 climbs 0, 314, 471, 549, 588, 608, 618, 623, 625, which makes nine.
int code_length(uint16_t symbol)
{
    int length = 0;
    for (uint16_t node = node_of(symbol); node != ROOT_NODE; node = huffman_model.node_parent[node])
        ++length;
    return length;
}

// The invariants that hold between operations.
void expect_consistent_model(const char* when)
{
    // The sentinel behind the root outweighs every node, so a comparison with the right neighbour
    // ends there. The root must link to a pair of nodes, or a code would have no bits.
    const HuffmanModel& model = huffman_model;
    EXPECT_EQ(model.node_weight[NODE_COUNT], 0xFFFF) << when;
    EXPECT_EQ(model.node_parent[ROOT_NODE], 0) << when;
    EXPECT_LT(model.node_child[ROOT_NODE], NODE_COUNT) << when;
    bool seen[SYMBOL_COUNT] = {};
    for (uint16_t n = 0; n < NODE_COUNT; ++n) {
        SCOPED_TRACE(std::string(when) + ", node " + std::to_string(n));
        ASSERT_GE(model.node_weight[n], 1);
        // An exchange finds the end of a run by looking right, which works only while weights
        // never fall from one node to the next.
        if (n > 0) {
            ASSERT_LE(model.node_weight[n - 1], model.node_weight[n]);
        }
        uint16_t link = model.node_child[n];
        ASSERT_EQ(model.node_parent[link], n);
        if (link >= NODE_COUNT) {
            ASSERT_FALSE(seen[link - NODE_COUNT]);
            seen[link - NODE_COUNT] = true;
            continue;
        }
        // Siblings are adjacent and only the left one is linked, so the right one's parent entry
        // has to be checked by itself.
        ASSERT_EQ(model.node_parent[link + 1], n);
        ASSERT_EQ(model.node_weight[n], model.node_weight[link] + model.node_weight[link + 1]);
    }
}

// Compares as many entries as the reference arrays hold, so the model's tables must be at least
// that long.
bool same_as_reference(const ReferenceModel& reference)
{
    const HuffmanModel& model = huffman_model;
    return std::equal(reference.weight.begin(), reference.weight.end(), model.node_weight) &&
           std::equal(reference.child.begin(), reference.child.end(), model.node_child) &&
           std::equal(reference.parent.begin(), reference.parent.end(), model.node_parent);
}

TEST(Model, initial_tree_has_the_fixed_pairing)
{
    init_model();
    const HuffmanModel& model = huffman_model;
    struct Case {
        const char* what;
        unsigned actual;
        unsigned expected;
    };
    const Case cases[] = {
        {"root weight", model.node_weight[626], 314},
        {"root child", model.node_child[626], 624},
        {"first internal child", model.node_child[314], 0},
        {"parent of node 0", model.node_parent[0], 314},
        {"parent of node 625", model.node_parent[625], 626},
        {"node of symbol 313", model.node_parent[627 + 313], 313},
        {"leaf link of node 5", model.node_child[5], 627 + 5},
        {"sentinel", model.node_weight[627], 0xFFFF},
        {"root parent", model.node_parent[626], 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // Depth 8 has 256 places for 314 leaves. 58 of them are internal nodes over leaves 0 to 115,
    // which leaves 198 leaves at eight bits and 116 at nine.
    for (uint16_t s = 0; s < SYMBOL_COUNT; ++s)
        EXPECT_EQ(code_length(s), s < 116 ? 9 : 8) << "symbol " << s;
    expect_consistent_model("after init");
}

TEST(Model, fresh_model_decodes_the_fixed_codes)
{
    struct Case {
        const char* bits;
        int16_t symbol;
    };
    const Case cases[] = {
        {"00000000", 116},  {"111111111", 115}, {"110001100", 0},
        {"111001101", 65},  {"10001100", 256},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh tree, since decoding a symbol also raises its weight: the root
        // goes from 314 to 315.
        open_input_bytes(pack_bits(c.bits));
        init_model();
        EXPECT_EQ(decode_symbol(), c.symbol) << c.bits;
        EXPECT_EQ(transfer_state.status, ST_OK) << c.bits;
        EXPECT_EQ(huffman_model.node_weight[ROOT_NODE], 315) << c.bits;
        close_input();
    }
}

TEST(Model, raised_leaf_moves_to_the_end_of_its_run)
{
    open_input_bytes(pack_bits("00000000 00000000"));
    init_model();
    EXPECT_EQ(decode_symbol(), 116);
    // All leaves weigh 1 at first, so the run reaches from node 0 to node 313. Symbol 116 trades
    // places with the leaf at its end before it rises to 2.
    EXPECT_EQ(node_of(116), 313);
    EXPECT_EQ(node_of(313), 116);
    EXPECT_EQ(weight_of(116), 2);
    EXPECT_EQ(weight_of(313), 1);
    expect_consistent_model("after one update");
    EXPECT_EQ(decode_symbol(), 313);  // the same eight bits now lead to the moved leaf
    EXPECT_EQ(transfer_state.status, ST_OK);
    close_input();
}

TEST(Model, node_equal_to_its_right_neighbour_stays)
{
    init_model();
    update_model(116);  // node 313 now weighs 2
    update_model(312);  // node 312 rises to 2, equal to node 313: no exchange
    EXPECT_EQ(node_of(312), 312);
    EXPECT_EQ(node_of(116), 313);
    EXPECT_EQ(weight_of(312), 2);
    expect_consistent_model("after equal raise");
}

TEST(Model, rebuild_halves_weights_rounding_up)
{
    init_model();
    // On a fresh tree node s holds the leaf of symbol s, so this sets the symbols' weights
    // directly. They stay in ascending order; the internal weights are stale until the rebuild
    // sums them again.
    for (uint16_t s = 0; s < 311; ++s)
        huffman_model.node_weight[s] = 1;
    huffman_model.node_weight[311] = 2;
    huffman_model.node_weight[312] = 3;
    huffman_model.node_weight[313] = 0x7FFF;
    rebuild_model();
    EXPECT_EQ(weight_of(310), 1);
    EXPECT_EQ(weight_of(311), 1);
    EXPECT_EQ(weight_of(312), 2);
    // (0x7FFF + 1) / 2 = 0x4000, while 1 stays 1, so no weight drops to zero.
    EXPECT_EQ(weight_of(313), 0x4000);
    expect_consistent_model("after rebuild");
}

TEST(Model, rebuild_places_a_new_node_after_its_equals)
{
    init_model();
    huffman_model.node_weight[0] = 1;
    huffman_model.node_weight[1] = 1;
    for (uint16_t s = 2; s < SYMBOL_COUNT; ++s)
        huffman_model.node_weight[s] = 3;  // halved to 2, the weight of the first pair
    rebuild_model();
    const HuffmanModel& model = huffman_model;
    // Put before its equals, the pair's parent would stand at node 2 instead.
    EXPECT_EQ(model.node_child[314], 0);  // after all 312 leaves of weight 2, not among them
    EXPECT_EQ(model.node_weight[314], 2);
    EXPECT_EQ(model.node_child[2], NODE_COUNT + 2);
    EXPECT_EQ(model.node_parent[0], 314);
    expect_consistent_model("after rebuild with ties");
}

TEST(Model, first_rebuild_comes_with_the_32455th_symbol)
{
    init_model();
    for (uint32_t i = 1; i <= 32454; ++i) {
        // 37 shares no factor with 314, so the updates go round all the symbols evenly.
        update_model(int16_t((i * 37) % SYMBOL_COUNT));
        ASSERT_EQ(huffman_model.node_weight[ROOT_NODE], 314 + i) << "update " << i;
    }
    EXPECT_EQ(huffman_model.node_weight[ROOT_NODE], FREQ_LIMIT);
    // Taken before the next update, because the rebuild comes at the start of the update that
    // finds the root at FREQ_LIMIT (314 + 32454 = 32768). The symbol itself is counted afterwards,
    // hence the 1 added to the sum.
    uint32_t halved = 0;
    for (uint16_t s = 0; s < SYMBOL_COUNT; ++s)
        halved += (weight_of(s) + 1u) / 2;
    update_model(7);
    EXPECT_EQ(huffman_model.node_weight[ROOT_NODE], halved + 1);
    expect_consistent_model("after the first rebuild");
}

// Many updates, several rebuilds, symbols skewed as real data is: the model
// stays consistent and agrees entry for entry with the reference model.
TEST(Model, long_run_of_updates_matches_the_reference_model)
{
    init_model();
    ReferenceModel reference;
    reference_model_init(reference);
    uint32_t seed = 12345;
    for (uint32_t i = 1; i <= 120000; ++i) {
        seed = seed * 1103515245u + 12345u;
        uint32_t r = seed >> 16;
        // About a quarter of the draws spread over the symbol range. The others fall on twelve
        // letters, as r % 16 is then no multiple of 4.
        int16_t symbol = int16_t(r % 4 == 0 ? r % SYMBOL_COUNT : 'a' + r % 16);
        update_model(symbol);
        reference_model_update(reference, symbol);
        // Halving 32768 with rounding up gives 16384 to 16541, below 0x4100 (16640), so the
        // updates right after each rebuild are all compared, not just every 97th.
        if (i % 97 == 0 || huffman_model.node_weight[ROOT_NODE] < 0x4100) {
            ASSERT_TRUE(same_as_reference(reference)) << "after update " << i;
        }
        if (i % 10007 == 0)
            expect_consistent_model("during the run");
    }
    expect_consistent_model("after the run");
}

TEST(Model, read_failure_in_the_first_bit_stops_on_an_internal_node)
{
    // The length is given because the bytes are zeros, at which a plain literal would end.
    open_input_bytes(std::string_view("\x00\x00", 2));
    set_fault_plan(FaultPlan{nullptr, 0, NO_FAULT});
    init_model();
    // The failed bit counts as 0 and leads from the root to node 624, whose link is 620; 620 - 627
    // = -7. The update still runs from that node, so the root gains 1.
    EXPECT_EQ(decode_symbol(), -7);
    EXPECT_EQ(transfer_state.status, ST_READ_FAILED);
    EXPECT_EQ(huffman_model.node_weight[ROOT_NODE], 315);
    reset_fault_plan();
    close_input();
}

}  // namespace
