// Buffered byte input and output and the 16-bit bit reader: refills at the
// buffer's edge, the order of bits, the top-up rule, and how the end of the
// input and failed reads and writes show in status.
#include <gtest/gtest.h>

#include "decoder/bit_reader.h"
#include "decoder/byte_io.h"
#include "decoder/single_steps.h"
#include "platform/fault_seam.h"
#include "support/decoder_harness.h"

namespace {

TEST(BitReader, first_read_takes_two_bytes_and_returns_the_top_bit)
{
    open_input_bytes(std::string_view("\x80\x00\x00", 3), 64);
    EXPECT_EQ(read_bit(), 1);
    EXPECT_EQ(transfer_state.in_pos, 2);
    EXPECT_EQ(transfer_state.bit_count, 15);
    close_input();
}

TEST(BitReader, reads_0xA5_0x0F_as_bit_bits_and_byte)
{
    open_input_bytes("\xA5\x0F", 64);
    EXPECT_EQ(read_bit(), 1);
    EXPECT_EQ(read_bits(3), 2);
    EXPECT_EQ(read_byte(), 0x50);
    EXPECT_EQ(transfer_state.bit_count, 4);
    EXPECT_EQ(transfer_state.status, ST_OK);
    close_input();
}

// Reads of every width give the bits in stream order, across byte and
// refill boundaries (an input buffer of 3 bytes refills mid-stream).
TEST(BitReader, reads_of_mixed_widths_follow_the_stream_across_refills)
{
    std::string bits;
    for (int i = 0; i < 400; ++i)
        bits.push_back((i * 7 + i / 3) % 5 < 2 ? '1' : '0');
    open_input_bytes(pack_bits(bits), 3);
    size_t at = 0;
    for (uint16_t width = 1; at + 8 <= 392; width = uint16_t(width % 8 + 1)) {
        uint16_t expected = 0;
        for (uint16_t k = 0; k < width; ++k)
            expected = uint16_t(expected << 1 | (bits[at + k] == '1'));
        ASSERT_EQ(read_bits(width), expected) << "at bit " << at;
        at += width;
    }
    EXPECT_EQ(transfer_state.status, ST_OK);
    close_input();
}

TEST(BitReader, refill_of_exactly_the_capacity_is_used_to_its_last_byte)
{
    open_input_bytes("abcdefgh", 4);
    std::string taken;
    for (int i = 0; i < 8; ++i) {
        taken.push_back(static_cast<char>(get_byte()));
        if (i == 3) {
            EXPECT_EQ(transfer_state.in_filled, 4);
            EXPECT_EQ(transfer_state.in_pos, 4);
        }
    }
    EXPECT_EQ(taken, "abcdefgh");
    EXPECT_EQ(get_byte(), -1);
    EXPECT_EQ(transfer_state.status, ST_OK);
    close_input();
}

TEST(BitReader, start_position_refills_even_with_a_stale_fill_count)
{
    open_input_bytes("xy", 64);
    transfer_state.in_filled = 1000;  // left over from an earlier file
    EXPECT_EQ(get_byte(), 'x');
    EXPECT_EQ(transfer_state.in_filled, 2);
    close_input();
}

// Zero bits past the end are only an error once one of them is handed out:
// a last byte that is only partly used is sound.
TEST(BitReader, bits_past_the_end_of_the_input_make_it_truncated)
{
    struct Case {
        const char* input;
        size_t input_size;
        int sound_bits;  // bits that may be read before status changes
    };
    const Case cases[] = {
        {"", 0, 0},
        {"\xFF", 1, 8},
        {"\x12\x34", 2, 16},
        {"\x12\x34\x56", 3, 24},
    };
    for (const Case& c : cases) {
        open_input_bytes(std::string_view(c.input, c.input_size), 64);
        for (int i = 0; i < c.sound_bits; ++i)
            read_bit();
        EXPECT_EQ(transfer_state.status, ST_OK) << c.input_size << " bytes";
        EXPECT_EQ(read_bit(), 0);
        EXPECT_EQ(transfer_state.status, ST_TRUNCATED) << c.input_size << " bytes";
        close_input();
    }
}

// A byte that turns up after the end was seen (the file grew) comes behind
// zero bits that are already in the reader: those still count as missing.
TEST(BitReader, bytes_arriving_after_the_end_do_not_mend_the_gap)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the deny-all open keeps every other writer out, so the file cannot grow under the reader";
#endif
    open_input_bytes("\xFF", 64);
    EXPECT_EQ(read_byte(), 0xFF);
    append_input_bytes("\xFF\xFF");
    EXPECT_EQ(read_bit(), 0);
    EXPECT_EQ(transfer_state.status, ST_TRUNCATED);
    close_input();
}

TEST(BitReader, failed_read_sets_read_failed_and_stops_the_top_up)
{
    open_input_bytes(std::string(200, '\x55'), 64);
    set_fault_plan(FaultPlan{nullptr, 64, NO_FAULT});
    // 62 bytes read leave the last two of the first refill in the reader.
    for (int i = 0; i < 62 * 8; ++i)
        ASSERT_EQ(read_bit(), uint16_t(i % 2 == 1)) << i;
    EXPECT_EQ(read_byte(), 0x55);
    EXPECT_EQ(transfer_state.status, ST_OK);
    read_byte();  // its top-up needs the 65th byte
    EXPECT_EQ(transfer_state.status, ST_READ_FAILED);
    read_bits(8);  // the bits mean nothing now, and the status stays
    EXPECT_EQ(transfer_state.status, ST_READ_FAILED);
    reset_fault_plan();
    close_input();
}

TEST(ByteOutput, flush_of_an_empty_buffer_succeeds_without_a_writable_handle)
{
    open_input_bytes("", 64);
    EXPECT_EQ(flush_output(-1), 0);
    EXPECT_EQ(transfer_state.status, ST_OK);
    close_input();
}

// Bytes written so far to an output, which stays out of sight until committed.
uint32_t written_size(HFILE handle)
{
    FILESTATUS info{};
    EXPECT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
    return info.file_size;
}

TEST(ByteOutput, full_buffer_is_written_when_the_next_byte_arrives)
{
    std::string output_path = unique_temp_path("put");
    open_input_bytes("", 4);
    uint16_t action = 0;
    ASSERT_EQ(DosOpen(output_path.c_str(), &transfer_state.out_handle, &action, 0, 0, CREATE_NEW,
                      MODE_WRITE_DENY_ALL), 0);
    for (char c : std::string("abcd"))
        EXPECT_EQ(put_byte(uint8_t(c)), c);
    EXPECT_EQ(transfer_state.out_count, 4);
    EXPECT_EQ(written_size(transfer_state.out_handle), 0u);
    EXPECT_EQ(put_byte('e'), 'e');
    EXPECT_EQ(transfer_state.out_count, 1);
    EXPECT_EQ(transfer_state.out_buffer[0], 'e');
    EXPECT_EQ(written_size(transfer_state.out_handle), 4u);
    EXPECT_EQ(flush_output(transfer_state.out_handle), 0);
    commit_output(transfer_state.out_handle);
    DosClose(transfer_state.out_handle);
    EXPECT_EQ(read_file(output_path), "abcde");
    close_input();
    std::remove(output_path.c_str());
}

TEST(ByteOutput, short_write_fails_put_byte_and_keeps_the_count)
{
    std::string output_path = unique_temp_path("short");
    open_input_bytes("", 4);
    uint16_t action = 0;
    ASSERT_EQ(DosOpen(output_path.c_str(), &transfer_state.out_handle, &action, 0, 0, CREATE_NEW,
                      MODE_WRITE_DENY_ALL), 0);
    set_fault_plan(FaultPlan{nullptr, NO_FAULT, 3});
    for (char c : std::string("abcd"))
        put_byte(uint8_t(c));
    EXPECT_EQ(put_byte('e'), -1);
    EXPECT_EQ(transfer_state.status, ST_WRITE_FAILED);
    EXPECT_EQ(transfer_state.out_count, 4);
    reset_fault_plan();
    commit_output(transfer_state.out_handle);
    DosClose(transfer_state.out_handle);
    close_input();
    std::remove(output_path.c_str());
}

}  // namespace
