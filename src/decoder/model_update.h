// The model's update, inline so that the expansion loop and decode_symbol
// both get it without a call. Internal to the decoder.
//
// Its cost is the walk from a leaf to the root, one level after another, each
// level's next node known only once the level is done. Two things keep that
// chain short: the end of a run of equal weights is found eight weights at a
// time (weights are sorted, so the number of entries below the new weight in
// the next eight is the run's length), and the exchange is made at every
// level without a test, since exchanging a node with itself changes nothing;
// a test there would be mispredicted about as often as not.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/decoder.h"

// The last node of the run above node whose weights are below weight, or
// node itself when its right neighbour is not below. The sentinel (and the
// padding behind it) stops the scan at the root at the latest.
inline unsigned end_of_lighter_run(const uint16_t* node_weight, unsigned node, uint16_t weight)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(int16_t(weight));
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node_weight + node + 1));
        // A lane saturates to 0 exactly when its weight is not below weight.
        __m128i shortfall = _mm_subs_epu16(wanted, next);
        unsigned heavy = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(shortfall, zero)));
        if (heavy != 0)
            return node + (unsigned(__builtin_ctz(heavy)) >> 1);
        node += 8;  // a run of eight or more: only in young or flat trees
    }
#else
    while (node_weight[node + 1] < weight)
        ++node;
    return node;
#endif
}

inline void update_model_inline(HuffmanModel& model, int16_t symbol)
{
    if (model.node_weight[ROOT_NODE] == FREQ_LIMIT)
        rebuild_model();
    // A negative symbol (from a failed read) names the internal node that
    // the descent stopped on; the walk then starts there.
    unsigned node = model.node_parent[NODE_COUNT + symbol];
    do {
        uint16_t weight = ++model.node_weight[node];
        if (model.node_weight[node + 1] < weight) {
            unsigned last = end_of_lighter_run(model.node_weight, node + 1, weight);
            model.node_weight[node] = uint16_t(weight - 1);
            model.node_weight[last] = weight;
            uint16_t moved = model.node_child[node];
            uint16_t displaced = model.node_child[last];
            model.node_child[last] = moved;
            model.node_child[node] = displaced;
            model.node_parent[moved] = uint16_t(last);
            model.node_parent[moved + (moved < NODE_COUNT)] = uint16_t(last);
            model.node_parent[displaced] = uint16_t(node);
            model.node_parent[displaced + (displaced < NODE_COUNT)] = uint16_t(node);
            node = last;
        }
        node = model.node_parent[node];
    } while (node != 0);
}
