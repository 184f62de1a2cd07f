// The bit reader's out-of-line faces and its one rare path. The reader itself
// is inline in bit_reader.h, where the model and the expansion loop use it.
#include "decoder/bit_reader.h"

void note_bits_past_end()
{
    // A read failure that came first keeps its own status.
    if (transfer_state.status == ST_OK)
        transfer_state.status = ST_TRUNCATED;
}

uint16_t read_bit()
{
    return read_bit_fast();
}

uint16_t read_bits(uint16_t count)
{
    return read_bits_fast(count);
}

uint16_t read_byte()
{
    return read_bits_fast(8);
}
