// Bit input, most significant bit first, internal to the decoder: a Reader
// over the input buffer, topped up in one of two ways, and the check that a
// read stayed within the input.
//
// Byte by byte, the reader tops up while it holds 8 bits or fewer, so a read
// of up to 8 bits never needs a second top-up; every refill of the input
// buffer happens there. While WIDE_LOAD_BYTES bytes wait in the buffer and
// the end of the input has not been met, one wide load brings the reader to
// BITS_AFTER_LOAD bits or more at once, enough for a whole symbol and its
// offset.
//
// Past the end of the input the byte-wise top-up adds zero bytes and counts
// them in phantom; they sit at the bottom of the bits, so a read has used one
// of them exactly when count falls below phantom. That, and only that, makes
// the stream truncated: a sound stream whose last byte is only partly used
// never gets so far.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"

// The reader of one expansion, or of one single read. bits holds count valid
// bits from the top, the next bit in bit 63; below them may lie bits of bytes
// not yet taken, which a later load puts there again.
struct Reader {
    uint64_t bits;
    int count;
    int phantom;  // zero bits from past the end of the input at the bottom of the valid ones
    const uint8_t* buffer;
    int pos;  // next byte to take; above filled before the first refill
    int filled;
};

// The reader as transfer_state holds it between single reads: bit_buffer's
// 16 bits at the top of bits.
inline Reader load_reader()
{
    const TransferState& state = transfer_state;
    return Reader{uint64_t(state.bit_buffer) << 48,
                  state.bit_count,
                  state.phantom_bits,
                  state.in_buffer,
                  state.in_pos,
                  state.in_filled};
}

// The reader that transfer_state holds, emptied, as every expansion starts,
// and no stream end recorded yet.
inline void clear_reader()
{
    TransferState& state = transfer_state;
    state.bit_buffer = 0;
    state.bit_count = 0;
    state.phantom_bits = 0;
    state.unused_bits = 0;
}

inline void store_reader(const Reader& reader)
{
    TransferState& state = transfer_state;
    state.bit_buffer = uint16_t(reader.bits >> 48);
    state.bit_count = uint8_t(reader.count);
    state.phantom_bits = uint8_t(reader.phantom);
    state.in_pos = uint16_t(reader.pos);
}

inline void skip_bits(Reader& reader, int count)
{
    reader.bits <<= count;
    reader.count -= count;
}

// The next count bits, 1 or more; the caller has made sure they are there.
inline unsigned take_bits(Reader& reader, int count)
{
    unsigned value = unsigned(reader.bits >> (64 - count));
    skip_bits(reader, count);
    return value;
}

// Whether the reads so far used a bit from past the end of the input; if so,
// status becomes ST_TRUNCATED.
inline bool read_past_end(const Reader& reader)
{
    if (reader.count >= reader.phantom)
        return false;
    transfer_state.status = ST_TRUNCATED;
    return true;
}

// The byte-at-a-time top-up before a read of up to 8 bits; false when a
// refill failed (status then says so).
bool top_up_bytewise(Reader& reader);

// A read of up to 8 bits after the byte-wise top-up: false, with status set,
// when it failed or used a bit from past the end.
inline bool take_bits_bytewise(Reader& reader, int count, unsigned* value)
{
    if (!top_up_bytewise(reader)) {
        *value = 0;
        return false;
    }
    *value = take_bits(reader, count);
    return !read_past_end(reader);
}

// A wide load reads this many bytes and takes the whole ones that fit below
// the valid bits: it leaves at least BITS_AFTER_LOAD of them, 56 to 63.
constexpr int WIDE_LOAD_BYTES = 8;
constexpr int BITS_AFTER_LOAD = 64 - 8;
static_assert(WIDE_LOAD_BYTES * 8 == 64 && BITS_AFTER_LOAD == 0b111000, "wide_load counts with an OR");

// Whether a wide load may come next: the bytes are there, and no byte from
// past the end has been added, which only the byte-wise top-up may do.
inline bool can_wide_load(const Reader& reader)
{
    return reader.phantom == 0 && reader.filled - reader.pos >= WIDE_LOAD_BYTES;
}

// Eight bytes as one number, the first byte highest, on a host of any byte
// order.
inline uint64_t load_big_endian(const uint8_t* bytes)
{
    uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::big) {
        std::memcpy(&value, bytes, sizeof value);
    } else if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, sizeof value);
        value = __builtin_bswap64(value);
    } else {
        for (int i = 0; i < WIDE_LOAD_BYTES; ++i)
            value = value << 8 | bytes[i];
    }
    return value;
}

// Tops bits up from the next WIDE_LOAD_BYTES input bytes, when
// can_wide_load. It takes (63 - count) / 8 whole bytes, which makes count
// 56 plus count % 8: count | BITS_AFTER_LOAD, as count is below 64.
inline void wide_load(Reader& reader)
{
    reader.bits |= load_big_endian(reader.buffer + reader.pos) >> reader.count;
    reader.pos += (63 - reader.count) >> 3;
    reader.count |= BITS_AFTER_LOAD;
}
