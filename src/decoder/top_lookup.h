// The top of a mature tree in one lookup, internal to the decoder: for each
// value of the next TOP_BITS bits, the positions a descent passes down to
// depth TOP_BITS, or down to a leaf that lies higher.
//
// The entries hold positions (node numbers), not symbols, so they depend only
// on the links of the positions at depths 0 to TOP_LINK_DEPTH, and on a
// leaf's link only in that it is one: the exchanges of a mature tree, which
// nearly all swap nodes at depth TOP_BITS or below, or two leaves, leave them
// as they are, and the descent reads the link of the last position afresh.
// Every position at depth TOP_LINK_DEPTH or less when the table was last
// brought up to date is watched, with its place then (its depth and code).
// An exchange that moves a subtree records the places of its two positions,
// which count only where the position is watched, and the next descent
// through the table first rewrites the entries of each place recorded,
// shallowest first, from the tree as it then is: the positions above the
// place come from the place's first entry, those below it, which get their
// places anew, from a walk down.
//
// Why that is exact: take an entry that is stale, and on its current path the
// highest position whose link an exchange changed since the table was last
// brought up to date. No link above it changed, so it kept its depth and
// code, was watched, and recorded its place, whose first entry still shows
// the positions above it; its rewrite covers the entry. The rewrite of a
// place whose positions above did change (the place of a position that has
// moved since) comes after that of the highest change above it, which made
// its first entry right. A position now at depth TOP_LINK_DEPTH or less kept
// its place, or lies below the highest changed position above it, whose
// rewrite placed it.
#pragma once

#include <cstdint>

#include "decoder/stream_format.h"

// The bits one lookup takes.
constexpr unsigned TOP_BITS = 8;
constexpr unsigned TOP_ENTRIES = 1u << TOP_BITS;
// The deepest positions whose links the entries follow.
constexpr unsigned TOP_LINK_DEPTH = TOP_BITS - 1;

// An entry's end: its last position, and from TOP_DEPTH_SHIFT up the bits it
// takes.
constexpr unsigned TOP_DEPTH_SHIFT = 12;
constexpr unsigned TOP_POSITION_MASK = (1u << TOP_DEPTH_SHIFT) - 1;
static_assert(NODE_COUNT <= TOP_POSITION_MASK + 1 && (TOP_BITS << TOP_DEPTH_SHIFT) <= UINT16_MAX);

// A position's place: whether it is watched, its depth, and the code that
// leads to it, the first bit the highest. Places compare by depth first.
constexpr unsigned PLACE_WATCHED_BIT = 15;
constexpr unsigned PLACE_WATCHED = 1u << PLACE_WATCHED_BIT;
constexpr unsigned PLACE_DEPTH_SHIFT = 8;
constexpr unsigned PLACE_CODE_MASK = (1u << PLACE_DEPTH_SHIFT) - 1;
static_assert((1u << TOP_LINK_DEPTH) - 1 <= PLACE_CODE_MASK && TOP_LINK_DEPTH << PLACE_DEPTH_SHIFT < PLACE_WATCHED);

// Changes that the table takes one by one between two descents through it;
// beyond them it is made afresh. A power of two, so that a mask keeps every
// record inside.
constexpr unsigned TOP_CHANGES = 64;
static_assert((TOP_CHANGES & (TOP_CHANGES - 1)) == 0);

// The dummy of place k of an entry (1 to TOP_BITS - 1, the place of depth
// k + 1), which stands in it below a leaf that comes sooner: an entry of
// node_weight past the nodes' own, with a sentinel as its right neighbour.
constexpr unsigned top_dummy(unsigned place)
{
    return NODE_COUNT + 2 * place - 1;
}
static_assert(top_dummy(1) == NODE_COUNT + 1, "the first sentinel, at NODE_COUNT, stays one");

struct TopLookup {
    // Entry p: the positions at depths 1 to TOP_BITS that the bits of p lead
    // through, the first bit the highest. Where a leaf comes sooner, each
    // place below it holds its dummy, so that the entry is a row of TOP_BITS
    // weights that the update can judge and raise in one go, the leaf's
    // ancestors, the leaf and the dummies alike (raise_whole_row).
    //
    // The dummies' contract. They live in node_weight behind the sentinel,
    // each at top_dummy(place), its right neighbour a sentinel that nothing
    // writes, so the order test passes on every dummy as long as it weighs
    // less than SENTINEL_WEIGHT. build_top_lookup sets them to 0, and only a
    // row raises them, by one per symbol; a table lives at most one rebuild
    // period (each period that uses it, and the first period's stretch
    // through it, begins by making it afresh), and a period holds fewer than
    // FREQ_LIMIT symbols, since the root rises by one for each. So a dummy
    // never weighs more than FREQ_LIMIT - 1 and never reaches its
    // neighbour. The scan for the end of a run never stops on one: the first
    // sentinel, at NODE_COUNT, lies before them all.
    alignas(16) uint16_t path[TOP_ENTRIES][TOP_BITS];
    // Entry p's last position, with the bits it takes above TOP_DEPTH_SHIFT.
    uint16_t end[TOP_ENTRIES];
    // The place of every position at depth 1 to TOP_LINK_DEPTH, as the last
    // rewrite found it; a position that has sunk since may keep its place.
    uint16_t place[NODE_COUNT];
    // The places of the watched positions whose links an exchange that moved
    // a subtree changed since, in the first TOP_CHANGES records; the count
    // may run beyond them.
    uint16_t changed[TOP_CHANGES];
    uint32_t changed_count;
    // The descents that had to bring the table up to date in this stretch,
    // and, raising rows whole, the symbols through the table that went
    // otherwise.
    uint32_t refreshes;
    uint32_t rows_missed;
};

// After an exchange that moved a subtree changed position's link: a record
// of its place that counts only when the position is watched.
inline void record_top_change(TopLookup& top, unsigned position)
{
    const unsigned place = top.place[position];
    top.changed[top.changed_count & (TOP_CHANGES - 1)] = uint16_t(place);
    top.changed_count += place >> PLACE_WATCHED_BIT;
}

// Marks the whole table out of date, as after a rebuild of the tree.
inline void discard_top_lookup(TopLookup& top)
{
    top.changed_count = TOP_CHANGES + 1;
}

// How a stretch of symbols goes: without the lookup, through it with the
// walk from the leaf level by level, or through it with each row that ends
// above depth TOP_BITS raised whole (raise_whole_row), the walk taking over
// only where a level exchanges. Which way changes no decoded byte.
enum class TopForm { NONE, WALK, ROWS };

// A rebuild period goes through the lookup while it is brought up to date
// for at most one symbol in TOP_REFRESH_SPAN, and raises rows whole while at
// most one symbol in TOP_ROWS_SPAN goes otherwise (random data has nearly no
// codes shorter than TOP_BITS, and its walk is the faster for it). A period
// that did not pay starts a rest from that way, twice as long as the rest
// before (up to TOP_LONGEST_REST periods), and a period that paid makes the
// next rest short again.
constexpr uint32_t TOP_REFRESH_SPAN = 16;
constexpr uint32_t TOP_ROWS_SPAN = 2;
constexpr unsigned TOP_LONGEST_REST = 8;

// A period in which one leaf holds more than TOP_ONE_SYMBOL_EIGHTHS eighths
// of the root's weight is nearly all that symbol, one bit deep: its walk is
// one level and always ends alike, so the row of TOP_BITS places would only
// cost. Such a period walks.
constexpr unsigned TOP_ONE_SYMBOL_EIGHTHS = 7;

// A file's first period goes without the lookup for its first
// TOP_FIRST_SYMBOLS symbols, while the young tree exchanges near its top for
// most of them, and through it from then on.
constexpr uint16_t TOP_FIRST_SYMBOLS = 4096;
static_assert(SYMBOL_COUNT + TOP_FIRST_SYMBOLS < FREQ_LIMIT);

// A rest from one way: periods still to go without it, and periods that
// the next rest lasts.
struct TopRest {
    unsigned left;
    unsigned next;
};

struct TopSchedule {
    TopForm form;           // how the current stretch goes
    uint16_t start_weight;  // the root's weight when it began
    uint16_t stop_weight;   // the root's weight at which it ends
    TopRest lookup_rest;    // from the lookup
    TopRest rows_rest;      // from whole rows, while the lookup is in use
};

struct HuffmanModel;

// The schedule of a file's first period, whose first stretch goes without
// the lookup.
TopSchedule first_top_schedule(const HuffmanModel& model);
// After the first stretch: the rest of the first period goes through the
// lookup, which is made now.
void begin_first_top_stretch(HuffmanModel& model, TopSchedule& schedule);
// After a rebuild: how the period it begins goes; the lookup is made afresh
// when it is used.
void begin_rebuild_period(HuffmanModel& model, TopSchedule& schedule);

// Makes model's table afresh from its tree.
void build_top_lookup(HuffmanModel& model);
// Brings model's table up to date with the changes recorded.
void refresh_top_lookup(HuffmanModel& model);
