// The adaptive model step by step as the method defines it: fixed initial
// pairing, raise and exchange to the end of the run of equal weights, and a
// rebuild with halved weights when the root reaches 0x8000.
#include "support/reference_model.h"

namespace {

// Keeps an adaptive Huffman tree over 314 symbols in arrays ordered by weight, where siblings are
// neighbours and one child link names both. An update raises the weights from a symbol's leaf up
// to the root, exchanging nodes on the way so that the order holds, and first calls the rebuild
// when the root is full. reference_model_init must run before the first update.
constexpr int LEAF_BASE = 627;
constexpr int ROOT = 626;
constexpr int SYMBOLS = 314;

void link_children(ReferenceModel& model, int link, int parent)
{
    model.parent[link] = uint16_t(parent);
    if (link < LEAF_BASE)
        model.parent[link + 1] = uint16_t(parent);
}

}  // namespace

void reference_model_init(ReferenceModel& model)
{
    for (int s = 0; s < SYMBOLS; ++s) {
        model.weight[s] = 1;
        model.child[s] = uint16_t(LEAF_BASE + s);
        model.parent[LEAF_BASE + s] = uint16_t(s);
    }
    // Inner nodes take the nodes below in pairs: 314 gets 0 and 1, and the root 626 gets 624 and
    // 625.
    for (int j = SYMBOLS; j <= ROOT; ++j) {
        int p = 2 * (j - SYMBOLS);
        model.weight[j] = uint16_t(model.weight[p] + model.weight[p + 1]);
        model.child[j] = uint16_t(p);
        model.parent[p] = uint16_t(j);
        model.parent[p + 1] = uint16_t(j);
    }
    // No weight exceeds this one, so the scan in reference_model_update stops here at the latest.
    model.weight[627] = 0xFFFF;
    model.parent[ROOT] = 0;
}

void reference_model_rebuild(ReferenceModel& model)
{
    // Leaves move to the front in their order; q never passes n, so none is overwritten unread.
    // Rounding up keeps a weight of 1 from becoming 0.
    int q = 0;
    for (int n = 0; n <= ROOT; ++n) {
        if (model.child[n] >= LEAF_BASE) {
            model.weight[q] = uint16_t((model.weight[n] + 1) / 2);
            model.child[q] = model.child[n];
            ++q;
        }
    }
    for (int j = SYMBOLS; j <= ROOT; ++j) {
        int p = 2 * (j - SYMBOLS);
        uint16_t f = uint16_t(model.weight[p] + model.weight[p + 1]);
        // The new node goes behind the last one that is not heavier. Its own children are no
        // heavier than their sum, so the scan ends above them and they stay where p says.
        int k = j - 1;
        while (f < model.weight[k])
            --k;
        ++k;
        for (int m = j; m > k; --m) {
            model.weight[m] = model.weight[m - 1];
            model.child[m] = model.child[m - 1];
        }
        model.weight[k] = f;
        model.child[k] = uint16_t(p);
    }
    // Parents are linked last, because the insertions above shift nodes.
    for (int n = 0; n <= ROOT; ++n)
        link_children(model, model.child[n], n);
}

void reference_model_update(ReferenceModel& model, int symbol)
{
    if (model.weight[ROOT] == 0x8000)
        reference_model_rebuild(model);
    int node = model.parent[LEAF_BASE + symbol];
    do {
        uint16_t w = ++model.weight[node];
        if (model.weight[node + 1] < w) {
            // With weights 1, 1, 1, 2 a raise of the first to 2 exchanges it with the third, which
            // leaves 1, 1, 2, 2 in order.
            int l = node + 1;
            while (model.weight[l + 1] < w)
                ++l;
            model.weight[node] = model.weight[l];
            model.weight[l] = w;
            int a = model.child[node];
            link_children(model, a, l);
            int b = model.child[l];
            model.child[l] = uint16_t(a);
            link_children(model, b, node);
            model.child[node] = uint16_t(b);
            // The climb goes on from the node's new place, whose parent may be another; the root's
            // parent of 0 ends it.
            node = l;
        }
        node = model.parent[node];
    } while (node != 0);
}
