// End-to-end tests of the command line and the walk: the real program runs in
// a fresh scratch directory and its standard output and standard error are
// compared byte for byte, each on its own, with the exit status and every file
// left behind; only the failures that need the fault seam call the entry point
// in this process. The texts are written out here literally, not taken from
// the program, so that a change to any of them is caught. Each case sets up
// its own small tree; "{dir}" in an argument or an expected text stands for
// the case's folder's absolute path.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "support/lzhuf_encoder.h"
#include "support/program_cases.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "transfer/transfer.h"

namespace {

const std::string HEADING = BANNER;

const std::string NO_FILES = USAGE + "No files specified\n";
const std::string NEED_DIRECTORY = USAGE + "Second parameter must be a directory if wildcards are used\n";

std::string unrecognized(const std::string& argument)
{
    return USAGE + "Unrecognized switch '" + argument + "'\n";
}

std::string invalid(const std::string& argument)
{
    return USAGE + "Invalid parameter '" + argument + "'\n" + QUOTE_HINT;
}

const std::string ONE_ZMK = test_data("vectors/ONE.ZMK");
const std::string ONE_TXT = test_data("vectors/expected/ONE.ZMK");
const std::string ABC_ZMK = test_data("vectors/ABC.ZMK");
const std::string ABC_TXT = test_data("vectors/expected/ABC.ZMK");
// Carries the signature but ends inside its record: the probe fails on it.
const std::string SHORT_ZMK = std::string("ZMK_LZH") + "0123456789";

TEST(CommandLineTest, arguments_that_end_the_run_print_usage_and_touch_nothing)
{
    const Files files = {{"ONE.ZMK", ONE_ZMK}, {"out/", ""}};
    run_cases({
        {"no arguments", files, {}, "", NO_FILES, 1, {}},
        {"a switch alone", files, {"/Q"}, "", NO_FILES, 1, {}},
        {"switches alone, either prefix and case", files, {"/C", "-d", "/a", "-A"}, "", NO_FILES, 1, {}},
        {"/quiet acts as /Q", files, {"/quiet"}, "", NO_FILES, 1, {}},
        {"/Dxyz acts as /D", files, {"/Dxyz", "-cq"}, "", NO_FILES, 1, {}},

        {"/?", files, {"/?"}, USAGE, "", 0, {}},
        {"/H", files, {"/H"}, USAGE, "", 0, {}},
        {"/h", files, {"/h"}, USAGE, "", 0, {}},
        {"-h", files, {"-h"}, USAGE, "", 0, {}},
        {"-?", files, {"-?"}, USAGE, "", 0, {}},
        {"/help", files, {"/help"}, USAGE, "", 0, {}},
        {"help before operands", files, {"/?", "ONE.ZMK", "out"}, USAGE, "", 0, {}},
        {"help after both operands", files, {"ONE.ZMK", "out", "-h"}, USAGE, "", 0, {}},
        {"help before a third operand", files, {"/?", "a", "b", "c"}, USAGE, "", 0, {}},
        {"help before an unknown switch", files, {"/?", "/X"}, USAGE, "", 0, {}},

        {"/X", files, {"/X"}, "", unrecognized("/X"), 1, {}},
        {"-x", files, {"-x"}, "", unrecognized("-x"), 1, {}},
        {"the whole switch is named", files, {"/Xyz"}, "", unrecognized("/Xyz"), 1, {}},
        {"a lone slash", files, {"/"}, "", unrecognized("/"), 1, {}},
        {"a lone dash is the standard input, which has no name to copy under", files, {"-"},
         "-            copying   ",
         "\nWrite error copying file '-': standard input has no name of its own: name the output file\n", 1, {}},
        {"a lone slash after the source", files, {"ONE.ZMK", "/"}, "", unrecognized("/"), 1, {}},
        {"unknown switch before help", files, {"/X", "/?"}, "", unrecognized("/X"), 1, {}},
        {"unknown switch after the source", files, {"ONE.ZMK", "-Z", "/?"}, "", unrecognized("-Z"), 1, {}},
        {"a dash argument is a switch even when such a file exists", {{"-x.zmk", ONE_ZMK}}, {"-x.zmk"}, "",
         unrecognized("-x.zmk"), 1, {}},
        {"a slash argument naming nothing is a switch", files, {"ONE.ZMK", "/zmk-no-such-entry"}, "",
         unrecognized("/zmk-no-such-entry"), 1, {}},

        {"a third operand", files, {"a", "b", "c"}, "", invalid("c"), 1, {}},
        // A wildcard that reached the program was quoted: the hint to quote one would mislead.
        {"a quoted pattern among three operands: no hint", files, {"*.ZMK", "b", "c"}, "",
         USAGE + "Invalid parameter 'c'\n", 1, {}},
        {"a question mark counts as a wildcard too", files, {"a", "b?", "c", "d"}, "",
         USAGE + "Invalid parameter 'c'\n", 1, {}},
        // The operands are judged after the whole scan, so a later switch decides.
        {"a third operand before help", files, {"a", "b", "c", "/?"}, USAGE, "", 0, {}},
        {"a third operand before an unknown switch", files, {"a", "b", "c", "/X"}, "", unrecognized("/X"), 1, {}},
        {"switches between operands do not count", files, {"a", "/Q", "b", "/C", "c", "d"}, "", invalid("c"), 1,
         {}},

        {"wildcard to a missing directory", files, {"*.ZMK", "nodir"}, "", NEED_DIRECTORY, 1, {}},
        {"wildcard to an existing file", files, {"ONE.Z?K", "ONE.ZMK"}, "", NEED_DIRECTORY, 1, {}},
        {"wildcard in the directory part", files, {"o*/ONE.ZMK", "nodir"}, "", NEED_DIRECTORY, 1, {}},
        {"wildcard to a file inside a directory", files, {"*.*", "out/x"}, "", NEED_DIRECTORY, 1, {}},
    });
}

TEST(CommandLineTest, a_pattern_that_matches_nothing_is_a_read_error_naming_it_as_typed)
{
    const std::string no_match = "': no file matches\n";
    const std::string missing = "': No such file or directory\n";
    run_cases({
        {"empty directory", {}, {"*.ZMK"}, "", "\nRead error expanding file '*.ZMK" + no_match, 1, {}},
        {"exact name", {}, {"MISSING.TXT"}, "", "\nRead error expanding file 'MISSING.TXT" + missing, 1, {}},
        {"missing directory", {}, {"nodir/*.zmk"}, "", "\nRead error expanding file 'nodir/*.zmk" + missing, 1,
         {}},
        {"backslash kept as typed", {}, {"nodir\\X*.ZMK"}, "",
         "\nRead error expanding file 'nodir\\X*.ZMK" + missing, 1, {}},
        {"directories and hidden files do not match", {{"sub/", ""}, {".hidden", "x"}}, {"*"}, "",
         "\nRead error expanding file '*" + no_match, 1, {}},
        {"under /Q too", {}, {"/Q", "*.*"}, "", "\nRead error expanding file '*.*" + no_match, 1, {}},
        {"absolute pattern", {{"src/", ""}}, {"{dir}/src/*.zzz"}, "",
         "\nRead error expanding file '{dir}/src/*.zzz" + no_match, 1, {}},
        {"a slash operand naming a directory is a destination", {}, {"nomatch*.zmk", "/tmp"}, "",
         "\nRead error expanding file 'nomatch*.zmk" + no_match, 1, {}},
    });
}

TEST(CommandLineTest, plain_files_under_c_are_listed_and_skipped)
{
    run_cases({
        {"one plain file", {{"plain.txt", "hello\n"}, {"out/", ""}}, {"/C", "*.*", "out"},
         "plain.txt    not a compressed file\n", "", 0, {}},
        {"skips around a transfer, the last skip included",
         {{"APLAIN.DAT", "a"}, {"ONE.ZMK", ONE_ZMK}, {"zlast.txt", "z"}, {"out/", ""}},
         {"*.*", "out", "/c"},
         "APLAIN.DAT   not a compressed file\n"
         "ONE.ZMK      expanding done\n"
         "zlast.txt    not a compressed file\n",
         "", 0, {{"out/ONE.TXT", ONE_TXT}}},
        {"a name longer than twelve is printed whole", {{"a-long-plain-name.txt", "x"}}, {"/C", "*.*"},
         "a-long-plain-name.txt not a compressed file\n", "", 0, {}},
        {"star dot star matches a name without a dot", {{"NODOT", "x"}}, {"/C", "*.*"},
         "NODOT        not a compressed file\n", "", 0, {}},
        {"quiet skip prints nothing", {{"plain.txt", "hello\n"}}, {"/C", "/Q", "*.*"}, "", "", 0, {}},
    });
}

// Through a pipe the status lines carry no percent figures.
TEST(CommandLineTest, the_walk_transfers_every_match_into_the_destination)
{
    const Files both = {{"ABC.ZMK", ABC_ZMK}, {"ONE.ZMK", ONE_ZMK}, {"plain.txt", "hello\n"}, {"out/", ""}};
    const Files all_written = {{"out/ABC.TXT", ABC_TXT}, {"out/ONE.TXT", ONE_TXT}, {"out/plain.txt", "hello\n"}};
    run_cases({
        {"status lines with done", both, {"*.*", "out"},
         "ABC.ZMK      expanding done\n"
         "ONE.ZMK      expanding done\n"
         "plain.txt    copying   done\n",
         "", 0, all_written},
        {"/Q prints only the banner", both, {"/Q", "*.*", "out"}, "", "", 0, all_written},
        {"/quiet prints only the banner", both, {"*.*", "out", "/quiet"}, "", "", 0, all_written},
        {"an exact name matches whatever its case", {{"ONE.ZMK", ONE_ZMK}, {"out/", ""}}, {"one.zmk", "out"},
         "ONE.ZMK      expanding done\n", "", 0, {{"out/ONE.TXT", ONE_TXT}}},
        {"wildcard to a directory with a trailing slash", {{"ONE.ZMK", ONE_ZMK}, {"out/", ""}}, {"*.ZMK", "out/"},
         "ONE.ZMK      expanding done\n", "", 0, {{"out/ONE.TXT", ONE_TXT}}},
        {"wildcard to a directory with a trailing backslash", {{"ONE.ZMK", ONE_ZMK}, {"out/", ""}},
         {"*.ZMK", "out\\"}, "ONE.ZMK      expanding done\n", "", 0, {{"out/ONE.TXT", ONE_TXT}}},
        {"a trailing separator passes even without such a directory", {{"ABC.ZMK", ABC_ZMK}, {"ONE.ZMK", ONE_ZMK}},
         {"/Q", "*.ZMK", "nodir/"}, "", "\nWrite error expanding file 'ABC.ZMK': no folder 'nodir/'\n", 1,
         {}},
        {"no destination is the current directory", {{"ONE.ZMK", ONE_ZMK}}, {"/Q", "*.ZMK"}, "", "", 0,
         {{"ONE.TXT", ONE_TXT}}},
        {"a bare drive is its current directory", {{"ONE.ZMK", ONE_ZMK}}, {"/Q", "*.ZMK", "B:"}, "", "", 0,
         {{"ONE.TXT", ONE_TXT}}},
        {"an empty destination is the current directory", {{"ONE.ZMK", ONE_ZMK}}, {"/Q", "*.ZMK", ""}, "", "", 0,
         {{"ONE.TXT", ONE_TXT}}},
        {"a single file to a new name", {{"ONE.ZMK", ONE_ZMK}}, {"/Q", "ONE.ZMK", "renamed.out"}, "", "", 0,
         {{"renamed.out", ONE_TXT}}},
        {"absolute source pattern and destination directory",
         {{"src/ONE.ZMK", ONE_ZMK}, {"src/plain.txt", "hello\n"}, {"out/", ""}, {"elsewhere/", ""}},
         {"{dir}/src/*.*", "{dir}/out"},
         "ONE.ZMK      expanding done\n"
         "plain.txt    copying   done\n",
         "", 0, {{"out/ONE.TXT", ONE_TXT}, {"out/plain.txt", "hello\n"}}, "elsewhere"},
    });
}

TEST(CommandLineTest, a_failing_probe_ends_the_walk_naming_the_full_source_path)
{
    run_cases({
        {"the third match is never reached",
         {{"src/A.ZMK", ONE_ZMK}, {"src/B.ZMK", SHORT_ZMK}, {"src/C.ZMK", ABC_ZMK}, {"out/", ""}},
         {"src/*.ZMK", "out"},
         "A.ZMK        expanding done\n",
         "\nRead error expanding file 'src/B.ZMK': the compressed data ends early\n",
         1, {{"out/ONE.TXT", ONE_TXT}}},
        {"expanding wording after a plain copy, prefix as typed",
         {{"src/A.DAT", "plain\n"}, {"src/B.ZMK", SHORT_ZMK}, {"out/", ""}},
         {"src\\*.*", "out"},
         "A.DAT        copying   done\n",
         "\nRead error expanding file 'src\\B.ZMK': the compressed data ends early\n",
         1, {{"out/A.DAT", "plain\n"}}},
        {"under /Q the message still comes", {{"B.ZMK", SHORT_ZMK}}, {"/Q", "*.ZMK", "out/"}, "",
         "\nRead error expanding file 'B.ZMK': the compressed data ends early\n", 1, {}},
        {"a copy never replaces: write error naming the bare entry",
         {{"src/plain.txt", "new\n"}, {"out/plain.txt", "old\n"}}, {"/Q", "src/*.*", "out"}, "",
         "\nWrite error copying file 'plain.txt': File exists\n", 1, {}},
    });
}

// Failures a real machine cannot give on demand come through the fault seam,
// so these runs call the program's entry in this process.
TEST(CommandLineTest, transfer_failures_end_the_run_with_the_message_for_their_status)
{
    struct FaultCase {
        const char* what;
        const char* file;  // written under src/
        std::string bytes;
        FaultPlan plan;
        std::vector<std::string> args;
        std::string expected;  // standard output after the banner
        std::string errors;    // standard error
    };
    FaultPlan failing_read;
    failing_read.read_fail_after = 0;
    FaultPlan short_write;
    short_write.write_short_after = 0;
    FaultPlan no_heap;
    no_heap.heap_refuses = [](uint32_t) { return true; };
    const std::vector<std::string> quiet = {"/Q", "src/*.*", "out"};
    const std::vector<FaultCase> cases = {
        {"copy read fails", "plain.txt", "plain\n", failing_read, quiet, "",
         "\nRead error copying file 'src/plain.txt': Input/output error\n"},
        {"copy write fails", "plain.txt", "plain\n", short_write, quiet, "",
         "\nWrite error copying file 'plain.txt': No space left on device\n"},
        {"expansion read fails", "ONE.ZMK", ONE_ZMK, failing_read, quiet, "",
         "\nRead error expanding file 'src/ONE.ZMK': Input/output error\n"},
        {"expansion write fails", "ONE.ZMK", ONE_ZMK, short_write, quiet, "",
         "\nWrite error expanding file 'ONE.ZMK': No space left on device\n"},
        {"no memory: no message at all", "ONE.ZMK", ONE_ZMK, no_heap, quiet, "", ""},
        {"no memory after the status line", "ONE.ZMK", ONE_ZMK, no_heap, {"src/*.*", "out"},
         "ONE.ZMK      expanding ", ""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        build_tree(root, {{std::string("src/") + c.file, c.bytes}, {"out/", ""}});
        set_fault_plan(c.plan);
        RunResult result = run_in_process(root, c.args);
        reset_fault_plan();
        EXPECT_EQ(result.output, HEADING + c.expected);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{}) << "partial output left behind";
        remove_tree(root);
    }
}

// A relative path of exactly length bytes, in components as long as the
// host lets a name be.
std::string deep_path(size_t length, char letter)
{
    std::string path;
    while (path.size() < length) {
        if (!path.empty())
            path += '/';
        path += std::string(std::min<size_t>(200, length - path.size()), letter);
    }
    if (path.back() == '/')
        path.back() = letter;
    return path;
}

// Every switch letter has a long name that does exactly what the letter
// does: the same output, the same channels, the same files, stamps and
// read-only bits.
TEST(LongNames, each_long_name_acts_as_its_letter)
{
    const std::string text = "read-only text\n";
    const Files files = {{"RO.ZMK", compress_file(text, {"RO.TXT", 0x21, 0x6cb5, 0x1ab1})},
                        {"ABC.ZMK", ABC_ZMK},
                        {"plain.txt", "hello\n"},
                        {"SHORT.ZMK", SHORT_ZMK},
                        {"out/", ""}};
    struct Pair {
        const char* letter;
        const char* long_name;
        std::vector<std::string> args;  // the switch goes in front
    };
    const Pair pairs[] = {
        {"/C", "--no-copy", {"*.*", "out"}},
        {"/Q", "--quiet", {"*.*", "out"}},
        {"/D", "--no-date", {"RO.ZMK", "out"}},
        {"/A", "--no-attribute", {"RO.ZMK", "out"}},
        {"/S", "--recursive", {"ABC.ZMK", "out"}},
        {"/K", "--keep-going", {"*.*", "out"}},
        {"/N", "--no-clobber", {"ABC.ZMK", "out"}},
        {"/L", "--list", {"*.*", "out"}},
        {"/T", "--test", {"*.ZMK"}},
    };
    // What a run leaves: each file's bytes, and for the outputs whether they
    // took the stored stamp and whether they are read-only.
    auto outcome = [](const std::string& root) {
        std::string seen;
        for (const auto& [path, bytes] : describe_tree(root)) {
            seen.append(path).append(": ").append(bytes);
            if (path.rfind("out/", 0) == 0) {
                const FileStamp stamp = file_stamp(root + "/" + path);
                // A stamp of the run's own time may differ by a tick between two runs.
                const bool stored = stamp.write_date == 0x1ab1 && stamp.write_time == 0x6cb5;
                seen.append(stored ? " stored stamp" : " own stamp").append(stamp.read_only ? " R" : " -");
            }
            seen.append("\n");
        }
        return seen;
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.long_name);
        std::vector<RunResult> runs;
        std::vector<std::string> outcomes;
        for (const char* name : {pair.letter, pair.long_name}) {
            const std::string root = make_scratch_dir();
            build_tree(root, {files.begin(), files.end()});
            // The listing shows the plain file's own stamp: a fixed one, so that
            // two runs a clock tick apart list it alike.
            set_file_stamp(root + "/plain.txt", 0x1ab1, 0x6cb5);
            std::vector<std::string> args = pair.args;
            args.insert(args.begin(), name);
            runs.push_back(run_program(root, args));
            outcomes.push_back(outcome(root));
            remove_tree(root);
        }
        EXPECT_EQ(runs[1].output, runs[0].output);
        EXPECT_EQ(runs[1].errors, runs[0].errors);
        EXPECT_EQ(runs[1].exit_status, runs[0].exit_status);
        EXPECT_EQ(outcomes[1], outcomes[0]);
        // A long name that were not taken would be an unrecognized switch.
        EXPECT_EQ(runs[1].errors.find("Unrecognized"), std::string::npos);
    }
}

// Paths are as long as the host allows (PATH_MAX, the final zero included),
// so ordinary absolute paths work. A refusal is one line on standard error
// that names the path that does not fit (an operand as typed, or the path
// joined from it), exit status 1, and nothing written. The trees go deeper
// than a path from the scratch directory's root may reach, so they are built
// and read by descriptors.
TEST(PathLimits, paths_as_long_as_the_host_allows_work_and_one_byte_more_is_named)
{
    const size_t limit = PATH_BUFFER_SIZE;
    const std::string source_over = deep_path(limit, 's');
    const std::string source_at = deep_path(limit - 1, 's');
    const std::string destination_over = deep_path(limit, 'd');
    const std::string directory_at = deep_path(limit - 1, 'o');
    const std::string prefix = deep_path(limit - 10, 'p');
    const std::string output_folder = deep_path(limit - 5, 'q');
    const std::string long_entry = "a-very-long-name.zmk";
    const std::string ordinary_source = deep_path(300, 'i') + "/ONE.ZMK";
    const std::string ordinary_folder = deep_path(300, 'r');
    const std::string stored = compress_file("stored", {"STORED.TXT"});
    run_cases({
        {"a source one byte beyond the limit", {{"ONE.ZMK", ONE_ZMK}}, {source_over}, "",
         "Path too long '" + source_over + "'\n", 1, {}},
        {"a destination one byte beyond the limit", {{"ONE.ZMK", ONE_ZMK}}, {"*.ZMK", destination_over}, "",
         "Path too long '" + destination_over + "'\n", 1, {}},
        {"a directory at the limit that cannot take its separator", {{"ONE.ZMK", ONE_ZMK}, {directory_at + "/", ""}},
         {"*.ZMK", directory_at}, "", "Path too long '" + directory_at + "/'\n", 1, {}},
        {"a prefix and an entry name that do not fit together", {{prefix + "/" + long_entry, ONE_ZMK}, {"out/", ""}},
         {prefix + "/*.zmk", "out"}, "", "\nPath too long '" + prefix + "/" + long_entry + "'\n", 1, {}},
        {"an output path that does not fit", {{"LONG.ZMK", stored}, {output_folder + "/", ""}},
         {"LONG.ZMK", output_folder}, expanding("LONG.ZMK"),
         "\nPath too long '" + output_folder + "/STORED.TXT'\n", 1, {}},
        {"a source at the limit is searched and named in full", {}, {source_at}, "",
         "\nRead error expanding file '" + source_at + "': No such file or directory\n", 1, {}},
        {"ordinary long paths", {{ordinary_source, ONE_ZMK}, {ordinary_folder + "/", ""}},
         {ordinary_source, ordinary_folder}, expanded_line("ONE.ZMK"), "", 0,
         {{ordinary_folder + "/ONE.TXT", ONE_TXT}}},
    });
}

}  // namespace
