// The LZHUF decoder: buffered byte input and output, the bit reader, the
// adaptive Huffman model and the sliding-window expansion loop. All of it
// works on the one process-wide TransferState of the file being expanded.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Result of every per-file operation.
using Status = uint16_t;
constexpr Status ST_OK = 0;
constexpr Status ST_CREATE_FAILED = 1;    // a copy's output cannot be created
constexpr Status ST_OPEN_FAILED = 2;      // a source cannot be opened or found
constexpr Status ST_TRUNCATED = 3;        // the input ends inside the header or the stream
constexpr Status ST_WRITE_FAILED = 4;     // a write fails or writes short; an expansion's output cannot be created
constexpr Status ST_READ_FAILED = 5;      // a read fails, or a source cannot be opened for its transfer
constexpr Status ST_NO_MEMORY = 6;        // the window cannot be allocated
constexpr Status ST_NOT_COMPRESSED = 10;  // a source without the signature
constexpr Status ST_PATH_TOO_LONG = 11;   // a joined path does not fit PATH_BUFFER_SIZE

constexpr uint16_t WINDOW_SIZE = 4096;
constexpr uint16_t LOOKAHEAD = 60;
constexpr uint16_t MIN_MATCH = 3;
constexpr uint16_t WINDOW_ALLOC_SIZE = WINDOW_SIZE + LOOKAHEAD - 1;  // 4155

// The file being transferred. Set up afresh for every file by the transfer;
// nothing carries from one file to the next.
struct TransferState {
    Status status;          // ST_OK until the first failure of the file
    HFILE in_handle;        // the compressed input
    HFILE out_handle;       // the expanded output
    uint8_t* in_buffer;     // input buffer, refilled by whole system reads
    uint16_t in_capacity;   // its size, also the size of each refill
    uint16_t in_filled;     // bytes the last refill delivered, never above in_capacity
    uint16_t in_pos;        // next byte to take; 0xFFFF before a file's first refill
    uint8_t* out_buffer;    // output buffer, written out whole
    uint16_t out_capacity;  // its size
    uint16_t out_count;     // bytes waiting in it, never above out_capacity
    uint16_t bit_buffer;    // unread bits, left-aligned; the bits below them are 0
    uint8_t bit_count;      // valid bits in bit_buffer: 9 to 16 after a top-up
    uint8_t phantom_bits;   // zero bits at the bottom of bit_buffer that lie past the end of the input
    uint8_t* window;        // WINDOW_ALLOC_SIZE bytes; only the first WINDOW_SIZE are used
    uint32_t text_size;     // bytes the expansion must produce
};

extern TransferState transfer_state;

// Buffered byte input and output. The byte steps return -1 at the end of the
// input or after a failure, which they record in status.
int fill_input(HFILE handle);
int get_byte();
int flush_output(HFILE handle);
int put_byte(uint8_t byte);

// The bit reader, most significant bit first. Past the end of the input it
// gives zero bits; using one of them sets status to ST_TRUNCATED.
uint16_t read_bit();
uint16_t read_bits(uint16_t count);  // 1 to 8 bits
uint16_t read_byte();

// Match offsets: the high six bits come with a prefix code, the low six plain.
uint16_t decode_position();

// Expands the stream that waits in the input buffer into exactly text_size
// bytes through the output buffer (a final match that reaches further is cut
// there). The outcome is status alone: ST_OK, ST_READ_FAILED,
// ST_WRITE_FAILED, or ST_TRUNCATED for a stream that ends before its text
// does. The first failure ends the run at once, without a final flush: the
// transfer deletes that output anyway. The window starts as 4096 spaces.
void expand_stream();
