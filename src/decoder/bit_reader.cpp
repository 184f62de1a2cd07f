// The byte-wise top-up, through which every refill of the input buffer
// happens.
#include "decoder/bit_reader.h"
#include "decoder/byte_io.h"

bool top_up_bytewise(Reader& reader)
{
    TransferState& state = transfer_state;
    // Drop what lies below the valid bits, so that zero bytes stay zero.
    reader.bits &= reader.count == 0 ? 0 : ~uint64_t(0) << (64 - reader.count);
    while (reader.count <= 8) {
        int byte;
        if (reader.pos < reader.filled) {
            byte = reader.buffer[reader.pos++];
        } else {
            state.in_pos = uint16_t(reader.pos);
            int refilled = fill_input(state.in_handle);
            reader.pos = state.in_pos;
            reader.filled = state.in_filled;
            if (state.status != ST_OK)
                return false;
            byte = refilled == 0 ? reader.buffer[reader.pos++] : -1;
        }
        // Once one byte has come from past the end, every later one counts
        // as such too, so the phantom bits always form the bottom of bits.
        if (byte < 0 || reader.phantom != 0) {
            byte = byte < 0 ? 0 : byte;
            reader.phantom += 8;
        }
        reader.bits |= uint64_t(byte) << (56 - reader.count);
        reader.count += 8;
    }
    return true;
}
