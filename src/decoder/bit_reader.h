// Inline fast paths of the 16-bit bit reader, most significant bit first.
// Internal to the decoder: the model and the expansion loop read bits through
// these; read_bit, read_bits and read_byte of decoder.h are the same steps
// out of line.
//
// The buffer is topped up while it holds 8 bits or fewer, so a read of up to
// 8 bits never needs a second top-up. Past the end of the input the top-up
// adds zero bytes and counts them in phantom_bits; they sit at the bottom of
// bit_buffer, so a read has used one of them exactly when bit_count falls
// below phantom_bits. That, and only that, makes the stream truncated: a
// sound stream whose last byte is only partly used never gets so far.
#pragma once

#include "decoder/byte_io.h"

// A bit from beyond the end of the input was handed out.
void note_bits_past_end();

inline void top_up_bits()
{
    TransferState& state = transfer_state;
    while (state.bit_count <= 8) {
        int byte = get_byte_fast();
        if (state.status != ST_OK)
            return;  // a failed read adds nothing; what is read from here on has no meaning
        // Once one byte has come from beyond the end, every later one counts
        // as such too, so the phantom bits always form the bottom of the buffer.
        if (byte < 0 || state.phantom_bits != 0) {
            byte = byte < 0 ? 0 : byte;
            state.phantom_bits = uint8_t(state.phantom_bits + 8);
        }
        state.bit_buffer = uint16_t(state.bit_buffer | (byte << (8 - state.bit_count)));
        state.bit_count = uint8_t(state.bit_count + 8);
    }
}

// count is 1 to 8. After a failed read bit_count may wrap around; the bits
// then mean nothing, and the next expansion clears the reader anyway.
inline uint16_t read_bits_fast(uint16_t count)
{
    top_up_bits();
    TransferState& state = transfer_state;
    uint16_t bits = uint16_t(state.bit_buffer >> (16 - count));
    state.bit_buffer = uint16_t(state.bit_buffer << count);
    state.bit_count = uint8_t(state.bit_count - count);
    if (state.bit_count < state.phantom_bits)
        note_bits_past_end();
    return bits;
}

inline uint16_t read_bit_fast()
{
    return read_bits_fast(1);
}
