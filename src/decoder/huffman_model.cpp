// The model's set-up, rebuild and byte-wise descent, and the one model
// object; the update and the fast descent are inline in huffman_model.h.
#include "decoder/huffman_model.h"

HuffmanModel huffman_model{};

namespace {

// Parent links of a node's children: one entry for a leaf, two for an
// internal node.
inline void set_parent_of_children(HuffmanModel& model, uint16_t link, uint16_t parent)
{
    model.node_parent[link] = parent;
    if (link < NODE_COUNT)
        model.node_parent[link + 1] = parent;
}

// The whole descent table afresh from node_child, after init and rebuild.
void rebuild_descent_steps(HuffmanModel& model)
{
    for (unsigned entry = 0; entry < 2 * NODE_COUNT; ++entry)
        model.descent_step[entry] = descent_step_of(model, entry / 2, entry % 2);
}

}  // namespace

void init_model()
{
    HuffmanModel& model = huffman_model;
    transfer_state.status = ST_OK;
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
}

void rebuild_model()
{
    HuffmanModel& model = huffman_model;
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
    // equal weight, which keeps the weights sorted.
    for (uint16_t node = SYMBOL_COUNT; node < NODE_COUNT; ++node) {
        uint16_t first = uint16_t(2 * (node - SYMBOL_COUNT));
        uint16_t weight = uint16_t(model.node_weight[first] + model.node_weight[first + 1]);
        uint16_t insert = uint16_t(node - 1);
        while (weight < model.node_weight[insert])
            --insert;
        ++insert;
        uint16_t moving = uint16_t(node - insert);
        std::memmove(&model.node_weight[insert + 1], &model.node_weight[insert], moving * sizeof model.node_weight[0]);
        std::memmove(&model.node_child[insert + 1], &model.node_child[insert], moving * sizeof model.node_child[0]);
        model.node_weight[insert] = weight;
        model.node_child[insert] = first;
    }
    for (uint16_t node = 0; node < NODE_COUNT; ++node)
        set_parent_of_children(model, model.node_child[node], node);
    rebuild_descent_steps(model);
}

void update_model(int16_t symbol)
{
    update_model_inline(huffman_model, symbol);
}

int16_t decode_symbol_bytewise(Reader& reader)
{
    HuffmanModel& model = huffman_model;
    unsigned link = model.node_child[ROOT_NODE];
    while (link < NODE_COUNT) {
        bool read = top_up_bytewise(reader);
        // After a failed refill the bit means nothing; the descent stops on it.
        link = model.node_child[link + take_bits(reader, 1)];
        if (!read || read_past_end(reader))
            break;
    }
    int16_t symbol = int16_t(link - NODE_COUNT);
    update_model_inline(model, symbol);
    return symbol;
}

int16_t decode_symbol()
{
    Reader reader = load_reader();
    int16_t symbol = decode_symbol_bytewise(reader);
    store_reader(reader);
    return symbol;
}
