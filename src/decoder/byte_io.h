// The output step that the expansion loop calls when its buffer is full.
// Internal to the decoder: other layers use put_byte from decoder.h.
#pragma once

#include "decoder/decoder.h"

// The output buffer is full: write it out, then store the byte; -1 when the
// write failed and the byte was not stored.
int put_byte_after_flush(uint8_t byte);
