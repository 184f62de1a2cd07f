// End-to-end tests of the habits a Unix user brings: sources the shell
// expanded, "--", "--help" and "--version", the standard output as the
// destination, failures that say why on standard error, percent figures
// only on a terminal, and names that are safe on the console and on disk.
// The real program runs in a fresh scratch directory; each channel, the exit
// status and the files left behind are checked apart.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/program_cases.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

// The banner that opens every run.
const std::string HEADING = BANNER;

std::string done_line(const std::string& name, bool copy = false)
{
    return copy ? copied_line(name) : expanded_line(name);
}

// Builds files (a path ending in '/' is a directory) under a new scratch root.
std::string build_root(const Files& files)
{
    std::string root = make_scratch_dir();
    build_tree(root, {files.begin(), files.end()});
    return root;
}

const std::string A_TEXT = sample_text(1200);
const std::string B_TEXT = sample_text(2500);
const std::string C_TEXT = sample_noise(800, 4);
const std::string A_ZMK = compress_file(A_TEXT, {"A.TXT"});
const std::string B_ZMK = compress_file(B_TEXT, {"B.TXT"});
const std::string C_ZMK = compress_file(C_TEXT, {"C.TXT"});

// Runs a table whose expected texts carry the banner where it comes.
void run_table(const std::vector<ProgramCase>& cases)
{
    run_cases(cases, {.banner = Banner::IN_THE_TEXTS});
}

TEST(ShellExpandedSources, every_operand_before_a_directory_is_a_source_of_its_own)
{
    const Files three = {{"A.ZMK", A_ZMK}, {"B.ZMK", B_ZMK}, {"C.ZMK", C_ZMK}, {"out/", ""}};
    const Files all_out = {{"out/A.TXT", A_TEXT}, {"out/B.TXT", B_TEXT}, {"out/C.TXT", C_TEXT}};
    run_table({
        {"three names and a directory", three, {"A.ZMK", "B.ZMK", "C.ZMK", "out/"},
         HEADING + done_line("A.ZMK") + done_line("B.ZMK") + done_line("C.ZMK"), "", 0, all_out},
        {"the directory without a separator, switches anywhere", three, {"/Q", "C.ZMK", "A.ZMK", "B.ZMK", "out"},
         HEADING, "", 0, all_out},
        {"what * gives, the destination itself among the sources", three,
         {"A.ZMK", "B.ZMK", "C.ZMK", "out", "out/"},
         HEADING + done_line("A.ZMK") + done_line("B.ZMK") + done_line("C.ZMK"), "", 0, all_out},
        {"each operand is a walk of its own, patterns too", three, {"C*", "[AB]*", "A*", "out"},
         HEADING + done_line("C.ZMK"),
         "\nRead error expanding file '[AB]*': no file matches\n", 1, {{"out/C.TXT", C_TEXT}}},
        {"the first failure ends the run", three, {"A.ZMK", "MISSING.ZMK", "C.ZMK", "out"},
         HEADING + done_line("A.ZMK"),
         "\nRead error expanding file 'MISSING.ZMK': No such file or directory\n", 1, {{"out/A.TXT", A_TEXT}}},
        {"a last operand that is no directory", three, {"A.ZMK", "B.ZMK", "C.ZMK"}, HEADING,
         USAGE + "Invalid parameter 'C.ZMK'\n" + QUOTE_HINT, 1, {}},
        {"help after a third operand shows the help", three, {"A.ZMK", "B.ZMK", "C.ZMK", "/?"}, HEADING + USAGE, "", 0,
         {}},
        {"an unknown switch after a third operand is named", three, {"A.ZMK", "B.ZMK", "C.ZMK", "/X"}, HEADING,
         USAGE + "Unrecognized switch '/X'\n", 1, {}},
    });
}

TEST(ShellHabits, double_dash_help_and_version)
{
    const Files dash_named = {{"-x.zmk", A_ZMK}, {"out/", ""}};
    run_table({
        {"--help", {}, {"--help"}, HEADING + USAGE + HELP_ADDITIONS, "", 0, {}},
        {"--version prints the banner with the version on its first line", {}, {"--version", "/X"}, HEADING.substr(1),
         "", 0, {}},
        {"another double-dash word", {}, {"--silent"}, HEADING, USAGE + "Unrecognized switch '--silent'\n", 1, {}},
        {"-- ends the switches", dash_named, {"--", "-x.zmk", "out"}, HEADING + done_line("-x.zmk"), "", 0,
         {{"out/A.TXT", A_TEXT}}},
        {"switches before -- still count", dash_named, {"/Q", "--", "-x.zmk", "out"}, HEADING, "", 0,
         {{"out/A.TXT", A_TEXT}}},
        {"without -- a dash name is a switch", dash_named, {"-x.zmk", "out"}, HEADING,
         USAGE + "Unrecognized switch '-x.zmk'\n", 1, {}},
    });
}

// The one file's bytes go to standard output untouched; every text of the
// run, banner first, goes to standard error.
TEST(StandardOutput, a_lone_dash_destination_writes_the_bytes_to_standard_output)
{
    const Files sources = {{"A.ZMK", A_ZMK}, {"LIST.DAT", "plain list\n"}, {"out/", ""}};
    run_table({
        {"an expansion", sources, {"A.ZMK", "-"}, A_TEXT, HEADING + done_line("A.ZMK"), 0, {}},
        {"a copy", sources, {"LIST.DAT", "-"}, "plain list\n", HEADING + done_line("LIST.DAT", true), 0, {}},
        {"a dash before any source is the standard input", sources, {"-", "A.ZMK"},
         HEADING + "-            copying   ", "\nWrite error copying file '-': File exists\n", 1, {}},
        {"quietly, after the source", sources, {"A.ZMK", "-", "/Q"}, A_TEXT, HEADING, 0, {}},
        {"a wildcard source: each match in turn", sources, {"*.ZMK", "-"}, A_TEXT, HEADING + done_line("A.ZMK"), 0,
         {}},
        {"a failure", sources, {"NONE.ZMK", "-"}, "",
         HEADING + "\nRead error expanding file 'NONE.ZMK': No such file or directory\n", 1, {}},
    });
}

// A reader at the other end of a pipe gets exactly the expansion.
TEST(StandardOutput, a_pipe_reader_gets_the_bytes_of_a_large_expansion)
{
    const std::string text = sample_text(700000);
    std::string root = build_root({{"BIG.ZMK", compress_file(text, {"BIG.TXT"})}});
    RunResult run = run_program(root, {"BIG.ZMK", "-"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(describe(run.output), describe(text));
    EXPECT_EQ(run.errors, HEADING + done_line("BIG.ZMK"));
    remove_tree(root);
}

// A standard output that takes nothing (/dev/full) costs the run no file,
// and its end says that the status lines were lost, with exit status 1.
// Where the data itself goes to standard output, its failed write is the
// file's failure, and the console, then on standard error, adds nothing.
TEST(StandardOutput, a_standard_output_that_cannot_be_written_fails_the_run_at_its_end)
{
    const std::string lost = "Write error: standard output: No space left on device\n";
    const Files sources = {{"A.ZMK", A_ZMK}, {"B.ZMK", "ZMK_LZHshort"}, {"C.ZMK", C_ZMK}, {"out/", ""}};
    const Files all_out = {{"out/A.TXT", A_TEXT}, {"out/C.TXT", C_TEXT}};
    const RunOptions full = {.output_file = "/dev/full"};
    // Standard output goes to /dev/full, so that the run's own output stays empty.
    run_table({
        {.what = "status lines of a restore that goes on", .setup = sources, .args = {"/K", "*.ZMK", "out"},
         .errors = read_error_line("expanding", "B.ZMK", "the compressed data ends early") + "1 of 3 files failed\n" +
                   lost,
         .exit_status = 1, .files = all_out, .options = full},
        {.what = "the banner of a quiet run", .setup = sources, .args = {"/Q", "A.ZMK", "out"}, .errors = lost,
         .exit_status = 1, .files = {{"out/A.TXT", A_TEXT}}, .options = full},
        {.what = "a run that fails besides", .setup = sources, .args = {"B.ZMK", "out"},
         .errors = read_error("expanding", "B.ZMK", "the compressed data ends early") + lost, .exit_status = 1,
         .options = full},
        {.what = "a listing", .setup = sources, .args = {"/L", "A.ZMK"}, .errors = HEADING + lost, .exit_status = 1,
         .options = full},
        {.what = "a test", .setup = sources, .args = {"/T", "A.ZMK"}, .errors = lost, .exit_status = 1,
         .options = full},
        {.what = "the help", .setup = sources, .args = {"/?"}, .errors = lost, .exit_status = 1, .options = full},
        {.what = "the data itself", .setup = sources, .args = {"A.ZMK", "-"},
         .errors = HEADING + expanding("A.ZMK") + write_error("expanding", "A.ZMK", "No space left on device"),
         .exit_status = 1, .options = full},
    });
}

// Every failure keeps its words and says why; the reasons a plain run can
// meet, each in one case.
TEST(Reasons, every_failure_message_ends_with_its_reason)
{
    const Files one = {{"A.ZMK", A_ZMK}, {"sub/", ""}, {"out/", ""}};
    const std::string header_only = make_zmk_file("", 100, {"H.TXT"});
    run_table({
        {"a missing file", one, {"NONE.ZMK"}, HEADING,
         "\nRead error expanding file 'NONE.ZMK': No such file or directory\n", 1, {}},
        {"a pattern that matches nothing", one, {"*.ARC"}, HEADING,
         "\nRead error expanding file '*.ARC': no file matches\n", 1, {}},
        {"a missing directory in a pattern", one, {"nodir/*.*"}, HEADING,
         "\nRead error expanding file 'nodir/*.*': No such file or directory\n", 1, {}},
        {"a directory as the source", one, {"sub", "out"}, HEADING,
         "\nRead error expanding file 'sub': Is a directory\n", 1, {}},
        {"a hidden file as the source", {{".A.ZMK", A_ZMK}}, {".A.ZMK"}, HEADING,
         "\nRead error expanding file '.A.ZMK': a hidden file\n", 1, {}},
        {"a missing destination directory", one, {"A.ZMK", "nodir/"}, HEADING + expanding("A.ZMK"),
         "\nWrite error expanding file 'A.ZMK': no folder 'nodir/'\n", 1, {}},
        {"a stream that ends before its text", {{"H.ZMK", header_only + std::string(3, '\0')}}, {"H.ZMK"},
         HEADING + expanding("H.ZMK"),
         "\nRead error expanding file 'H.ZMK': the compressed data ends early\n", 1, {}},
        {"an empty stored name", {{"E.ZMK", compress_file(A_TEXT, {""})}, {"out/", ""}}, {"E.ZMK", "out"},
         HEADING + expanding("E.ZMK"),
         "\nWrite error expanding file 'E.ZMK': the stored name is no file name\n", 1, {}},
        {"a stored name that is ..", {{"P.ZMK", compress_file(A_TEXT, {"DOCS\\.."})}, {"out/", ""}},
         {"P.ZMK", "out"}, HEADING + expanding("P.ZMK"),
         "\nWrite error expanding file 'P.ZMK': the stored name is no file name\n", 1, {}},
        {"the source itself as the output", one, {"A.ZMK", "A.ZMK"}, HEADING + expanding("A.ZMK"),
         "\nWrite error expanding file 'A.ZMK': is the source itself\n", 1, {}},
    });
}

// Permissions mean nothing to root, so these run as an unprivileged user.
TEST(Reasons, permission_failures_name_the_host_reason)
{
    std::string root = build_root({{"A.ZMK", A_ZMK}, {"SECRET.ZMK", B_ZMK}, {"locked/", ""}});
    chmod(root.c_str(), 0777);
    chmod((root + "/SECRET.ZMK").c_str(), 0);
    chmod((root + "/locked").c_str(), 0555);
    RunOptions as_nobody;
    as_nobody.unprivileged = true;
    struct Expect {
        std::vector<std::string> args;
        std::string errors;
    };
    const Expect cases[] = {
        {{"SECRET.ZMK"}, "\nRead error expanding file 'SECRET.ZMK': Permission denied\n"},
        {{"A.ZMK", "locked"}, "\nWrite error expanding file 'A.ZMK': Permission denied\n"},
    };
    for (const Expect& c : cases) {
        RunResult run = run_program_with(root, c.args, as_nobody);
        if (getuid() != 0 && c.args[0] == "SECRET.ZMK" && access((root + "/SECRET.ZMK").c_str(), R_OK) == 0)
            continue;  // an unprivileged test user who owns the file may read it anyway
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
    }
    EXPECT_EQ(list_dir(root + "/locked"), std::vector<std::string>{});
    remove_tree(root);
}

// ---- Percent figures ----

// The figures of an expansion of length bytes as a terminal gets them: one
// per delivery, each only when it differs from the one before.
std::string terminal_figures(uint32_t length)
{
    std::string figures;
    long shown = -1;
    for (uint32_t done = 4096;; done += 4096) {
        uint32_t delivered = std::min(done, length);
        long figure = long(uint64_t(delivered) * 100 / length);
        if (figure != shown) {
            char text[32];
            std::snprintf(text, sizeof text, "%3ld%%\b\b\b\b", figure);
            figures += text;
            shown = figure;
        }
        if (done >= length)
            break;
    }
    return figures;
}

TEST(PercentFigures, figures_reach_a_terminal_and_never_a_pipe_or_a_file)
{
    const std::string text = sample_text(20000);
    std::string root = build_root({{"N.ZMK", compress_file(text, {"N.TXT"})}, {"out/", ""}});
    RunOptions terminal;
    terminal.terminal_output = true;
    RunResult on_terminal = run_program_with(root, {"N.ZMK", "out"}, terminal);
    EXPECT_EQ(on_terminal.output, HEADING + expanding("N.ZMK") + terminal_figures(20000) + "done\n");
    EXPECT_EQ(terminal_figures(20000), " 20%\b\b\b\b 40%\b\b\b\b 61%\b\b\b\b 81%\b\b\b\b100%\b\b\b\b");
    EXPECT_EQ(on_terminal.exit_status, 0);

    std::remove((root + "/out/N.TXT").c_str());
    RunResult through_pipe = run_program(root, {"N.ZMK", "out"});
    EXPECT_EQ(through_pipe.output, HEADING + done_line("N.ZMK"));

    std::remove((root + "/out/N.TXT").c_str());
    RunOptions to_log;
    to_log.output_file = root + "/log";
    run_program_with(root, {"N.ZMK", "out"}, to_log);
    EXPECT_EQ(read_file(root + "/log"), HEADING + done_line("N.ZMK"));
    remove_tree(root);
}

TEST(PercentFigures, a_large_file_shows_each_figure_once)
{
    const uint32_t length = 3000000;
    std::string root = build_root({{"BIG.ZMK", compress_file(sample_text(length), {"BIG.TXT"})}, {"out/", ""}});
    RunOptions terminal;
    terminal.terminal_output = true;
    RunResult run = run_program_with(root, {"BIG.ZMK", "out"}, terminal);
    EXPECT_EQ(run.exit_status, 0);
    const std::string line = run.output.substr(HEADING.size());
    size_t figures = 0;
    for (size_t at = line.find("%\b\b\b\b"); at != std::string::npos; at = line.find("%\b\b\b\b", at + 1))
        ++figures;
    EXPECT_EQ(figures, 101u);
    EXPECT_EQ(line, expanding("BIG.ZMK") + terminal_figures(length) + "done\n");
    remove_tree(root);
}

// ---- Names ----

// Code page 437's upper half as its published mapping gives it, in order.
const char* const CODE_PAGE_437_UPPER =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// The UTF-8 characters of a string, one string each.
std::vector<std::string> utf8_characters(const std::string& text)
{
    std::vector<std::string> characters;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

TEST(StoredNames, code_page_437_becomes_utf8_and_control_characters_underscores)
{
    const std::vector<std::string> upper = utf8_characters(CODE_PAGE_437_UPPER);
    ASSERT_EQ(upper.size(), 128u);
    Files setup{{"out/", ""}};
    Files added;
    const std::string text = sample_text(100);
    // Eleven names of up to twelve bytes carry the whole upper half.
    for (int first = 0x80, index = 0; first < 0x100; first += 12, ++index) {
        std::string stored;
        std::string expected;
        for (int byte = first; byte < std::min(first + 12, 0x100); ++byte) {
            stored.push_back(static_cast<char>(byte));
            expected += upper[size_t(byte - 0x80)];
        }
        char source[16];
        std::snprintf(source, sizeof source, "N%02d.ZMK", index);
        setup[source] = compress_file(text, {stored});
        added["out/" + expected] = text;
    }
    setup["CTRL.ZMK"] = compress_file(text, {"A\x01" "B\x1b[2J\x7f.T"});
    added["out/A_B_[2J_.T"] = text;

    run_case({"every upper byte and control characters", setup, {"/Q", "*.ZMK", "out"}, HEADING, "", 0, added},
             {.banner = Banner::IN_THE_TEXTS});
}

// A host name with control characters reaches the console with each shown
// as '?', so no name can move the cursor or change colours.
TEST(ConsoleNames, control_characters_in_names_show_as_question_marks)
{
    const std::string name = "bad\x1b[2Jname\x07.ZMK";
    run_table({
        {"in a failure message", {{name, "ZMK_LZHshort"}, {"out/", ""}}, {"bad*", "out"}, HEADING,
         "\nRead error expanding file 'bad?[2Jname?.ZMK': the compressed data ends early\n", 1, {}},
        {"in a status line", {{name, sample_text(10)}, {"out/", ""}}, {"bad*", "out", "/C"},
         HEADING + "bad?[2Jname?.ZMK not a compressed file\n", "", 0, {}},
    });
}

// A status line gives a name twelve columns of the terminal: an accented
// name counts its characters, a wide one two columns a character under a
// UTF-8 locale (one a character under "C"), so that the lines of a run line
// up in either; every status line alike.
TEST(ConsoleNames, status_lines_pad_names_to_twelve_terminal_columns)
{
    const std::string accented = "R\u00e9sum\u00e9.ZMK";    // 10 characters, 12 bytes
    const std::string wide = "\u65e5\u672c\u8a9e.ZMK";      // 7 characters, 10 columns, 13 bytes
    const std::string plain = "Caf\u00e9.txt";               // 8 characters, 9 bytes
    const Files sources = {{accented, A_ZMK}, {wide, B_ZMK}, {plain, "plain\n"}, {"out/", ""}};
    const RunOptions utf8 = {.environment = {{"LC_ALL", "C.UTF-8"}}};
    const RunOptions c_locale = {.environment = {{"LC_ALL", "C"}}};
    const Files restored = {{"out/Caf\u00e9.txt", "plain\n"}, {"out/A.TXT", A_TEXT}, {"out/B.TXT", B_TEXT}};
    run_table({
        {.what = "expanding and copying under UTF-8", .setup = sources, .args = {"*", "out"},
         .output = HEADING + "Caf\u00e9.txt     copying   done\n" + accented + "   expanding done\n" + wide +
                   "   expanding done\n",
         .files = restored, .options = utf8},
        {.what = "expanding and copying under C", .setup = sources, .args = {"*", "out"},
         .output = HEADING + "Caf\u00e9.txt     copying   done\n" + accented + "   expanding done\n" + wide +
                   "      expanding done\n",
         .files = restored, .options = c_locale},
        {.what = "testing under UTF-8", .setup = sources, .args = {"/T", "*"},
         .output = HEADING + "Caf\u00e9.txt     not a compressed file\n" + accented + "   testing   done\n" + wide +
                   "   testing   done\n",
         .options = utf8},
        {.what = "testing under C", .setup = sources, .args = {"/T", "*"},
         .output = HEADING + "Caf\u00e9.txt     not a compressed file\n" + accented + "   testing   done\n" + wide +
                   "      testing   done\n",
         .options = c_locale},
        {.what = "skipped under /C, UTF-8", .setup = sources, .args = {"/C", "Caf*", "out"},
         .output = HEADING + "Caf\u00e9.txt     not a compressed file\n", .options = utf8},
    });
    // A second run with /N: the kept lines line up too.
    std::string root = build_root(sources);
    run_program(root, {"/Q", "*", "out"});
    RunOptions options;
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    RunResult again = run_program_with(root, {"/N", "*", "out"}, options);
    EXPECT_EQ(again.output, HEADING + "Caf\u00e9.txt     exists, kept\n" + accented + "   exists, kept\n" + wide +
                                "   exists, kept\n");
    remove_tree(root);
}

}  // namespace
