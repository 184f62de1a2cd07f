// Drives the decoder the way the transfer does, for the tests that set
// transfer_state up themselves: static buffers of any capacity up to the
// largest heap block, input from a file on disk through DosOpen and DosRead,
// output to a new temporary file through DosWrite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decoder/decoder.h"
#include "support/record_layout.h"
#include "support/vectors.h"

constexpr uint16_t FULL_BUFFER_SIZE = HEAP_BLOCK_LIMIT;
constexpr uint16_t SMALL_BUFFER_SIZE = 64;

// Bits written as '0' and '1' (other characters ignored), packed most
// significant bit first and padded with zero bits to a whole byte.
std::string pack_bits(std::string_view bits);

// Makes bytes the whole input of transfer_state, read through an input buffer
// of the given capacity, with the output buffer of the same capacity, empty,
// and no output file. Clears status and the bit reader, as an expansion does.
void open_input_bytes(std::string_view bytes, uint16_t capacity = FULL_BUFFER_SIZE);
// Adds bytes to the end of the input file while it is open, as a file that
// grows under the reader would.
void append_input_bytes(std::string_view bytes);
void close_input();

struct Expansion {
    Status status;
    std::string output;  // what reached the output file
};

// Expands a bare stream into a fresh output file through buffers of the
// given capacity, the window filled with garbage first.
Expansion expand_stream_bytes(std::string_view stream, uint32_t text_size, uint16_t capacity = FULL_BUFFER_SIZE);

struct FileExpansion {
    Status status;
    StoredRecord record;
    std::string output;
};

// Expands a whole compressed file: opens it with DosOpen, skips the 29 header
// bytes with get_byte, takes text_size from the record they hold.
FileExpansion expand_zmk_file(const std::string& path, uint16_t capacity = FULL_BUFFER_SIZE);
