// The output side of one expansion, internal to the decoder, in two forms
// that produce the same bytes through the same writes' contents.
//
// With an output buffer of at least TAIL_WINDOW_CAPACITY bytes the window
// is the buffer's own tail: its first WINDOW_SIZE bytes hold the history
// before the bytes not yet written, every byte is stored once, and a match
// is a copy within the buffer that never wraps. When the buffer is full, the
// bytes behind the history are written out and the last WINDOW_SIZE bytes
// move to its front. With room for COPY_AHEAD_BYTES a match is copied in
// whole blocks past its end (the bytes beyond it are overwritten later);
// nearer the buffer's end it goes byte by byte.
//
// A smaller buffer (down to the 64-byte fallback) keeps the window as a
// ring of its own beside the buffer, each byte stored in both.
//
// Either way the window that transfer_state holds ends as the ring the
// byte-by-byte rule gives, whatever form was used.
#pragma once

#include <cstring>

#include "decoder/byte_io.h"
#include "decoder/match_copy.h"
#include "front/progress.h"

// The smallest output buffer that holds the window in its tail: the history
// and room for at least a block copy's reach. Of the transfer's buffer sizes
// (65,520 and 0xC000 bytes, then powers of two from 0x8000 down to 128, and
// the 64-byte fallback) those of 8,192 bytes and more use the tail.
constexpr uint16_t TAIL_WINDOW_CAPACITY = WINDOW_SIZE + COPY_AHEAD_BYTES;
static_assert(TAIL_WINDOW_CAPACITY <= HEAP_BLOCK_LIMIT);

// The window as a ring beside the output buffer: where the next byte goes in
// the buffer and where the buffer ends, and the ring's position of the next
// byte.
struct RingOutput {
    uint8_t* next;
    uint8_t* end;
    uint8_t* window;
    unsigned write_pos;
};

// Writes out the full output buffer; false after a failed write.
inline bool write_out(RingOutput& output)
{
    TransferState& state = transfer_state;
    state.out_count = uint16_t(output.next - state.out_buffer);
    if (flush_output(state.out_handle) != 0)
        return false;
    output.next = state.out_buffer;
    return true;
}

// The ring's copy of a byte just placed in the output buffer.
inline void store_in_window(RingOutput& output, uint8_t byte)
{
    output.window[output.write_pos] = byte;
    output.write_pos = (output.write_pos + 1) & WINDOW_MASK;
}

// The window as the output buffer's tail: next and end as above, and the
// first byte not yet written out, which is always WINDOW_SIZE bytes into the
// buffer. The WINDOW_SIZE bytes before next are the window.
struct TailOutput {
    uint8_t* next;
    uint8_t* end;
    uint8_t* unwritten;
};

// Writes out the bytes behind the history and moves the last WINDOW_SIZE
// bytes to the front; false after a failed write.
inline bool write_out(TailOutput& output)
{
    TransferState& state = transfer_state;
    if (write_output(state.out_handle, output.unwritten, uint16_t(output.next - output.unwritten)) != 0)
        return false;
    std::memmove(state.out_buffer, output.next - WINDOW_SIZE, WINDOW_SIZE);
    output.next = output.unwritten;
    return true;
}

// In the tail the output buffer's byte is the window's.
inline void store_in_window(TailOutput&, uint8_t) {}

// One byte to the output buffer (written out first when it is full), the
// progress counter and the window; false after a failed write, which leaves
// the byte neither counted nor stored.
template <typename Output>
[[gnu::always_inline]] inline bool produce_byte(Output& output, uint8_t byte)
{
    if (output.next >= output.end && !write_out(output))
        return false;
    *output.next++ = byte;
    progress_count_bytes(1);
    store_in_window(output, byte);
    return true;
}

// A match of length bytes from offset + 1 back; false after a failed write.
// One that fits the room left is copied at once and counted together; one
// that does not goes byte by byte, and the buffer is written out where it
// fills.
[[gnu::always_inline]] inline bool produce_match(RingOutput& output, unsigned offset, unsigned length)
{
    unsigned from = (output.write_pos - offset - 1) & WINDOW_MASK;
    if (unsigned(output.end - output.next) >= length) {
        copy_match_through_window(output.next, output.window, from, output.write_pos, length);
        output.write_pos = (output.write_pos + length) & WINDOW_MASK;
        output.next += length;
        progress_count_bytes(length);
        return true;
    }
    for (unsigned k = 0; k < length; ++k) {
        if (!produce_byte(output, output.window[from]))
            return false;
        from = (from + 1) & WINDOW_MASK;
    }
    return true;
}

// A match from offset + 1 back. With room for a block copy's reach it is
// copied in blocks when it starts a block or more back, and nearer as a
// pattern or, when it does not overlap, exactly. Otherwise it goes byte by
// byte, each byte read after the one before it is stored, and from behind
// next again after a write-out moved the history.
[[gnu::always_inline]] inline bool produce_match(TailOutput& output, unsigned offset, unsigned length)
{
    unsigned distance = offset + 1;
    if (unsigned(output.end - output.next) >= COPY_AHEAD_BYTES) {
        if (distance >= COPY_AHEAD_BLOCK)
            copy_ahead(output.next, output.next - distance);
        else if (distance < length)
            repeat_pattern(output.next, distance, length);
        else
            copy_match(output.next, output.next - distance, length);
        output.next += length;
        progress_count_bytes(length);
        return true;
    }
    for (unsigned k = 0; k < length; ++k)
        if (!produce_byte(output, output.next[-int(distance)]))
            return false;
    return true;
}
