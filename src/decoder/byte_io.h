// Inline fast paths of the buffered byte steps, for the decoder's inner loop
// and the bit reader. Internal to the decoder: other layers call get_byte and
// put_byte from decoder.h, which are these same steps out of line.
//
// The common case is one unsigned comparison, one indexed access and one
// increment; the system is called only by the out-of-line slow halves, when
// the input buffer is used up or the output buffer is full.
#pragma once

#include "decoder/decoder.h"

// The input buffer is used up (or was never filled): refill it, then take a
// byte; -1 at the end of the input or after a failed read.
int get_byte_after_refill();
// The output buffer is full: write it out, then store the byte; -1 when the
// write failed and the byte was not stored.
int put_byte_after_flush(uint8_t byte);

inline int get_byte_fast()
{
    TransferState& state = transfer_state;
    // in_pos starts each file at 0xFFFF, above every possible in_filled, so
    // the first call always goes to the refill.
    if (state.in_pos < state.in_filled)
        return state.in_buffer[state.in_pos++];
    return get_byte_after_refill();
}

inline int put_byte_fast(uint8_t byte)
{
    TransferState& state = transfer_state;
    if (state.out_count < state.out_capacity) {
        state.out_buffer[state.out_count++] = byte;
        return byte;
    }
    return put_byte_after_flush(byte);
}
