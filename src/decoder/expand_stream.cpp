// The sliding-window expansion loop: symbols from the adaptive model become
// literal bytes or copies out of the last 4096 bytes produced, and every byte
// goes to the output buffer and the progress counter, and so into the
// window (expansion_output.h: the output buffer's tail, or a ring beside a
// small buffer).
//
// The loop keeps the reader and the output side in locals. While the input
// buffer holds enough bytes, a wide load, made whenever fewer bits are left
// than a symbol's code and offset may take, gives the bits of both, and the
// descent takes the top eight levels in one lookup or two levels a step.
// Near the end of the input buffer, and past the end of the input, the
// reader goes byte by byte under the 16-bit reader's rule (top up while 8
// bits or fewer are left), so the system reads happen at the very bits where
// that reader would make them, and a bit from past the end is caught
// exactly.
//
// The first failure of any kind ends the run, and nothing more is written:
// what would follow could only continue a file that has failed. A final
// match that reaches past text_size is cut there, so the output never
// exceeds the length the record promises.
//
// The window starts as 4096 spaces: the stream format defines the first 4036,
// and the 60 positions behind them, which only a damaged or unusual stream
// can read before they are written, get the same value.
//
// The paths of one symbol. expand_stream (below) picks the output's form,
// expand_through_tail or expand_through_ring (TailOutput or RingOutput,
// expansion_output.h), and expand_into runs one stretch of a rebuild period
// at a time through expand_period, a function for each TopForm
// (top_lookup.h: the schedule that picks it) and each output. In it a
// symbol goes one of three ways:
//
//   the wide load with the top lookup (TopForm::WALK or ROWS: from the
//   first period's TOP_FIRST_SYMBOLS-th symbol on, in the periods the
//   schedule gives the lookup)
//     can_wide_load, wide_load                          bit_reader.h
//     decode_symbol_through_top; refresh_top_lookup     huffman_model.h; top_lookup.cpp
//       a leaf within 8 bits: raise_whole_row (ROWS), else update_model_along
//       a longer code: descend_in_steps, update_model_along
//       update_model_along: raise_above, exchange_to_end_of_run,
//         end_of_lighter_run, record_top_change         huffman_model.h; top_lookup.h
//     decode_position_wide                              match_offset.h
//   the wide load alone (TopForm::NONE: a file's first symbols, and the
//   periods the schedule rests from the lookup)
//     can_wide_load, wide_load                          bit_reader.h
//     decode_symbol_wide: descend_in_steps, update_model_along  huffman_model.h
//     decode_position_wide                              match_offset.h
//   byte by byte (fewer than WIDE_LOAD_BYTES input bytes left in the buffer,
//   past the end of the input, and the symbol that rebuilds the tree)
//     decode_bytewise (here): decode_symbol_bytewise    huffman_model.cpp
//       top_up_bytewise, fill_input                     bit_reader.cpp; byte_io.cpp
//       update_model_inline: rebuild_model, raise_to_root  huffman_model.h/.cpp
//     decode_position_bytewise, take_bits_bytewise      match_offset.cpp; bit_reader.h
//
// and its bytes then go out through produce_symbol (here): produce_byte or
// produce_match (expansion_output.h), which copy with copy_ahead,
// repeat_pattern, copy_match or copy_match_through_window (match_copy.h),
// count with progress_count_bytes (front/progress.h) and write a full buffer
// with write_out (write_output, flush_output: byte_io.cpp).
#include <algorithm>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/byte_io.h"
#include "decoder/expansion_output.h"
#include "decoder/huffman_model.h"
#include "decoder/match_offset.h"
#include "decoder/stream_format.h"

namespace {

// The most bits a symbol and its offset take. The fast path decodes both
// from the reader's bits; it loads more only when fewer are left, so that
// the next symbol's descent mostly need not wait for a load from the input.
constexpr int SYMBOL_AND_OFFSET_BITS = MAX_CODE_LENGTH + LONGEST_OFFSET_CODE;
static_assert(SYMBOL_AND_OFFSET_BITS <= BITS_AFTER_LOAD);

// A symbol, and the offset of a match, read byte by byte; false after a
// failure, which status tells. It works on a copy of the loop's reader, so
// that the loop's own never has its address taken and stays in registers.
template <bool WITH_TOP>
inline bool decode_bytewise(HuffmanModel& model, Reader& loop_reader, int16_t* symbol, unsigned* offset)
{
    Reader reader = loop_reader;
    *symbol = decode_symbol_bytewise<WITH_TOP>(model, reader);
    bool read = transfer_state.status == ST_OK;
    if (read && *symbol >= FIRST_MATCH_SYMBOL) {
        *offset = decode_position_bytewise(reader);
        read = transfer_state.status == ST_OK;
    }
    loop_reader = reader;
    return read;
}

// A symbol's bytes, a literal or a match cut at the end of the text; false
// after a failed write.
template <typename Output>
[[gnu::always_inline]] inline bool produce_symbol(Output& output, int16_t symbol, unsigned offset, uint32_t& remaining)
{
    if (symbol < FIRST_MATCH_SYMBOL) {
        if (!produce_byte(output, uint8_t(symbol)))
            return false;
        --remaining;
        return true;
    }
    unsigned length = std::min(unsigned(symbol - LENGTH_BIAS), remaining);
    if (!produce_match(output, offset, length))
        return false;
    remaining -= length;
    return true;
}

// How one rebuild period of the loop ended: the text is done (or a failed
// read ended it, as status tells), a write failed, or the next symbol
// rebuilds the tree.
enum class PeriodEnd { FINISHED, WRITE_FAILED, LIMIT_REACHED };

// The loop proper within a stretch of a rebuild period, for either form of
// the output, in one of the TopForm ways: without the top lookup, through it
// walking each update level by level, or through it raising rows whole. The
// root stays below the weight limit throughout, so no update in it rebuilds;
// the stretch ends when the root reaches stop_weight (FREQ_LIMIT but in the
// first period's first stretch). Each form is a function of its own, with
// the reader and the count in locals that no call out can reach, so that
// they stay in registers.
template <TopForm FORM, typename Output>
[[gnu::noinline]] PeriodEnd expand_period(HuffmanModel& model, Output& output, Reader& period_reader,
                                          uint32_t& period_remaining, uint16_t stop_weight)
{
    constexpr bool WITH_TOP = FORM != TopForm::NONE;
    Reader reader = period_reader;
    uint32_t remaining = period_remaining;
    PeriodEnd end = PeriodEnd::FINISHED;
    // Only the first period's first stretch stops early, and it goes without
    // the lookup.
    const uint16_t stop = WITH_TOP ? FREQ_LIMIT : stop_weight;
    while (remaining != 0) {
        if (model.node_weight[ROOT_NODE] == stop) {
            end = PeriodEnd::LIMIT_REACHED;
            break;
        }
        int16_t symbol;
        unsigned offset = 0;
        if (can_wide_load(reader)) {
            if (reader.count < SYMBOL_AND_OFFSET_BITS)
                wide_load(reader);
            if constexpr (WITH_TOP)
                symbol = decode_symbol_through_top<FORM == TopForm::ROWS>(model, reader);
            else
                symbol = decode_symbol_wide<false>(model, reader);
            if (symbol >= FIRST_MATCH_SYMBOL)
                offset = decode_position_wide(reader);
        } else if (!decode_bytewise<WITH_TOP>(model, reader, &symbol, &offset)) {
            break;
        }
        if (!produce_symbol(output, symbol, offset, remaining)) {
            end = PeriodEnd::WRITE_FAILED;
            break;
        }
    }
    period_reader = reader;
    period_remaining = remaining;
    return end;
}

// The loop, one rebuild period at a time: false after a failed write, which
// ends the run at once; remaining counts down to 0 otherwise, or stays above
// it after a failed read. The symbol that reaches the weight limit is read
// byte by byte, which rebuilds the tree between its descent and its update.
// The first TOP_FIRST_SYMBOLS symbols of a file, a young tree's, go without
// the top lookup; the rest of the first period goes through it, and each
// later period as the lookup's schedule says.
template <typename Output>
[[gnu::always_inline]] inline bool expand_into(Output& output, Reader& reader, uint32_t& remaining)
{
    HuffmanModel& model = huffman_model;
    TopSchedule schedule = first_top_schedule(model);
    for (;;) {
        PeriodEnd end;
        if (schedule.form == TopForm::ROWS)
            end = expand_period<TopForm::ROWS>(model, output, reader, remaining, FREQ_LIMIT);
        else if (schedule.form == TopForm::WALK)
            end = expand_period<TopForm::WALK>(model, output, reader, remaining, FREQ_LIMIT);
        else
            end = expand_period<TopForm::NONE>(model, output, reader, remaining, schedule.stop_weight);
        if (end != PeriodEnd::LIMIT_REACHED)
            return end == PeriodEnd::FINISHED;
        if (schedule.stop_weight != FREQ_LIMIT) {
            begin_first_top_stretch(model, schedule);
            continue;
        }
        int16_t symbol;
        unsigned offset = 0;
        if (!decode_bytewise<false>(model, reader, &symbol, &offset))
            return true;
        if (!produce_symbol(output, symbol, offset, remaining))
            return false;
        begin_rebuild_period(model, schedule);
    }
}

// The window as the ring the byte-by-byte rule leaves after produced bytes:
// the WINDOW_SIZE bytes that end at history_end, the last of them just
// before the write position.
void store_window(const uint8_t* history_end, uint32_t produced)
{
    uint8_t* const window = transfer_state.window;
    const unsigned write_pos = (FIRST_WRITE_POS + produced) & WINDOW_MASK;
    const uint8_t* const history = history_end - WINDOW_SIZE;
    std::memcpy(window + write_pos, history, WINDOW_SIZE - write_pos);
    std::memcpy(window, history + (WINDOW_SIZE - write_pos), write_pos);
}

// Expands through the output buffer's tail; false after a failed write. A
// run that went well writes its last bytes from where they stand; otherwise
// they move to the buffer's front, where out_count says they wait.
bool expand_through_tail(Reader& reader, uint32_t& remaining)
{
    TransferState& state = transfer_state;
    uint8_t* const buffer = state.out_buffer;
    std::memset(buffer, INITIAL_FILL, WINDOW_SIZE);
    TailOutput output{buffer + WINDOW_SIZE, buffer + state.out_capacity, buffer + WINDOW_SIZE};
    bool written = expand_into(output, reader, remaining);
    store_window(output.next, state.text_size - remaining);
    const uint16_t waiting = uint16_t(output.next - output.unwritten);
    if (written && state.status == ST_OK &&
        (waiting == 0 || write_output(state.out_handle, output.unwritten, waiting) == 0)) {
        state.out_count = 0;
        return true;
    }
    state.out_count = waiting;
    std::memmove(buffer, output.unwritten, waiting);
    return written;
}

bool expand_through_ring(Reader& reader, uint32_t& remaining)
{
    TransferState& state = transfer_state;
    std::memset(state.window, INITIAL_FILL, WINDOW_SIZE);
    uint8_t* const buffer = state.out_buffer;
    RingOutput output{buffer + state.out_count, buffer + state.out_capacity, state.window, FIRST_WRITE_POS};
    bool written = expand_into(output, reader, remaining);
    state.out_count = uint16_t(output.next - buffer);
    return written;
}

}  // namespace

void expand_stream()
{
    TransferState& state = transfer_state;
    clear_reader();
    state.status = ST_OK;
    if (state.text_size == 0)
        return;

    init_model(huffman_model);
    Reader reader = load_reader();
    uint32_t remaining = state.text_size;
    // The tail needs the buffer to itself from its first byte.
    bool tail = state.out_capacity >= TAIL_WINDOW_CAPACITY && state.out_count == 0;
    bool written = tail ? expand_through_tail(reader, remaining) : expand_through_ring(reader, remaining);
    if (!written)
        return;
    state.in_pos = uint16_t(reader.pos);
    if (state.status != ST_OK)
        return;
    // Zero bits from past the end of the input were never taken from it.
    state.unused_bits = uint8_t(reader.count - reader.phantom);
    flush_output(state.out_handle);
}
