// End-to-end tests of what the program may and may not do to files on a
// real POSIX system: what an output may replace, links and devices at an
// output path, interruption by real signals, the staging of copies, and the
// literal lookup of exact names. Each case runs the real program in a fresh
// scratch directory and checks standard output, standard error, the exit
// status and every file left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// What stands at an output path decides whether it may be replaced. Each
// case prepares a tree, runs once and demands the whole tree afterwards.
TEST(WhatAnOutputMayReplace, compressed_files_earlier_outputs_locked_and_special_files_are_refused)
{
    const std::string abc_text = sample_text(1500);
    const std::string abc_zmk = compress_file(abc_text, {"ABC.TXT"});
    const std::string b_zmk = compress_file(sample_text(700), {"B.TXT"});
    const std::string a_storing_b = compress_file(sample_text(900), {"B.ZMK"});
    const std::string first = sample_text(400);
    const std::string second = sample_noise(400, 3);
    struct Case {
        const char* what;
        Files setup;
        std::vector<std::string> args;
        std::string output;  // standard output after the banner
        std::string errors;
        int exit_status;
        Files left;  // the whole tree afterwards
    };
    const std::vector<Case> cases = {
        {"the shell gave the second match of *.ZMK as the output file",
         {{"ABC.ZMK", abc_zmk}, {"TEXT.ZMK", NOTES_ZMK}},
         {"ABC.ZMK", "TEXT.ZMK"},
         expanding("ABC.ZMK"),
         write_error("expanding", "ABC.ZMK", "would replace a compressed file"),
         1,
         {{"ABC.ZMK", abc_zmk}, {"TEXT.ZMK", NOTES_ZMK}}},
        {"a record that stores the name of another source",
         {{"A.ZMK", a_storing_b}, {"B.ZMK", b_zmk}},
         {"*.ZMK", "."},
         expanding("A.ZMK"),
         write_error("expanding", "A.ZMK", "would replace a compressed file"),
         1,
         {{"A.ZMK", a_storing_b}, {"B.ZMK", b_zmk}}},
        {"two records that store the same name",
         {{"ONE.ZMK", compress_file(first, {"SAME.TXT"})}, {"TWO.ZMK", compress_file(second, {"SAME.TXT"})},
          {"out/", ""}},
         {"*.ZMK", "out"},
         expanding("ONE.ZMK") + "done\n" + expanding("TWO.ZMK"),
         write_error("expanding", "TWO.ZMK", "already written by this run ('out/SAME.TXT')"),
         1,
         {{"ONE.ZMK", compress_file(first, {"SAME.TXT"})}, {"TWO.ZMK", compress_file(second, {"SAME.TXT"})},
          {"out/SAME.TXT", first}}},
        {"a copy and a later expansion to the same name",
         {{"A.TXT", first}, {"B.ZMK", compress_file(second, {"A.TXT"})}, {"out/", ""}},
         {"*.*", "out"},
         copying("A.TXT") + "done\n" + expanding("B.ZMK"),
         write_error("expanding", "B.ZMK", "already written by this run ('out/A.TXT')"),
         1,
         {{"A.TXT", first}, {"B.ZMK", compress_file(second, {"A.TXT"})}, {"out/A.TXT", first}}},
        {"an ordinary file is replaced, as before",
         {{"NOTES.ZMK", NOTES_ZMK}, {"NOTES.TXT", "old notes"}},
         {"NOTES.ZMK"},
         expanding("NOTES.ZMK") + "done\n",
         "",
         0,
         {{"NOTES.ZMK", NOTES_ZMK}, {"NOTES.TXT", NOTES_TEXT}}},
        {"a directory under the stored name",
         {{"NOTES.ZMK", NOTES_ZMK}, {"out/NOTES.TXT/", ""}},
         {"NOTES.ZMK", "out"},
         expanding("NOTES.ZMK"),
         write_error("expanding", "NOTES.ZMK", "not a regular file"),
         1,
         {{"NOTES.ZMK", NOTES_ZMK}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        for (const auto& [path, bytes] : c.setup) {
            if (path.back() == '/')
                std::filesystem::create_directories(root + "/" + path);
        }
        for (const auto& [path, bytes] : c.setup) {
            if (path.back() != '/')
                write_file(root + "/" + path, bytes);
        }
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(describe_tree(root), describe_all(c.left));
        remove_tree(root);
    }
}

TEST(WhatAnOutputMayReplace, a_file_another_process_holds_locked_is_left_alone)
{
    std::string root = make_scratch_dir();
    write_file(root + "/NOTES.ZMK", NOTES_ZMK);
    write_file(root + "/NOTES.TXT", "in use");
    int holder = open((root + "/NOTES.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    RunResult locked = run_program(root, {"NOTES.ZMK"});
    close(holder);
    RunResult free = run_program(root, {"NOTES.ZMK"});

    EXPECT_EQ(locked.output, BANNER + expanding("NOTES.ZMK"));
    EXPECT_EQ(locked.errors, write_error("expanding", "NOTES.ZMK", "in use by another process"));
    EXPECT_EQ(locked.exit_status, 1);
    EXPECT_EQ(free.exit_status, 0) << free.errors;
    EXPECT_EQ(describe_tree(root), describe_all({{"NOTES.ZMK", NOTES_ZMK}, {"NOTES.TXT", NOTES_TEXT}}));
    remove_tree(root);
}

// A socket and a block device can stand at an output path too; neither may
// be renamed over. Making a device node needs root.
TEST(WhatAnOutputMayReplace, a_socket_or_a_block_device_is_never_renamed_over)
{
    std::string root = make_scratch_dir();
    write_file(root + "/NOTES.ZMK", NOTES_ZMK);
    make_dir(root + "/out");
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = root + "/out/NOTES.TXT";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    bool block_device = mknod((root + "/BLOCK").c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0;

    RunResult into_socket = run_program(root, {"NOTES.ZMK", "out"});
    EXPECT_EQ(into_socket.errors, write_error("expanding", "NOTES.ZMK", "not a regular file"));
    EXPECT_EQ(into_socket.exit_status, 1);
    struct stat info{};
    EXPECT_EQ(lstat(socket_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    if (block_device) {
        RunResult into_block = run_program(root, {"NOTES.ZMK", "BLOCK"});
        EXPECT_EQ(into_block.errors, write_error("expanding", "NOTES.ZMK", "not a regular file"));
        EXPECT_EQ(into_block.exit_status, 1);
        EXPECT_EQ(lstat((root + "/BLOCK").c_str(), &info), 0);
        EXPECT_TRUE(S_ISBLK(info.st_mode));
    }
    close(server);
    EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{"NOTES.TXT"});
    remove_tree(root);
}

// A link the user names as the output is followed only where it leads to
// something written straight into; the standard output's own file is
// written through descriptor 1, and the console then keeps to standard error.
TEST(LinksAndDevices, a_named_link_to_the_standard_output_or_a_device_is_written_through)
{
    std::string root = make_scratch_dir();
    write_file(root + "/NOTES.ZMK", NOTES_ZMK);
    ASSERT_EQ(symlink("/proc/self/fd/1", (root + "/stdout-link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/fd/1", (root + "/fd1-link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (root + "/null-link").c_str()), 0);
    const std::string console = BANNER + expanding("NOTES.ZMK") + "done\n";

    for (const char* link : {"stdout-link", "fd1-link"}) {
        SCOPED_TRACE(link);
        std::string log = root + "/log";
        write_file(log, "");
        RunOptions options;
        options.output_file = log;
        RunResult run = run_program_with(root, {"NOTES.ZMK", link}, options);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors, console);
        EXPECT_EQ(read_file(log), NOTES_TEXT);
        std::remove(log.c_str());
    }
    RunResult into_null = run_program(root, {"NOTES.ZMK", "null-link"});
    EXPECT_EQ(into_null.output, console);
    EXPECT_EQ(into_null.exit_status, 0);

    char target[64] = {};
    for (const auto& [link, expected] :
         std::map<std::string, std::string>{{"stdout-link", "/proc/self/fd/1"}, {"fd1-link", "/dev/fd/1"},
                                            {"null-link", "/dev/null"}}) {
        ssize_t length = readlink((root + "/" + link).c_str(), target, sizeof target - 1);
        ASSERT_GT(length, 0) << link << " is no link any more";
        EXPECT_EQ(std::string(target, size_t(length)), expected);
    }
    struct stat info{};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    remove_tree(root);
}

// Links that come from stored names are replaced, never followed, even to a
// device; a named link that leads to a regular file is replaced too.
TEST(LinksAndDevices, other_links_are_replaced_and_their_targets_kept)
{
    struct Case {
        const char* what;
        const char* link;
        const char* target;
        std::vector<std::string> args;
        const char* output;  // the path the expansion must land at, as a regular file
    };
    const Case cases[] = {
        {"a stored name's link to /dev/null", "out/NOTES.TXT", "/dev/null", {"NOTES.ZMK", "out"}, "out/NOTES.TXT"},
        {"a stored name's link to a file", "out/NOTES.TXT", "../KEEP", {"NOTES.ZMK", "out"}, "out/NOTES.TXT"},
        {"a named link to a file", "named", "KEEP", {"NOTES.ZMK", "named"}, "named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        make_dir(root + "/out");
        write_file(root + "/NOTES.ZMK", NOTES_ZMK);
        write_file(root + "/KEEP", "kept");
        ASSERT_EQ(symlink(c.target, (root + "/" + c.link).c_str()), 0);
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        struct stat info{};
        ASSERT_EQ(lstat((root + "/" + c.output).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(read_file(root + "/" + c.output), NOTES_TEXT);
        EXPECT_EQ(read_file(root + "/KEEP"), "kept");
        remove_tree(root);
    }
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
