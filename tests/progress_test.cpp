// Progress counters and the percent display: the figures that an expansion
// and a copy print, the zero-length file, the 64-bit product, and a run
// without registration that prints nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/front.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "support/decoder_harness.h"
#include "support/delivery_recorder.h"
#include "support/lzhuf_encoder.h"
#include "support/sample_text.h"

namespace {

// Each figure must come padded to three characters: with the percent sign it fills four columns,
// and the four backspaces bring the cursor back so that the next figure overwrites it.
std::string repeat_figures(std::initializer_list<const char*> figures)
{
    std::string text;
    for (const char* figure : figures)
        text += std::string(figure) + "%\b\b\b\b";
    return text;
}

// Runs an expansion with show_percent registered (or not) and returns what
// reached standard output, the transfer's final flush included.
std::string printed_by_expansion(std::string_view data, uint32_t total, bool registered)
{
    // The sink is a global shared by the tests, so it is put back before returning.
    ProgressSink saved = progress_sink;
    progress_sink = {nullptr, 0};
    if (registered)
        set_progress_sink(show_percent, PROGRESS_STEP);
    percent_display = {total, 0, NO_FIGURE_SHOWN};
    // Bytes left by an earlier run would bring the first delivery forward and change the figures;
    // the run without registration leaves 10000 here.
    pending_bytes = 0;
    console_select_channel(false);
    std::string stream = compress_stream(data);
    testing::internal::CaptureStdout();
    expand_stream_bytes(stream, uint32_t(data.size()));
    // Delivers what is left below a step. Of 10000 bytes, 8192 have gone out in two steps, and the
    // last 1808 bring the figure to 100.
    progress_flush();
    std::string printed = testing::internal::GetCapturedStdout();
    progress_sink = saved;
    return printed;
}

// Percentages are cut, not rounded: 4096 of 10000 gives 40 and 8192 gives 81.
TEST(Progress, expansion_of_10000_bytes_prints_40_81_100)
{
    EXPECT_EQ(printed_by_expansion(sample_text(10000), 10000, true), repeat_figures({" 40", " 81", "100"}));
}

// No byte is ever counted here, so the single figure comes from the final flush alone.
TEST(Progress, zero_length_file_prints_0)
{
    EXPECT_EQ(printed_by_expansion("", 0, true), repeat_figures({"  0"}));
    EXPECT_EQ(percent_display.done, 0u);
}

TEST(Progress, zero_total_prints_0_once_and_done_stays)
{
    console_select_channel(false);
    percent_display = {0, 0, NO_FIGURE_SHOWN};
    testing::internal::CaptureStdout();
    show_percent(4096);
    // The figure is still 0, equal to the one shown, so this call prints nothing.
    show_percent(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), repeat_figures({"  0"}));
    EXPECT_EQ(percent_display.done, 0u);
}

TEST(Progress, without_registration_nothing_prints)
{
    EXPECT_EQ(printed_by_expansion(sample_text(10000), 10000, false), "");
    EXPECT_EQ(pending_bytes, 10000u);  // counted, never delivered
}

TEST(Progress, figures_of_large_files_are_not_wrapped)
{
    struct Case {
        uint32_t total;
        uint32_t count;
        const char* figure;
    };
    // In 32 bits, 42949673 * 100 = 4294967300 would wrap to 4 and show 0 instead of 42.
    const Case cases[] = {
        {4000000000u, 2000000000u, " 50"},
        {4000000000u, 4000000000u, "100"},
        {100000000u, 42949673u, " 42"},
        {1000u, 2000u, "200"},  // a file that grew: not capped
    };
    console_select_channel(false);
    for (const Case& c : cases) {
        // Calls add to the done count, so each case starts again from zero with no figure shown.
        percent_display = {c.total, 0, NO_FIGURE_SHOWN};
        testing::internal::CaptureStdout();
        show_percent(c.count);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), repeat_figures({c.figure})) << c.total;
    }
}

TEST(Progress, copy_blocks_deliver_at_the_step_and_at_the_end)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> blocks;
        std::vector<uint32_t> deliveries;
    };
    // 5120 bytes in all: the 32nd block reaches 4096 and is delivered, and the other eight wait
    // for the end as 1024.
    std::vector<uint32_t> small_blocks(40, 128);
    const Case cases[] = {
        {"100000 bytes through 65520", {65520, 34480}, {65520, 34480, 0}},
        {"40 blocks of 128", small_blocks, {4096, 1024}},
        {"empty file", {}, {0}},
        {"blocks below the step", {1000, 1000}, {2000}},
    };
    ProgressSink saved = progress_sink;
    for (const Case& c : cases) {
        record_deliveries(PROGRESS_STEP);
        block_bytes = 0;
        for (uint32_t block : c.blocks)
            progress_add_block(block, false);
        // The end delivers whatever remains, even 0, so the first case ends in a 0 and the empty
        // file still gets one delivery.
        progress_add_block(0, true);
        EXPECT_EQ(recorded_deliveries, c.deliveries) << c.what;
    }
    progress_sink = saved;
}

// The final delivery of a copy brings no new figure, so none is printed.
TEST(Progress, copy_of_100000_bytes_prints_65_100)
{
    console_select_channel(false);
    ProgressSink saved = progress_sink;
    set_progress_sink(show_percent, PROGRESS_STEP);
    percent_display = {100000, 0, NO_FIGURE_SHOWN};
    block_bytes = 0;
    testing::internal::CaptureStdout();
    progress_add_block(65520, false);
    progress_add_block(34480, false);
    progress_add_block(0, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), repeat_figures({" 65", "100"}));
    progress_sink = saved;
}

// Single bytes and blocks go to separate counters. With no callback, even the end flag leaves the
// 300 block bytes in place.
TEST(Progress, counters_without_a_callback_keep_their_counts)
{
    ProgressSink saved = progress_sink;
    progress_sink = {nullptr, 0};
    pending_bytes = 0;
    block_bytes = 0;
    for (int i = 0; i < 5; ++i)
        progress_count_byte();
    progress_add_block(300, true);
    EXPECT_EQ(pending_bytes, 5u);
    EXPECT_EQ(block_bytes, 300u);
    progress_sink = saved;
}

}  // namespace
