// The model's update, inline so that the expansion loop and decode_symbol
// both get it without a call. Internal to the decoder.
//
// Its cost is the walk from a leaf to the root, one level after another. Two
// things keep that chain short: the end of a run of equal weights is found 32
// weights at a time (weights are sorted, so the number of entries below the
// new weight among the next 32 is the run's length), and, in the expansion
// loop, the walk follows the path its descent recorded until the first
// exchange, so those levels do not wait for each other's parent lookups. The
// exchange itself stays behind a test: made unconditionally at every level it
// measured slower, the extra stores costing more than the mispredictions saved.
// So did a table of run ends by weight in place of the scan (13 to 14% in
// memory): keeping it exact takes two stores at every level of every walk,
// where the scan costs one round per exchange. Wider steps up measured slower
// as well: a table of the four nodes above each node (one load per four
// levels, refreshed below both nodes when subtrees change places) by about
// 5%, and walks padded to a fixed number of levels, so that their end is no
// branch, by 3 to 8%. Each exchange also keeps
// descent_step, the two-level table of the descent, in step: four nodes'
// entries change, nothing else.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/decoder.h"

// The last node of the run above node whose weights are below weight, or
// node itself when its right neighbour is not below. The sentinel (and the
// padding behind it, which covers a load of 32 weights past the root) stops
// the scan at the root at the latest.
inline unsigned end_of_lighter_run(const uint16_t* node_weight, unsigned node, uint16_t weight)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(int16_t(weight));
    const __m128i zero = _mm_setzero_si128();
    const uint16_t* next = node_weight + node + 1;
    for (;;) {
        // A lane saturates to 0 exactly when its weight is not below weight.
        // Runs in flat trees (random data) are often longer than eight, so
        // 32 weights are judged per round, which ends nearly every scan in
        // one; the four compares are packed to bytes, one mask bit a weight.
        const __m128i* lanes = reinterpret_cast<const __m128i*>(next);
        __m128i heavy0 = _mm_cmpeq_epi16(_mm_subs_epu16(wanted, _mm_loadu_si128(lanes)), zero);
        __m128i heavy1 = _mm_cmpeq_epi16(_mm_subs_epu16(wanted, _mm_loadu_si128(lanes + 1)), zero);
        __m128i heavy2 = _mm_cmpeq_epi16(_mm_subs_epu16(wanted, _mm_loadu_si128(lanes + 2)), zero);
        __m128i heavy3 = _mm_cmpeq_epi16(_mm_subs_epu16(wanted, _mm_loadu_si128(lanes + 3)), zero);
        uint32_t heavy = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(heavy0, heavy1))) |
                         uint32_t(_mm_movemask_epi8(_mm_packs_epi16(heavy2, heavy3))) << 16;
        if (heavy != 0)
            return unsigned(next - node_weight) - 1 + unsigned(__builtin_ctz(heavy));
        next += 32;
    }
#else
    while (node_weight[node + 1] < weight)
        ++node;
    return node;
#endif
}

// Entry b of node's pair in descent_step, from node_child.
inline DescentStep descent_step_of(const HuffmanModel& model, unsigned node, unsigned bit)
{
    unsigned link = model.node_child[node];
    if (link >= NODE_COUNT)
        return {uint16_t(DESCENT_ROW * link), ONE_LEVEL};
    return {uint16_t(DESCENT_ROW * model.node_child[link + bit]), uint16_t(link + bit)};
}

// After node's link changed: its parent's entry that passes through it.
// node is never the root here, and its parent's link is internal.
inline void refresh_step_through(HuffmanModel& model, unsigned node)
{
    unsigned parent = model.node_parent[node];
    model.descent_step[2 * parent + node - model.node_child[parent]] =
        DescentStep{uint16_t(DESCENT_ROW * model.node_child[node]), uint16_t(node)};
}

// Moves node, raised to weight, to the last node of the run above it, with
// its subtree; returns that node.
inline unsigned exchange_to_end_of_run(HuffmanModel& model, unsigned node, uint16_t weight)
{
    unsigned last = end_of_lighter_run(model.node_weight, node + 1, weight);
    // Node last weighs weight - 1, as node did before the raise.
    model.node_weight[node] = uint16_t(weight - 1);
    model.node_weight[last] = weight;
    uint16_t moved = model.node_child[node];
    uint16_t displaced = model.node_child[last];
    model.node_child[last] = moved;
    model.node_child[node] = displaced;
    // The second entry of a leaf is its first again: no test needed.
    model.node_parent[moved] = uint16_t(last);
    model.node_parent[moved + (moved < NODE_COUNT)] = uint16_t(last);
    model.node_parent[displaced] = uint16_t(node);
    model.node_parent[displaced + (displaced < NODE_COUNT)] = uint16_t(node);
    // The two subtrees keep their places below the nodes they hang from, so
    // their own steps just change places; the parents of node and last (not
    // changed by the exchange) lead somewhere else now.
    uint64_t node_steps;
    uint64_t last_steps;
    std::memcpy(&node_steps, &model.descent_step[2 * node], sizeof node_steps);
    std::memcpy(&last_steps, &model.descent_step[2 * last], sizeof last_steps);
    std::memcpy(&model.descent_step[2 * node], &last_steps, sizeof last_steps);
    std::memcpy(&model.descent_step[2 * last], &node_steps, sizeof node_steps);
    refresh_step_through(model, node);
    refresh_step_through(model, last);
    return last;
}

// The walk to the root from node, each level's parent looked up.
inline void raise_to_root(HuffmanModel& model, unsigned node)
{
    do {
        uint16_t weight = ++model.node_weight[node];
        if (model.node_weight[node + 1] < weight)
            node = exchange_to_end_of_run(model, node, weight);
        node = model.node_parent[node];
    } while (node != 0);
}

inline void update_model_inline(HuffmanModel& model, int16_t symbol)
{
    if (model.node_weight[ROOT_NODE] == FREQ_LIMIT)
        rebuild_model();
    // A negative symbol (from a failed read) names the internal node that
    // the descent stopped on; the walk then starts there.
    raise_to_root(model, model.node_parent[NODE_COUNT + symbol]);
}

// The same update for a symbol whose descent passed through path[0] (a child
// of the root) to path[depth - 1] (the node of its leaf). Until the first
// exchange the walk up is that path backwards, nodes known in advance rather
// than each found from the one before, so the levels need not wait for each
// other.
constexpr int MODEL_PATH_SIZE = 32;

inline void update_model_along(HuffmanModel& model, int16_t symbol, const uint16_t* path, int depth)
{
    // A rebuild makes a new tree, in which the path means nothing; a path
    // longer than the array cannot occur, the test only keeps loads inside.
    if (model.node_weight[ROOT_NODE] == FREQ_LIMIT || depth > MODEL_PATH_SIZE) {
        update_model_inline(model, symbol);
        return;
    }
    for (int level = depth - 1; level >= 0; --level) {
        unsigned node = path[level];
        uint16_t weight = ++model.node_weight[node];
        if (model.node_weight[node + 1] < weight) {
            node = exchange_to_end_of_run(model, node, weight);
            raise_to_root(model, model.node_parent[node]);
            return;
        }
    }
    ++model.node_weight[ROOT_NODE];  // the sentinel above it is never below
}
