// End-to-end tests of a run that reads a tree someone else controls, as
// root restoring another user's disk folder: a link in the tree never leads
// the run to a file that user could not read, a special file is never
// opened, the folders a walk opened stay the ones it reads however they are
// renamed or swapped, the file a transfer opens is the one its probe read,
// and a folder whose listing fails part way is a failure, never a quiet
// partial restore. Where another process would have to act at one exact
// moment, the run stands still at a pause of the platform's fault seam while
// the test acts in its place; the directory read that fails is the fault
// seam's too. Names that would steer a terminal reach the console masked.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "support/lzhuf_encoder.h"
#include "support/program_cases.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

const std::string A_TEXT = sample_text(2500);
const std::string B_TEXT = sample_text(3100);
const std::string C_TEXT = sample_text(1700);
const std::string A_ZMK = compress_file(A_TEXT, {"A.TXT"});
const std::string B_ZMK = compress_file(B_TEXT, {"B.TXT"});
const std::string C_ZMK = compress_file(C_TEXT, {"C.TXT"});
const std::string SECRET = "root's own secret\n";
const std::string PLAIN = "a plain list\n";

std::string passed_over_link(const std::string& name)
{
    return name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ') + " a link, passed over\n";
}

std::string passed_over_special(const std::string& name)
{
    return name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ') + " not a regular file, passed over\n";
}

// A tree T that another user owns, holding a compressed file, a link to a
// file in a folder only root may enter (the file itself readable by all, as
// a secret in a private folder usually is), the same link one folder down,
// and a FIFO; and R, root's destination.
const Files HOSTILE_FILES = {{"private/secret.txt", SECRET}, {"T/A.ZMK", A_ZMK}, {"T/sub/", ""}, {"R/", ""}};

// What HOSTILE_FILES cannot say of the tree: the modes, the links, the FIFO
// and the owner.
void make_the_tree_hostile(const std::string& root)
{
    chmod((root + "/private").c_str(), 0700);
    chmod((root + "/private/secret.txt").c_str(), 0644);
    const std::string secret = root + "/private/secret.txt";
    EXPECT_EQ(symlink(secret.c_str(), (root + "/T/leak.txt").c_str()), 0);
    EXPECT_EQ(symlink(secret.c_str(), (root + "/T/sub/leak2.txt").c_str()), 0);
    EXPECT_EQ(mkfifo((root + "/T/pipe").c_str(), 0666), 0);
    if (geteuid() == 0) {
        for (const char* path : {"T", "T/A.ZMK", "T/sub", "T/pipe"})
            EXPECT_EQ(chown((root + "/" + path).c_str(), 65534, 65534), 0) << path;
        for (const char* path : {"T/leak.txt", "T/sub/leak2.txt"})
            EXPECT_EQ(lchown((root + "/" + path).c_str(), 65534, 65534), 0) << path;
    }
}

// A walk (a folder source under /S, a pattern) passes over every link and
// special file it meets, each with its line, whatever the link leads to:
// the secret never lands in the user's tree. A name typed exactly is the
// user's own choice, and a link there is followed (the copy no more
// readable than its source); a FIFO typed exactly is refused, never read.
TEST(HostileSources, links_and_special_files_met_by_a_walk_are_passed_over)
{
    const std::string tested = tested_line("A.ZMK");
    const mode_t mask = umask(0);
    umask(mask);
    // A copy never widens its source's mode.
    const FileAfter secret_copy(SECRET, 0644 & ~mask);
    std::vector<ProgramCase> cases = {
        {.what = "a whole tree", .args = {"/S", "T", "R"},
         .output = expanded_line("A.ZMK") + passed_over_link("leak.txt") + passed_over_special("pipe") +
                   passed_over_link("sub/leak2.txt"),
         .files = {{"R/A.TXT", A_TEXT}}},
        {.what = "a pattern", .args = {"T/*.*", "R"},
         .output = expanded_line("A.ZMK") + passed_over_link("leak.txt") + passed_over_special("pipe"),
         .files = {{"R/A.TXT", A_TEXT}}},
        {.what = "a pattern that names the link alone", .args = {"T/leak.*", "R"},
         .output = passed_over_link("leak.txt")},
        {.what = "quietly", .args = {"/S", "/Q", "T", "R"}, .files = {{"R/A.TXT", A_TEXT}}},
        {.what = "keep going: nothing passed over counts", .args = {"/S", "/K", "T", "R"},
         .output = expanded_line("A.ZMK") + passed_over_link("leak.txt") + passed_over_special("pipe") +
                   passed_over_link("sub/leak2.txt"),
         .files = {{"R/A.TXT", A_TEXT}}},
        {.what = "a test", .args = {"/T", "/S", "T"},
         .output = tested + passed_over_link("leak.txt") + passed_over_special("pipe") +
                   passed_over_link("sub/leak2.txt")},
        {.what = "a listing", .args = {"/L", "T/*.*", "R"},
         .output = "compressed       2500 1993-05-17 13:37:42 -  A.ZMK -> A.TXT\n"
                   "link                - -          -        -  leak.txt\n"
                   "special             - -          -        -  pipe\n",
         .banner = Banner::BEFORE_ERRORS},
        {.what = "the link typed exactly", .args = {"T/leak.txt", "R"}, .output = copied_line("leak.txt"),
         .files = {{"R/leak.txt", secret_copy}}},
        {.what = "the FIFO typed exactly", .args = {"T/pipe", "R"},
         .errors = read_error("expanding", "T/pipe", "not a regular file"), .exit_status = 1},
    };
    for (ProgramCase& c : cases) {
        c.setup = HOSTILE_FILES;
        c.prepare = make_the_tree_hostile;
        c.options = {.time_limit_seconds = 20};
    }
    run_cases(cases);
}

std::string pause_root;  // the scratch directory of the in-process case at hand
int pause_calls = 0;

// Runs the program in this process in pause_root with the fault plan given,
// an alarm set so that a run that hangs fails its test instead of holding it.
RunResult run_planned(const FaultPlan& plan, const std::vector<std::string>& args)
{
    pause_calls = 0;
    set_fault_plan(plan);
    alarm(20);
    RunResult run = run_in_process(pause_root, args);
    alarm(0);
    reset_fault_plan();
    return run;
}

RunResult run_paused(void (*pause)(PausePoint), const std::vector<std::string>& args)
{
    FaultPlan plan;
    plan.pause = pause;
    return run_planned(plan, args);
}

const Files VICTIM = {{"victim/B.ZMK", compress_file(SECRET, {"B.TXT"})},
                      {"victim/sub/C.ZMK", compress_file(SECRET, {"C.TXT"})}};

// A fresh pause_root with a source tree, src/, an empty out/ and the
// victim's folder.
void build_source_and_victim()
{
    pause_root = make_scratch_dir();
    Files tree = {{"src/A.ZMK", A_ZMK}, {"src/B.ZMK", B_ZMK}, {"src/sub/C.ZMK", C_ZMK}, {"out/", ""}};
    tree.insert(VICTIM.begin(), VICTIM.end());
    build_tree(pause_root, {tree.begin(), tree.end()});
}

void move_the_source_folder_away(PausePoint point)
{
    if (point != PausePoint::BEFORE_SOURCE_OPEN || ++pause_calls != 1)
        return;
    rename((pause_root + "/src").c_str(), (pause_root + "/moved").c_str());
    symlink("victim", (pause_root + "/src").c_str());
}

// The source folder is renamed and a link to another folder put in its
// place once the walk has begun (as the first file is opened): the rest of
// the walk reads the folder it opened, wherever it went, and never one
// byte of the other.
TEST(HostileSources, a_source_folder_moved_during_the_walk_is_still_the_one_read)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string output;  // after the banner
        Files added;
    };
    const Case cases[] = {
        {"a pattern", {"src/*.ZMK", "out"}, expanded_line("A.ZMK") + expanded_line("B.ZMK"),
         {{"out/A.TXT", A_TEXT}, {"out/B.TXT", B_TEXT}}},
        {"a whole tree", {"/S", "src", "out"},
         expanded_line("A.ZMK") + expanded_line("B.ZMK") + expanded_line("sub/C.ZMK"),
         {{"out/A.TXT", A_TEXT}, {"out/B.TXT", B_TEXT}, {"out/sub/C.TXT", C_TEXT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build_source_and_victim();
        RunResult run = run_paused(move_the_source_folder_away, c.args);
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);
        Files expected = {{"moved/A.ZMK", A_ZMK}, {"moved/B.ZMK", B_ZMK}, {"moved/sub/C.ZMK", C_ZMK}, {"src", "victim"}};
        expected.insert(VICTIM.begin(), VICTIM.end());
        expected.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(describe_tree(pause_root), describe_all(expected));
        remove_tree(pause_root);
    }
}

bool swap_for_another_folder = false;  // else for a link

void swap_the_subfolder(PausePoint point)
{
    if (point != PausePoint::BEFORE_FOLDER_OPEN || ++pause_calls != 1)
        return;
    rename((pause_root + "/src/sub").c_str(), (pause_root + "/old-sub").c_str());
    if (swap_for_another_folder)
        rename((pause_root + "/victim/sub").c_str(), (pause_root + "/src/sub").c_str());
    else
        symlink("../victim/sub", (pause_root + "/src/sub").c_str());
}

// A subfolder is exchanged, between the listing that found it and the
// descent into it, for a link to another folder or for another folder:
// the descent finds what it opens is not the folder listed, and that
// folder fails; nothing of the other is read.
TEST(HostileSources, a_subfolder_exchanged_before_the_descent_fails_that_folder)
{
    const std::string changed = "the folder changed while it was walked";
    struct Case {
        const char* what;
        bool another_folder;
        std::vector<std::string> args;
        std::string errors;
        Files moved;  // where the test put the folders
    };
    const Case cases[] = {
        {"a link", false, {"/S", "src", "out"}, read_error("expanding", "src/sub/", changed),
         {{"src/sub", "../victim/sub"}, {"victim/sub/C.ZMK", VICTIM.at("victim/sub/C.ZMK")}}},
        {"another folder, and the walk goes on", true, {"/S", "/K", "src", "out"},
         read_error_line("expanding", "src/sub/", changed) + "1 of 3 files failed\n",
         {{"src/sub/C.ZMK", VICTIM.at("victim/sub/C.ZMK")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build_source_and_victim();
        swap_for_another_folder = c.another_folder;
        RunResult run = run_paused(swap_the_subfolder, c.args);
        EXPECT_EQ(run.output, BANNER + expanded_line("A.ZMK") + expanded_line("B.ZMK"));
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        Files expected = {{"src/A.ZMK", A_ZMK},         {"src/B.ZMK", B_ZMK},   {"old-sub/C.ZMK", C_ZMK},
                          {"victim/B.ZMK", VICTIM.at("victim/B.ZMK")}, {"out/A.TXT", A_TEXT}, {"out/B.TXT", B_TEXT}};
        expected.insert(c.moved.begin(), c.moved.end());
        EXPECT_EQ(describe_tree(pause_root), describe_all(expected));
        remove_tree(pause_root);
    }
}

std::string swapped_name;  // the source the pause swaps
bool swap_in_a_fifo = false;  // else a link to /dev/zero
int fifo_writer = -1;         // holds the FIFO open for writing, so that a read of it would wait

void swap_in_a_special_file(PausePoint point)
{
    if (point != PausePoint::BEFORE_SOURCE_OPEN || ++pause_calls != 1)
        return;
    const std::string path = pause_root + "/" + swapped_name;
    unlink(path.c_str());
    if (swap_in_a_fifo) {
        mkfifo(path.c_str(), 0666);
        fifo_writer = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } else {
        symlink("/dev/zero", path.c_str());
    }
}

// A FIFO (with a writer that never writes) or a link to /dev/zero put in
// place of a source after its probe: the transfer's open finds no regular
// file, or not the one probed, and reads nothing, so the run neither
// stands still nor fills the disk. A file-size limit guards the disk and
// an alarm the test should that ever fail.
TEST(HostileSources, a_fifo_or_a_device_swapped_in_after_the_probe_is_never_read)
{
    const std::string changed = "the file changed after it was first read";
    struct Case {
        const char* what;
        bool fifo;
        std::string source;
        std::vector<std::string> args;
        std::string output;  // after the banner
        std::string errors;
    };
    const Case cases[] = {
        {"a FIFO for a plain file of a pattern", true, "LIST.DAT", {"*.DAT", "out"}, copying("LIST.DAT"),
         read_error("copying", "LIST.DAT", changed)},
        {"/dev/zero for a plain file of a pattern", false, "LIST.DAT", {"*.DAT", "out"}, copying("LIST.DAT"),
         read_error("copying", "LIST.DAT", changed)},
        {"/dev/zero for a plain file typed exactly", false, "LIST.DAT", {"LIST.DAT", "out"}, copying("LIST.DAT"),
         read_error("copying", "LIST.DAT", changed)},
        {"a FIFO for a compressed file", true, "A.ZMK", {"*.ZMK", "out"}, expanding("A.ZMK"),
         read_error("expanding", "A.ZMK", changed)},
        {"a FIFO for a compressed file tested", true, "A.ZMK", {"/T", "*.ZMK"}, "A.ZMK        testing   \n",
         read_error_line("testing", "A.ZMK", changed) + "1 of 1 files failed\n"},
    };
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const struct rlimit guard {1 << 20, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &guard);
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pause_root = make_scratch_dir();
        build_tree(pause_root, {{"LIST.DAT", PLAIN}, {"A.ZMK", A_ZMK}, {"out/", ""}});
        swapped_name = c.source;
        swap_in_a_fifo = c.fifo;
        RunResult run = run_paused(swap_in_a_special_file, c.args);
        if (fifo_writer >= 0)
            close(fifo_writer);
        fifo_writer = -1;
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(list_dir(pause_root + "/out"), std::vector<std::string>{});
        remove_tree(pause_root);
    }
    signal(SIGXFSZ, saved_handler);
    setrlimit(RLIMIT_FSIZE, &saved);
}

// A folder whose listing fails part way (a directory read that fails with
// EIO, as a damaged disk gives it) is a failure of that folder, named as
// its files would be, with the host's reason: never a success that leaves
// files out, never "no file matches". Under /K it is one failed file and
// the walk goes on; without it the run ends there.
TEST(HostileSources, a_listing_that_fails_part_way_fails_its_folder)
{
    const std::string eio = "Input/output error";
    // The flat folder's listing: "." and ".." and sixty files, read one entry
    // a call; the tree's: its top folder's two listings of five reads each
    // (two entries, "." and "..", the end), then its subfolder's.
    constexpr uint64_t IN_THE_FLAT_LISTING = 21;
    constexpr uint64_t IN_THE_SUBFOLDER_LISTING = 10 + 21;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint64_t failing_read;
        std::string output;  // after the banner
        std::string errors;
        Files added;
    };
    const Case cases[] = {
        {"a flat walk", {"disk1/*.*", "out"}, IN_THE_FLAT_LISTING, "", read_error("expanding", "disk1/", eio), {}},
        {"a flat walk that goes on", {"/K", "disk1/*.*", "out"}, IN_THE_FLAT_LISTING, "",
         read_error_line("expanding", "disk1/", eio) + "1 of 1 files failed\n", {}},
        {"a pattern that would match nothing", {"disk1/*.XYZ", "out"}, IN_THE_FLAT_LISTING, "",
         read_error("expanding", "disk1/", eio), {}},
        {"a listing", {"/L", "disk1/*.*"}, IN_THE_FLAT_LISTING, "", read_error_line("listing", "disk1/", eio), {}},
        {"a subfolder", {"/S", "disk2", "out"}, IN_THE_SUBFOLDER_LISTING, copied_line("X.DAT"),
         read_error("expanding", "disk2/a/", eio), {{"out/X.DAT", PLAIN}}},
        {"a subfolder, and the walk goes on", {"/S", "/K", "disk2", "out"}, IN_THE_SUBFOLDER_LISTING,
         copied_line("X.DAT"), read_error_line("expanding", "disk2/a/", eio) + "1 of 2 files failed\n",
         {{"out/X.DAT", PLAIN}}},
        {"a subfolder tested", {"/T", "/S", "disk2"}, IN_THE_SUBFOLDER_LISTING, "X.DAT        not a compressed file\n",
         read_error_line("testing", "disk2/a/", eio) + "1 of 2 files failed\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pause_root = make_scratch_dir();
        std::vector<std::pair<std::string, std::string>> tree = {{"disk2/X.DAT", PLAIN}, {"out/", ""}};
        for (int i = 0; i < 60; ++i) {
            const std::string name = std::string("F").append(std::to_string(10 + i)).append(".DAT");
            tree.push_back({"disk1/" + name, PLAIN});
            tree.push_back({"disk2/a/" + name, PLAIN});
        }
        build_tree(pause_root, tree);
        FaultPlan plan;
        plan.directory_read_fails_at = c.failing_read;
        RunResult run = run_planned(plan, c.args);
        const bool listing = c.args.front() == "/L";
        EXPECT_EQ(run.output, listing ? c.output : BANNER + c.output);
        EXPECT_EQ(run.errors, listing ? BANNER + c.errors : c.errors);
        EXPECT_EQ(run.exit_status, 1);
        Files added = list_tree(pause_root);
        for (const auto& [path, bytes] : tree)
            added.erase(path);
        EXPECT_EQ(describe_all(added), describe_all(c.added));
        remove_tree(pause_root);
    }
}

// Names on disk that would steer a terminal: every control character (C0,
// DEL, C1 as a byte and as UTF-8), every byte outside valid UTF-8 and every
// invisible or bidirectional format character reaches the console as '?',
// one for each character or stray byte, in a status line, a failure message
// and a listing alike; accented and other printable names stay as they are.
TEST(HostileSources, names_that_would_steer_a_terminal_reach_the_console_masked)
{
    struct Case {
        const char* what;
        std::string part;   // on disk
        std::string shown;  // on the console
    };
    const Case cases[] = {
        {"an escape sequence", "\x1b[2J", "?[2J"},
        {"a tab and a bell", "a\tb\x07", "a?b?"},
        {"DEL", "x\x7fy", "x?y"},
        {"a C1 control as a lone byte", "\x9b" "31m", "?31m"},
        {"a C1 control as UTF-8", "\xc2\x9b" "31m", "?31m"},
        {"the C1 string controls as UTF-8", "\xc2\x9d" "0;t\xc2\x9c", "?0;t?"},
        {"bytes that are no UTF-8", "\xff\xfe", "??"},
        {"a lead byte without its continuation", "\xc3(", "?("},
        {"an overlong form", "\xc0\xaf", "??"},
        {"a surrogate", "\xed\xa0\x80", "???"},
        {"a right-to-left override", "abc\xe2\x80\xaetxt.exe", "abc?txt.exe"},
        {"the invisible format characters", "\xe2\x80\x8b\xe2\x80\x8f\xe2\x81\xa6\xef\xbb\xbf", "????"},
        {"accented letters stay", "Caf\xc3\xa9-\xc3\x9c" "ber", "Caf\xc3\xa9-\xc3\x9c" "ber"},
        {"other scripts and marks stay", "\xe6\x97\xa5\xe6\x9c\xac\xe2\x80\x90\xc2\xa0", "\xe6\x97\xa5\xe6\x9c\xac\xe2\x80\x90\xc2\xa0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Long enough that no padding follows a name, however it is counted.
        const std::string plain = "P-" + c.part + "-name.txt";
        const std::string damaged = "Z-" + c.part + "-name.zmk";
        const std::string plain_shown = "P-" + c.shown + "-name.txt";
        const std::string damaged_shown = "Z-" + c.shown + "-name.zmk";
        std::string root = make_scratch_dir();
        build_tree(root, {{"d/" + plain, PLAIN}, {"d/" + damaged, "ZMK_LZHshort"}, {"out/", ""}});
        RunResult run = run_program(root, {"/C", "/K", "d/*", "out"});
        EXPECT_EQ(run.output, BANNER + plain_shown + " not a compressed file\n");
        EXPECT_EQ(run.errors, read_error_line("expanding", "d/" + damaged_shown, "the compressed data ends early") +
                                  "1 of 2 files failed\n");
        EXPECT_EQ(run.exit_status, 1);
        RunResult listed = run_program(root, {"/L", "d/*"});
        EXPECT_NE(listed.output.find(" -  " + plain_shown + "\n"), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find(" -  " + damaged_shown + " (the compressed data ends early)\n"),
                  std::string::npos)
            << listed.output;
        EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{});
        remove_tree(root);
    }
}

}  // namespace
