// Counts of what the adaptive model does along a file's symbols, the facts
// that the lookup of the tree's top rests on (docs/performance.md): how
// often an update exchanges nodes near the root, how many codes are short,
// how many exchanges swap two leaves. The symbols are the test compressor's
// parse of the plain file, which the decoder meets in the same order; the
// model is the plain reference model, which the decoder's follows exactly.
// Each update is judged in the tree before it, by the positions whose links
// it changes.
//
//     zmk_model_census PLAIN_FILE...
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "support/lzhuf_encoder.h"
#include "support/reference_model.h"

namespace {

constexpr int LEAF_BASE = 627;
constexpr int ROOT = 626;

struct Census {
    uint64_t symbols = 0;
    uint64_t short_codes = 0;        // 8 bits or fewer
    uint64_t keeps_depth_7 = 0;      // no position at depth 7 or less exchanged
    uint64_t keeps_depth_6 = 0;      // no position at depth 6 or less exchanged
    uint64_t keeps_shape_7 = 0;      // none there, or only leaves for leaves
    uint64_t exchanged = 0;          // positions whose links an update changed
    uint64_t leaves_at_depth_8 = 0;  // of them at depth 8, a leaf before and after
};

std::array<int, 627> depths(const ReferenceModel& model)
{
    std::array<int, 627> depth{};
    // A parent always lies above its children, so the walk down the numbers
    // meets it first.
    for (int node = ROOT - 1; node >= 0; --node)
        depth[node] = depth[model.parent[node]] + 1;
    return depth;
}

void count_update(Census& census, ReferenceModel& model, int symbol)
{
    if (model.weight[ROOT] == 0x8000)
        reference_model_rebuild(model);
    const std::array<int, 627> depth = depths(model);
    const std::array<uint16_t, 627> before = model.child;
    census.short_codes += depth[model.parent[LEAF_BASE + symbol]] <= 8;
    reference_model_update(model, symbol);
    int shallowest = 99;
    int shallowest_reshaped = 99;
    std::vector<int> changed;
    for (int node = 0; node < ROOT; ++node) {
        if (model.child[node] == before[node])
            continue;
        changed.push_back(node);
        shallowest = std::min(shallowest, depth[node]);
        if (before[node] < LEAF_BASE || model.child[node] < LEAF_BASE)
            shallowest_reshaped = std::min(shallowest_reshaped, depth[node]);
    }
    census.exchanged += changed.size();
    for (int node : changed)
        census.leaves_at_depth_8 += depth[node] == 8 && before[node] >= LEAF_BASE && model.child[node] >= LEAF_BASE;
    ++census.symbols;
    census.keeps_depth_7 += shallowest > 7;
    census.keeps_depth_6 += shallowest > 6;
    census.keeps_shape_7 += shallowest_reshaped > 7;
}

double percent(uint64_t part, uint64_t whole)
{
    return whole == 0 ? 0 : 100.0 * double(part) / double(whole);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: zmk_model_census PLAIN_FILE...\n", stderr);
        return 2;
    }
    std::printf("%-12s %9s %8s %8s %8s %8s %9s %9s\n", "file", "symbols", "keep<=7", "keep<=6", "shape<=7", "code<=8",
                "exch/sym", "leaves@8");
    for (int i = 1; i < argc; ++i) {
        const std::string data = read_file(argv[i]);
        ReferenceModel model;
        reference_model_init(model);
        Census census;
        for (const LzToken& token : parse_tokens(data))
            count_update(census, model, token.is_match ? 253 + token.length : token.literal);
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        std::printf("%-12s %9llu %7.2f%% %7.2f%% %7.2f%% %7.1f%% %9.3f %8.2f%%\n", name.c_str(),
                    static_cast<unsigned long long>(census.symbols), percent(census.keeps_depth_7, census.symbols),
                    percent(census.keeps_depth_6, census.symbols), percent(census.keeps_shape_7, census.symbols),
                    percent(census.short_codes, census.symbols),
                    // An exchange changes the links of two positions.
                    census.symbols == 0 ? 0 : double(census.exchanged) / 2 / double(census.symbols),
                    percent(census.leaves_at_depth_8, census.exchanged));
    }
    return 0;
}
