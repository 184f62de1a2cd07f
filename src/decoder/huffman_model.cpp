// The model's set-up, rebuild and byte-wise descent, and the one model
// object; the update and the fast descent are inline in huffman_model.h.
#include "decoder/huffman_model.h"

#include <cstring>

HuffmanModel huffman_model{};

namespace {

// Parent links of a node's children: one entry for a leaf, two for an
// internal node.
constexpr void set_parent_of_children(HuffmanModel& model, uint16_t link, uint16_t parent)
{
    model.node_parent[link] = parent;
    if (link < NODE_COUNT)
        model.node_parent[link + 1] = parent;
}

// The whole descent table afresh from node_child, after init and rebuild.
constexpr void rebuild_descent_steps(HuffmanModel& model)
{
    for (unsigned entry = 0; entry < 2 * NODE_COUNT; ++entry)
        model.descent_step[entry] = descent_step_of(model, entry / 2, entry % 2);
}

// The model every file starts from: symbol s in leaf s with weight 1, node
// 314 + j the parent of nodes 2j and 2j + 1. Built once, at compile time,
// so that a file's set-up is one copy.
constexpr HuffmanModel build_initial_model()
{
    HuffmanModel model{};
    for (uint16_t symbol = 0; symbol < SYMBOL_COUNT; ++symbol) {
        model.node_weight[symbol] = 1;
        model.node_child[symbol] = uint16_t(NODE_COUNT + symbol);
        model.node_parent[NODE_COUNT + symbol] = symbol;
    }
    for (uint16_t node = SYMBOL_COUNT; node < NODE_COUNT; ++node) {
        uint16_t first = uint16_t(2 * (node - SYMBOL_COUNT));
        model.node_weight[node] = uint16_t(model.node_weight[first] + model.node_weight[first + 1]);
        model.node_child[node] = first;
        model.node_parent[first] = node;
        model.node_parent[first + 1] = node;
    }
    for (uint16_t entry = NODE_COUNT; entry < WEIGHT_TABLE_SIZE; ++entry)
        model.node_weight[entry] = SENTINEL_WEIGHT;
    model.node_parent[ROOT_NODE] = 0;
    rebuild_descent_steps(model);
    return model;
}

constexpr HuffmanModel INITIAL_MODEL = build_initial_model();
static_assert(INITIAL_MODEL.node_weight[ROOT_NODE] == SYMBOL_COUNT && INITIAL_MODEL.node_child[ROOT_NODE] == 624);

}  // namespace

void init_model(HuffmanModel& model)
{
    // The top lookup is made when it comes into use.
    std::memcpy(&model, &INITIAL_MODEL, offsetof(HuffmanModel, top));
}

void rebuild_model(HuffmanModel& model)
{
    // Gather the leaves at the bottom, in their order, with halved weights
    // (rounded up, so none becomes 0).
    uint16_t position = 0;
    for (uint16_t node = 0; node < NODE_COUNT; ++node) {
        if (model.node_child[node] >= NODE_COUNT) {
            model.node_weight[position] = uint16_t((model.node_weight[node] + 1) / 2);
            model.node_child[position] = model.node_child[node];
            ++position;
        }
    }
    // Pair them from the bottom up; each new node goes after every node of
    // equal weight, which keeps the weights sorted. The pairs are taken in
    // order of weight and their sums never decrease, so the result is the
    // merge of the leaves (in place at the bottom, the first ones copied
    // aside as the merge overtakes them) with the new nodes in the order
    // they are made, a leaf first where weights tie: one pass, with no
    // block moves. A new node's pair lies below the position it goes to, so
    // each is made before it is needed.
    uint16_t leaf_weight[SYMBOL_COUNT];
    uint16_t leaf_child[SYMBOL_COUNT];
    std::memcpy(leaf_weight, model.node_weight, sizeof leaf_weight);
    std::memcpy(leaf_child, model.node_child, sizeof leaf_child);
    uint16_t made_weight[SYMBOL_COUNT - 1];
    unsigned leaves_taken = 0;
    unsigned made = 0;
    unsigned made_taken = 0;
    for (uint16_t node = 0; node < NODE_COUNT; ++node) {
        // The pairs complete so far each give a new node.
        for (; 2 * made + 2 <= node; ++made)
            made_weight[made] = uint16_t(model.node_weight[2 * made] + model.node_weight[2 * made + 1]);
        bool leaf_next =
            leaves_taken < SYMBOL_COUNT && (made_taken == made || leaf_weight[leaves_taken] <= made_weight[made_taken]);
        if (leaf_next) {
            model.node_weight[node] = leaf_weight[leaves_taken];
            model.node_child[node] = leaf_child[leaves_taken];
            ++leaves_taken;
        } else {
            model.node_weight[node] = made_weight[made_taken];
            model.node_child[node] = uint16_t(2 * made_taken);
            ++made_taken;
        }
    }
    for (uint16_t node = 0; node < NODE_COUNT; ++node)
        set_parent_of_children(model, model.node_child[node], node);
    rebuild_descent_steps(model);
}

template <bool WITH_TOP>
int16_t decode_symbol_bytewise(HuffmanModel& model, Reader& reader)
{
    unsigned link = model.node_child[ROOT_NODE];
    while (link < NODE_COUNT) {
        bool read = top_up_bytewise(reader);
        // After a failed refill the bit means nothing; the descent stops on it.
        link = model.node_child[link + take_bits(reader, 1)];
        if (!read || read_past_end(reader))
            break;
    }
    int16_t symbol = int16_t(link - NODE_COUNT);
    update_model_inline<WITH_TOP>(model, symbol);
    return symbol;
}

template int16_t decode_symbol_bytewise<false>(HuffmanModel& model, Reader& reader);
template int16_t decode_symbol_bytewise<true>(HuffmanModel& model, Reader& reader);
