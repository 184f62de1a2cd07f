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
//
// The loop keeps the reader, the output buffer and the window position in
// locals and reads its bits from a 64-bit buffer: while at least eight bytes
// wait in the input buffer, one load before each symbol brings it to 56 bits
// or more, enough for any code and offset (a tree whose root weighs at most
// 0x8000 is at most 21 levels deep, an offset takes 14 bits). Near the end of
// the input buffer, and past the end of the input, the reader takes one byte
// at a time under the 16-bit reader's own rule (top up while 8 bits or fewer
// are left), so the system reads happen at the very bits where that reader
// would make them, and a bit from beyond the end is caught exactly.
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/byte_io.h"
#include "decoder/huffman_model.h"
#include "decoder/match_offset.h"
#include "front/progress.h"

namespace {

constexpr uint16_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr uint16_t FIRST_WRITE_POS = WINDOW_SIZE - LOOKAHEAD;  // 4036
constexpr uint8_t INITIAL_FILL = ' ';
constexpr uint16_t MIN_MATCH = 3;
constexpr int16_t FIRST_MATCH_SYMBOL = 256;
constexpr int16_t LENGTH_BIAS = FIRST_MATCH_SYMBOL - MIN_MATCH;  // length = symbol - 253

template <size_t N>
inline void copy_block(uint8_t* to, const uint8_t* from)
{
    uint8_t block[N];
    std::memcpy(block, from, N);
    std::memcpy(to, block, N);
}

// Copies 1 to 60 bytes between ranges that do not overlap, exactly: the
// last block is placed to end where the bytes end, overlapping the one
// before it within the destination only.
inline void copy_match(uint8_t* to, const uint8_t* from, unsigned length)
{
    if (length >= 16) {
        for (unsigned done = 0; done + 16 < length; done += 16)
            copy_block<16>(to + done, from + done);
        copy_block<16>(to + length - 16, from + length - 16);
    } else if (length >= 8) {
        copy_block<8>(to, from);
        copy_block<8>(to + length - 8, from + length - 8);
    } else if (length >= 4) {
        copy_block<4>(to, from);
        copy_block<4>(to + length - 4, from + length - 4);
    } else if (length >= 2) {
        copy_block<2>(to, from);
        copy_block<2>(to + length - 2, from + length - 2);
    } else {
        to[0] = from[0];  // a final match cut to one byte
    }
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
    uint8_t* const window = state.window;
    std::memset(window, INITIAL_FILL, WINDOW_SIZE);
    uint16_t write_pos = FIRST_WRITE_POS;
    uint32_t produced = 0;
    const uint32_t text_size = state.text_size;

    Reader reader = load_reader();
    uint8_t* const out = state.out_buffer;
    const unsigned out_capacity = state.out_capacity;
    unsigned out_count = state.out_count;

    // One byte to the output buffer (written out first when it is full), the
    // progress counter and the window; false after a failed write, which
    // leaves the byte neither counted nor stored.
    auto produce_one = [&](uint8_t byte) {
        if (out_count >= out_capacity) {
            state.out_count = uint16_t(out_count);
            if (put_byte_after_flush(byte) < 0)
                return false;
            out_count = state.out_count;
        } else {
            out[out_count++] = byte;
        }
        progress_count_bytes(1);
        window[write_pos] = byte;
        write_pos = (write_pos + 1) & WINDOW_MASK;
        return true;
    };

    while (produced < text_size) {
        int16_t symbol;
        unsigned offset = 0;
        if (can_load_whole(reader)) {
            load_whole(reader);
            symbol = decode_symbol_whole(model, reader);
            if (symbol >= FIRST_MATCH_SYMBOL)
                offset = decode_position_whole(reader);
        } else {
            symbol = decode_symbol_bytewise(reader);
            if (state.status != ST_OK)
                break;
            if (symbol >= FIRST_MATCH_SYMBOL) {
                offset = decode_position_bytewise(reader);
                if (state.status != ST_OK)
                    break;
            }
        }

        if (symbol < FIRST_MATCH_SYMBOL) {
            if (!produce_one(uint8_t(symbol)))
                return;
            ++produced;
            continue;
        }

        unsigned from = (write_pos - offset - 1) & WINDOW_MASK;
        uint32_t length = uint32_t(symbol - LENGTH_BIAS);
        if (length > text_size - produced)
            length = text_size - produced;
        if (out_capacity - out_count >= length) {
            // Room for the whole match: no write can come between its bytes,
            // so they are counted together after the copy.
            if (from + length <= WINDOW_SIZE && write_pos + length <= WINDOW_SIZE &&
                (from + length <= write_pos || write_pos + length <= from)) {
                copy_match(out + out_count, window + from, length);
                copy_match(window + write_pos, window + from, length);
                write_pos = (write_pos + length) & WINDOW_MASK;
            } else {
                // Byte by byte, each stored before the next is read: a match
                // that starts less than its length back repeats what it has
                // just produced.
                for (uint32_t k = 0; k < length; ++k) {
                    uint8_t byte = window[from];
                    from = (from + 1) & WINDOW_MASK;
                    out[out_count + k] = byte;
                    window[write_pos] = byte;
                    write_pos = (write_pos + 1) & WINDOW_MASK;
                }
            }
            out_count += length;
            progress_count_bytes(length);
        } else {
            for (uint32_t k = 0; k < length; ++k) {
                uint8_t byte = window[from];
                from = (from + 1) & WINDOW_MASK;
                if (!produce_one(byte))
                    return;
            }
        }
        produced += length;
    }
    state.in_pos = uint16_t(reader.pos);
    state.out_count = uint16_t(out_count);
    if (state.status == ST_OK)
        flush_output(state.out_handle);
}
