// test_file's judgement of where a stream ends: for every shared vector and
// for the test compressor's output at the sizes around the window and the
// buffers, with none, one or several bytes appended, the count of bytes that
// follow the stream must be exactly what was appended, through the heap's
// buffers (the window in the output buffer's tail, wide loads) and through
// the 64-byte fallbacks (the ring, byte-wise reads) alike. The bytes follow
// the stream whatever they are, so zero bytes are appended too. A test
// creates nothing and gives back every block it takes.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "platform/fault_seam.h"
#include "support/lzhuf_encoder.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"
#include "transfer/transfer.h"

namespace {

bool refuse_all_but_the_window(uint32_t size)
{
    return size != WINDOW_ALLOC_SIZE;
}

struct Source {
    std::string what;
    std::string file;
};

std::vector<Source> sources()
{
    std::vector<Source> all;
    for (const VectorCase& vector : read_manifest(vectors_dir()))
        all.push_back({vector.file, read_file(vector_path(vector.file))});
    for (uint32_t size : {1u, 59u, 4096u, 65520u, 65521u, 200000u})
        all.push_back({"compressed text of " + std::to_string(size), compress_file(sample_text(size))});
    all.push_back({"compressed noise", compress_file(sample_noise(70000, 7))});
    return all;
}

TEST(StreamEnd, a_test_counts_exactly_the_bytes_that_follow_a_stream)
{
    const std::string dir = make_scratch_dir();
    const std::string path = dir + "/SOURCE.ZMK";
    const std::vector<std::string> appended = {"", std::string(1, '\0'), "x", std::string(8, '\0'),
                                               std::string(70000, 'y')};
    for (bool fallback : {false, true}) {
        for (const Source& source : sources()) {
            for (const std::string& extra : appended) {
                SCOPED_TRACE(source.what + (fallback ? ", fallback buffers" : ", heap buffers") + ", " +
                             std::to_string(extra.size()) + " bytes appended");
                write_file(path, source.file + extra);
                FaultPlan plan;
                if (fallback)
                    plan.heap_refuses = refuse_all_but_the_window;
                set_fault_plan(plan);
                const uint32_t blocks = heap_blocks_in_use();
                const Status status = test_file(SourceFile{path.c_str(), "TEST.ZMK"});
                EXPECT_EQ(heap_blocks_in_use(), blocks);
                reset_fault_plan();
                if (extra.empty()) {
                    EXPECT_EQ(status, ST_OK);
                } else {
                    EXPECT_EQ(status, ST_READ_FAILED);
                    EXPECT_EQ(failure_cause.reason, REASON_BYTES_AFTER_STREAM);
                    EXPECT_EQ(failure_cause.bytes_after_stream, extra.size());
                }
                EXPECT_EQ(list_dir(dir), std::vector<std::string>{"SOURCE.ZMK"});
            }
        }
    }
    remove_tree(dir);
}

TEST(StreamEnd, a_test_fails_on_what_a_restore_would_fail_on)
{
    const std::string dir = make_scratch_dir();
    const std::string path = dir + "/SOURCE.ZMK";
    const std::string text = read_file(vector_path("TEXT.ZMK"));
    struct Case {
        const char* what;
        std::string file;
        FaultPlan plan;
        Status status;
        Reason reason;
    };
    FaultPlan read_fails;
    read_fails.read_fail_after = 70000;
    const std::vector<Case> cases = {
        {"a plain file", "plain bytes", {}, ST_NOT_COMPRESSED, REASON_NONE},
        {"a header cut short", text.substr(0, 20), {}, ST_READ_FAILED, REASON_DATA_ENDS_EARLY},
        {"a stream cut short", text.substr(0, 50000), {}, ST_TRUNCATED, REASON_DATA_ENDS_EARLY},
        {"a read that fails", text, read_fails, ST_READ_FAILED, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.file);
        set_fault_plan(c.plan);
        const uint32_t blocks = heap_blocks_in_use();
        EXPECT_EQ(test_file(SourceFile{path.c_str(), "TEST.ZMK"}), c.status);
        EXPECT_EQ(heap_blocks_in_use(), blocks);
        reset_fault_plan();
        if (c.status != ST_NOT_COMPRESSED) {
            EXPECT_EQ(failure_cause.reason, c.reason);
        }
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"SOURCE.ZMK"});
    }
    remove_tree(dir);
}

}  // namespace
