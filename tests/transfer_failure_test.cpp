// End-to-end tests of a single file whose transfer fails: for every failure
// an expansion or a copy can meet, the status line on standard output, the
// message with its reason on standard error, the exit status that the run
// ends with and exactly what stays on disk. Faults the host cannot give on
// demand (no window, a failing read, a short write) come from the fault seam
// with the program run in this process; a lock is real, and so, where the
// machine lets a test mount one, is a full disk. What an output path may
// hold and replace is output_replace_test.cpp's table.
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "platform/fault_seam.h"
#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"

namespace {

using Files = std::map<std::string, std::string>;

// The sources: big enough that a fault can strike after the first 65,520-byte
// buffer has been read or written.
constexpr uint32_t SOURCE_LENGTH = 100000;
const uint16_t OLD_DATE = pack_date(2001, 2, 3);
const uint16_t OLD_TIME = pack_time(4, 5, 6);
constexpr const char* OLD_BYTES = "what stood at the output path before the run";

bool refuse_the_window(uint32_t size)
{
    return size == WINDOW_ALLOC_SIZE;
}

struct FailureCase {
    const char* what;
    bool compressed;           // NOTES.ZMK, expanding to NOTES.TXT; else LIST.DAT, copied
    std::string source_bytes;  // empty: the usual source of its kind
    const char* destination;
    const char* existing;      // a file at this path (from the run directory) before the run, or nullptr
    bool lock_source;          // another process holds a shared lock on the source
    FaultPlan plan;            // any fault: the run happens in this process
    std::string console;       // standard output after the banner
    std::string errors;        // standard error
};

bool has_fault(const FaultPlan& plan)
{
    return plan.heap_refuses != nullptr || plan.read_fail_after != NO_FAULT ||
           plan.write_short_after != NO_FAULT;
}

FaultPlan window_refused()
{
    FaultPlan plan;
    plan.heap_refuses = refuse_the_window;
    return plan;
}

FaultPlan read_fails_after(uint64_t bytes)
{
    FaultPlan plan;
    plan.read_fail_after = bytes;
    return plan;
}

FaultPlan write_short_after(uint64_t bytes)
{
    FaultPlan plan;
    plan.write_short_after = bytes;
    return plan;
}

// Runs one row and checks both channels, the exit status, the source and
// every file in the run directory afterwards.
void check_failure(const FailureCase& c, const std::string& usual_source, const std::string& usual_plain)
{
    SCOPED_TRACE(c.what);
    std::string root = make_scratch_dir();
    make_dir(root + "/OUT");
    const char* source = c.compressed ? "NOTES.ZMK" : "LIST.DAT";
    std::string source_bytes = !c.source_bytes.empty() ? c.source_bytes
                               : c.compressed         ? usual_source
                                                      : usual_plain;
    write_file(root + "/" + source, source_bytes);
    Files left{{source, source_bytes}};
    if (c.existing) {
        std::string existing = root + "/" + c.existing;
        write_file(existing, OLD_BYTES);
        set_file_stamp(existing, OLD_DATE, OLD_TIME);
        left[c.existing] = OLD_BYTES;
    }

    int lock_descriptor = -1;
    if (c.lock_source) {
        lock_descriptor = open((root + "/" + source).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(lock_descriptor, LOCK_SH | LOCK_NB), 0);
    }
    RunResult run;
    if (has_fault(c.plan)) {
        set_fault_plan(c.plan);
        run = run_in_process(root, {source, c.destination});
        reset_fault_plan();
        EXPECT_EQ(heap_blocks_in_use(), 0u);
    } else {
        run = run_program(root, {source, c.destination});
    }
    if (lock_descriptor >= 0)
        close(lock_descriptor);

    EXPECT_EQ(run.output, BANNER + c.console);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exit_status, 1);
    // A staged temporary file left behind would show up here by its dot name.
    EXPECT_EQ(describe_tree(root), describe_all(left));
    if (c.existing) {
        FileStamp stamp = file_stamp(root + "/" + c.existing);
        EXPECT_EQ(stamp.write_date, OLD_DATE);
        EXPECT_EQ(stamp.write_time, OLD_TIME);
        EXPECT_FALSE(stamp.read_only);
    }
    remove_tree(root);
}

// Every failure of an expansion; wherever the output path is free to hold a
// file, one stands there and must come through byte for byte, stamp and all.
TEST(ExpansionFailures, each_failure_gives_its_message_and_leaves_the_output_path_as_it_was)
{
    const std::string text = sample_noise(SOURCE_LENGTH);
    const std::string zmk = compress_file(text, {"NOTES.TXT", 0x20, 0x6cb5, 0x1ab1});
    ASSERT_GT(zmk.size(), 65520u + 29u);
    const std::string line = expanding("NOTES.ZMK");
    auto reading = [](const char* reason) { return read_error("expanding", "NOTES.ZMK", reason); };
    auto writing = [](const char* reason) { return write_error("expanding", "NOTES.ZMK", reason); };
    const std::string ends_early = reading("the compressed data ends early");
    const std::string read_fails = reading("Input/output error");
    const std::string disk_full = writing("No space left on device");
    const FailureCase cases[] = {
        {"window not available", true, "", "OUT", "OUT/NOTES.TXT", false, window_refused(), line, ""},
        {"source locked by another process", true, "", "OUT", "OUT/NOTES.TXT", true, {}, line,
         reading("in use by another process")},
        {"header read fails at once", true, "", "OUT", "OUT/NOTES.TXT", false, read_fails_after(0), line,
         read_fails},
        {"header read fails inside the header", true, "", "OUT", "OUT/NOTES.TXT", false, read_fails_after(10), line,
         read_fails},
        {"header cut short before the probe", true, zmk.substr(0, 28), "OUT", "OUT/NOTES.TXT", false, {}, "",
         ends_early},
        {"header of seven bytes", true, zmk.substr(0, 7), "OUT", "OUT/NOTES.TXT", false, {}, "", ends_early},
        {"stream cut short", true, zmk.substr(0, zmk.size() / 2), "OUT", "OUT/NOTES.TXT", false, {}, line,
         ends_early},
        {"stream cut short in the first buffer", true, zmk.substr(0, 29 + 1000), "OUT", "OUT/NOTES.TXT", false, {},
         line, ends_early},
        {"empty stream for a long record", true, zmk.substr(0, 29), "OUT", "OUT/NOTES.TXT", false, {}, line,
         ends_early},
        {"read fails in the middle", true, "", "OUT", "OUT/NOTES.TXT", false, read_fails_after(70000), line,
         read_fails},
        {"disk full in the middle", true, "", "OUT", "OUT/NOTES.TXT", false, write_short_after(5000), line,
         disk_full},
        {"disk full at the last byte", true, "", "OUT", "OUT/NOTES.TXT", false, write_short_after(SOURCE_LENGTH - 1),
         line, disk_full},
        {"disk full before the first byte", true, "", "OUT", "OUT/NOTES.TXT", false, write_short_after(0), line,
         disk_full},
        {"output in a missing directory", true, "", "NODIR/NOTES.TXT", nullptr, false, {}, line,
         writing("no folder 'NODIR/'")},
    };
    for (const FailureCase& c : cases)
        check_failure(c, zmk, text);
}

TEST(CopyFailures, each_failure_gives_its_message_and_leaves_no_partial_copy)
{
    const std::string text = sample_noise(SOURCE_LENGTH, 5);
    const std::string line = copying("LIST.DAT");
    auto reading = [](const char* reason) { return read_error("copying", "LIST.DAT", reason); };
    auto writing = [](const char* reason) { return write_error("copying", "LIST.DAT", reason); };
    const std::string read_fails = reading("Input/output error");
    const std::string disk_full = writing("No space left on device");
    const FailureCase cases[] = {
        {"window not available", false, "", "OUT", nullptr, false, window_refused(), line, ""},
        {"output in a missing directory", false, "", "NODIR/LIST.DAT", nullptr, false, {}, line,
         writing("no folder 'NODIR/'")},
        {"source locked by another process", false, "", "OUT", nullptr, true, {}, line,
         reading("in use by another process")},
        {"read fails at once", false, "", "OUT", nullptr, false, read_fails_after(0), line, read_fails},
        {"read fails in the middle", false, "", "OUT", nullptr, false, read_fails_after(70000), line,
         read_fails},
        {"disk full in the middle", false, "", "OUT", nullptr, false, write_short_after(1000), line,
         disk_full},
        {"disk full in the second block", false, "", "OUT", nullptr, false, write_short_after(70000),
         line, disk_full},
    };
    for (const FailureCase& c : cases)
        check_failure(c, "", text);
}

// An output path that can name no file (a stored name that is empty, only a
// directory part, or "..") is a failed creation, and nothing is written.
TEST(ExpansionFailures, an_output_path_that_names_no_file_is_a_write_error)
{
    struct Case {
        const char* what;
        const char* stored_name;
        const char* destination;
    };
    const Case cases[] = {
        {"empty stored name", "", "OUT"},
        {"empty stored name, empty destination", "", ""},
        {"stored name of a directory part alone", "DOCS\\", "OUT"},
        {"stored name ending in a drive", "B:", "OUT"},
        {"stored name of the parent directory", "..", "OUT"},
        {"stored name of the current directory", "DOCS\\.", "OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        make_dir(root + "/OUT");
        std::string zmk = compress_file(sample_text(3000), {c.stored_name});
        write_file(root + "/IN.ZMK", zmk);

        RunResult run = run_program(root, {"IN.ZMK", c.destination});
        EXPECT_EQ(run.output, BANNER + expanding("IN.ZMK"));
        EXPECT_EQ(run.errors, "\nWrite error expanding file 'IN.ZMK': the stored name is no file name\n");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(describe_tree(root), describe_all({{"IN.ZMK", zmk}}));
        remove_tree(root);
    }
}

// A lock that only lets others read does not stop the probe, so the file's
// line shows; it stops the transfer's exclusive open.
TEST(ExpansionFailures, a_locked_source_is_read_by_the_probe_but_not_transferred)
{
    std::string root = make_scratch_dir();
    const std::string zmk = compress_file(sample_text(2000), {"NOTES.TXT"});
    write_file(root + "/NOTES.ZMK", zmk);
    int descriptor = open((root + "/NOTES.ZMK").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
    RunResult locked = run_program(root, {"NOTES.ZMK"});
    close(descriptor);
    RunResult free = run_program(root, {"NOTES.ZMK"});

    EXPECT_EQ(locked.output, BANNER + expanding("NOTES.ZMK"));
    EXPECT_EQ(locked.errors, "\nRead error expanding file 'NOTES.ZMK': in use by another process\n");
    EXPECT_EQ(locked.exit_status, 1);
    EXPECT_EQ(free.exit_status, 0);
    EXPECT_EQ(read_file(root + "/NOTES.TXT"), sample_text(2000));
    remove_tree(root);
}

// A real full disk: a small memory file system mounted for the test. The
// output must be gone afterwards, its staged temporary file included.
TEST(FullDisk, a_disk_that_fills_up_ends_the_transfer_and_keeps_nothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::string root = make_scratch_dir();
    std::string disk = root + "/DISK";
    make_dir(disk);
    if (mount("zmk-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        int error = errno;
        remove_tree(root);
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(error);
    }

    const std::string text = sample_noise(300000, 9);
    write_file(root + "/NOTES.ZMK", compress_file(text, {"NOTES.TXT"}));
    write_file(root + "/LIST.DAT", text);
    RunResult expansion = run_program(root, {"NOTES.ZMK", "DISK"});
    Files after_expansion = describe_tree(disk);
    RunResult copy = run_program(root, {"LIST.DAT", "DISK"});
    Files after_copy = describe_tree(disk);
    // With room, the same run succeeds: the failure was the disk's.
    write_file(root + "/SMALL.ZMK", compress_file(sample_text(20000), {"SMALL.TXT"}));
    RunResult small = run_program(root, {"SMALL.ZMK", "DISK"});
    Files after_small = describe_tree(disk);

    int unmounted = umount(disk.c_str());
    remove_tree(root);
    ASSERT_EQ(unmounted, 0);

    EXPECT_EQ(expansion.output, BANNER + expanding("NOTES.ZMK"));
    EXPECT_EQ(expansion.errors, "\nWrite error expanding file 'NOTES.ZMK': No space left on device\n");
    EXPECT_EQ(expansion.exit_status, 1);
    EXPECT_EQ(after_expansion, Files{});
    EXPECT_EQ(copy.output, BANNER + copying("LIST.DAT"));
    EXPECT_EQ(copy.errors, "\nWrite error copying file 'LIST.DAT': No space left on device\n");
    EXPECT_EQ(copy.exit_status, 1);
    EXPECT_EQ(after_copy, Files{});
    EXPECT_EQ(small.exit_status, 0) << small.errors;
    EXPECT_EQ(after_small, describe_all({{"SMALL.TXT", sample_text(20000)}}));
}

}  // namespace
