// The single steps that only the tests drive, each a Reader loaded from
// transfer_state and stored back around the loop's own code.
#include "decoder/single_steps.h"

#include "decoder/bit_reader.h"
#include "decoder/byte_io.h"
#include "decoder/huffman_model.h"
#include "decoder/match_offset.h"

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

uint16_t decode_position()
{
    Reader reader = load_reader();
    // A failed read gives 0, which is also a valid offset, so only status tells the two apart.
    unsigned offset = decode_position_bytewise(reader);
    store_reader(reader);
    return uint16_t(offset);
}

void init_model()
{
    init_model(huffman_model);
}

void rebuild_model()
{
    // update_model_inline comes here too, before it counts a symbol, once the root's weight equals
    // FREQ_LIMIT.
    rebuild_model(huffman_model);
}

void update_model(int16_t symbol)
{
    update_model_inline(huffman_model, symbol);
}

int16_t decode_symbol()
{
    Reader reader = load_reader();
    // This call updates the model as well; update_model after it would count the symbol twice.
    int16_t symbol = decode_symbol_bytewise(huffman_model, reader);
    store_reader(reader);
    return symbol;
}

int put_byte(uint8_t byte)
{
    TransferState& state = transfer_state;
    // Tested before the store, so the byte that fills the buffer waits there: with a capacity of
    // 4, the fifth call writes out.
    if (state.out_count >= state.out_capacity && flush_output(state.out_handle) != 0)
        return -1;
    state.out_buffer[state.out_count++] = byte;
    return byte;
}
