// Buffered byte output and the input refill, internal to the decoder;
// get_byte, which the header skip uses too, is in decoder.h.
#pragma once

#include "decoder/decoder.h"

// Refills the input buffer from handle, setting in_pos to 0 whatever the
// outcome; 0 when at least one new byte came, -1 at the end of the input or
// after a failed read, which sets status to ST_READ_FAILED.
int fill_input(HFILE handle);

// Writes count bytes to handle; 0 when all are written, -1 after a failed or
// short write, which sets status to ST_WRITE_FAILED.
int write_output(HFILE handle, const uint8_t* bytes, uint16_t count);

// Writes the waiting output bytes to handle; 0 when they are written (or
// none wait), -1 after a failed or short write, which sets status to
// ST_WRITE_FAILED and keeps out_count.
int flush_output(HFILE handle);
