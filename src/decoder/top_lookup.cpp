// Making and mending the top lookup. Either way the entries below a place
// are written by walking down the tree from it; the positions above it come
// from the place's first entry, which a rewrite of a shallower place has
// already set right.
#include <cstring>

#include "decoder/huffman_model.h"

namespace {

constexpr uint16_t place_of(unsigned depth, unsigned code)
{
    return uint16_t(PLACE_WATCHED | depth << PLACE_DEPTH_SHIFT | code);
}

// Writes the entries of the prefixes that begin with the depth bits of code,
// which lead through path[0] to path[depth - 1], and places the positions
// from path[depth - 1] down to depth TOP_LINK_DEPTH. Each walk down starts
// from path[depth - 1] again; a leaf above depth TOP_BITS ends the walk and
// serves every prefix below it at once.
void write_entries_below(HuffmanModel& model, uint16_t* path, unsigned depth, unsigned code)
{
    TopLookup& top = model.top;
    const unsigned start = path[depth - 1];
    const unsigned first = code << (TOP_BITS - depth);
    const unsigned last = first + (1u << (TOP_BITS - depth));
    top.place[start] = place_of(depth, code);
    for (unsigned prefix = first; prefix < last;) {
        unsigned position = start;
        unsigned reached = depth;
        for (unsigned link; reached < TOP_BITS && (link = model.node_child[position]) < NODE_COUNT;) {
            position = link + (prefix >> (TOP_BITS - 1 - reached) & 1);
            path[reached++] = uint16_t(position);
            if (reached <= TOP_LINK_DEPTH)
                top.place[position] = place_of(reached, prefix >> (TOP_BITS - reached));
        }
        for (unsigned below = reached; below < TOP_BITS; ++below)
            path[below] = uint16_t(top_dummy(below));
        const unsigned end = position | reached << TOP_DEPTH_SHIFT;
        for (const unsigned served = prefix + (1u << (TOP_BITS - reached)); prefix < served; ++prefix) {
            std::memcpy(top.path[prefix], path, sizeof top.path[prefix]);
            top.end[prefix] = uint16_t(end);
        }
    }
}

// Rewrites the entries of a recorded place. Its first entry shows the
// positions above it, as the rewrites of shallower places have left it; an
// entry that ends higher lies below a leaf, which serves it as it is.
void rewrite_place(HuffmanModel& model, unsigned place)
{
    TopLookup& top = model.top;
    const unsigned depth = (place & ~PLACE_WATCHED) >> PLACE_DEPTH_SHIFT;
    const unsigned code = place & PLACE_CODE_MASK;
    const unsigned first = code << (TOP_BITS - depth);
    if (top.end[first] >> TOP_DEPTH_SHIFT < depth)
        return;
    uint16_t path[TOP_BITS];
    std::memcpy(path, top.path[first], sizeof path);
    write_entries_below(model, path, depth, code);
}

}  // namespace

void build_top_lookup(HuffmanModel& model)
{
    TopLookup& top = model.top;
    std::memset(top.place, 0, sizeof top.place);
    for (unsigned place = 1; place < TOP_BITS; ++place)
        model.node_weight[top_dummy(place)] = 0;
    uint16_t path[TOP_BITS];
    for (unsigned bit = 0; bit < 2; ++bit) {
        path[0] = uint16_t(model.node_child[ROOT_NODE] + bit);
        write_entries_below(model, path, 1, bit);
    }
    top.changed_count = 0;
}

TopSchedule first_top_schedule(const HuffmanModel& model)
{
    const uint16_t start = model.node_weight[ROOT_NODE];
    return TopSchedule{TopForm::NONE, start, uint16_t(start + TOP_FIRST_SYMBOLS), {0, 1}, {0, 1}};
}

namespace {

// Whether the period that begins goes the way that rest keeps count of,
// after one that went that way (used) and paid, or not.
bool goes_that_way(TopRest& rest, bool used, bool paid)
{
    if (used && !paid) {
        rest.left = rest.next;
        rest.next = rest.next < TOP_LONGEST_REST ? 2 * rest.next : TOP_LONGEST_REST;
        return false;
    }
    if (used) {
        rest.next = 1;
        return true;
    }
    if (rest.left > 0)
        return --rest.left == 0;
    return true;
}

// Whether one leaf, necessarily a child of the root, holds more than
// TOP_ONE_SYMBOL_EIGHTHS eighths of the root's weight.
bool one_symbol_tree(const HuffmanModel& model)
{
    // The heaviest node below the root is its second child.
    const unsigned heaviest = model.node_child[ROOT_NODE] + 1;
    return model.node_child[heaviest] >= NODE_COUNT &&
           8u * model.node_weight[heaviest] > TOP_ONE_SYMBOL_EIGHTHS * unsigned(model.node_weight[ROOT_NODE]);
}

// The stretch that begins now, in form: the lookup made afresh when it is
// used, and its counts cleared.
void start_top_stretch(HuffmanModel& model, TopSchedule& schedule, TopForm form)
{
    if (form == TopForm::ROWS && one_symbol_tree(model))
        form = TopForm::WALK;
    schedule.form = form;
    schedule.start_weight = model.node_weight[ROOT_NODE];
    schedule.stop_weight = FREQ_LIMIT;
    if (form != TopForm::NONE) {
        build_top_lookup(model);
        model.top.refreshes = 0;
        model.top.rows_missed = 0;
    }
}

}  // namespace

void begin_first_top_stretch(HuffmanModel& model, TopSchedule& schedule)
{
    start_top_stretch(model, schedule, TopForm::ROWS);
}

void begin_rebuild_period(HuffmanModel& model, TopSchedule& schedule)
{
    const uint32_t symbols = FREQ_LIMIT - schedule.start_weight;
    const TopForm was = schedule.form;
    const TopLookup& top = model.top;
    TopForm form = TopForm::NONE;
    if (goes_that_way(schedule.lookup_rest, was != TopForm::NONE, top.refreshes * TOP_REFRESH_SPAN <= symbols)) {
        const bool rows =
            goes_that_way(schedule.rows_rest, was == TopForm::ROWS, top.rows_missed * TOP_ROWS_SPAN <= symbols);
        form = rows ? TopForm::ROWS : TopForm::WALK;
    }
    start_top_stretch(model, schedule, form);
}

void refresh_top_lookup(HuffmanModel& model)
{
    TopLookup& top = model.top;
    ++top.refreshes;
    const unsigned count = top.changed_count;
    if (count > TOP_CHANGES) {
        build_top_lookup(model);
        return;
    }
    // Shallowest first; a place compares by its depth first.
    uint16_t* const changed = top.changed;
    for (unsigned i = 1; i < count; ++i) {
        const uint16_t place = changed[i];
        unsigned j = i;
        for (; j > 0 && changed[j - 1] > place; --j)
            changed[j] = changed[j - 1];
        changed[j] = place;
    }
    for (unsigned i = 0; i < count; ++i)
        rewrite_place(model, changed[i]);
    top.changed_count = 0;
}
