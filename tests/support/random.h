// A small seeded generator for test and benchmark data: the same seed gives
// the same sequence on every machine, which std's distributions do not promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Random {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t(state >> 33);
    }
};

// size bytes that do not compress, the same for the same seed.
inline std::string random_bytes(size_t size, uint64_t seed)
{
    Random random{seed};
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.next() >> 24);
    return bytes;
}
