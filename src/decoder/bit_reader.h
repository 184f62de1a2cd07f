// The bit reader, most significant bit first, internal to the decoder. The
// expansion loop keeps it in a local Reader; the face's read_bit, read_bits,
// read_byte, decode_symbol and decode_position load it from transfer_state,
// take their bits the same way and store it back.
//
// Byte by byte, the reader tops up while it holds 8 bits or fewer, so a read
// of up to 8 bits never needs a second top-up. Past the end of the input the
// top-up adds zero bytes and counts them in phantom; they sit at the bottom
// of the bits, so a read has used one of them exactly when count falls below
// phantom. That, and only that, makes the stream truncated: a sound stream
// whose last byte is only partly used never gets so far.
#pragma once

#include <cstdint>

#include "decoder/decoder.h"

// The reader of one expansion. bits holds count valid bits from the top,
// the next bit in bit 63; below them may lie bits of bytes not yet taken,
// which a later load puts there again. Past the end of the input the zero
// bytes added are counted in phantom: a read that leaves count below phantom
// has used one of them.
struct Reader {
    uint64_t bits;
    int count;
    int phantom;
    const uint8_t* buffer;
    int pos;  // next byte to take; above filled before the first refill
    int filled;
};

// The byte-at-a-time top-up before a read of up to 8 bits; false when a
// read failed (status then says so).
bool top_up_bytewise(Reader& reader);

inline unsigned take_bits(Reader& reader, int count)
{
    unsigned value = unsigned(reader.bits >> (64 - count));
    reader.bits <<= count;
    reader.count -= count;
    return value;
}

// A read in the bytewise mode: false when it failed or used a bit from
// beyond the end, with status set.
inline bool take_bits_bytewise(Reader& reader, int count, unsigned* value)
{
    if (!top_up_bytewise(reader)) {
        *value = 0;
        return false;
    }
    *value = take_bits(reader, count);
    if (reader.count < reader.phantom) {
        transfer_state.status = ST_TRUNCATED;
        return false;
    }
    return true;
}

// One symbol in the bytewise mode, the model updated as decode_symbol does;
// after a failure the symbol is the node the descent stopped on.
int16_t decode_symbol_bytewise(Reader& reader);

// The reader as transfer_state holds it between the face's calls: the
// 16 bits of bit_buffer at the top of bits.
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

inline void store_reader(const Reader& reader)
{
    TransferState& state = transfer_state;
    state.bit_buffer = uint16_t(reader.bits >> 48);
    state.bit_count = uint8_t(reader.count);
    state.phantom_bits = uint8_t(reader.phantom);
    state.in_pos = uint16_t(reader.pos);
}
