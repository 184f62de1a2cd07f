// The word-wise match copy against a copy byte by byte, each byte stored in
// the window before the next is read: every offset that overlaps the target
// (periods 1 to 64) or reaches just ahead of it, every length from 1 to 60,
// at every target position near the window's end and its start, where the
// copy changes its method. Stores outside the match show in guard bytes
// after the output and in the window's unused tail.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "decoder/match_copy.h"
#include "support/random.h"

namespace {

void copy_byte_by_byte(uint8_t* out, uint8_t* window, unsigned from, unsigned to, unsigned length)
{
    for (unsigned k = 0; k < length; ++k) {
        uint8_t byte = window[(from + k) & WINDOW_MASK];
        out[k] = byte;
        window[(to + k) & WINDOW_MASK] = byte;
    }
}

constexpr unsigned NEAR = 72;  // target positions and offsets taken from each end
constexpr unsigned OUT_GUARD = 16;
constexpr uint8_t GUARD = 0xEE;

std::vector<unsigned> near_both_ends(unsigned size)
{
    std::vector<unsigned> values;
    for (unsigned v = 0; v < NEAR; ++v)
        values.push_back(v);
    for (unsigned v = size - NEAR; v < size; ++v)
        values.push_back(v);
    return values;
}

// Whether the two windows agree around the match (reach bytes on each side,
// the wrap followed) and in the unused tail behind WINDOW_SIZE.
bool same_around(const uint8_t* window, const uint8_t* expected, unsigned to, unsigned length)
{
    constexpr unsigned REACH = 2 * PATTERN_WORD;
    for (unsigned k = 0; k < length + 2 * REACH; ++k) {
        unsigned position = (to - REACH + k) & WINDOW_MASK;
        if (window[position] != expected[position])
            return false;
    }
    return std::memcmp(window + WINDOW_SIZE, expected + WINDOW_SIZE, WINDOW_ALLOC_SIZE - WINDOW_SIZE) == 0;
}

// Puts back what a match wrote, so that the next one starts from the same
// window.
void undo(uint8_t* window, const uint8_t* start, unsigned to, unsigned length)
{
    for (unsigned k = 0; k < length; ++k)
        window[(to + k) & WINDOW_MASK] = start[(to + k) & WINDOW_MASK];
}

TEST(MatchCopy, every_period_and_length_near_the_window_ends_copies_as_byte_by_byte)
{
    std::array<uint8_t, WINDOW_ALLOC_SIZE> start{};
    const std::string noise = random_bytes(start.size(), 77);
    std::memcpy(start.data(), noise.data(), start.size());
    std::array<uint8_t, WINDOW_ALLOC_SIZE> window = start;
    std::array<uint8_t, WINDOW_ALLOC_SIZE> expected_window = start;
    std::array<uint8_t, LOOKAHEAD + OUT_GUARD> out{};
    std::array<uint8_t, LOOKAHEAD + OUT_GUARD> expected_out{};
    int failures = 0;
    for (unsigned to : near_both_ends(WINDOW_SIZE)) {
        for (unsigned offset : near_both_ends(WINDOW_SIZE)) {
            unsigned from = (to - offset - 1) & WINDOW_MASK;
            for (unsigned length = 1; length <= LOOKAHEAD; ++length) {
                out.fill(GUARD);
                expected_out.fill(GUARD);
                copy_match_through_window(out.data(), window.data(), from, to, length);
                copy_byte_by_byte(expected_out.data(), expected_window.data(), from, to, length);
                bool same_window = same_around(window.data(), expected_window.data(), to, length);
                if (out != expected_out || !same_window) {
                    ADD_FAILURE() << "target " << to << ", offset " << offset << ", length " << length << ": "
                                  << (out != expected_out ? "output" : "window") << " differs";
                    if (++failures == 10)
                        return;
                    window = start;
                    expected_window = start;
                }
                undo(window.data(), start.data(), to, length);
                undo(expected_window.data(), start.data(), to, length);
            }
        }
    }
}

}  // namespace
