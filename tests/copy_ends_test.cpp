// End-to-end tests of plain copies between every kind of end the kernel
// may or may not copy between by itself: another file system, a pipe or a
// redirected file on standard input, a pipe, a file or a file opened for
// appending on standard output, an empty file and a file whose length the
// system does not report. Whichever way the bytes go, the copy is exact,
// keeps its stamp to the nanosecond, leaves nothing else behind, and on a
// terminal shows its figures at the same blocks as ever; a sparse file keeps
// its holes, and one of 4 GiB and more is listed and counted at its whole
// length; with the fault seam set, every block passes the seam, so the
// injected faults still strike.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "support/json_lines.h"
#include "support/packed_stamps.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

// Three and a bit blocks of the largest copy buffer.
const std::string BIG = sample_noise(200000, 11);

struct ShellRun {
    std::string console;  // standard output, when the command left it to the program
    std::string errors;
    int exit_status;
};

// Runs a bash command in root (a folder of the scratch folder) with $Z the
// program; its script and what the program prints go to the scratch folder
// beside root, outside what a case looks at.
ShellRun run_shell(const std::string& root, const std::string& command)
{
    const std::string script = root + "/../run.sh";
    write_file(script, "cd '" + root + "' && Z='" + ZMKXPAND_BINARY_PATH + "' && { " + command +
                           "; } >../console.txt 2>../errors.txt\n");
    const int status = std::system(("bash '" + script + "'").c_str());
    ShellRun run{read_file(root + "/../console.txt"), read_file(root + "/../errors.txt"),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    return run;
}

// A folder of a fresh scratch folder, for run_shell.
std::string make_run_dir()
{
    const std::string root = make_scratch_dir() + "/run";
    build_tree(root, {{"out/", ""}});
    return root;
}

timespec write_time_of(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtim;
}

struct Case {
    const char* what;
    std::string command;
    std::string output;    // the file the copy lands in, relative to the run
    std::string expected;  // its bytes
    bool data_on_console;  // the banner goes to standard error, standard output carries the data
    bool stamped;          // the output keeps LIST.DAT's last-write time
};

void check_case(const std::string& root, const Case& c)
{
    SCOPED_TRACE(c.what);
    ShellRun run = run_shell(root, c.command);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.console, c.data_on_console ? "" : BANNER);
    EXPECT_EQ(run.errors, c.data_on_console ? BANNER : "");
    EXPECT_EQ(describe(read_file(root + "/" + c.output)), describe(c.expected));
    if (c.stamped) {
        const timespec source = write_time_of(root + "/LIST.DAT");
        const timespec copy = write_time_of(root + "/" + c.output);
        EXPECT_EQ(copy.tv_sec, source.tv_sec);
        EXPECT_EQ(copy.tv_nsec, source.tv_nsec);
    }
}

// A stamp with nanoseconds, which a copy must keep exactly.
void put_source(const std::string& path, const std::string& bytes)
{
    write_file(path, bytes);
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(CopyEnds, a_copy_is_exact_whatever_lies_at_either_end)
{
    std::string root = make_run_dir();
    put_source(root + "/LIST.DAT", BIG);
    put_source(root + "/EMPTY.DAT", "");
    write_file(root + "/out/appended.dat", "what stood before\n");
    const std::string version = read_file("/proc/version");
    const Case cases[] = {
        {"into a folder", "$Z LIST.DAT out /Q", "out/LIST.DAT", BIG, false, true},
        {"from a pipe on standard input", "cat LIST.DAT | $Z - out/piped.dat /Q", "out/piped.dat", BIG, false, false},
        {"from a file on standard input", "$Z - out/redirected.dat /Q <LIST.DAT", "out/redirected.dat", BIG, false,
         true},
        {"into a pipe on standard output", "$Z LIST.DAT - /Q | cat >out/through_pipe.dat", "out/through_pipe.dat", BIG,
         true, false},
        {"into a file on standard output", "$Z LIST.DAT - /Q >out/to_file.dat", "out/to_file.dat", BIG, true, false},
        {"appended to a file on standard output", "$Z LIST.DAT - /Q >>out/appended.dat", "out/appended.dat",
         "what stood before\n" + BIG, true, false},
        {"an empty file", "$Z EMPTY.DAT out /Q", "out/EMPTY.DAT", "", false, true},
    };
    for (const Case& c : cases)
        check_case(root, c);
    // A file of the system's own reports no length; its bytes come all the same.
    if (!version.empty())
        check_case(root, {"a length the system does not report", "$Z /proc/version out/version.txt /Q",
                          "out/version.txt", version, false, false});
    std::vector<std::string> left = {"EMPTY.DAT",      "LIST.DAT",         "appended.dat", "piped.dat",
                                     "redirected.dat", "through_pipe.dat", "to_file.dat"};
    if (!version.empty())
        left.push_back("version.txt");
    EXPECT_EQ(list_dir(root + "/out"), left);
    remove_tree(root.substr(0, root.rfind('/')));
}

// A folder on another file system than the scratch folder: the shared
// memory one where it differs, else a small one mounted for the test; ""
// when neither can be had. mounted tells whether it must be unmounted.
std::string other_file_system(const std::string& root, bool* mounted)
{
    *mounted = false;
    struct stat here {};
    struct stat shared {};
    stat(root.c_str(), &here);
    if (stat("/dev/shm", &shared) == 0 && shared.st_dev != here.st_dev) {
        try {
            return make_scratch_dir("zmk-other", "/dev/shm");
        } catch (const std::runtime_error&) {
            // /dev/shm takes no folder of this user's: a mount may serve instead.
        }
    }
    const std::string disk = root + "/OTHER";
    build_tree(root, {{"OTHER/", ""}});
    if (geteuid() == 0 && mount("zmk-test", disk.c_str(), "tmpfs", 0, "size=4m") == 0) {
        *mounted = true;
        return disk;
    }
    return "";
}

TEST(CopyEnds, a_copy_across_two_file_systems_is_exact_both_ways)
{
    std::string root = make_run_dir();
    bool mounted = false;
    const std::string other = other_file_system(root, &mounted);
    if (other.empty()) {
        remove_tree(root.substr(0, root.rfind('/')));
        GTEST_SKIP() << "no second file system to copy to";
    }
    build_tree(other, {{"out/", ""}});
    put_source(root + "/LIST.DAT", BIG);
    put_source(other + "/LIST.DAT", BIG);
    ShellRun away = run_shell(root, "$Z LIST.DAT '" + other + "/out' /Q");
    ShellRun back = run_shell(root, "$Z '" + other + "/LIST.DAT' out /Q");
    const std::vector<std::string> there = list_dir(other + "/out");
    const std::string copied_away = read_file(other + "/out/LIST.DAT");
    const timespec stamp_away = write_time_of(other + "/out/LIST.DAT");
    if (mounted)
        umount(other.c_str());
    else
        remove_tree(other);

    for (const ShellRun& run : {away, back}) {
        EXPECT_EQ(run.console, BANNER);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);
    }
    EXPECT_EQ(there, std::vector<std::string>{"LIST.DAT"});
    EXPECT_EQ(describe(copied_away), describe(BIG));
    EXPECT_EQ(stamp_away.tv_sec, 1000000000);
    EXPECT_EQ(stamp_away.tv_nsec, 123456789);
    EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{"LIST.DAT"});
    EXPECT_EQ(describe(read_file(root + "/out/LIST.DAT")), describe(BIG));
    EXPECT_EQ(write_time_of(root + "/out/LIST.DAT").tv_nsec, 123456789);
    remove_tree(root.substr(0, root.rfind('/')));
}

// The figures of a copy on a terminal: one after each block of the largest
// buffer (65,520 bytes), as the copy has always shown them.
TEST(CopyEnds, on_a_terminal_a_copy_shows_its_figures_at_its_blocks)
{
    std::string root = make_scratch_dir();
    build_tree(root, {{"BIG.DAT", BIG}, {"out/", ""}});
    RunOptions terminal;
    terminal.terminal_output = true;
    RunResult run = run_program_with(root, {"BIG.DAT", "out"}, terminal);
    EXPECT_EQ(run.output, BANNER + copying("BIG.DAT") + " 32%\b\b\b\b 65%\b\b\b\b 98%\b\b\b\b100%\b\b\b\b" + "done\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(describe_tree(root + "/out"), describe_all({{"BIG.DAT", BIG}}));
    remove_tree(root);
}

// ---- Sparse files ----

// A file of size bytes with data only in the given extents (offset and
// bytes); its bytes as a string too.
struct SparseFile {
    std::vector<std::pair<off_t, std::string>> extents;
    off_t size;
};

std::string write_sparse(const std::string& path, const SparseFile& file)
{
    write_file(path, "");
    if (truncate(path.c_str(), file.size) != 0)
        throw std::runtime_error("cannot size " + path);
    std::string bytes(size_t(file.size), '\0');
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    for (const auto& [offset, data] : file.extents) {
        if (pwrite(descriptor, data.data(), data.size(), offset) != ssize_t(data.size()))
            throw std::runtime_error("cannot write " + path);
        bytes.replace(size_t(offset), data.size(), data);
    }
    close(descriptor);
    return bytes;
}

off_t allocated_bytes(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return off_t(status.st_blocks) * 512;
}

// A sparse file is copied sparse: its bytes exactly, its holes left holes,
// so that the copy takes no more disk than the source, into a folder of the
// same file system (where the kernel copies the data) and of another one
// (where the program's buffer does); on a terminal the figures reach 100.
TEST(CopyEnds, a_sparse_file_is_copied_with_its_holes)
{
    constexpr off_t MIB = 1 << 20;
    const std::string head = sample_noise(65536, 3);
    const std::string tail = sample_noise(65536, 5);
    struct SparseCase {
        const char* what;
        SparseFile file;
    };
    const SparseCase cases[] = {
        {"data at both ends, a hole between", {{{0, head}, {32 * MIB - 65536, tail}}, 32 * MIB}},
        {"a hole at the end", {{{0, head}}, 32 * MIB}},
        {"a hole at the start", {{{16 * MIB, tail}}, 16 * MIB + 65536}},
        {"nothing but a hole", {{}, 32 * MIB}},
        {"holes between three extents", {{{0, head}, {8 * MIB, tail}, {16 * MIB, head}}, 24 * MIB}},
    };
    std::string root = make_run_dir();
    bool mounted = false;
    const std::string other = other_file_system(root, &mounted);
    std::vector<std::string> destinations = {root + "/out"};
    if (!other.empty())
        destinations.push_back(other);
    for (const SparseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = write_sparse(root + "/SPARSE.DAT", c.file);
        const off_t source_disk = allocated_bytes(root + "/SPARSE.DAT");
        if (source_disk >= c.file.size) {
            remove_tree(root.substr(0, root.rfind('/')));
            GTEST_SKIP() << "the scratch folder's file system keeps no holes";
        }
        for (const std::string& destination : destinations) {
            SCOPED_TRACE(destination);
            for (bool on_terminal : {false, true}) {
                RunOptions options;
                options.terminal_output = on_terminal;
                RunResult run = run_program_with(root, {"SPARSE.DAT", destination}, options);
                EXPECT_EQ(run.errors, "");
                EXPECT_EQ(run.exit_status, 0);
                if (on_terminal) {
                    EXPECT_EQ(run.output.rfind(BANNER + copying("SPARSE.DAT"), 0), 0u);
                    EXPECT_TRUE(run.output.size() > 12 &&
                                run.output.compare(run.output.size() - 13, 13, "100%\b\b\b\bdone\n") == 0)
                        << run.output.substr(run.output.size() > 40 ? run.output.size() - 40 : 0);
                } else {
                    EXPECT_EQ(run.output, BANNER + copied_line("SPARSE.DAT"));
                }
                const std::string copy = destination + "/SPARSE.DAT";
                EXPECT_TRUE(read_file(copy) == bytes) << "the copy's bytes differ";
                EXPECT_LE(allocated_bytes(copy), source_disk);
                EXPECT_EQ(list_dir(destination), std::vector<std::string>{"SPARSE.DAT"});
                remove_tree(copy);
            }
        }
    }
    if (mounted)
        umount(other.c_str());
    else if (!other.empty())
        remove_tree(other);
    remove_tree(root.substr(0, root.rfind('/')));
}

// A plain file of 4 GiB and more has the host's length, which no record's
// 32 bits hold: it is listed at that length, in the columns and in JSON, and
// on a terminal its copy shows each figure from 0 to 100 once. The files are
// holes alone, so they take no disk, and neither do their copies.
TEST(CopyEnds, a_plain_file_of_4_gib_and_more_is_listed_and_counted_at_its_length)
{
    constexpr off_t GIB = off_t(1) << 30;
    std::string root = make_scratch_dir();
    build_tree(root, {{"out/", ""}});
    std::string figures;
    for (int figure = 0; figure <= 100; ++figure) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d%%\b\b\b\b", figure);
        figures += text;
    }
    for (const off_t size : {4 * GIB, 5 * GIB}) {
        SCOPED_TRACE(size);
        write_file(root + "/BIG.DAT", "");
        ASSERT_EQ(truncate((root + "/BIG.DAT").c_str(), size), 0);
        const off_t source_disk = allocated_bytes(root + "/BIG.DAT");
        if (source_disk >= size) {
            remove_tree(root);
            GTEST_SKIP() << "the scratch folder's file system keeps no holes";
        }
        set_file_stamp(root + "/BIG.DAT", pack_date(2020, 2, 29), pack_time(23, 59, 58));
        const std::string length = std::to_string(size);

        RunResult listed = run_program(root, {"/L", "BIG.DAT", "out"});
        EXPECT_EQ(listed.output, "plain      " + length + " 2020-02-29 23:59:58 -  BIG.DAT\n");
        EXPECT_EQ(listed.exit_status, 0);
        RunResult json = run_program(root, {"/L", "--json", "BIG.DAT", "out"});
        EXPECT_EQ(parse_json_lines(json.output).members,
                  "source=BIG.DAT | kind=plain | size=" + length + " | length=" + length +
                      " | date=2020-02-29T23:59:58 | read_only=false | output=BIG.DAT\n");
        EXPECT_EQ(json.exit_status, 0);

        RunOptions terminal;
        terminal.terminal_output = true;
        RunResult copied = run_program_with(root, {"BIG.DAT", "out"}, terminal);
        EXPECT_EQ(copied.output, BANNER + copying("BIG.DAT") + figures + "done\n");
        EXPECT_EQ(copied.errors, "");
        EXPECT_EQ(copied.exit_status, 0);
        struct stat copy {};
        ASSERT_EQ(stat((root + "/out/BIG.DAT").c_str(), &copy), 0);
        EXPECT_EQ(copy.st_size, size);
        EXPECT_LE(off_t(copy.st_blocks) * 512, source_disk);
        remove_tree(root + "/out/BIG.DAT");
    }
    remove_tree(root);
}

int blocks_read = 0;

void count_blocks_read(PausePoint point)
{
    if (point == PausePoint::AFTER_READ)
        ++blocks_read;
}

// Injected faults act where the bytes pass through the program's own reads
// and writes; with the seam set, a copy passes every block there.
TEST(CopyEnds, with_the_fault_seam_set_every_block_of_a_copy_passes_it)
{
    std::string root = make_scratch_dir();
    build_tree(root, {{"BIG.DAT", BIG}, {"out/", ""}});
    FaultPlan plan;
    plan.pause = count_blocks_read;
    blocks_read = 0;
    set_fault_plan(plan);
    RunResult run = run_in_process(root, {"BIG.DAT", "out", "/Q"});
    reset_fault_plan();
    EXPECT_EQ(run.output, BANNER);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_status, 0);
    // Four blocks of the bytes and the read that finds their end.
    EXPECT_EQ(blocks_read, 5);
    EXPECT_EQ(describe_tree(root + "/out"), describe_all({{"BIG.DAT", BIG}}));
    remove_tree(root);
}

}  // namespace
