// The decoder one step at a time: one bit, one offset, one symbol, one update
// or one output byte, each through the state that transfer_state and
// huffman_model hold and stored back after it.
//
// The program never calls these. Its loop (expand_stream.cpp) keeps the
// reader and the output in locals and goes through the Reader, the model and
// the output forms of the other headers; only the tests drive these steps, to
// pin each rule of the stream on its own. They share that code rather than
// copy it, so they cannot drift from what the loop does; a change of the
// loop's interface needs no change here unless a test needs it.
#pragma once

#include <cstdint>

// The next count bits, 1 to 8, the first bit read the most significant;
// read_bit and read_byte are 1 and 8. Past the end of the input they give
// zero bits; using one of them sets status to ST_TRUNCATED.
uint16_t read_bits(uint16_t count);
uint16_t read_bit();
uint16_t read_byte();

// A match's offset, 0 to 4095, read after its symbol.
uint16_t decode_position();

// Sets the model up as every file starts, and halves its weights and builds
// its tree afresh.
void init_model();
void rebuild_model();
// Counts one more occurrence of symbol and restores the order.
void update_model(int16_t symbol);
// One symbol, and the update that follows it; after a failed read the
// symbol is the node the descent stopped on.
int16_t decode_symbol();

// Appends byte to the output buffer, writing the buffer out first when it is
// full; the byte, or -1 when that write failed and the byte was not stored.
int put_byte(uint8_t byte);
