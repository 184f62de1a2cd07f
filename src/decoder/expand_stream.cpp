// The sliding-window expansion loop: symbols from the adaptive model become
// literal bytes or copies out of the last 4096 bytes produced, and every byte
// goes to the output buffer, the progress counter and the window, in that
// order.
//
// The loop keeps the reader, the output buffer and the window position in
// locals. While the input buffer holds enough bytes, a wide load, made
// whenever fewer bits are left than a symbol's code and offset may take,
// gives the bits of both, and the descent takes two levels a step. Near the end of the input buffer, and past the end
// of the input, the reader goes byte by byte under the 16-bit reader's rule
// (top up while 8 bits or fewer are left), so the system reads happen at the
// very bits where that reader would make them, and a bit from past the end
// is caught exactly.
//
// The first failure of any kind ends the run, and nothing more is written:
// what would follow could only continue a file that has failed. A final
// match that reaches past text_size is cut there, so the output never
// exceeds the length the record promises.
//
// The window starts as 4096 spaces: the stream format defines the first 4036,
// and the 60 positions behind them, which only a damaged or unusual stream
// can read before they are written, get the same value.
#include <algorithm>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/byte_io.h"
#include "decoder/huffman_model.h"
#include "decoder/match_copy.h"
#include "decoder/match_offset.h"
#include "front/progress.h"

namespace {

constexpr uint16_t FIRST_WRITE_POS = WINDOW_SIZE - LOOKAHEAD;  // 4036
constexpr uint8_t INITIAL_FILL = ' ';
constexpr uint16_t MIN_MATCH = 3;
constexpr int16_t FIRST_MATCH_SYMBOL = 256;
constexpr int16_t LENGTH_BIAS = FIRST_MATCH_SYMBOL - MIN_MATCH;  // length = symbol - 253
static_assert(SYMBOL_COUNT - 1 - LENGTH_BIAS == LOOKAHEAD, "the longest match fills the lookahead");

// The most bits a symbol and its offset take. The fast path decodes both
// from the reader's bits; it loads more only when fewer are left, so that
// the next symbol's descent mostly need not wait for a load from the input.
constexpr int SYMBOL_AND_OFFSET_BITS = MAX_CODE_LENGTH + LONGEST_OFFSET_CODE;
static_assert(SYMBOL_AND_OFFSET_BITS <= BITS_AFTER_LOAD);

// The output side of one expansion: where the next byte goes in the output
// buffer and where that buffer ends, and the window with the position of the
// next byte.
struct Output {
    uint8_t* next;
    uint8_t* end;
    uint8_t* window;
    unsigned write_pos;
};

// Writes out the full output buffer; false after a failed write.
inline bool write_out(Output& output)
{
    TransferState& state = transfer_state;
    state.out_count = uint16_t(output.next - state.out_buffer);
    if (flush_output(state.out_handle) != 0)
        return false;
    output.next = state.out_buffer;
    return true;
}

// One byte to the output buffer (written out first when it is full), the
// progress counter and the window; false after a failed write, which leaves
// the byte neither counted nor stored.
inline bool produce_byte(Output& output, uint8_t byte)
{
    if (output.next >= output.end && !write_out(output))
        return false;
    *output.next++ = byte;
    progress_count_bytes(1);
    output.window[output.write_pos] = byte;
    output.write_pos = (output.write_pos + 1) & WINDOW_MASK;
    return true;
}

// length bytes from window position from, no more than the output buffer
// has room for: no write comes between them, so they are counted together.
inline void produce_within_room(Output& output, unsigned from, unsigned length)
{
    copy_match_through_window(output.next, output.window, from, output.write_pos, length);
    output.write_pos = (output.write_pos + length) & WINDOW_MASK;
    output.next += length;
    progress_count_bytes(length);
}

// A match of length bytes from window position from; false after a failed
// write. A match that does not fit the room left goes byte by byte, and the
// buffer is written out where it fills.
inline bool produce_match(Output& output, unsigned from, unsigned length)
{
    if (unsigned(output.end - output.next) >= length) {
        produce_within_room(output, from, length);
        return true;
    }
    for (unsigned k = 0; k < length; ++k) {
        if (!produce_byte(output, output.window[from]))
            return false;
        from = (from + 1) & WINDOW_MASK;
    }
    return true;
}

// A symbol, and the offset of a match, read byte by byte; false after a
// failure, which status tells. It works on a copy of the loop's reader, so
// that the loop's own never has its address taken and stays in registers.
inline bool decode_bytewise(Reader& loop_reader, int16_t* symbol, unsigned* offset)
{
    Reader reader = loop_reader;
    *symbol = decode_symbol_bytewise(reader);
    bool read = transfer_state.status == ST_OK;
    if (read && *symbol >= FIRST_MATCH_SYMBOL) {
        *offset = decode_position_bytewise(reader);
        read = transfer_state.status == ST_OK;
    }
    loop_reader = reader;
    return read;
}

}  // namespace

void expand_stream()
{
    TransferState& state = transfer_state;
    state.bit_buffer = 0;
    state.bit_count = 0;
    state.phantom_bits = 0;
    state.status = ST_OK;
    if (state.text_size == 0)
        return;

    init_model();
    HuffmanModel& model = huffman_model;
    std::memset(state.window, INITIAL_FILL, WINDOW_SIZE);
    Reader reader = load_reader();
    uint8_t* const out = state.out_buffer;
    Output output{out + state.out_count, out + state.out_capacity, state.window, FIRST_WRITE_POS};
    uint32_t remaining = state.text_size;
    while (remaining != 0) {
        int16_t symbol;
        unsigned offset = 0;
        if (can_load_whole(reader)) {
            if (reader.count < SYMBOL_AND_OFFSET_BITS)
                load_whole(reader);
            symbol = decode_symbol_whole(model, reader);
            if (symbol >= FIRST_MATCH_SYMBOL)
                offset = decode_position_whole(reader);
        } else if (!decode_bytewise(reader, &symbol, &offset)) {
            break;
        }

        if (symbol < FIRST_MATCH_SYMBOL) {
            if (!produce_byte(output, uint8_t(symbol)))
                return;
            --remaining;
        } else {
            unsigned length = std::min(unsigned(symbol - LENGTH_BIAS), remaining);
            if (!produce_match(output, (output.write_pos - offset - 1) & WINDOW_MASK, length))
                return;
            remaining -= length;
        }
    }
    state.in_pos = uint16_t(reader.pos);
    state.out_count = uint16_t(output.next - state.out_buffer);
    if (state.status == ST_OK)
        flush_output(state.out_handle);
}
