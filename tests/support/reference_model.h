// A plain, test-only rendering of the adaptive Huffman model, kept apart from
// the decoder's own so that the test compressor and the reference decoder do
// not inherit a fault of the code they are meant to check. Nothing here aims
// at speed.
#pragma once

#include <array>
#include <cstdint>

struct ReferenceModel {
    std::array<uint16_t, 628> weight;  // by node, sorted; [627] is the 0xFFFF sentinel
    std::array<uint16_t, 627> child;   // 627 + s: leaf of symbol s; else children child, child + 1
    std::array<uint16_t, 941> parent;  // by child link; [627 + s] is the node of symbol s
};

void reference_model_init(ReferenceModel& model);
void reference_model_update(ReferenceModel& model, int symbol);
void reference_model_rebuild(ReferenceModel& model);
