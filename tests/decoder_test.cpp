// The expansion loop end to end at the decoder's own level: every bundled
// vector through full-size and 64-byte buffers, hand-made bit sequences and
// token sequences that pin the window's rules, and the mended faults (a
// stream that ends early, a final match that passes the text's end, a failed
// read, a failed write), each of which stops the loop at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "decoder/expansion_output.h"
#include "decoder/match_offset.h"
#include "decoder/single_steps.h"
#include "front/progress.h"
#include "platform/fault_seam.h"
#include "support/decoder_harness.h"
#include "support/delivery_recorder.h"
#include "support/lzhuf_encoder.h"
#include "support/random.h"
#include "support/reference_decoder.h"
#include "support/vectors.h"

namespace {

// Counts every produced byte through the progress counter, as the transfer's
// display would see them; puts the previous registration back afterwards.
struct CountedExpansion {
    Expansion expansion;
    uint64_t produced;
};

CountedExpansion expand_counting(std::string_view stream, uint32_t text_size, uint16_t capacity)
{
    ProgressSink saved = progress_sink;
    record_deliveries(PROGRESS_STEP);
    pending_bytes = 0;
    Expansion expansion = expand_stream_bytes(stream, text_size, capacity);
    progress_flush();
    progress_sink = saved;
    return {expansion, std::accumulate(recorded_deliveries.begin(), recorded_deliveries.end(), uint64_t(0))};
}

bool is_prefix(const std::string& prefix, const std::string& whole)
{
    return prefix.size() <= whole.size() && whole.compare(0, prefix.size(), prefix) == 0;
}

std::string stream_of(const std::string& file)
{
    return file.substr(29);
}

TEST(Vectors, every_vector_expands_to_its_expected_bytes)
{
    std::vector<VectorCase> cases = read_manifest(vectors_dir());
    ASSERT_EQ(cases.size(), 14u);
    for (const VectorCase& c : cases) {
        std::string expected = read_file(expected_path(c.file));
        ASSERT_EQ(expected.size(), c.file_length) << c.file;
        for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE}) {
            SCOPED_TRACE(c.file + " through buffers of " + std::to_string(capacity));
            FileExpansion result = expand_zmk_file(vector_path(c.file), capacity);
            EXPECT_EQ(result.status, ST_OK);
            EXPECT_EQ(result.record.name, c.name);
            EXPECT_EQ(result.record.attribute, c.attribute);
            EXPECT_EQ(result.record.write_time, c.write_time);
            EXPECT_EQ(result.record.write_date, c.write_date);
            EXPECT_EQ(result.record.file_length, c.file_length);
            EXPECT_TRUE(result.output == expected) << "output differs, " << result.output.size() << " bytes";
        }
    }
}

TEST(Vectors, reference_decoder_agrees_with_every_vector)
{
    for (const VectorCase& c : read_manifest(vectors_dir())) {
        std::string file = read_file(vector_path(c.file));
        ReferenceExpansion reference = reference_expand_file(file);
        EXPECT_TRUE(reference.output == read_file(expected_path(c.file))) << c.file;
        EXPECT_LE(reference.bits_used, 8 * (file.size() - 29)) << c.file;
    }
}

TEST(Expand, decode_position_reads_prefix_code_and_low_bits)
{
    struct Case {
        const char* bits;
        uint16_t offset;
    };
    const Case cases[] = {
        {"11111111 111111", 4095}, {"00000000 1", 1},   {"00011111 1", 63},
        {"00100000 00", 64},       {"00000000 0", 0},   {"01010000 000", 4 * 64},
        {"11110000 000000", 48 * 64}, {"10010000 0000", 12 * 64 + 0},
    };
    for (const Case& c : cases) {
        open_input_bytes(pack_bits(c.bits));
        EXPECT_EQ(decode_position(), c.offset) << c.bits;
        EXPECT_EQ(transfer_state.status, ST_OK) << c.bits;
        close_input();
    }
}

TEST(Expand, hand_made_bit_sequences_produce_their_bytes)
{
    struct Case {
        const char* what;
        const char* bits;
        uint32_t text_size;
        std::string output;
        Status status;
    };
    const Case cases[] = {
        {"match of 3 into the initial spaces", "10001100 00000000 0", 3, "   ", ST_OK},
        {"the same match cut at a text of 1", "10001100 00000000 0", 1, " ", ST_OK},
        {"literal 65", "111001101", 1, "A", ST_OK},
        {"empty stream", "", 5, "", ST_TRUNCATED},
        {"a symbol's last bit missing", "11100110", 1, "", ST_TRUNCATED},
        {"an offset's last bit missing", "10001100 00000000", 3, "", ST_TRUNCATED},
    };
    for (const Case& c : cases) {
        for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE}) {
            Expansion result = expand_stream_bytes(pack_bits(c.bits), c.text_size, capacity);
            EXPECT_EQ(result.status, c.status) << c.what;
            EXPECT_EQ(result.output, c.output) << c.what;
        }
    }
}

TEST(Expand, zero_text_size_reads_and_writes_nothing)
{
    open_input_bytes("not a stream");
    transfer_state.status = ST_READ_FAILED;  // a left-over status is cleared
    transfer_state.text_size = 0;
    transfer_state.out_handle = -1;
    expand_stream();
    EXPECT_EQ(transfer_state.status, ST_OK);
    EXPECT_EQ(transfer_state.in_pos, 0xFFFF);
    EXPECT_EQ(transfer_state.out_count, 0);
    close_input();
}

std::vector<LzToken> literals(std::string_view data)
{
    std::vector<LzToken> tokens;
    for (char c : data)
        tokens.push_back(literal_token(static_cast<uint8_t>(c)));
    return tokens;
}

TEST(Expand, matches_copy_from_the_window_byte_by_byte)
{
    const std::string block = random_bytes(4096, 99);
    struct Case {
        const char* what;
        std::vector<LzToken> tokens;
        std::string output;
    };
    std::vector<LzToken> after_block = literals(block);
    after_block.push_back(match_token(4095, 60));
    std::vector<LzToken> wrapped = literals(block);
    wrapped.push_back(match_token(0, 60));
    const Case cases[] = {
        {"offset 0 repeats one literal", {literal_token('x'), match_token(0, 60)}, std::string(61, 'x')},
        {"offset 1 repeats two bytes in turn", {literal_token('a'), literal_token('b'), match_token(1, 6)},
         "abababab"},
        {"offset 4095 copies the byte produced 4096 earlier", after_block, block + block.substr(0, 60)},
        {"offset 0 after a full window", wrapped, block + std::string(60, block.back())},
        {"a match into the initial spaces", {match_token(100, 10), literal_token('!')}, "          !"},
        {"offset 4095 at the start reads the defined fill", {match_token(4095, 3)}, "   "},
        {"offset 4095 after 60 bytes reads the initial spaces at position 0",
         [&] { std::vector<LzToken> t = literals(block.substr(0, 60)); t.push_back(match_token(4095, 4)); return t; }(),
         block.substr(0, 60) + "    "},
    };
    for (const Case& c : cases) {
        Expansion result = expand_stream_bytes(encode_tokens(c.tokens), uint32_t(c.output.size()));
        EXPECT_EQ(result.status, ST_OK) << c.what;
        EXPECT_TRUE(result.output == c.output) << c.what;
    }
}

// Every period from 1 to 60, and every distance from 4,040 to 4,096 (the
// oldest bytes of the window), with every length from 3 to 60, each match
// starting at every distance from a 64-byte span's end that it can reach
// across (0 to length + 1 bytes of room), after a random window: the
// expansion agrees with the reference decoder through the 64-byte buffer
// and its ring, through the smallest buffer that holds the window in its
// tail (whose spans are 64 bytes too), and through a full-size one. Before
// each match a copy from far back brings the output to the wanted position
// and gives the match fresh bytes to repeat.
TEST(Expand, overlapping_matches_of_every_period_agree_with_the_reference_at_every_buffer_position)
{
    constexpr uint16_t FAR_OFFSET = 2999;
    std::vector<LzToken> tokens = literals(random_bytes(WINDOW_SIZE, 31));
    uint32_t produced = WINDOW_SIZE;
    auto far_copy = [&](unsigned length) {
        tokens.push_back(match_token(FAR_OFFSET, uint16_t(length)));
        produced += length;
    };
    std::vector<unsigned> distances;
    for (unsigned distance = 1; distance <= LOOKAHEAD; ++distance)
        distances.push_back(distance);
    for (unsigned distance = WINDOW_SIZE - 56; distance <= WINDOW_SIZE; ++distance)
        distances.push_back(distance);
    for (unsigned distance : distances) {
        for (unsigned length = 3; length <= LOOKAHEAD; ++length) {
            for (unsigned room = 0; room <= length + 1 && room < SMALL_BUFFER_SIZE; ++room) {
                unsigned fill = (SMALL_BUFFER_SIZE - room - produced % SMALL_BUFFER_SIZE) % SMALL_BUFFER_SIZE;
                if (fill < 3)
                    fill += SMALL_BUFFER_SIZE;
                if (fill > LOOKAHEAD) {
                    far_copy(fill / 2);
                    fill -= fill / 2;
                }
                far_copy(fill);
                tokens.push_back(match_token(uint16_t(distance - 1), uint16_t(length)));
                produced += length;
            }
        }
    }
    const std::string stream = encode_tokens(tokens);
    const std::string expected = reference_expand(stream, produced).output;
    ASSERT_EQ(expected.size(), produced);
    static_assert(TAIL_WINDOW_CAPACITY - WINDOW_SIZE == SMALL_BUFFER_SIZE);
    for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE, TAIL_WINDOW_CAPACITY}) {
        Expansion result = expand_stream_bytes(stream, produced, capacity);
        EXPECT_EQ(result.status, ST_OK) << capacity;
        ASSERT_EQ(result.output.size(), expected.size()) << capacity;
        size_t first = std::mismatch(expected.begin(), expected.end(), result.output.begin()).first - expected.begin();
        EXPECT_EQ(first, expected.size()) << capacity << ": first difference at byte " << first;
    }
}

TEST(Expand, write_position_wraps_every_4096_bytes)
{
    const std::string data = random_bytes(9000, 7);
    for (size_t size : {size_t(60), size_t(61), size_t(4096), size_t(9000)}) {
        Expansion result = expand_stream_bytes(encode_tokens(literals(data.substr(0, size))), uint32_t(size));
        ASSERT_EQ(result.status, ST_OK);
        // Byte i went to window position (4036 + i) mod 4096; the 61st to 0.
        size_t first_kept = size > 4096 ? size - 4096 : 0;
        for (size_t i = first_kept; i < size; ++i)
            ASSERT_EQ(transfer_state.window[(4036 + i) & 0xFFF], uint8_t(data[i])) << size << ", byte " << i;
    }
}

// Deliveries come at every step exactly, inside a match as well as between
// symbols, and whatever the step leaves over stays pending; counts already
// pending from before the expansion count towards the first step.
TEST(Expand, progress_is_delivered_at_every_step_inside_matches_too)
{
    const std::string text = read_file(expected_path("TEXT.ZMK")).substr(0, 50000);
    const std::string stream = compress_stream(text);
    struct Case {
        const char* what;
        uint32_t pending_before;
        uint16_t capacity;
    };
    const Case cases[] = {
        {"full buffers", 0, FULL_BUFFER_SIZE},
        {"full buffers, counts pending", 4000, FULL_BUFFER_SIZE},
        {"64-byte buffers", 1234, 64},
    };
    ProgressSink saved = progress_sink;
    for (const Case& c : cases) {
        record_deliveries(PROGRESS_STEP);
        pending_bytes = c.pending_before;
        Expansion result = expand_stream_bytes(stream, uint32_t(text.size()), c.capacity);
        EXPECT_EQ(result.status, ST_OK) << c.what;
        uint32_t total = c.pending_before + uint32_t(text.size());
        EXPECT_EQ(recorded_deliveries, std::vector<uint32_t>(total / PROGRESS_STEP, PROGRESS_STEP)) << c.what;
        EXPECT_EQ(pending_bytes, total % PROGRESS_STEP) << c.what;
    }
    // Without a callback every byte stays pending.
    progress_sink = ProgressSink{nullptr, PROGRESS_STEP};
    pending_bytes = 7;
    EXPECT_EQ(expand_stream_bytes(stream, uint32_t(text.size())).status, ST_OK);
    EXPECT_EQ(pending_bytes, 7 + text.size());
    progress_sink = saved;
    pending_bytes = 0;
}

TEST(MendedFaults, final_match_is_cut_at_the_text_size)
{
    const std::string stream = encode_tokens({literal_token('q'), match_token(0, 60)});
    for (uint32_t text_size : {1u, 2u, 10u, 60u, 61u}) {
        CountedExpansion result = expand_counting(stream, text_size, SMALL_BUFFER_SIZE);
        EXPECT_EQ(result.expansion.status, ST_OK) << text_size;
        EXPECT_EQ(result.expansion.output, std::string(text_size, 'q'));
        EXPECT_EQ(result.produced, text_size);
    }
    EXPECT_EQ(reference_expand(stream, 10).output.size(), 61u);  // what the stream alone would give
}

TEST(MendedFaults, stream_that_ends_early_is_truncated)
{
    const std::string text = read_file(expected_path("TEXT.ZMK"));
    const std::string whole = stream_of(read_file(vector_path("TEXT.ZMK")));
    const std::string data = random_bytes(5000, 3);
    const std::string coded = compress_stream(data);
    struct Case {
        const char* what;
        std::string stream;
        std::string text;
    };
    const Case cases[] = {
        {"TEXT cut in half", whole.substr(0, whole.size() / 2), text},
        {"TEXT without its last byte", whole.substr(0, whole.size() - 1), text},
        {"random data without its last byte", coded.substr(0, coded.size() - 1), data},
        {"random data cut to one byte", coded.substr(0, 1), data},
    };
    for (const Case& c : cases) {
        for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE}) {
            CountedExpansion result = expand_counting(c.stream, uint32_t(c.text.size()), capacity);
            EXPECT_EQ(result.expansion.status, ST_TRUNCATED) << c.what;
            EXPECT_LT(result.produced, c.text.size()) << c.what;
            EXPECT_TRUE(is_prefix(result.expansion.output, c.text)) << c.what;
        }
    }
}

TEST(MendedFaults, failed_read_stops_the_loop)
{
    const std::string file = read_file(vector_path("RANDOM.ZMK"));
    const std::string expected = read_file(expected_path("RANDOM.ZMK"));
    for (uint64_t delivered : {uint64_t(0), uint64_t(640), uint64_t(40000)}) {
        set_fault_plan(FaultPlan{nullptr, delivered, NO_FAULT});
        CountedExpansion result = expand_counting(stream_of(file), uint32_t(expected.size()), SMALL_BUFFER_SIZE);
        reset_fault_plan();
        EXPECT_EQ(result.expansion.status, ST_READ_FAILED) << delivered;
        // Incompressible data: hardly more bytes come out than went in.
        EXPECT_LE(result.produced, delivered + 64) << delivered;
        EXPECT_TRUE(is_prefix(result.expansion.output, expected)) << delivered;
    }
}

TEST(MendedFaults, failed_write_stops_the_loop_before_the_byte_without_room)
{
    const std::string file = read_file(vector_path("TEXT.ZMK"));
    const std::string expected = read_file(expected_path("TEXT.ZMK"));
    // The 64-byte buffer, and the smallest that holds the window in its
    // tail, which sends 64 bytes a write as well.
    for (uint16_t capacity : {SMALL_BUFFER_SIZE, TAIL_WINDOW_CAPACITY}) {
        set_fault_plan(FaultPlan{nullptr, NO_FAULT, 1000});
        CountedExpansion result = expand_counting(stream_of(file), uint32_t(expected.size()), capacity);
        reset_fault_plan();
        EXPECT_EQ(result.expansion.status, ST_WRITE_FAILED) << capacity;
        // Fifteen buffers went out whole and the sixteenth crossed the mark,
        // sent by the 1025th byte, which was neither stored nor counted.
        EXPECT_EQ(result.expansion.output, expected.substr(0, 1000)) << capacity;
        EXPECT_EQ(result.produced, 16u * 64) << capacity;
    }
}

// Any byte string is some stream: the decoder gives what the reference gives,
// cut at text_size, and reports truncation exactly when the reference had to
// read past the end.
TEST(MendedFaults, arbitrary_streams_agree_with_the_reference)
{
    Random random{2024};
    for (int round = 0; round < 60; ++round) {
        uint32_t seed = random.next();
        size_t stream_size = (seed >> 8) % 1500;
        uint32_t text_size = 1 + (seed >> 3) % 6000;
        std::string stream = random_bytes(stream_size, seed | 1);
        ReferenceExpansion reference = reference_expand(stream, text_size);
        bool truncated = reference.bits_used > 8 * stream_size;
        uint16_t capacity = round % 2 ? SMALL_BUFFER_SIZE : FULL_BUFFER_SIZE;
        Expansion result = expand_stream_bytes(stream, text_size, capacity);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(result.status, truncated ? ST_TRUNCATED : ST_OK);
        if (truncated)
            EXPECT_TRUE(is_prefix(result.output, reference.output));
        else
            EXPECT_TRUE(result.output == reference.output.substr(0, text_size));
    }
}

}  // namespace
