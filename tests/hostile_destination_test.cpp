// End-to-end tests of a run whose destination someone else can write: the
// destination opened once, whatever happens to its path while the run goes
// on; a device output opened as it was checked; dot names under stored
// names refused; the host's limits as failures instead of deaths; a
// copy whole or failed; a finished copy safe from a signal at its commit;
// under /N, an output another run makes meanwhile kept.
// Each case checks that nothing outside the destination changed and that no
// temporary file is left. Where another process would have to act at one
// exact moment, the run stands still on a full console pipe or at a pause of
// the platform's fault seam while the test acts in its place.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "front/front.h"
#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/program_cases.h"
#include "support/record_layout.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

const std::string A_TEXT = sample_text(2500);
const std::string B_TEXT = sample_text(3100);
const std::string A_ZMK = compress_file(A_TEXT, {"A.TXT"});
const std::string B_ZMK = compress_file(B_TEXT, {"B.TXT"});

// Waits until something stands at path; false after ten seconds.
bool wait_for(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (file_exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A run held between its first and its second file, its console on a full
// pipe, while the destination is moved away and, in the first case, a link
// to another folder put in its place: every later output still lands in the
// folder that was opened, and the clean-up of a failing one finds its
// temporary file there too.
TEST(OneDestination, a_destination_moved_between_two_files_keeps_every_output_in_the_folder_opened)
{
    std::string b_cut = B_ZMK.substr(0, B_ZMK.size() / 2);
    struct Case {
        const char* what;
        std::string second;  // the second source
        bool plant_link;     // a link to victim/ takes the destination's place
        std::string output;  // after the banner
        std::string errors;
        int exit_status;
        Files left;
    };
    const Files victim = {{"victim/B.TXT", "the victim's own"}};
    const Case cases[] = {
        {"swapped for a link", B_ZMK, true, expanded_line("A.ZMK") + expanded_line("B.ZMK"), "", 0,
         {{"moved/A.TXT", A_TEXT}, {"moved/B.TXT", B_TEXT}, {"restore", "victim"}}},
        {"renamed", B_ZMK, false, expanded_line("A.ZMK") + expanded_line("B.ZMK"), "", 0,
         {{"moved/A.TXT", A_TEXT}, {"moved/B.TXT", B_TEXT}}},
        {"swapped for a link, and the next file fails", b_cut, true, expanded_line("A.ZMK") + expanding("B.ZMK"),
         read_error("expanding", "src/B.ZMK", "the compressed data ends early"), 1,
         {{"moved/A.TXT", A_TEXT}, {"restore", "victim"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        build_tree(root, {{"src/A.ZMK", A_ZMK}, {"src/B.ZMK", c.second}, {"restore/", ""}, *victim.begin()});
        RunOptions options;
        options.pipe_room = std::string(BANNER).size() + expanding("A.ZMK").size();
        options.time_limit_seconds = 20;
        RunningProgram program = start_program(root, {"src/*.ZMK", "restore"}, options);
        ASSERT_TRUE(wait_for(root + "/restore/A.TXT"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(file_exists(root + "/restore/B.TXT")) << "the run did not stand still";
        ASSERT_EQ(rename((root + "/restore").c_str(), (root + "/moved").c_str()), 0);
        if (c.plant_link) {
            ASSERT_EQ(symlink("victim", (root + "/restore").c_str()), 0);
        }
        RunResult run = finish_program(program);
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.signal_number, 0);
        Files expected = c.left;
        expected.insert(victim.begin(), victim.end());
        expected["src/A.ZMK"] = A_ZMK;
        expected["src/B.ZMK"] = c.second;
        EXPECT_EQ(describe_tree(root), describe_all(expected));
        remove_tree(root);
    }
}

std::string pause_root;  // the scratch directory of the in-process case at hand
int pause_calls = 0;

// Runs the program in this process in pause_root with the pause given at
// the fault seam's pause points.
RunResult run_paused(void (*pause)(PausePoint), const std::vector<std::string>& args)
{
    FaultPlan plan;
    plan.pause = pause;
    pause_calls = 0;
    set_fault_plan(plan);
    RunResult run = run_in_process(pause_root, args);
    reset_fault_plan();
    return run;
}

void swap_named_output_for_a_link(PausePoint point)
{
    if (point != PausePoint::BEFORE_DIRECT_OPEN)
        return;
    unlink((pause_root + "/out.txt").c_str());
    symlink((pause_root + "/victim.txt").c_str(), (pause_root + "/out.txt").c_str());
}

// The user names a device or a FIFO (or a link to one) as the output, and
// its owner swaps it for a link to a file of someone else's between the
// program's look and its open: what was opened is not what was checked, so
// nothing is written, and the file the link leads to is left alone.
TEST(CheckedOpens, a_named_device_swapped_before_its_open_is_refused_never_written_through)
{
    struct Case {
        const char* what;
        bool fifo;  // out.txt is a FIFO; otherwise a link to /dev/null
    };
    const Case cases[] = {
        {"a link to /dev/null", false},
        {"a FIFO", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pause_root = make_scratch_dir();
        build_tree(pause_root, {{"A.ZMK", A_ZMK}, {"victim.txt", "root's own"}});
        if (c.fifo) {
            ASSERT_EQ(mkfifo((pause_root + "/out.txt").c_str(), 0600), 0);
        } else {
            ASSERT_EQ(symlink("/dev/null", (pause_root + "/out.txt").c_str()), 0);
        }
        RunResult run = run_paused(swap_named_output_for_a_link, {"A.ZMK", "out.txt"});
        EXPECT_EQ(run.output, BANNER + expanding("A.ZMK"));
        EXPECT_EQ(run.errors, write_error("expanding", "A.ZMK", "the output changed while it was opened"));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(describe_tree(pause_root),
                  describe_all({{"A.ZMK", A_ZMK}, {"victim.txt", "root's own"}, {"out.txt", pause_root + "/victim.txt"}}));
        remove_tree(pause_root);
    }
}

// What stands under a stored name in a shared folder was put there by
// someone else: a name that would make a hidden file is refused whatever
// stands there, and that stays as it was (a FIFO planted under a stored
// name is output_replace_test.cpp's).
TEST(StoredNames, a_dot_name_under_a_stored_name_is_refused_at_once)
{
    const std::string hidden = "the stored name would make a hidden file";
    run_cases({
        {.what = "a stored name that begins with a dot",
         .setup = {{"X.ZMK", compress_file(A_TEXT, {".bashrc"})}, {"shared/.bashrc", "mine"}},
         .args = {"X.ZMK", "shared"}, .output = expanding("X.ZMK"), .errors = write_error("expanding", "X.ZMK", hidden),
         .exit_status = 1, .options = {.time_limit_seconds = 20}},
        {.what = "a dot name after a directory part",
         .setup = {{"X.ZMK", compress_file(A_TEXT, {"DIR\\.profile"})}, {"shared/.profile", "mine"}},
         .args = {"X.ZMK", "shared"}, .output = expanding("X.ZMK"), .errors = write_error("expanding", "X.ZMK", hidden),
         .exit_status = 1, .options = {.time_limit_seconds = 20}},
    });
}

// A file-size limit fails the write with the host's reason instead of
// killing the run, and nothing is left behind.
TEST(HostLimits, a_file_size_limit_is_a_write_failure_with_its_reason)
{
    struct Case {
        const char* what;
        std::string source;
        std::string bytes;
        std::string errors;
    };
    const Case cases[] = {
        {"an expansion", "A.ZMK", A_ZMK, write_error("expanding", "A.ZMK", "File too large")},
        {"a copy", "PLAIN.DAT", A_TEXT, write_error("copying", "PLAIN.DAT", "File too large")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        build_tree(root, {{c.source, c.bytes}, {"out/", ""}});
        RunOptions options;
        options.limits = {{RLIMIT_FSIZE, 1000}};
        RunResult run = run_program_with(root, {c.source, "out"}, options);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{});
        remove_tree(root);
    }
}

// Memory the host cannot give for the walk's list ends the run as a failure
// with its message and status, not as an abort. The limit is found as the
// least address space the program starts in, with room for small needs but
// not for a list of many thousand entries.
TEST(HostLimits, memory_the_host_cannot_give_ends_the_run_as_a_failure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
    // Whether the program can start and print its help within an address
    // space of limit bytes.
    auto runs_within = [](const std::string& root, rlim_t limit) {
        RunOptions options;
        options.limits = {{RLIMIT_AS, limit}};
        return run_program_with(root, {"/?"}, options).exit_status == 0;
    };
    std::string root = make_scratch_dir();
    rlim_t low = 1 << 20;
    rlim_t high = rlim_t(1) << 32;
    ASSERT_TRUE(runs_within(root, high));
    while (high - low > (64 << 10)) {
        const rlim_t middle = low + (high - low) / 2;
        (runs_within(root, middle) ? high : low) = middle;
    }
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 12000; ++i)
        many.push_back({"disk/F" + std::to_string(i) + ".TXT", ""});
    many.push_back({"out/", ""});
    build_tree(root, many);
    RunOptions options;
    options.limits = {{RLIMIT_AS, high + (512 << 10)}};
    RunResult run = run_program_with(root, {"disk/*.*", "out", "/Q"}, options);
    EXPECT_EQ(run.output, BANNER);
    EXPECT_EQ(run.errors, "\nout of memory\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.signal_number, 0);
    EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{});
    remove_tree(root);
#endif
}

void cut_the_source_after_its_first_block(PausePoint point)
{
    if (point == PausePoint::AFTER_READ && ++pause_calls == 1)
        truncate((pause_root + "/BIG.DAT").c_str(), 100000);
}

// Another process cuts a plain source while it is copied: the copy ends
// before the length its open saw, and is no copy; nothing is put in place.
TEST(WholeCopies, a_source_cut_while_it_is_copied_is_a_read_failure)
{
    pause_root = make_scratch_dir();
    const std::string big = sample_noise(200000, 7);
    build_tree(pause_root, {{"BIG.DAT", big}, {"out/", ""}});
    RunResult run = run_paused(cut_the_source_after_its_first_block, {"BIG.DAT", "out"});
    EXPECT_EQ(run.output, BANNER + copying("BIG.DAT"));
    EXPECT_EQ(run.errors, read_error("copying", "BIG.DAT", "the file changed while it was copied"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(list_dir(pause_root + "/out"), std::vector<std::string>{});
    remove_tree(pause_root);
}

std::string changed_bytes;  // what the source holds once its probe has read it

void change_the_source_after_its_probe(PausePoint point)
{
    if (point == PausePoint::BEFORE_SOURCE_OPEN && ++pause_calls == 1) {
        const std::string path = pause_root + "/" + (file_exists(pause_root + "/A.ZMK") ? "A.ZMK" : "LIST.DAT");
        write_file(path, changed_bytes);
        // Another stamp too, as a write a moment later would give it.
        set_file_stamp(path, pack_date(2001, 2, 3), pack_time(4, 5, 6));
    }
}

// Another process rewrites a source between the walk's look at it (its
// status line is out) and the transfer's open: the file is judged as its
// probe would judge it now, and nothing is written for a file it no longer
// is. A header cut short inside its record is the damage the probe names.
TEST(WholeCopies, a_source_changed_after_its_probe_is_a_read_failure)
{
    const std::string cut = A_ZMK.substr(0, 12);  // the signature and five bytes of the record
    struct Case {
        const char* what;
        const char* source;
        std::string before;
        std::string after;
        std::string output;  // after the banner
        std::string errors;
    };
    const Case cases[] = {
        {"another record", "A.ZMK", A_ZMK, B_ZMK, expanding("A.ZMK"),
         read_error("expanding", "A.ZMK", "the file changed after it was first read")},
        {"no signature any more", "A.ZMK", A_ZMK, A_TEXT, expanding("A.ZMK"),
         read_error("expanding", "A.ZMK", "the file changed after it was first read")},
        {"the record cut short", "A.ZMK", A_ZMK, cut, expanding("A.ZMK"),
         read_error("expanding", "A.ZMK", "the compressed data ends early")},
        {"a plain file grown", "LIST.DAT", A_TEXT, A_TEXT + B_TEXT, copying("LIST.DAT"),
         read_error("copying", "LIST.DAT", "the file changed after it was first read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pause_root = make_scratch_dir();
        build_tree(pause_root, {{c.source, c.before}, {"out/", ""}});
        changed_bytes = c.after;
        RunResult run = run_paused(change_the_source_after_its_probe, {c.source, "out"});
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(list_dir(pause_root + "/out"), std::vector<std::string>{});
        remove_tree(pause_root);
    }
}

void interrupt_at_the_commit(PausePoint point)
{
    if (point == PausePoint::AT_COMMIT)
        raise(SIGTERM);
}

// On a file system that can neither rename without replacing nor link, a
// copy takes a placeholder under its final name and renames over it. A
// signal that arrives just as that rename has put the finished copy in
// place waits until the placeholder's clean-up is disarmed: the run dies of
// it, and the copy stays. The run is a child of its own, since it dies.
TEST(WholeCopies, a_signal_at_a_fallback_commit_never_removes_the_finished_copy)
{
    std::string root = make_scratch_dir();
    build_tree(root, {{"PLAIN.DAT", A_TEXT}, {"out/", ""}});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null_output = open("/dev/null", O_WRONLY);
        dup2(null_output, 1);
        dup2(null_output, 2);
        if (chdir(root.c_str()) != 0)
            _exit(120);
        install_interruption_cleanup();
        FaultPlan plan;
        plan.no_exclusive_rename = true;
        plan.pause = interrupt_at_the_commit;
        set_fault_plan(plan);
        std::vector<std::string> args = {"zmkxpand", "PLAIN.DAT", "out"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        _exit(zmkxpand_main(int(args.size()), argv.data()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(describe_tree(root), describe_all({{"PLAIN.DAT", A_TEXT}, {"out/PLAIN.DAT", A_TEXT}}));
    remove_tree(root);
}

PausePoint race_point;      // where the other process makes the output
std::string race_output;    // what it makes, relative to pause_root

void make_the_output_elsewhere(PausePoint point)
{
    if (point == race_point && ++pause_calls == 1)
        write_file(pause_root + "/" + race_output, "another run's own");
}

// Under /N another run may make the same output at the same moment: after
// this run's look found nothing there, before its creation or before its
// commit. Either way the other run's file is kept as it is, the file is
// reported as kept, and that is no failure.
TEST(NoClobber, an_output_made_by_another_run_meanwhile_is_kept_and_no_failure)
{
    struct Case {
        const char* what;
        const char* source;
        std::string bytes;
        const char* output;
        PausePoint point;
        std::string line;  // the status line
    };
    const Case cases[] = {
        {"an expansion, before its creation", "A.ZMK", A_ZMK, "out/A.TXT", PausePoint::BEFORE_SOURCE_OPEN,
         expanding("A.ZMK") + "exists, kept\n"},
        {"an expansion, before its commit", "A.ZMK", A_ZMK, "out/A.TXT", PausePoint::BEFORE_COMMIT,
         expanding("A.ZMK") + "exists, kept\n"},
        {"a copy, before its creation", "LIST.DAT", A_TEXT, "out/LIST.DAT", PausePoint::BEFORE_SOURCE_OPEN,
         copying("LIST.DAT") + "exists, kept\n"},
        {"a copy, before its commit", "LIST.DAT", A_TEXT, "out/LIST.DAT", PausePoint::BEFORE_COMMIT,
         copying("LIST.DAT") + "exists, kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pause_root = make_scratch_dir();
        build_tree(pause_root, {{c.source, c.bytes}, {"Z.ZMK", B_ZMK}, {"out/", ""}});
        race_point = c.point;
        race_output = c.output;
        RunResult run = run_paused(make_the_output_elsewhere, {"*.*", "out", "/N"});
        // The walk goes on after the kept file with the next, which sorts after it.
        EXPECT_EQ(run.output, BANNER + c.line + expanded_line("Z.ZMK"));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(describe_tree(pause_root), describe_all({{c.source, c.bytes},
                                                           {"Z.ZMK", B_ZMK},
                                                           {c.output, "another run's own"},
                                                           {"out/B.TXT", B_TEXT}}));
        remove_tree(pause_root);
    }
}

}  // namespace
