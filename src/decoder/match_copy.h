// Copying a match in whole words, internal to the decoder. A match whose
// source lies at least its length behind the target is a plain copy. One
// that starts less than its length back overlaps what it produces: byte k is
// byte k - period, so it repeats the period bytes before it, and is written
// as a pattern. These keep every store inside the bytes they produce, since
// the bytes just past a match in the window ring are still history; only
// copy_ahead, for a window in the output buffer's tail, stores past the end.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"

// The word that a pattern is built in and stored by.
constexpr unsigned PATTERN_WORD = 8;
// For each period shorter than a word, the largest multiple of it that fits
// one: the stride at which the pattern word is stored, each store starting on
// the pattern's first byte.
constexpr std::array<uint8_t, PATTERN_WORD> PATTERN_STRIDE = [] {
    std::array<uint8_t, PATTERN_WORD> strides{};
    for (unsigned period = 1; period < PATTERN_WORD; ++period)
        strides[period] = uint8_t(PATTERN_WORD - PATTERN_WORD % period);
    return strides;
}();
static_assert(PATTERN_STRIDE[1] == 8 && PATTERN_STRIDE[3] == 6 && PATTERN_STRIDE[7] == 7);

template <unsigned N>
inline void copy_block(uint8_t* to, const uint8_t* from)
{
    uint8_t block[N];
    std::memcpy(block, from, N);
    std::memcpy(to, block, N);
}

// Copies 1 to 60 bytes between ranges that do not overlap, exactly: the
// last block is placed to end where the bytes end, overlapping the one
// before it within the destination only.
inline void copy_match(uint8_t* to, const uint8_t* from, unsigned length)
{
    if (length >= 16) {
        for (unsigned done = 0; done + 16 < length; done += 16)
            copy_block<16>(to + done, from + done);
        copy_block<16>(to + length - 16, from + length - 16);
    } else if (length >= 8) {
        copy_block<8>(to, from);
        copy_block<8>(to + length - 8, from + length - 8);
    } else if (length >= 4) {
        copy_block<4>(to, from);
        copy_block<4>(to + length - 4, from + length - 4);
    } else if (length >= 2) {
        copy_block<2>(to, from);
        copy_block<2>(to + length - 2, from + length - 2);
    } else {
        to[0] = from[0];  // a final match cut to one byte
    }
}

inline uint64_t load_word(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline void store_word(uint8_t* to, uint64_t word)
{
    std::memcpy(to, &word, sizeof word);
}

// The first count bytes of a little-endian word, 0 to 7 of them, in at most
// two stores each: the second of a pair ends where the bytes end.
inline void store_word_prefix(uint8_t* to, uint64_t word, unsigned count)
{
    if (count >= 4) {
        uint32_t head = uint32_t(word);
        uint32_t tail = uint32_t(word >> (8 * (count - 4)));
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else if (count >= 2) {
        uint16_t head = uint16_t(word);
        uint16_t tail = uint16_t(word >> (8 * (count - 2)));
        std::memcpy(to, &head, 2);
        std::memcpy(to + count - 2, &tail, 2);
    } else if (count == 1) {
        to[0] = uint8_t(word);
    }
}

// The period bytes that end at end, 1 to PATTERN_WORD - 1 of them, repeated
// over a whole little-endian word. It reads the PATTERN_WORD bytes before
// end, so those must exist.
inline uint64_t pattern_word(const uint8_t* end, unsigned period)
{
    uint64_t word = load_word(end - PATTERN_WORD) >> (8 * (PATTERN_WORD - period));
    for (unsigned span = period; span < PATTERN_WORD; span *= 2)
        word |= word << (8 * span);
    return word;
}

// Produces length bytes at to, where each byte repeats the one period bytes
// before it (period below length, the period bytes before to already
// produced), with no store past to + length. A period shorter than a word is
// built into one and stored at multiples of the period; a longer one is
// copied forward a word at a time from a whole period back, so that no load
// reads a byte not yet written. to must lie at least PATTERN_WORD bytes into
// its buffer.
inline void repeat_pattern(uint8_t* to, unsigned period, unsigned length)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (period < PATTERN_WORD) {
            const uint64_t word = pattern_word(to, period);
            const unsigned stride = PATTERN_STRIDE[period];
            unsigned done = 0;
            for (; done + PATTERN_WORD <= length; done += stride)
                store_word(to + done, word);
            store_word_prefix(to + done, word, length - done);
            return;
        }
        // A period of a word or more: length is above PATTERN_WORD. The last
        // word ends where the bytes end; it reads from a period back, which
        // lies inside what the loop has finished.
        unsigned done = 0;
        for (; done + PATTERN_WORD <= length; done += PATTERN_WORD)
            store_word(to + done, load_word(to + done - period));
        if (done < length)
            store_word(to + length - PATTERN_WORD, load_word(to + length - PATTERN_WORD - period));
    } else {
        for (int k = 0; k < int(length); ++k)
            to[k] = to[k - int(period)];
    }
}

// The bytes that copy_ahead stores, whatever the match's length.
constexpr unsigned COPY_AHEAD_BYTES = 64;
constexpr unsigned COPY_AHEAD_BLOCK = 16;
static_assert(COPY_AHEAD_BYTES >= LOOKAHEAD && COPY_AHEAD_BYTES % COPY_AHEAD_BLOCK == 0);

// Copies a match of up to LOOKAHEAD bytes from at least COPY_AHEAD_BLOCK
// bytes back in one buffer, storing COPY_AHEAD_BYTES whatever its length:
// the bytes past the match are left for later ones to overwrite. Each block
// is read after the one before it is stored, so a match that overlaps what
// it produces reads only bytes already written.
inline void copy_ahead(uint8_t* to, const uint8_t* from)
{
    for (unsigned done = 0; done < COPY_AHEAD_BYTES; done += COPY_AHEAD_BLOCK)
        copy_block<COPY_AHEAD_BLOCK>(to + done, from + done);
}

// A match of length bytes from window position from, produced at window
// position to and at out, with the same bytes as a copy byte by byte, each
// stored before the next is read. A match that wraps the window's end, or
// starts within a word of its start, goes byte by byte; every other one is
// copied in words.
inline void copy_match_through_window(uint8_t* out, uint8_t* window, unsigned from, unsigned to, unsigned length)
{
    if (from + length <= WINDOW_SIZE && to + length <= WINDOW_SIZE && to >= PATTERN_WORD) {
        if (from < to && to - from < length) {
            repeat_pattern(window + to, to - from, length);
            copy_match(out, window + to, length);
        } else if (to <= from && from - to < length) {
            // The source ahead of the target, within reach of it: the output
            // takes the bytes before the window's copy overwrites any.
            copy_match(out, window + from, length);
            copy_match(window + to, out, length);
        } else {
            copy_match(out, window + from, length);
            copy_match(window + to, window + from, length);
        }
        return;
    }
    for (unsigned k = 0; k < length; ++k) {
        uint8_t byte = window[from];
        from = (from + 1) & WINDOW_MASK;
        out[k] = byte;
        window[to] = byte;
        to = (to + 1) & WINDOW_MASK;
    }
}
