// A small seeded generator for test and benchmark data: the same seed gives
// the same sequence on every machine, which std's distributions do not promise.
#pragma once

#include <cstdint>

struct Random {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t(state >> 33);
    }
};
