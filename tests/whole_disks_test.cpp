// End-to-end tests of whole disks restored in one go: a tree walked with
// /S into the same folders below the destination, /K going on after a
// damaged file, /N finishing a restore that a real signal cut short,
// --target-directory fed by find and xargs, and the standard input from a
// real pipe into each kind of destination. Each case runs the real program
// on a real tree in a fresh folder and checks both channels, the exit status
// and every file left behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/program_cases.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "transfer/transfer.h"

namespace {

const std::string A_TEXT = sample_text(1200);
const std::string B_TEXT = sample_text(2300);
const std::string C_TEXT = sample_text(3400);
const std::string D_TEXT = sample_noise(900, 4);
const std::string A_ZMK = compress_file(A_TEXT, {"A.TXT"});
const std::string B_ZMK = compress_file(B_TEXT, {"B.TXT"});
const std::string C_ZMK = compress_file(C_TEXT, {"C.TXT"});
const std::string D_ZMK = compress_file(D_TEXT, {"D.TXT"});
const std::string CUT_ZMK = C_ZMK.substr(0, C_ZMK.size() / 2);

// A disk with subfolders, a hidden folder and a link to a folder elsewhere.
const Files DISK = {
    {"disk/A.ZMK", A_ZMK},
    {"disk/LIST.DAT", "plain list\n"},
    {"disk/DISK2/B.ZMK", B_ZMK},
    {"disk/DISK2/DEEP/C.ZMK", C_ZMK},
    {"disk/EMPTY/", ""},
    {"disk/.hidden/D.ZMK", D_ZMK},
    {"elsewhere/D.ZMK", D_ZMK},
    {"out/", ""},
};

// The status line of the link to a folder, which a walk of every name meets.
const std::string LINK_LINE = "LINK         a link, passed over\n";

// What a whole restore of DISK into out/ leaves beside DISK.
const Files RESTORED = {
    {"out/A.TXT", A_TEXT},
    {"out/LIST.DAT", "plain list\n"},
    {"out/DISK2/B.TXT", B_TEXT},
    {"out/DISK2/DEEP/C.TXT", C_TEXT},
};

// Puts the disk's link to the folder elsewhere in place.
void plant_link(const std::string& root)
{
    symlink("../elsewhere", (root + "/disk/LINK").c_str());
}

std::string build(const Files& files)
{
    std::string root = make_scratch_dir();
    build_tree(root, {files.begin(), files.end()});
    plant_link(root);
    return root;
}

// The regular files and links under root, with DISK's (and its link) left out.
Files added_to(const std::string& root)
{
    Files files = list_tree(root);
    for (const auto& [path, bytes] : DISK)
        files.erase(path);
    files.erase("disk/LINK");
    return files;
}

// Runs cases on disks that hold the link, each naming the files its run adds.
void run_disk_cases(std::vector<ProgramCase> cases)
{
    for (ProgramCase& c : cases)
        c.prepare = plant_link;
    run_cases(cases);
}

TEST(WholeDisks, a_tree_is_mirrored_below_the_destination)
{
    const std::string tree_lines = expanded_line("A.ZMK") + LINK_LINE + copied_line("LIST.DAT") +
                                   expanded_line("DISK2/B.ZMK") + expanded_line("DISK2/DEEP/C.ZMK");
    Files twins = DISK;
    twins["disk/TWIN.ZMK"] = compress_file(B_TEXT, {"A.TXT"});
    twins["disk/DISK2/A.ZMK"] = compress_file(D_TEXT, {"A.TXT"});
    Files inside;
    for (const auto& [path, bytes] : RESTORED)
        inside["disk/" + path] = bytes;
    Files inside_setup = DISK;
    inside_setup["disk/out/"] = "";
    Files with_file2 = DISK;
    with_file2["file2"] = "a file, not a folder";
    run_disk_cases({
        {"a folder as the source: every file in it and below", DISK, {"/S", "disk", "out"}, tree_lines, "", 0,
         RESTORED},
        {"a pattern matched in every folder", DISK, {"--recursive", "disk/*.ZMK", "out/"},
         expanded_line("A.ZMK") + expanded_line("DISK2/B.ZMK") + expanded_line("DISK2/DEEP/C.ZMK"), "", 0,
         {{"out/A.TXT", A_TEXT}, {"out/DISK2/B.TXT", B_TEXT}, {"out/DISK2/DEEP/C.TXT", C_TEXT}}},
        {"a pattern that matches below the top folder only", DISK, {"/S", "disk/B.*", "out"},
         expanded_line("DISK2/B.ZMK"), "", 0, {{"out/DISK2/B.TXT", B_TEXT}}},
        {"a pattern that matches nowhere in the tree", DISK, {"/S", "disk/*.XYZ", "out"}, "",
         read_error("expanding", "disk/*.XYZ", "no file matches"), 1, {}},
        {"a destination inside the source tree is never walked", inside_setup, {"/S", "disk", "disk/out"}, tree_lines,
         "", 0, inside},
        {"two records in one folder that store one name: the usual refusal", twins, {"/S", "disk", "out"},
         expanded_line("A.ZMK") + LINK_LINE + copied_line("LIST.DAT") + expanding("TWIN.ZMK"),
         write_error("expanding", "TWIN.ZMK", "already written by this run ('out/A.TXT')"), 1,
         {{"out/A.TXT", A_TEXT}, {"out/LIST.DAT", "plain list\n"}}},
        {"the same name in two folders is two outputs", twins, {"/S", "disk/A.ZMK", "out"},
         expanded_line("A.ZMK") + expanded_line("DISK2/A.ZMK"), "", 0,
         {{"out/A.TXT", A_TEXT}, {"out/DISK2/A.TXT", D_TEXT}}},
        {"several folders as sources under /S, each into a folder of its name", DISK,
         {"/S", "disk/DISK2", "disk/EMPTY", "out/"},
         expanded_line("disk/DISK2/B.ZMK") + expanded_line("disk/DISK2/DEEP/C.ZMK"),
         read_error("expanding", "disk/EMPTY/*.*", "no file matches"), 1,
         {{"out/DISK2/B.TXT", B_TEXT}, {"out/DISK2/DEEP/C.TXT", C_TEXT}}},
        {"a tree needs a directory as its destination, and no wildcard is spoken of", with_file2,
         {"/S", "disk/A.ZMK", "file2"}, "", USAGE + "Not a directory 'file2'\n", 1, {}},
        {"a pattern's tree is refused in the words of a pattern", with_file2, {"/S", "disk/*.ZMK", "file2"}, "",
         USAGE + "Second parameter must be a directory if wildcards are used\n", 1, {}},
    });
}

TEST(WholeDisks, keep_going_reports_each_failure_at_once_and_counts_them_at_the_end)
{
    Files damaged = DISK;
    damaged["disk/DISK2/CUT.ZMK"] = CUT_ZMK;
    damaged["disk/DISK2/SHORT.ZMK"] = A_ZMK.substr(0, 20);
    run_disk_cases({
        {"damaged files between good ones", damaged, {"/S", "/K", "disk", "out"},
         expanded_line("A.ZMK") + LINK_LINE + copied_line("LIST.DAT") + expanded_line("DISK2/B.ZMK") +
             expanding("DISK2/CUT.ZMK") + "\n" + expanded_line("DISK2/DEEP/C.ZMK"),
         read_error_line("expanding", "disk/DISK2/CUT.ZMK", "the compressed data ends early") +
             read_error_line("expanding", "disk/DISK2/SHORT.ZMK", "the compressed data ends early") +
             "2 of 6 files failed\n",
         1, RESTORED},
        {"a source that matches nothing, and the next source", DISK, {"--keep-going", "NONE.ZMK", "disk/A.ZMK", "out/"},
         expanded_line("disk/A.ZMK"), read_error_line("expanding", "NONE.ZMK", "No such file or directory") +
             "1 of 2 files failed\n",
         1, {{"out/A.TXT", A_TEXT}}},
        {"nothing fails: no count", DISK, {"/K", "disk/*.*", "out"}, expanded_line("A.ZMK") + LINK_LINE + copied_line("LIST.DAT"),
         "", 0, {{"out/A.TXT", A_TEXT}, {"out/LIST.DAT", "plain list\n"}}},
        {"quietly: only the failures and the count", damaged, {"/S", "/K", "/Q", "disk/DISK2", "out"}, "",
         read_error_line("expanding", "disk/DISK2/CUT.ZMK", "the compressed data ends early") +
             read_error_line("expanding", "disk/DISK2/SHORT.ZMK", "the compressed data ends early") +
             "2 of 4 files failed\n",
         1, {{"out/B.TXT", B_TEXT}, {"out/DEEP/C.TXT", C_TEXT}}},
        {"a usage error still ends the run at once", DISK, {"/K", "/X", "disk", "out"}, "",
         USAGE + "Unrecognized switch '/X'\n", 1, {}},
    });
}

// Permissions mean nothing to root, so this runs as an unprivileged user:
// a folder it cannot read is a failure with its reason, and /K goes on.
TEST(WholeDisks, a_folder_that_cannot_be_read_fails_and_the_walk_goes_on)
{
    Files disk = DISK;
    disk["disk/LOCKED/X.ZMK"] = B_ZMK;
    std::string root = build(disk);
    chmod(root.c_str(), 0777);
    chmod((root + "/out").c_str(), 0777);
    chmod((root + "/disk/LOCKED").c_str(), 0);
    RunOptions as_nobody;
    as_nobody.unprivileged = true;
    RunResult run = run_program_with(root, {"/S", "/K", "disk", "out"}, as_nobody);
    if (getuid() != 0 && access((root + "/disk/LOCKED").c_str(), R_OK) == 0) {
        remove_tree(root);
        GTEST_SKIP() << "the test user can read the locked folder anyway";
    }
    EXPECT_EQ(run.output, BANNER + expanded_line("A.ZMK") + LINK_LINE + copied_line("LIST.DAT") +
                              expanded_line("DISK2/B.ZMK") + expanded_line("DISK2/DEEP/C.ZMK"));
    EXPECT_EQ(run.errors, read_error_line("expanding", "disk/LOCKED/*.*", "Permission denied") + "1 of 5 files failed\n");
    EXPECT_EQ(run.exit_status, 1);
    Files expected = RESTORED;
    expected["disk/LOCKED/X.ZMK"] = B_ZMK;
    EXPECT_EQ(describe_all(added_to(root)), describe_all(expected));
    remove_tree(root);
}

// Folders nested beyond the path limit: the path that does not fit is
// refused with the usual message, and under /K passed over as a failure.
TEST(WholeDisks, a_tree_deeper_than_the_path_limit_is_refused_where_it_gets_too_deep)
{
    std::string deep = "disk";
    while (deep.size() < PATH_BUFFER_SIZE)
        deep += "/" + std::string(200, 'n');
    std::string root = make_scratch_dir();
    build_tree(root, {{"disk/A.ZMK", A_ZMK}, {deep + "/B.ZMK", B_ZMK}, {"out/", ""}});
    RunResult run = run_program(root, {"/S", "/K", "disk", "out/"});
    EXPECT_EQ(run.output, BANNER + expanded_line("A.ZMK"));
    EXPECT_EQ(run.errors.rfind("Path too long 'disk/nnn", 0), 0u) << run.errors.substr(0, 300);
    EXPECT_NE(run.errors.find("/*.*'\n1 of 2 files failed\n"), std::string::npos) << run.errors;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(root + "/out/A.TXT"), A_TEXT);
    remove_tree(root);
}

// A restore cut short by a real Ctrl-C between two files of the tree is
// finished by the same command with /N: what stands is kept, the rest is
// restored, and the tree comes out exactly as one whole run makes it.
TEST(WholeDisks, no_clobber_finishes_a_restore_that_a_signal_cut_short)
{
    std::string root = build(DISK);
    RunOptions held;
    held.pipe_room =
        std::string(BANNER).size() + expanded_line("A.ZMK").size() + LINK_LINE.size() + copying("LIST.DAT").size();
    held.time_limit_seconds = 20;
    RunningProgram program = start_program(root, {"/S", "disk", "out"}, held);
    for (int i = 0; i < 1000 && !file_exists(root + "/out/LIST.DAT"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(file_exists(root + "/out/LIST.DAT"));
    kill(program.pid, SIGINT);
    RunResult cut = finish_program(program);
    EXPECT_EQ(cut.signal_number, SIGINT);
    EXPECT_EQ(describe_all(added_to(root)),
              describe_all({{"out/A.TXT", A_TEXT}, {"out/LIST.DAT", "plain list\n"}}));

    RunResult finished = run_program(root, {"/S", "disk", "out", "/N"});
    EXPECT_EQ(finished.output, std::string(BANNER) + "A.ZMK        exists, kept\n" + LINK_LINE +
                                   "LIST.DAT     exists, kept\n" +
                                   expanded_line("DISK2/B.ZMK") + expanded_line("DISK2/DEEP/C.ZMK"));
    EXPECT_EQ(finished.errors, "");
    EXPECT_EQ(finished.exit_status, 0);
    EXPECT_EQ(describe_all(added_to(root)), describe_all(RESTORED));
    remove_tree(root);
}

// The shell's own parallelism over many disks: find names the files, xargs
// hands them out in batches to four runs at once, and every operand is a
// source for the one target directory. Two records that store the same
// name meet under /N: whichever run comes first keeps its output, and
// neither fails.
TEST(WholeDisks, xargs_feeds_many_runs_at_once_through_target_directory)
{
    Files disks = {
        {"disk1/A.ZMK", A_ZMK},
        {"disk1/B.ZMK", B_ZMK},
        {"disk2/C.ZMK", C_ZMK},
        {"disk2/LIST.DAT", "plain list\n"},
        {"disk3/OTHER_A.ZMK", compress_file(D_TEXT, {"A.TXT"})},
        {"out/", ""},
    };
    std::string root = make_scratch_dir();
    build_tree(root, {disks.begin(), disks.end()});
    std::string logs = make_scratch_dir();
    const std::string command = "cd '" + root + "' && find disk1 disk2 disk3 -type f -print0 | xargs -0 -n 2 -P 4 '" +
                                ZMKXPAND_BINARY_PATH + "' --target-directory=out /N /Q >'" + logs +
                                "/stdout' 2>'" + logs + "/stderr'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(logs + "/stderr");
    EXPECT_EQ(read_file(logs + "/stderr"), "");
    Files out = list_tree(root + "/out");
    const std::string a = out["A.TXT"];
    EXPECT_TRUE(a == A_TEXT || a == D_TEXT) << "A.TXT holds neither record's text";
    out.erase("A.TXT");
    EXPECT_EQ(describe_all(out), describe_all({{"B.TXT", B_TEXT}, {"C.TXT", C_TEXT}, {"LIST.DAT", "plain list\n"}}));
    remove_tree(root);
    remove_tree(logs);
}

// The standard input, a real pipe, as the source: read once, front to
// back, into each kind of destination.
// Standard input a real pipe that carries bytes, then ends; the alarm
// fails a run that waits.
RunOptions piped(const std::string& bytes)
{
    return {.time_limit_seconds = 20, .piped_input = true, .input = bytes};
}

TEST(WholeDisks, standard_input_from_a_pipe_goes_into_each_kind_of_destination)
{
    const Files out = {{"out/", ""}};
    const std::string line_expanded = expanded_line("-");
    const std::string line_copied = copied_line("-");
    run_cases({
        {.what = "compressed, into a folder under its stored name", .setup = out, .args = {"-", "out"},
         .output = BANNER + line_expanded, .files = {{"out/A.TXT", A_TEXT}}, .options = piped(A_ZMK)},
        {.what = "compressed, into a file named", .setup = out, .args = {"-", "out/notes.txt"},
         .output = BANNER + line_expanded, .files = {{"out/notes.txt", B_TEXT}}, .options = piped(B_ZMK)},
        {.what = "compressed, onto standard output", .setup = out, .args = {"-", "-"}, .output = C_TEXT,
         .errors = BANNER + line_expanded, .options = piped(C_ZMK)},
        {.what = "plain, into a file named", .setup = out, .args = {"-", "out/copy.txt"},
         .output = BANNER + line_copied, .files = {{"out/copy.txt", "plain bytes\n"}},
         .options = piped("plain bytes\n")},
        {.what = "plain, onto standard output", .setup = out, .args = {"-", "-"}, .output = "plain bytes\n",
         .errors = BANNER + line_copied, .options = piped("plain bytes\n")},
        {.what = "plain, into a folder: no name of its own", .setup = out, .args = {"-", "out"},
         .output = BANNER + copying("-"),
         .errors = write_error("copying", "-", "standard input has no name of its own: name the output file"),
         .exit_status = 1, .options = piped("plain bytes\n")},
        {.what = "a pipe that ends inside the header", .setup = out, .args = {"-", "out"}, .output = BANNER,
         .errors = read_error("expanding", "-", "the compressed data ends early"), .exit_status = 1,
         .options = piped(A_ZMK.substr(0, 20))},
        {.what = "a pipe that ends inside the stream", .setup = out, .args = {"-", "out"},
         .output = BANNER + expanding("-"), .errors = read_error("expanding", "-", "the compressed data ends early"),
         .exit_status = 1, .options = piped(CUT_ZMK)},
        {.what = "with --target-directory", .setup = out, .args = {"--target-directory", "out", "-"},
         .output = BANNER + line_expanded, .files = {{"out/A.TXT", A_TEXT}}, .options = piped(A_ZMK)},
        {.what = "tested", .setup = out, .args = {"/T", "-"},
         .output = std::string(BANNER) + "-            testing   done\n", .options = piped(A_ZMK)},
        {.what = "listed", .setup = out, .args = {"/L", "-", "out"},
         .output = "compressed       1200 1993-05-17 13:37:42 -  - -> A.TXT\n", .errors = BANNER,
         .options = piped(A_ZMK)},
    }, {.banner = Banner::IN_THE_TEXTS});
}

// A terminal on standard input is refused before anything is read, in
// every mode, rather than waiting for a stream nobody types; the alarm
// fails a run that waits.
TEST(WholeDisks, standard_input_on_a_terminal_is_refused_at_once)
{
    const std::string reason = "standard input is a terminal";
    const Files out = {{"out/", ""}};
    const RunOptions terminal = {.time_limit_seconds = 10, .terminal_input = true};
    run_cases({
        {.what = "into a folder", .setup = out, .args = {"-", "out"}, .output = BANNER,
         .errors = read_error("expanding", "-", reason), .exit_status = 1, .options = terminal},
        {.what = "into a file named", .setup = out, .args = {"-", "out/notes.txt"}, .output = BANNER,
         .errors = read_error("expanding", "-", reason), .exit_status = 1, .options = terminal},
        {.what = "onto standard output", .setup = out, .args = {"-", "-"}, .output = "",
         .errors = BANNER + read_error("expanding", "-", reason), .exit_status = 1, .options = terminal},
        {.what = "tested", .setup = out, .args = {"/T", "-"}, .output = BANNER,
         .errors = read_error_line("testing", "-", reason) + "1 of 1 files failed\n", .exit_status = 1,
         .options = terminal},
        {.what = "listed", .setup = out, .args = {"/L", "-", "out"}, .output = "",
         .errors = BANNER + read_error_line("listing", "-", reason), .exit_status = 1, .options = terminal},
    }, {.banner = Banner::IN_THE_TEXTS});
}

}  // namespace
