// The LZHUF decoder as the transfer sees it: the process-wide state of the
// file being transferred, the byte step that the header skip uses, and the
// expansion of the coded stream behind the header. The rest of the decoder
// (byte output, bit input, the model, offsets) is internal to src/decoder.
#pragma once

#include <cstdint>

#include "decoder/stream_format.h"
#include "platform/platform.h"
#include "status.h"

// The window's block, as the transfer allocates it.
constexpr uint16_t WINDOW_ALLOC_SIZE = WINDOW_SIZE + LOOKAHEAD - 1;  // 4155

// in_pos before a file's first refill. It lies above every in_filled (the
// buffers are heap blocks), so the first get_byte of a file refills whatever
// the previous file left.
constexpr uint16_t IN_POS_START = 0xFFFF;
static_assert(IN_POS_START > HEAP_BLOCK_LIMIT);

// The file being transferred. Set up afresh for every file by the transfer;
// nothing carries from one file to the next.
struct TransferState {
    Status status;          // ST_OK until the first failure of the file
    HFILE in_handle;        // the compressed input
    HFILE out_handle;       // the expanded output
    uint8_t* in_buffer;     // input buffer, refilled by whole system reads
    uint16_t in_capacity;   // its size, at most HEAP_BLOCK_LIMIT, also the size of each refill
    uint16_t in_filled;     // bytes the last refill delivered, never above in_capacity
    uint16_t in_pos;        // next byte to take; IN_POS_START before a file's first refill
    uint8_t* out_buffer;    // output buffer, written out whole
    uint16_t out_capacity;  // its size, at most HEAP_BLOCK_LIMIT
    uint16_t out_count;     // bytes waiting in it, never above out_capacity
    // The bit reader between the decoder's single reads (read_bits and the
    // like), which load it and store it back; cleared when an expansion
    // starts. The expansion loop keeps its own reader in locals and writes
    // back only in_pos and out_count, so these keep their cleared values.
    uint16_t bit_buffer;   // unread bits, left-aligned; the bits below them are 0
    uint8_t bit_count;     // valid bits in bit_buffer: 9 to 16 after a top-up
    uint8_t phantom_bits;  // zero bits at the bottom of bit_buffer that lie past the end of the input
    uint8_t* window;       // WINDOW_ALLOC_SIZE bytes; only the first WINDOW_SIZE are used
    uint32_t text_size;    // bytes the expansion must produce
    // After an expansion that produced its whole text: the bits of input
    // bytes taken that the stream did not use. The last unused_bits / 8
    // bytes before in_pos, and all after it, hold none of the stream's bits.
    uint8_t unused_bits;
};

extern TransferState transfer_state;

// Makes transfer_state ready for the next file over the buffers it holds:
// the first get_byte refills the input buffer, no output waits, the reader
// holds no bits and status is ST_OK.
void prepare_expansion();

// The next input byte, refilling the input buffer from in_handle when it is
// used up; -1 at the end of the input or after a failed read, which sets
// status to ST_READ_FAILED.
int get_byte();

// Expands the stream that follows in the input buffer into exactly
// text_size bytes through the output buffer; a final match that reaches
// further is cut there. The outcome is status alone: ST_OK, ST_READ_FAILED,
// ST_WRITE_FAILED, or ST_TRUNCATED for a stream that ends before its text
// does. The first failure ends the run at once, without a final flush, so no
// byte decoded after it reaches the output. After a run that went well,
// in_pos and unused_bits tell where the stream ended.
void expand_stream();
