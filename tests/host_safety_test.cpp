// End-to-end tests of what the program may and may not do to files on a
// real POSIX system: a block device and a FIFO at an output path (the rest
// of what an output may replace is output_replace_test.cpp's table),
// interruption by real signals, the staging of copies, and the literal
// lookup of exact names. Each case runs the real program in a fresh scratch
// directory and checks standard output, standard error, the exit status and
// every file left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "platform/fault_seam.h"
#include "support/lzhuf_encoder.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "transfer/transfer.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string NOTES_TEXT = sample_text(3000);
const std::string NOTES_ZMK = compress_file(NOTES_TEXT, {"NOTES.TXT"});

// A block device can stand at an output path too, and may not be renamed
// over. Making a device node needs root.
TEST(WhatAnOutputMayReplace, a_block_device_is_never_renamed_over)
{
    std::string root = make_scratch_dir();
    write_file(root + "/NOTES.ZMK", NOTES_ZMK);
    if (mknod((root + "/BLOCK").c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0) {
        remove_tree(root);
        GTEST_SKIP() << "no block device can be made here";
    }
    RunResult into_block = run_program(root, {"NOTES.ZMK", "BLOCK"});
    EXPECT_EQ(into_block.errors, write_error("expanding", "NOTES.ZMK", "not a regular file"));
    EXPECT_EQ(into_block.exit_status, 1);
    struct stat info{};
    EXPECT_EQ(lstat((root + "/BLOCK").c_str(), &info), 0);
    EXPECT_TRUE(S_ISBLK(info.st_mode));
    remove_tree(root);
}

// A FIFO at the output path, named or reached through a named link, takes
// the bytes straight: a reader gets the whole expansion and the FIFO stays.
TEST(LinksAndDevices, a_fifo_or_a_link_to_one_is_written_straight_into)
{
    for (bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "link to a FIFO" : "FIFO");
        std::string root = make_scratch_dir();
        write_file(root + "/NOTES.ZMK", NOTES_ZMK);
        write_file(root + "/LIST.DAT", "plain list\n");
        ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);
        ASSERT_EQ(symlink("pipe", (root + "/pipe-link").c_str()), 0);
        const char* output = through_link ? "pipe-link" : "pipe";
        for (const auto& [source, bytes] : std::map<std::string, std::string>{
                 {"NOTES.ZMK", NOTES_TEXT}, {"LIST.DAT", "plain list\n"}}) {
            RunningProgram program = start_program(root, {source, output});
            int reader = open((root + "/pipe").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            std::string received;
            char chunk[4096];
            for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
                received.append(chunk, size_t(got));
            close(reader);
            RunResult run = finish_program(program);
            EXPECT_EQ(run.exit_status, 0) << source << ": " << run.errors;
            EXPECT_EQ(received, bytes) << source;
        }
        struct stat info{};
        ASSERT_EQ(lstat((root + "/pipe").c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        ASSERT_EQ(lstat((root + "/pipe-link").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        remove_tree(root);
    }
}

// ---- Interruption ----

// A compressed file whose stream is nothing but zero bytes, which decode to
// some six output bytes each: a sparse file that keeps the program busy for
// seconds and costs no disk.
void write_slow_zmk(const std::string& path, uint32_t text_size)
{
    write_file(path, make_zmk_file("", text_size, {"BIG.TXT"}));
    EXPECT_EQ(truncate(path.c_str(), 29 + text_size / 4), 0);
}

// Waits until the staged temporary file of output_name appears in
// directory; false when the program ended (or the wait gave up) first.
bool wait_for_temporary_file(const std::string& directory, const std::string& output_name,
                             const RunningProgram& program)
{
    const std::string start = "." + output_name + ".";
    for (int round = 0; round < 20000; ++round) {
        for (const std::string& name : list_dir(directory)) {
            if (name.compare(0, start.size(), start) == 0 && name.size() > 8 &&
                name.compare(name.size() - 8, 8, ".zmk-tmp") == 0)
                return true;
        }
        if (kill(program.pid, 0) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST(Interruption, a_signal_removes_the_output_in_progress_and_the_program_dies_of_it)
{
    struct Case {
        int signal_number;
        bool copy;
    };
    const Case cases[] = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGPIPE, false}, {SIGINT, true}, {SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.copy ? " during a copy" : " during an expansion"));
        std::string root = make_scratch_dir();
        make_dir(root + "/out");
        std::string output = c.copy ? "out/BIG.DAT" : "out/BIG.TXT";
        write_file(root + "/DONE.ZMK", NOTES_ZMK);
        std::vector<std::string> args = {"DONE.ZMK", "BIG.ZMK", "out/"};
        RunOptions options;
        if (c.copy) {
            // A sparse file is copied in a moment, holes passed over; a pipe
            // that stays open holds the copy in progress for as long as needed.
            args = {"-", output};
            options.piped_input = true;
            options.input = "the first bytes of a plain stream\n";
            options.input_stays_open = true;
        } else {
            write_slow_zmk(root + "/BIG.ZMK", 1000000000u);
            write_file(root + "/" + output, "the file that stood there");
        }

        RunningProgram program = start_program(root, args, options);
        ASSERT_TRUE(wait_for_temporary_file(root + "/out", c.copy ? "BIG.DAT" : "BIG.TXT", program));
        kill(program.pid, c.signal_number);
        RunResult run = finish_program(program);

        EXPECT_EQ(run.signal_number, c.signal_number);
        EXPECT_EQ(run.exit_status, -1);
        Files left;
        if (!c.copy) {
            left["out/NOTES.TXT"] = NOTES_TEXT;
            left[output] = "the file that stood there";
        }
        std::map<std::string, std::string> tree = describe_tree(root + "/out");
        Files expected_out;
        for (const auto& [path, bytes] : left)
            expected_out[path.substr(4)] = bytes;
        EXPECT_EQ(tree, describe_all(expected_out));
        remove_tree(root);
    }
}

// Ctrl-C in a shell: the status a shell reports is 128 plus the signal. Job
// control keeps SIGINT as it is for the background job; without it a shell
// starts background jobs with SIGINT ignored, which the program respects.
TEST(Interruption, a_shell_sees_the_status_of_death_by_the_signal)
{
    std::string root = make_scratch_dir();
    make_dir(root + "/out");
    write_slow_zmk(root + "/BIG.ZMK", 1000000000u);
    write_file(root + "/run.sh", "set -m\n'" + std::string(ZMKXPAND_BINARY_PATH) +
                                     "' BIG.ZMK out /Q >/dev/null & child=$!\n"
                                     "until ls -a out | grep -q zmk-tmp; do sleep 0.001; done\n"
                                     "kill -INT $child; wait $child; echo $?\n");
    std::string command = "cd '" + root + "' && bash run.sh 2>/dev/null";
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    char status[16] = {};
    ASSERT_NE(fgets(status, sizeof status, shell), nullptr);
    pclose(shell);
    EXPECT_STREQ(status, "130\n");
    EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{});
    remove_tree(root);
}

// ---- Copies ----

// A partial copy never stands under its final name; so even where the file
// system has neither an exclusive rename nor hard links, a copy is put in
// place without replacing what appeared at its path.
TEST(Copies, a_copy_is_put_in_place_without_replacing_even_without_an_exclusive_rename)
{
    for (bool exclusive_rename : {true, false}) {
        SCOPED_TRACE(exclusive_rename ? "exclusive rename" : "neither exclusive rename nor links");
        std::string root = make_scratch_dir();
        make_dir(root + "/out");
        write_file(root + "/LIST.DAT", sample_text(9000));
        write_file(root + "/OLD.DAT", "new bytes");
        write_file(root + "/out/OLD.DAT", "old bytes");
        FaultPlan plan;
        plan.no_exclusive_rename = !exclusive_rename;
        set_fault_plan(plan);
        RunResult run = run_in_process(root, {"*.DAT", "out"});
        reset_fault_plan();
        EXPECT_EQ(run.output, BANNER + copying("LIST.DAT") + "done\n" + copying("OLD.DAT"));
        EXPECT_EQ(run.errors, write_error("copying", "OLD.DAT", "File exists"));
        EXPECT_EQ(describe_tree(root + "/out"),
                  describe_all({{"LIST.DAT", sample_text(9000)}, {"OLD.DAT", "old bytes"}}));
        remove_tree(root);
    }
}

// ---- Names ----

// The destination is the folder exactly as typed: on this host a folder
// spelled in another case is another folder, and an expansion into it
// would replace files the user never named. Sources still match in any case.
TEST(Names, a_destination_is_the_folder_as_typed_never_one_in_another_case)
{
    const std::string one_text = sample_text(1000);
    const std::string one_zmk = compress_file(one_text, {"ONE.TXT"});
    const std::string two_zmk = compress_file(sample_text(300), {"TWO.TXT"});
    const std::string need_directory = USAGE + "Second parameter must be a directory if wildcards are used\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string output;  // after the banner
        std::string errors;
        int exit_status;
        Files added;  // beside ONE.ZMK and TWO.ZMK; OK1/ stays empty unless named
    };
    const Case cases[] = {
        {"a wildcard source into ok1 with OK1/ standing: the usage error", {"*.ZMK", "ok1"}, "", need_directory, 1,
         {}},
        {"quietly, in a third spelling", {"/Q", "*.ZMK", "Ok1"}, "", need_directory, 1, {}},
        {"one source: ok1 is the output file's name", {"one.zmk", "ok1"}, expanded_line("ONE.ZMK"), "", 0,
         {{"ok1", one_text}}},
        {"several sources into ok1: no directory at the end", {"ONE.ZMK", "TWO.ZMK", "ok1"}, "",
         USAGE + "Invalid parameter 'ok1'\n" + QUOTE_HINT, 1, {}},
        {"a target directory in another case", {"--target-directory=ok1", "ONE.ZMK"}, "",
         USAGE + "Not a directory 'ok1'\n", 1, {}},
        {"a tree into ok1: a folder of its own is made beside OK1/", {"/S", "ONE.ZMK", "ok1"},
         expanded_line("ONE.ZMK"), "", 0, {{"ok1/ONE.TXT", one_text}}},
        {"the folder as it is spelled", {"/Q", "*.ZMK", "OK1"}, "", "", 0,
         {{"OK1/ONE.TXT", one_text}, {"OK1/TWO.TXT", sample_text(300)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        make_dir(root + "/OK1");
        write_file(root + "/ONE.ZMK", one_zmk);
        write_file(root + "/TWO.ZMK", two_zmk);
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, c.exit_status);
        Files expected = c.added;
        expected["ONE.ZMK"] = one_zmk;
        expected["TWO.ZMK"] = two_zmk;
        EXPECT_EQ(describe_tree(root), describe_all(expected));
        remove_tree(root);
    }
}

// One exact path is looked up literally: a file named with a wildcard
// character gets its own record, not that of a name it would match.
TEST(Names, an_exact_path_with_wildcard_characters_is_looked_up_literally)
{
    std::string root = make_scratch_dir();
    write_file(root + "/a0b.txt", std::string(100, 'x'));
    write_file(root + "/a?b.txt", "five!");
    make_dir(root + "/o*t");
    make_dir(root + "/oat");
    FileRecord record{};
    ASSERT_EQ(probe_file((root + "/a?b.txt").c_str(), &record), ST_NOT_COMPRESSED);
    EXPECT_EQ(record.file_length, 5u);
    EXPECT_STREQ(record.name, "a?b.txt");
    char spelled[PATH_BUFFER_SIZE] = {};
    EXPECT_NE(is_directory((root + "/o*t").c_str(), spelled), 0);
    EXPECT_EQ(std::string(spelled), root + "/o*t");
    EXPECT_EQ(is_directory((root + "/o?t/").c_str()), 0);

    RunResult run = run_program(root, {"a?b.txt", "o*t/"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(list_dir(root + "/o*t"), (std::vector<std::string>{"a0b.txt", "a?b.txt"}));
    EXPECT_EQ(read_file(root + "/o*t/a?b.txt"), "five!");
    EXPECT_EQ(list_dir(root + "/oat"), std::vector<std::string>{});
    remove_tree(root);
}

}  // namespace
