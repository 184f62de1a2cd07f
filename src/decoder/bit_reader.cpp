// The bit reader's slow halves, and the face's reads, which take their bits
// through a Reader loaded from transfer_state and stored back.
#include "decoder/bit_reader.h"
#include "decoder/model_update.h"

// The byte-at-a-time top-up before a read of up to 8 bits; false when a
// read failed (status then says so).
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
        // Once one byte has come from beyond the end, every later one counts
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

// One symbol in the bytewise mode, the model updated as decode_symbol does;
// after a failure the symbol is the node the descent stopped on.
int16_t decode_symbol_bytewise(Reader& reader)
{
    HuffmanModel& model = huffman_model;
    unsigned link = model.node_child[ROOT_NODE];
    while (link < NODE_COUNT) {
        bool read = top_up_bytewise(reader);
        // After a failed read the bit means nothing; the descent stops on it.
        link = model.node_child[link + take_bits(reader, 1)];
        if (!read)
            break;
        if (reader.count < reader.phantom) {
            transfer_state.status = ST_TRUNCATED;
            break;
        }
    }
    int16_t symbol = int16_t(link - NODE_COUNT);
    update_model_inline(model, symbol);
    return symbol;
}

uint16_t read_bits(uint16_t count)
{
    Reader reader = load_reader();
    unsigned value = 0;
    take_bits_bytewise(reader, count, &value);
    store_reader(reader);
    return uint16_t(value);
}

uint16_t read_bit()
{
    return read_bits(1);
}

uint16_t read_byte()
{
    return read_bits(8);
}
