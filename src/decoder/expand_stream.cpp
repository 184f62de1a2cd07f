// The sliding-window expansion loop: symbols from the adaptive model become
// literal bytes or copies out of the last 4096 bytes produced, and every byte
// goes to the output buffer, the progress counter and the window, in that
// order.
//
// The loop stops at the first failure of any kind and then writes nothing
// more: after a failed write, a failed read or a stream that ran out before
// its text, the output is deleted by the transfer anyway, so decoding on
// would only waste time. A final match that reaches past text_size is cut
// there, so the output never exceeds the length the record promises.
//
// The window starts as 4096 spaces: the stream format defines the first 4036,
// and the 60 positions behind them, which only a damaged or unusual stream
// can read before they are written, get the same value.
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/offset_tables.h"
#include "front/progress.h"

namespace {

constexpr uint16_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr uint16_t FIRST_WRITE_POS = WINDOW_SIZE - LOOKAHEAD;  // 4036
constexpr uint8_t INITIAL_FILL = ' ';
constexpr int16_t FIRST_MATCH_SYMBOL = 256;
constexpr int16_t LENGTH_BIAS = FIRST_MATCH_SYMBOL - MIN_MATCH;  // length = symbol - 253

}  // namespace

uint16_t decode_position()
{
    uint16_t first = read_bits_fast(8);
    uint16_t high = offset_high_bits[first];
    uint16_t more = uint16_t(offset_code_bits[first] - 2);
    uint16_t rest = read_bits_fast(more);
    return uint16_t((high << 6) | (((first << more) + rest) & 0x3F));
}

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
    uint8_t* const window = state.window;
    std::memset(window, INITIAL_FILL, WINDOW_SIZE);
    uint16_t write_pos = FIRST_WRITE_POS;
    uint32_t produced = 0;
    const uint32_t text_size = state.text_size;

    while (produced < text_size) {
        int16_t symbol = decode_symbol();
        if (state.status != ST_OK)
            return;
        if (symbol < FIRST_MATCH_SYMBOL) {
            // Negative symbols cannot reach here: they come only after a failure.
            uint8_t byte = uint8_t(symbol);
            if (put_byte_fast(byte) < 0)
                return;
            progress_count_byte();
            window[write_pos] = byte;
            write_pos = (write_pos + 1) & WINDOW_MASK;
            ++produced;
            continue;
        }

        uint16_t offset = decode_position();
        if (state.status != ST_OK)
            return;
        uint16_t from = (write_pos - offset - 1) & WINDOW_MASK;
        uint32_t length = uint32_t(symbol - LENGTH_BIAS);
        if (length > text_size - produced)
            length = text_size - produced;
        // Byte by byte, each stored before the next is read: a match that
        // starts less than its length back repeats what it has just produced.
        for (uint32_t k = 0; k < length; ++k) {
            uint8_t byte = window[from];
            from = (from + 1) & WINDOW_MASK;
            if (put_byte_fast(byte) < 0)
                return;
            progress_count_byte();
            window[write_pos] = byte;
            write_pos = (write_pos + 1) & WINDOW_MASK;
        }
        produced += length;
    }
    flush_output(state.out_handle);
}
