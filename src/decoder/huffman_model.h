// The adaptive Huffman model of the LZHUF alphabet, internal to the decoder:
// the one model object, its set-up and rebuild, the descents (byte-wise, from
// a wide load, and from a wide load through the top lookup of top_lookup.h)
// and the update that follows every symbol.
//
// The compressor runs the same model in step with this one, so every rule
// (initial pairing, exchange target, rebuild insertion point and its
// tie-break, halving) decides which bits stand for which symbol and must be
// followed exactly. Nodes are kept sorted by weight, the root last, with a
// sentinel above it; siblings always sit side by side, so one child link per
// node is enough and the bit read selects link or link + 1.
//
// Beside the three tables the model keeps descent_step, which takes the fast
// descent two levels per load; every exchange keeps it in step by rewriting
// four nodes' entries. The update's cost is the walk from a leaf to the root:
// the end of a run of equal weights is found SCAN_WEIGHTS weights at a time,
// and after a fast descent the walk follows the path the descent recorded up
// to its first exchange, so those levels do not wait for each other's parent
// lookups. The update that keeps the top lookup (WITH_TOP) is the same walk,
// which also records the exchanges that concern the lookup.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/bit_reader.h"
#include "decoder/stream_format.h"
#include "decoder/top_lookup.h"

// The longest code a tree of the given root weight can hold. Along a code's
// path, the sibling of each node is never lighter than that node's own child
// on the path (the weights are sorted and siblings sit side by side), so each
// node on the path weighs at least the two below it together: the weights
// grow at least as the Fibonacci numbers, and a code of d bits needs a root
// of at least fib(d + 2).
constexpr unsigned longest_code(uint32_t root_weight)
{
    unsigned length = 0;
    uint32_t lightest = 1;  // the lightest root above a code of length bits
    uint32_t next = 2;      // and of length + 1 bits
    while (next <= root_weight) {
        ++length;
        uint32_t after = lightest + next;
        lightest = next;
        next = after;
    }
    return length;
}

// The root never weighs more than FREQ_LIMIT when a descent starts.
constexpr unsigned MAX_CODE_LENGTH = longest_code(FREQ_LIMIT);
static_assert(MAX_CODE_LENGTH == 21);

// Weights that the scan for the end of a run judges in one round.
constexpr unsigned SCAN_WEIGHTS = 32;
// Entries of node_weight: the nodes, the sentinel, and more sentinels behind
// it, so that a scan round that starts at or below the sentinel stays inside.
constexpr uint16_t WEIGHT_TABLE_SIZE = 664;
static_assert(WEIGHT_TABLE_SIZE >= NODE_COUNT + SCAN_WEIGHTS);
// The top lookup's dummies and their sentinels lie among those behind it.
static_assert(top_dummy(TOP_BITS - 1) + 1 < WEIGHT_TABLE_SIZE);
constexpr uint16_t SENTINEL_WEIGHT = 0xFFFF;

// One entry of the two-level descent. next is the link reached, times
// DESCENT_ROW: the byte offset of that link's entries in the table, so that
// the next step's load needs no arithmetic on the loaded value. via is the
// node between, or ONE_LEVEL when the first level already reached a leaf.
struct DescentStep {
    uint16_t next;
    uint16_t via;
};

// Bytes of descent_step per link: its two entries.
constexpr uint16_t DESCENT_ROW = 2 * sizeof(DescentStep);
static_assert(DESCENT_ROW * (NODE_COUNT + SYMBOL_COUNT - 1) <= UINT16_MAX, "next holds every link times DESCENT_ROW");
// An exchange moves a node's two entries as one 64-bit word.
static_assert(DESCENT_ROW == sizeof(uint64_t));

// The via of a one-level step. Its top bit, which no node number has, counts
// the one of the step's two bits that the step did not use.
constexpr uint16_t ONE_LEVEL = 0xFFFF;
constexpr unsigned ONE_LEVEL_BIT = 15;
static_assert(ONE_LEVEL >> ONE_LEVEL_BIT == 1 && ROOT_NODE >> ONE_LEVEL_BIT == 0);

// Nodes one fast descent records: two a step, as many as the longest code
// rounded up to a whole step; a power of two, so that a mask keeps every
// store inside whatever the tree.
constexpr int MODEL_PATH_SIZE = 32;
static_assert(MODEL_PATH_SIZE >= int(MAX_CODE_LENGTH + 1) / 2 * 2 && std::has_single_bit(unsigned(MODEL_PATH_SIZE)));

struct HuffmanModel {
    // Node weights, never decreasing with the index; entry 627 is a sentinel
    // that ends the scan for the end of a run of equal weights, and so is
    // every entry after it.
    uint16_t node_weight[WEIGHT_TABLE_SIZE];
    // A link of 627 + s marks the leaf of symbol s; a smaller link p marks an
    // internal node with children p (bit 0) and p + 1 (bit 1).
    uint16_t node_child[NODE_COUNT];
    // Indexed by child link: the parent of node n (n < 627), or the node that
    // holds the leaf of symbol s (entry 627 + s). The root's entry is 0.
    uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];
    // Two levels of the descent in one load, kept in step with node_child.
    // Entry 2 * n + b for node n: when n's link c is internal, the link
    // node_child[c + b] and the node c + b passed on the way; when c is a
    // leaf link, c itself and ONE_LEVEL, whatever b. The descent from link p
    // with the next two bits t takes entry 2 * p + t.
    DescentStep descent_step[2 * NODE_COUNT];
    // The top of the tree in one lookup, made when a rebuild period that
    // uses it begins; not part of what a file starts from.
    TopLookup top;
};

// The one model, that of the file being expanded.
extern HuffmanModel huffman_model;

// Sets model up as every file starts.
void init_model(HuffmanModel& model);
// Halves model's weights and builds its tree afresh.
void rebuild_model(HuffmanModel& model);
// One symbol through reader, its bits topped up byte by byte, and model
// updated (and its top lookup kept, WITH_TOP); after a failure the symbol is
// the node the descent stopped on.
template <bool WITH_TOP = false>
int16_t decode_symbol_bytewise(HuffmanModel& model, Reader& reader);

// The last node of the run above node whose weights are below weight, or
// node itself when its right neighbour is not below. The sentinels stop the
// scan at the root at the latest.
inline unsigned end_of_lighter_run(const uint16_t* node_weight, unsigned node, uint16_t weight)
{
#if defined(__SSE2__)
    static_assert(SCAN_WEIGHTS == 4 * sizeof(__m128i) / sizeof(uint16_t));
    const __m128i wanted = _mm_set1_epi16(int16_t(weight));
    const __m128i zero = _mm_setzero_si128();
    const uint16_t* next = node_weight + node + 1;
    for (;;) {
        // A lane saturates to 0 exactly when its weight is not below weight.
        // Runs in flat trees (random data) are often longer than eight, so a
        // round judges SCAN_WEIGHTS weights, which ends nearly every scan in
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
        next += SCAN_WEIGHTS;
    }
#else
    while (node_weight[node + 1] < weight)
        ++node;
    return node;
#endif
}

// Entry b of node's pair in descent_step, from node_child.
constexpr DescentStep descent_step_of(const HuffmanModel& model, unsigned node, unsigned bit)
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
// its subtree; returns that node. WITH_TOP, the two positions whose links
// changed are recorded for the top lookup when a subtree moved.
template <bool WITH_TOP>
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
    // Two leaves that change places leave the top lookup as it is.
    if constexpr (WITH_TOP) {
        if (moved < NODE_COUNT || displaced < NODE_COUNT) {
            record_top_change(model.top, node);
            record_top_change(model.top, last);
        }
    }
    return last;
}

// The walk to the root from node, each level's parent looked up.
template <bool WITH_TOP>
inline void raise_to_root(HuffmanModel& model, unsigned node)
{
    do {
        uint16_t weight = ++model.node_weight[node];
        if (model.node_weight[node + 1] < weight)
            node = exchange_to_end_of_run<WITH_TOP>(model, node, weight);
        node = model.node_parent[node];
    } while (node != 0);
}

// The walk to the root from above node, which an exchange has just moved
// and which most likely kept its depth, with levels nodes between it and the
// root. The walk is counted by that depth, so that its end does not wait for
// the last parent lookup; a moved node that sits higher meets the root early,
// one that sits lower goes on with the plain walk.
template <bool WITH_TOP>
inline void raise_above(HuffmanModel& model, unsigned node, int levels)
{
    for (; levels > 0; --levels) {
        node = model.node_parent[node];
        if (node == ROOT_NODE)
            break;
        uint16_t weight = ++model.node_weight[node];
        if (model.node_weight[node + 1] < weight)
            node = exchange_to_end_of_run<WITH_TOP>(model, node, weight);
    }
    if (node != ROOT_NODE) {
        node = model.node_parent[node];
        if (node != ROOT_NODE) {
            raise_to_root<WITH_TOP>(model, node);
            return;
        }
    }
    ++model.node_weight[ROOT_NODE];  // the sentinel above it is never below
}

// update_model, inline for the byte-wise descent.
template <bool WITH_TOP = false>
inline void update_model_inline(HuffmanModel& model, int16_t symbol)
{
    if (model.node_weight[ROOT_NODE] == FREQ_LIMIT) {
        rebuild_model(model);
        if constexpr (WITH_TOP)
            discard_top_lookup(model.top);
    }
    // A negative symbol (from a failed read) names the internal node that
    // the descent stopped on; the walk then starts there.
    raise_to_root<WITH_TOP>(model, model.node_parent[NODE_COUNT + symbol]);
}

// The same update for a symbol whose descent passed through path[0] (a child
// of the root) to path[depth - 1], the node of its leaf, which comes as leaf
// too, so that the walk need not read back what the descent just wrote.
// Until the first exchange the walk up is that path backwards, nodes known in
// advance rather than each found from the one before. Within a rebuild period
// (MAY_REBUILD false) the caller knows that the root is below the limit.
template <bool WITH_TOP, bool MAY_REBUILD>
[[gnu::always_inline]] inline void update_model_along(HuffmanModel& model, int16_t symbol, const uint16_t* path,
                                                      int depth, unsigned leaf)
{
    // A rebuild makes a new tree, in which the path means nothing; a path
    // longer than the array cannot occur, the test only keeps loads inside.
    if ((MAY_REBUILD && model.node_weight[ROOT_NODE] == FREQ_LIMIT) || depth > MODEL_PATH_SIZE) {
        update_model_inline<WITH_TOP>(model, symbol);
        return;
    }
    unsigned node = leaf;
    for (int level = depth - 1;;) {
        uint16_t weight = ++model.node_weight[node];
        if (model.node_weight[node + 1] < weight) {
            raise_above<WITH_TOP>(model, exchange_to_end_of_run<WITH_TOP>(model, node, weight), level);
            return;
        }
        if (--level < 0)
            break;
        node = path[level];
    }
    ++model.node_weight[ROOT_NODE];  // the sentinel above it is never below
}

// The link that a descent step reaches, as the byte offset of its row: the
// one load on the chain from one step to the next. entry points at the
// step's entry in the row of link 0; row is the byte offset of the row in
// use, added by the load's own address.
inline size_t load_next_row(const unsigned char* entry, size_t row)
{
    uint16_t next;
    std::memcpy(&next, entry + row, sizeof next);
    return next;
}

// The node that a descent step passed, read apart from the chain.
inline unsigned load_via(const unsigned char* entry, size_t row)
{
    uint16_t via;
    std::memcpy(&via, entry + row + offsetof(DescentStep, via), sizeof via);
    return via;
}

// The descent two levels a step from the link whose row is row, taken bits
// into the reader's, with the nodes above it in path, and the model's update
// along the path it took.
template <bool WITH_TOP, bool MAY_REBUILD>
[[gnu::always_inline]] inline int16_t descend_in_steps(HuffmanModel& model, Reader& reader, uint16_t* path, size_t row,
                                                       unsigned taken)
{
    const unsigned char* const steps = reinterpret_cast<const unsigned char*>(model.descent_step);
    unsigned passed;  // the last step's first node
    unsigned via;     // and its second, or ONE_LEVEL
    do {
        unsigned two = unsigned((reader.bits << taken) >> 62);
        const unsigned char* entry = steps + sizeof(DescentStep) * two;
        size_t next = load_next_row(entry, row);
        via = load_via(entry, row);
        passed = unsigned(row / DESCENT_ROW) + (two >> 1);
        unsigned slot = taken & (MODEL_PATH_SIZE - 2);
        path[slot] = uint16_t(passed);
        path[slot + 1] = uint16_t(via);
        taken += 2;
        row = next;
    } while (row < DESCENT_ROW * NODE_COUNT);
    unsigned one_level = via >> ONE_LEVEL_BIT;
    taken -= one_level;
    skip_bits(reader, int(taken));
    int16_t symbol = int16_t(row / DESCENT_ROW - NODE_COUNT);
    update_model_along<WITH_TOP, MAY_REBUILD>(model, symbol, path, int(taken), one_level ? passed : via);
    return symbol;
}

// One symbol from a reader that holds at least MAX_CODE_LENGTH bits, two
// levels per step, and the model's update along the path it took. Only each
// step's own load lies on the chain from one step to the next: the entry of
// the next two bits is picked before that load arrives, and the loaded byte
// offset is added to it by the address itself. Within a rebuild period
// (MAY_REBUILD false) no update rebuilds.
template <bool MAY_REBUILD = true>
[[gnu::always_inline]] inline int16_t decode_symbol_wide(HuffmanModel& model, Reader& reader)
{
    uint16_t path[MODEL_PATH_SIZE];
    return descend_in_steps<false, MAY_REBUILD>(model, reader, path, DESCENT_ROW * model.node_child[ROOT_NODE], 0);
}

// The update of a symbol whose leaf the top lookup's row reached: when no
// place of the row would exchange, each is raised, and the root; false, with
// nothing changed, when one would. Every place is judged against its right
// neighbour's weight before the update, which is what the walk would find:
// the neighbour of a node is never one of the nodes below it, which all
// weigh less, so nothing the walk raises before a level is that level's
// neighbour. No branch depends on the code's length.
[[gnu::always_inline]] inline bool raise_whole_row(uint16_t* node_weight, const uint16_t* row)
{
    // Each difference is below 0 where the order holds after the raise, and
    // 0 where the place would exchange: only then does the sign bit go.
    int order = -1;
#pragma GCC unroll 8
    for (unsigned level = 0; level < TOP_BITS; ++level) {
        const unsigned place = row[level];
        order &= int(node_weight[place]) - int(node_weight[place + 1]);
    }
    if (order >= 0)
        return false;
#pragma GCC unroll 8
    // The row is read again rather than held in registers across the test.
    for (unsigned level = 0; level < TOP_BITS; ++level)
        ++node_weight[row[level]];
    ++node_weight[ROOT_NODE];
    return true;
}

// The same within a rebuild period through the top lookup: one load gives
// the position at depth TOP_BITS, or a shallower leaf's, and the positions
// above it, which the update walks from the table itself, or, WHOLE_ROWS,
// raises in one go when none of them exchanges; a longer code goes on in
// steps from there. The table is brought up to date first when an exchange
// changed it. WHOLE_ROWS counts the symbols that went otherwise, for the
// schedule's judgement of the period.
static_assert(TOP_BITS <= MODEL_PATH_SIZE && TOP_BITS % 2 == 0, "the steps go on in the path's pairs of places");
template <bool WHOLE_ROWS>
[[gnu::always_inline]] inline int16_t decode_symbol_through_top(HuffmanModel& model, Reader& reader)
{
    TopLookup& top = model.top;
    if (top.changed_count != 0)
        refresh_top_lookup(model);
    const unsigned prefix = unsigned(reader.bits >> (64 - TOP_BITS));
    const unsigned end = top.end[prefix];
    const unsigned position = end & TOP_POSITION_MASK;
    const unsigned link = model.node_child[position];
    if (link >= NODE_COUNT) {
        int16_t symbol = int16_t(link - NODE_COUNT);
        // A row that ends at depth TOP_BITS has no dummies, and measured
        // faster walked.
        if constexpr (WHOLE_ROWS) {
            if (end < (TOP_BITS << TOP_DEPTH_SHIFT) && raise_whole_row(model.node_weight, top.path[prefix])) {
                // The bits taken read again from the entry rather than held
                // across the row, which measured faster.
                skip_bits(reader, int(top.end[prefix] >> TOP_DEPTH_SHIFT));
                return symbol;
            }
            ++top.rows_missed;
        }
        const int depth = int(end >> TOP_DEPTH_SHIFT);
        skip_bits(reader, depth);
        update_model_along<true, false>(model, symbol, top.path[prefix], depth, position);
        return symbol;
    }
    if constexpr (WHOLE_ROWS)
        ++top.rows_missed;
    uint16_t path[MODEL_PATH_SIZE];
    std::memcpy(path, top.path[prefix], sizeof top.path[prefix]);
    return descend_in_steps<true, false>(model, reader, path, DESCENT_ROW * link, TOP_BITS);
}
