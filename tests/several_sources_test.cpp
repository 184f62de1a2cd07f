// End-to-end tests of runs over several sources, the shell's or xargs's:
// folders among them said to need /S, and the destination among them passed
// over; names that carry their source's folder; two files of the run at one
// output name, also under /N; several files to standard output; disks side by
// side under /S, a destination that is made, and the folders made for
// outputs that all failed on a real full disk removed again. The real program
// runs in a fresh scratch directory; both channels, the exit status and every
// file and folder left behind are checked apart.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/program_cases.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

const std::string HEADING = BANNER;

const std::string A_TEXT = sample_text(1200);
const std::string B_TEXT = sample_text(2300);
const std::string C_TEXT = sample_noise(900, 4);
const std::string ONE_TEXT = sample_text(1500);    // disk 1's README.TXT
const std::string THREE_TEXT = sample_text(1700);  // disk 3's README.TXT
const std::string A_ZMK = compress_file(A_TEXT, {"A.TXT"});
const std::string B_ZMK = compress_file(B_TEXT, {"B.TXT"});
const std::string C_ZMK = compress_file(C_TEXT, {"C.TXT"});

// Two install disks that hold files of one name, as real sets of disks do.
const Files DISKS = {
    {"disks/DISK1/README.ZMK", compress_file(ONE_TEXT, {"README.TXT"})},
    {"disks/DISK1/LIST.DAT", "disk one\n"},
    {"disks/DISK1/SUB/A.ZMK", A_ZMK},
    {"disks/DISK3/README.ZMK", compress_file(THREE_TEXT, {"README.TXT"})},
    {"disks/DISK3/LIST.DAT", "disk three\n"},
    {"out/", ""},
};

// What * gives in a folder that holds files, a subfolder and the destination.
const Files FLAT = {{"A.ZMK", A_ZMK}, {"LIST.DAT", "plain list\n"}, {"sub/B.ZMK", B_ZMK}, {"out/", ""}};

std::string not_walked(const std::string& kind, const std::string& folder)
{
    return read_error_line(kind, folder, "is a folder: /S walks it");
}

// Every file and folder under root, a folder with a trailing '/'.
std::set<std::string> entries(const std::string& root)
{
    std::set<std::string> names;
    for (const auto& [name, status] : list_entries(root))
        names.insert(name);
    return names;
}

// Runs a table whose expected texts carry the banner where it comes; each
// case names the files its run adds, and no folder but theirs may appear.
void run_table(const std::vector<ProgramCase>& cases)
{
    run_cases(cases, {.banner = Banner::IN_THE_TEXTS});
}

// As cp says "omitting directory": a folder among several sources is no
// source without /S, each is said, the run goes on, and it fails at the end.
TEST(FoldersAmongSources, a_folder_is_said_to_need_s_and_the_destination_passed_over)
{
    const std::string a_listed = "compressed       1200 1993-05-17 13:37:42 -  A.ZMK -> A.TXT\n";
    run_table({
        {"two folder operands without /S", DISKS, {"disks/DISK1", "disks/DISK3", "out"}, HEADING,
         not_walked("expanding", "disks/DISK1") + not_walked("expanding", "disks/DISK3"), 1, {}},
        {"what * gives: a subfolder said, the destination passed over", FLAT, {"A.ZMK", "LIST.DAT", "out", "sub", "out/"},
         HEADING + expanded_line("A.ZMK") + copied_line("LIST.DAT"), not_walked("expanding", "sub"), 1,
         {{"out/A.TXT", A_TEXT}, {"out/LIST.DAT", "plain list\n"}}},
        {"the folder first, the run goes on after it", FLAT, {"sub", "A.ZMK", "out/"},
         HEADING + expanded_line("A.ZMK"), not_walked("expanding", "sub"), 1, {{"out/A.TXT", A_TEXT}}},
        {"under /K it counts as a failed file", FLAT, {"/K", "A.ZMK", "LIST.DAT", "out", "sub", "out/"},
         HEADING + expanded_line("A.ZMK") + copied_line("LIST.DAT"),
         not_walked("expanding", "sub") + "1 of 3 files failed\n", 1,
         {{"out/A.TXT", A_TEXT}, {"out/LIST.DAT", "plain list\n"}}},
        {"quietly, the message still comes", FLAT, {"/Q", "A.ZMK", "out", "sub", "out/"}, HEADING,
         not_walked("expanding", "sub"), 1, {{"out/A.TXT", A_TEXT}}},
        {"listing: the verb follows the mode", FLAT, {"/L", "A.ZMK", "out", "sub", "out/"}, a_listed,
         HEADING + not_walked("listing", "sub"), 1, {}},
        {"testing: the verb follows the mode", FLAT, {"/T", "A.ZMK", "out", "sub", "out/"},
         HEADING + tested_line("A.ZMK"), not_walked("testing", "sub") + "1 of 2 files failed\n", 1, {}},
        {"under /S the folder is walked into its own, the destination still passed over", FLAT,
         {"/S", "A.ZMK", "LIST.DAT", "out", "sub", "out/"},
         HEADING + expanded_line("A.ZMK") + copied_line("LIST.DAT") + expanded_line("sub/B.ZMK"), "", 0,
         {{"out/A.TXT", A_TEXT}, {"out/LIST.DAT", "plain list\n"}, {"out/sub/B.TXT", B_TEXT}}},
        {"a destination the run made, named again later, is passed over, never walked into itself", FLAT,
         {"/S", "A.ZMK", "new", "new/"}, HEADING + expanded_line("A.ZMK"), "", 0, {{"new/A.TXT", A_TEXT}}},
        {"one folder operand fails with its reason, as before", FLAT, {"sub", "out"}, HEADING,
         read_error("expanding", "sub", "Is a directory"), 1, {}},
    });
}

// With several sources each file is named by the path the user would
// write, so that a log says which disk it came from; two files of the run
// at one output name fail, under /N too, and the message names the output.
TEST(NamesOfSeveralSources, a_file_is_named_with_its_folder_and_a_collision_names_the_output)
{
    const std::string collision = "already written by this run ('out/README.TXT')";
    Files kept_before = DISKS;
    kept_before["out/README.TXT"] = "an older restore";
    // What the /N /K run below leaves, for a repetition of it.
    Files restored_once = DISKS;
    restored_once["out/README.TXT"] = ONE_TEXT;
    restored_once["out/LIST.DAT"] = "disk one\n";
    run_table({
        {"two sources, one output name: the second fails", DISKS, {"disks/DISK1/*.ZMK", "disks/DISK3/*.ZMK", "out/"},
         HEADING + expanded_line("disks/DISK1/README.ZMK") + expanding("disks/DISK3/README.ZMK"),
         write_error("expanding", "disks/DISK3/README.ZMK", collision), 1, {{"out/README.TXT", ONE_TEXT}}},
        {"under /N the same: this run's output is no earlier file to keep", DISKS,
         {"/N", "disks/DISK1/*.ZMK", "disks/DISK3/*.ZMK", "out/"},
         HEADING + expanded_line("disks/DISK1/README.ZMK") + expanding("disks/DISK3/README.ZMK"),
         write_error("expanding", "disks/DISK3/README.ZMK", collision), 1, {{"out/README.TXT", ONE_TEXT}}},
        {"under /N /K, copies and expansions alike, and the run goes on", DISKS,
         {"/N", "/K", "disks/DISK1/*.*", "disks/DISK3/*.*", "out/"},
         HEADING + copied_line("disks/DISK1/LIST.DAT") + expanded_line("disks/DISK1/README.ZMK") +
             copying("disks/DISK3/LIST.DAT") + "\n" + expanding("disks/DISK3/README.ZMK") + "\n",
         write_error_line("copying", "disks/DISK3/LIST.DAT", "already written by this run ('out/LIST.DAT')") +
             write_error_line("expanding", "disks/DISK3/README.ZMK", collision) + "2 of 4 files failed\n",
         1, {{"out/README.TXT", ONE_TEXT}, {"out/LIST.DAT", "disk one\n"}}},
        {"under /N a file that stood before the run is kept for the first file, and the second fails",
         kept_before, {"/N", "disks/DISK1/README.ZMK", "disks/DISK3/README.ZMK", "out/"},
         HEADING + "disks/DISK1/README.ZMK exists, kept\n",
         write_error("expanding", "disks/DISK3/README.ZMK",
                     "already kept for another file of this run ('out/README.TXT')"),
         1, {}},
        {"so a failed run repeated under /N fails again where it failed, and keeps the rest", restored_once,
         {"/N", "/K", "disks/DISK1/*.*", "disks/DISK3/*.*", "out/"},
         HEADING + "disks/DISK1/LIST.DAT exists, kept\n" + "disks/DISK1/README.ZMK exists, kept\n",
         write_error_line("copying", "disks/DISK3/LIST.DAT",
                          "already kept for another file of this run ('out/LIST.DAT')") +
             write_error_line("expanding", "disks/DISK3/README.ZMK",
                              "already kept for another file of this run ('out/README.TXT')") +
             "2 of 4 files failed\n",
         1, {}},
        {"the listing names them alike", DISKS, {"/L", "disks/DISK1/*.ZMK", "disks/DISK3/*.ZMK", "out"},
         "compressed       1500 1993-05-17 13:37:42 -  disks/DISK1/README.ZMK -> README.TXT\n"
         "compressed       1700 1993-05-17 13:37:42 -  disks/DISK3/README.ZMK -> README.TXT"
         " (same name as 'disks/DISK1/README.ZMK')\n",
         HEADING, 0, {}},
        {"a single source keeps its names", DISKS, {"disks/DISK3/*.ZMK", "out"},
         HEADING + expanded_line("README.ZMK"), "", 0, {{"out/README.TXT", THREE_TEXT}}},
    });
}

// Several folder sources under /S each go into a folder of their own name,
// as cp -r puts them, so two disks never meet; one goes straight in. A
// destination that does not exist is made where cp -r would make it.
TEST(DisksSideBySide, several_folder_sources_each_go_into_a_folder_of_their_name)
{
    const std::string disk1_lines = copied_line("disks/DISK1/LIST.DAT") + expanded_line("disks/DISK1/README.ZMK") +
                                    expanded_line("disks/DISK1/SUB/A.ZMK");
    const std::string disk3_lines = copied_line("disks/DISK3/LIST.DAT") + expanded_line("disks/DISK3/README.ZMK");
    const std::string alone_lines = copied_line("LIST.DAT") + expanded_line("README.ZMK") + expanded_line("SUB/A.ZMK");
    auto below = [](const std::string& folder, bool both) {
        Files files = {{folder + "DISK1/LIST.DAT", "disk one\n"},
                       {folder + "DISK1/README.TXT", ONE_TEXT},
                       {folder + "DISK1/SUB/A.TXT", A_TEXT}};
        if (both) {
            files[folder + "DISK3/LIST.DAT"] = "disk three\n";
            files[folder + "DISK3/README.TXT"] = THREE_TEXT;
        }
        return files;
    };
    const Files alone = {{"out/LIST.DAT", "disk one\n"}, {"out/README.TXT", ONE_TEXT}, {"out/SUB/A.TXT", A_TEXT}};
    Files new_alone;
    for (const auto& [path, bytes] : alone)
        new_alone["new/" + path.substr(4)] = bytes;
    run_table({
        {"two disks with colliding names", DISKS, {"/S", "disks/DISK1", "disks/DISK3", "out/"},
         HEADING + disk1_lines + disk3_lines, "", 0, below("out/", true)},
        {"written with separators and a drive letter", DISKS, {"--recursive", "C:disks\\DISK1\\", "disks/DISK3", "out"},
         HEADING + copied_line("C:disks\\DISK1/LIST.DAT") + expanded_line("C:disks\\DISK1/README.ZMK") +
             expanded_line("C:disks\\DISK1/SUB/A.ZMK") + disk3_lines,
         "", 0, below("out/", true)},
        {"one folder source goes straight in", DISKS, {"/S", "disks/DISK1", "out"}, HEADING + alone_lines, "", 0,
         alone},
        {"a missing destination, the second of two operands, is made", DISKS, {"/S", "disks/DISK1", "new"},
         HEADING + alone_lines, "", 0, new_alone},
        {"a missing new/ after several sources is made", DISKS, {"/S", "disks/DISK1", "disks/DISK3", "new/"},
         HEADING + disk1_lines + disk3_lines, "", 0, below("new/", true)},
        {"after several sources a missing last operand needs its separator", DISKS,
         {"/S", "disks/DISK1", "disks/DISK3", "new"}, HEADING, USAGE + "Invalid parameter 'new'\n" + QUOTE_HINT, 1,
         {}},
        {"a destination whose parent is missing: a clear failure, nothing made", DISKS,
         {"/S", "disks/DISK1", "missing/new/"}, HEADING + copying("LIST.DAT"),
         write_error("copying", "LIST.DAT", "no folder 'missing/'"), 1, {}},
        {"without /S a missing destination is no folder, as before", DISKS, {"disks/DISK1/*.ZMK", "new"}, HEADING,
         USAGE + "Second parameter must be a directory if wildcards are used\n", 1, {}},
    });
}

// Several folders under /S land where the pattern of their parent's files
// puts them: the two runs leave the same tree.
TEST(DisksSideBySide, several_folders_land_as_the_pattern_of_their_parent_puts_them)
{
    std::string root = make_scratch_dir();
    build_tree(root, {DISKS.begin(), DISKS.end()});
    build_tree(root, {{"by_pattern/", ""}});
    RunResult named = run_program(root, {"/S", "/Q", "disks/DISK1", "disks/DISK3", "out"});
    RunResult pattern = run_program(root, {"/S", "/Q", "disks/*.*", "by_pattern"});
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_EQ(pattern.exit_status, 0) << pattern.errors;
    EXPECT_EQ(named.errors + pattern.errors, "");
    EXPECT_EQ(describe_tree(root + "/out"), describe_tree(root + "/by_pattern"));
    EXPECT_EQ(entries(root + "/out"), entries(root + "/by_pattern"));
    remove_tree(root);
}

// Several files to standard output, one after another in the walk's order,
// each as the one file goes there: the data alone on standard output.
TEST(SeveralToStandardOutput, each_file_follows_the_one_before_as_its_own_output_would)
{
    const Files three = {{"A.ZMK", A_ZMK}, {"B.DAT", "plain bytes\n"}, {"C.ZMK", C_ZMK}, {"out/", ""}};
    std::string root = make_scratch_dir();
    build_tree(root, {three.begin(), three.end()});
    RunResult into_folder = run_program(root, {"/Q", "*.*", "out"});
    ASSERT_EQ(into_folder.exit_status, 0) << into_folder.errors;
    const std::string outputs = read_file(root + "/out/A.TXT") + read_file(root + "/out/B.DAT") +
                                read_file(root + "/out/C.TXT");
    ASSERT_EQ(outputs, A_TEXT + "plain bytes\n" + C_TEXT);
    const std::string lines = expanded_line("A.ZMK") + copied_line("B.DAT") + expanded_line("C.ZMK");
    struct StdoutCase {
        const char* what;
        std::vector<std::string> args;
        std::string errors;
    };
    const StdoutCase cases[] = {
        {"a pattern", {"*.*", "-"}, HEADING + lines},
        {"the names the shell gives", {"A.ZMK", "B.DAT", "C.ZMK", "-"}, HEADING + lines},
        {"quietly, switches after the dash", {"A.ZMK", "B.DAT", "C.ZMK", "-", "/Q"}, HEADING},
    };
    for (const StdoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(describe(run.output), describe(outputs));
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 0);
        // No temporary file, no output anywhere else.
        Files expected = three;
        expected.erase("out/");
        expected["out/A.TXT"] = A_TEXT;
        expected["out/B.DAT"] = "plain bytes\n";
        expected["out/C.TXT"] = C_TEXT;
        EXPECT_EQ(describe_tree(root), describe_all(expected));
    }
    remove_tree(root);

    // A dash anywhere but last stays an unrecognized switch.
    run_table({{"a dash between sources", three, {"A.ZMK", "-", "C.ZMK", "out"}, HEADING,
                USAGE + "Unrecognized switch '-'\n", 1, {}}});
}

// A damaged file among them: what it decoded before its data ended reaches
// standard output, as for the one file; the run ends there, or under /K goes
// on with the next.
TEST(SeveralToStandardOutput, a_damaged_file_among_them_ends_the_run_or_under_k_is_passed)
{
    const std::string cut = B_ZMK.substr(0, B_ZMK.size() / 2);
    const Files three = {{"A.ZMK", A_ZMK}, {"B.ZMK", cut}, {"C.DAT", "plain bytes\n"}};
    const std::string failure = "the compressed data ends early";
    struct DamagedCase {
        const char* what;
        std::vector<std::string> args;
        std::string after;  // what follows the damaged file's part on standard output
        std::string errors;
    };
    const DamagedCase cases[] = {
        {"the first failure ends the run", {"*.*", "-"}, "",
         HEADING + expanded_line("A.ZMK") + expanding("B.ZMK") + read_error("expanding", "B.ZMK", failure)},
        {"under /K the next file follows", {"/K", "*.*", "-"}, "plain bytes\n",
         HEADING + expanded_line("A.ZMK") + expanding("B.ZMK") + "\n" + read_error_line("expanding", "B.ZMK", failure) +
             copied_line("C.DAT") + "1 of 3 files failed\n"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        build_tree(root, {three.begin(), three.end()});
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        // A's text, then a part of B's (never all of it), then what follows.
        ASSERT_GE(run.output.size(), A_TEXT.size() + c.after.size());
        const size_t part = run.output.size() - A_TEXT.size() - c.after.size();
        EXPECT_LT(part, B_TEXT.size());
        EXPECT_EQ(describe(run.output), describe(A_TEXT + B_TEXT.substr(0, part) + c.after));
        EXPECT_EQ(describe_tree(root), describe_all(three));
        remove_tree(root);
    }
}

// Standard output redirected into a file that is one of the sources: that
// source is refused as the source itself, never read while it grows.
TEST(SeveralToStandardOutput, a_source_that_is_the_redirected_output_is_refused)
{
    std::string root = make_scratch_dir();
    build_tree(root, {{"A.TXT", "alpha\n"}, {"ALL.TXT", ""}, {"B.TXT", "beta\n"}});
    RunOptions into_all;
    into_all.output_file = root + "/ALL.TXT";
    into_all.time_limit_seconds = 20;
    RunResult run = run_program_with(root, {"/K", "*.TXT", "-"}, into_all);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, HEADING + copied_line("A.TXT") + copying("ALL.TXT") + "\n" +
                              write_error_line("copying", "ALL.TXT", "is the source itself") + copied_line("B.TXT") +
                              "1 of 3 files failed\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.signal_number, 0);
    EXPECT_EQ(describe_tree(root), (Files{{"A.TXT", "alpha\n"}, {"ALL.TXT", "alpha\nbeta\n"}, {"B.TXT", "beta\n"}}));
    remove_tree(root);
}

// A real full disk, a small memory file system mounted for the test: each
// folder the run made for outputs that all failed is removed again, the
// deepest first; a folder that holds an output, or that stood before the
// run, stays.
TEST(FoldersMadeForOutputs, a_folder_left_empty_by_failed_outputs_is_removed_at_the_end)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string noise = sample_noise(300000, 9);
    const std::string small = sample_text(2000);
    const Files disk = {
        {"disk/SMALL.ZMK", compress_file(small, {"SMALL.TXT"})},
        {"disk/BIG/NOISE.ZMK", compress_file(noise, {"NOISE.TXT"})},
        {"disk/BIG/DEEPER/NOISE2.ZMK", compress_file(noise, {"NOISE2.TXT"})},
        {"disk/OK/C.ZMK", C_ZMK},
    };
    const std::string full = "No space left on device";
    struct DiskCase {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> before;  // folders on the small disk before the run
        std::string output;
        std::string errors;
        std::set<std::string> left;  // every entry on the small disk afterwards
    };
    const DiskCase cases[] = {
        {"under /K: every made folder left empty goes",
         {"/S", "/K", "disk", "DISK"},
         {},
         HEADING + expanded_line("SMALL.ZMK") + expanding("BIG/NOISE.ZMK") + "\n" + expanding("BIG/DEEPER/NOISE2.ZMK") +
             "\n" + expanded_line("OK/C.ZMK"),
         write_error_line("expanding", "BIG/NOISE.ZMK", full) + write_error_line("expanding", "BIG/DEEPER/NOISE2.ZMK", full) +
             "2 of 4 files failed\n",
         {"OK/", "OK/C.TXT", "SMALL.TXT"}},
        {"the first failure ends the run: its folder goes too",
         {"/S", "disk", "DISK"},
         {},
         HEADING + expanded_line("SMALL.ZMK") + expanding("BIG/NOISE.ZMK"),
         write_error("expanding", "BIG/NOISE.ZMK", full),
         {"SMALL.TXT"}},
        {"a folder that stood before the run stays",
         {"/S", "/K", "/Q", "disk", "DISK"},
         {"BIG/"},
         HEADING,
         write_error_line("expanding", "BIG/NOISE.ZMK", full) + write_error_line("expanding", "BIG/DEEPER/NOISE2.ZMK", full) +
             "2 of 4 files failed\n",
         {"BIG/", "OK/", "OK/C.TXT", "SMALL.TXT"}},
        {"a destination the run made, left empty, goes",
         {"/S", "/K", "/Q", "disk/BIG", "DISK/new/"},
         {},
         HEADING,
         write_error_line("expanding", "NOISE.ZMK", full) + write_error_line("expanding", "DEEPER/NOISE2.ZMK", full) +
             "2 of 2 files failed\n",
         {}},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        build_tree(root, {disk.begin(), disk.end()});
        const std::string small_disk = root + "/DISK";
        make_dir(small_disk);
        if (mount("zmk-test", small_disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            const int error = errno;
            remove_tree(root);
            GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(error);
        }
        for (const std::string& folder : c.before)
            make_dir(small_disk + "/" + folder);
        RunResult run = run_program(root, c.args);
        const std::set<std::string> left = entries(small_disk);
        const Files small_files = list_tree(small_disk);
        const int unmounted = umount(small_disk.c_str());
        remove_tree(root);
        ASSERT_EQ(unmounted, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(left, c.left);
        if (small_files.count("SMALL.TXT") != 0) {
            EXPECT_EQ(small_files.at("SMALL.TXT"), small);
        }
    }
}

}  // namespace
