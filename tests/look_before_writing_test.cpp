// End-to-end tests of the modes that look before writing: the listing (/L),
// one line a file on standard output and every other text on standard
// error; the test (/T), every compressed file decoded and nothing written;
// and --help, which names them with the other forms this host adds. The
// real program runs in a fresh scratch directory; standard output, standard
// error and the exit status are checked apart, and after every run the tree
// must be exactly as it was, modes included: no output, no temporary file,
// no folder.
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/program_cases.h"
#include "support/record_layout.h"
#include "support/reference_decoder.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"

namespace {

// Compares whole output texts, character for character, for runs over small trees of packed, plain
// and damaged files. Each test writes down its tree and its cases, and run_on_tree gives every
// case that tree before handing them on to the shared runner. The banner is part of the expected
// texts because its channel depends on the mode: standard error for a listing, standard output for
// a test alone. The help test needs no files and checks the lines of one run's output instead.
const std::string HEADING = BANNER;

// Runs every case on the one tree, made afresh for each with its stamps and
// modes: no run may change any of it.
void run_on_tree(const Files& tree, const std::function<void(const std::string& root)>& stamps,
                 std::vector<ProgramCase> cases)
{
    // Overwrites the setup and prepare of each case, so a case must not set these itself. The
    // vector is taken by value, and the caller's cases stay as they are.
    for (ProgramCase& c : cases) {
        c.setup = tree;
        c.prepare = stamps;
    }
    // The runner is told that the texts include the banner, so each case has to put HEADING into
    // the channel where it expects it.
    run_cases(cases, {.banner = Banner::IN_THE_TEXTS});
}

const std::string ABC_ZMK = test_data("vectors/ABC.ZMK");
// Decodes to a single byte, which makes it a small base for the file with extra bytes at its end.
const std::string ONE_ZMK = test_data("vectors/ONE.ZMK");
const std::string TEXT_ZMK = test_data("vectors/TEXT.ZMK");
const std::string SUBDIR_ZMK = test_data("vectors/SUBDIR.ZMK");
const std::string W4097_ZMK = test_data("vectors/W4097.ZMK");
// Carries the signature but ends inside its record.
const std::string SHORT_ZMK = std::string(ZMK_SIGNATURE) + "0123456789";

// How many bytes of a file follow its stream's last bits, by the reference
// decoder's count of the bits it used.
uint64_t bytes_after_stream(const std::string& file)
{
    // Rounds the bits up to whole bytes, since a last byte used in part still belongs to the
    // stream: 16 bits give 2 bytes and 17 give 3. The result is unsigned, so the file must hold at
    // least the record and the stream that the decoder read.
    return file.size() - STREAM_AT - (reference_expand_file(file).bits_used + 7) / 8;
}

TEST(LookBeforeWriting, a_listing_gives_one_line_a_file_and_writes_nothing)
{
    // A code page 437 letter and a control byte in a stored name.
    const std::string cafe = compress_file(sample_text(500), {"CAF\x90\x01.TXT"});
    // Stores the name that ABC.ZMK stores too, with a date of its own, so that its line differs
    // from the other packed ones in date, length and the R for read-only.
    const std::string twin = compress_file("twin", {"ABC.TXT", 0x21, pack_time(6, 7, 8), pack_date(2001, 2, 3)});
    const Files tree = {{"ABC.ZMK", ABC_ZMK},
           {"ABC.TXT", "a plain file of the name ABC.ZMK stores"},
           {"CAFE.ZMK", cafe},
           {"LIST.DAT", "plain list\n"},
           {"NONAME.ZMK", compress_file("0123456789", {"DOCS\\"})},
           {"RO.DAT", "x"},
           {"SHORT.ZMK", SHORT_ZMK},
           {"SUBDIR.ZMK", SUBDIR_ZMK},
           {"TWIN.ZMK", twin},
           {"TWO WORDS.ZMK", compress_file(sample_text(300), {"MY NOTES.TXT"})},
           {"out/", ""}};
    // Only the plain files need a stamp, because their lines show the file's own date; the lines
    // of packed files show the date from the record.
    auto stamps = [](const std::string& root) {
        set_file_stamp(root + "/ABC.TXT", pack_date(2026, 12, 24), pack_time(1, 42, 10));
        set_file_stamp(root + "/LIST.DAT", pack_date(2020, 2, 29), pack_time(23, 59, 58));
        set_file_stamp(root + "/RO.DAT", pack_date(1999, 12, 31), pack_time(8, 9, 10));
        set_read_only(root + "/RO.DAT", true);
    };

    // The number is the length after unpacking, aligned to the right, and here the 39 characters
    // of the content. The column after the time holds R for a read-only file and a dash otherwise.
    const std::string abc_txt = "plain              39 2026-12-24 01:42:10 -  ABC.TXT\n";
    // Ends without a newline, as does twin_line, because the note about the same name depends on
    // the other sources of the run and each case adds its own ending.
    const std::string abc = "compressed       1040 1993-05-17 13:37:42 -  ABC.ZMK -> ABC.TXT";
    const std::string twin_line = "compressed          4 2001-02-03 06:07:08 R  TWIN.ZMK -> ABC.TXT";
    // In CAFE.ZMK's stored name the byte 90 is a capital E with an acute accent in code page 437
    // and comes out as the UTF-8 bytes C3 89, while the control byte 01 becomes an underscore.
    // Both ABC.ZMK and TWIN.ZMK name ABC.TXT, the first to take the name.
    const std::string every_kind =
        abc_txt +
        abc + " (same name as 'ABC.TXT')\n"
        "compressed        500 1993-05-17 13:37:42 -  CAFE.ZMK -> CAF\xC3\x89_.TXT\n"
        "plain              11 2020-02-29 23:59:58 -  LIST.DAT\n"
        "compressed         10 1993-05-17 13:37:42 -  NONAME.ZMK -> ? (the stored name is no file name)\n"
        "plain               1 1999-12-31 08:09:10 R  RO.DAT\n"
        "unreadable          - -          -        -  SHORT.ZMK (the compressed data ends early)\n"
        "compressed       2000 1993-05-17 13:37:42 -  SUBDIR.ZMK -> READ.ME\n" +
        twin_line + " (same name as 'ABC.TXT')\n"
        "compressed        300 1993-05-17 13:37:42 -  TWO WORDS.ZMK -> MY NOTES.TXT\n";
    // The first two runs exit with 1 because NONAME.ZMK and SHORT.ZMK are listed with a fault; /Q
    // takes nothing away from a listing. Sources given by name are listed in the order given, so
    // with TWIN.ZMK first it is ABC.ZMK that carries the note. With /C the plain file takes no
    // output name, and ABC.ZMK is left without one.
    run_on_tree(tree, stamps, {
        {.what = "every kind of file, the listing on standard output alone", .args = {"/L", "*.*"},
         .output = every_kind, .errors = HEADING, .exit_status = 1},
        {.what = "quietly, as a long name, into a folder", .args = {"*.*", "out", "--list", "/Q"},
         .output = every_kind, .errors = HEADING, .exit_status = 1},
        {.what = "several sources and their folder, as the shell gives them, the folder passed over",
         .args = {"/L", "TWIN.ZMK", "ABC.ZMK", "out", "out/"},
         .output = twin_line + "\n" + abc + " (same name as 'TWIN.ZMK')\n", .errors = HEADING, .exit_status = 0},
        {.what = "a plain file that is not copied takes no name", .args = {"/L", "/C", "ABC.TXT", "ABC.ZMK", "out"},
         .output = abc_txt + abc + "\n", .errors = HEADING, .exit_status = 0},
        {.what = "a file the user names", .args = {"/l", "TWIN.ZMK", "mine.txt"},
         .output = "compressed          4 2001-02-03 06:07:08 R  TWIN.ZMK -> mine.txt\n", .errors = HEADING,
         .exit_status = 0},
        {.what = "a source that matches nothing, and the listing goes on", .args = {"/L", "NONE*", "SUBDIR.ZMK", "out"},
         .output = "compressed       2000 1993-05-17 13:37:42 -  SUBDIR.ZMK -> READ.ME\n",
         .errors = HEADING + read_error_line("listing", "NONE*", "no file matches"), .exit_status = 1},
        {.what = "a usage error is one as ever", .args = {"/L", "*.*", "nodir"}, .output = "",
         .errors = HEADING + USAGE + "Second parameter must be a directory if wildcards are used\n", .exit_status = 1},
    });
}

TEST(LookBeforeWriting, a_test_passes_every_shared_vector_and_the_test_compressors_output)
{
    const std::vector<VectorCase> vectors = read_manifest(vectors_dir());
    // With an empty manifest the run would cover only the two files made below, and the vectors
    // would go untested without notice.
    ASSERT_FALSE(vectors.empty());
    // Adds larger inputs from the test compressor: 200000 bytes of text, and 70000 bytes of noise,
    // which offers few repeats to pack.
    Files tree = {{"YTEXT.ZMK", compress_file(sample_text(200000))},
                  {"ZNOISE.ZMK", compress_file(sample_noise(70000))}};
    for (const VectorCase& vector : vectors)
        tree[vector.file] = read_file(vector_path(vector.file));
    std::string done;
    // The expected lines follow the order in which Files is iterated, so that must also be the
    // order in which the program takes the names matched by *.ZMK.
    for (const auto& [name, bytes] : tree)
        done += tested_line(name);
    // No stamps are needed, as the lines of a test show no dates. Quietly, the line for each file
    // goes and the banner stays.
    run_on_tree(tree, nullptr, {
        {.what = "all of them", .args = {"/T", "*.ZMK"}, .output = HEADING + done, .errors = "", .exit_status = 0},
        {.what = "one, by the long name", .args = {"--test", "W65521.ZMK"},
         .output = HEADING + tested_line("W65521.ZMK"), .errors = "", .exit_status = 0},
        {.what = "quietly", .args = {"*.*", "/T", "/q"}, .output = HEADING, .errors = "", .exit_status = 0},
    });
}

TEST(LookBeforeWriting, a_test_fails_a_damaged_file_with_its_reason_and_goes_on)
{
    // Lowers the stored length from 300000 to 299000 and leaves the stream alone. The decoder is
    // then done 1000 bytes early, and the rest of the stream counts as bytes that follow its end.
    const std::string shorter = with_length(TEXT_ZMK, stored_length(TEXT_ZMK) - 1000);
    const Files tree = {{"ABC.ZMK", ABC_ZMK},
           {"CUT.ZMK", TEXT_ZMK.substr(0, TEXT_ZMK.size() / 2)},
           {"EXTRA.ZMK", ONE_ZMK + "xy"},
           {"LIST.DAT", "plain list\n"},
           {"SHORT.ZMK", SHORT_ZMK},
           {"SHORTER.ZMK", shorter},
           {"W4097.ZMK", W4097_ZMK}};
    auto stamp = [](const std::string& root) {
        set_file_stamp(root + "/LIST.DAT", pack_date(2020, 2, 29), pack_time(23, 59, 58));
    };
    const std::string following = std::to_string(bytes_after_stream(shorter)) + " bytes follow the end of the stream";
    // If the missing 1000 bytes left no whole byte over, SHORTER.ZMK would not be a damaged file
    // at all and the expected message would make no sense.
    ASSERT_NE(following, "0 bytes follow the end of the stream");

    // Four files fail out of seven; the count of seven includes the plain LIST.DAT, which is
    // passed over but is no failure. SHORT.ZMK has a message here but no status line below.
    const std::string messages = read_error_line("testing", "CUT.ZMK", "the compressed data ends early") +
                                 read_error_line("testing", "EXTRA.ZMK", "2 bytes follow the end of the stream") +
                                 read_error_line("testing", "SHORT.ZMK", "the compressed data ends early") +
                                 read_error_line("testing", "SHORTER.ZMK", following) + "4 of 7 files failed\n";
    // The test goes on after a failed file: its status line is ended, and
    // its message stands on a line of its own on standard error, so that
    // each channel's log keeps a line a file.
    const std::string status_lines = tested_line("ABC.ZMK") +
                                     "CUT.ZMK      testing   \n"
                                     "EXTRA.ZMK    testing   \n"
                                     "LIST.DAT     not a compressed file\n"
                                     "SHORTER.ZMK  testing   \n" +
                                     tested_line("W4097.ZMK");
    // Each reason stands in its file's own line, so standard error has only the banner and the
    // count. SHORTER.ZMK carries two notes, first the shared name and then the reason: CUT.ZMK
    // holds the name TEXT.TXT even though its test fails.
    const std::string tested_listing =
        "compressed       1040 1993-05-17 13:37:42 -  ABC.ZMK -> ABC.TXT\n"
        "compressed     300000 1993-05-17 13:37:42 -  CUT.ZMK -> TEXT.TXT (the compressed data ends early)\n"
        "compressed          1 1993-05-17 13:37:42 -  EXTRA.ZMK -> ONE.TXT (2 bytes follow the end of the stream)\n"
        "plain              11 2020-02-29 23:59:58 -  LIST.DAT\n"
        "unreadable          - -          -        -  SHORT.ZMK (the compressed data ends early)\n"
        "compressed     299000 1993-05-17 13:37:42 -  SHORTER.ZMK -> TEXT.TXT (same name as 'CUT.ZMK') (" +
        following + ")\n"
        "compressed       4097 1993-05-17 13:37:42 -  W4097.ZMK -> W4097.TXT\n";
    // In the last case the folder ./ is not counted, which leaves three sources. A name without
    // wildcards that does not exist gets the system's own message, where a pattern would get "no
    // file matches".
    run_on_tree(tree, stamp, {
        {.what = "every file, each failure told at once", .args = {"/T", "*.*"}, .output = HEADING + status_lines,
         .errors = messages, .exit_status = 1},
        {.what = "quietly: only the failures", .args = {"/T", "/Q", "*.*"}, .output = HEADING, .errors = messages,
         .exit_status = 1},
        {.what = "a listing that tests as well", .args = {"/L", "/T", "*.*"}, .output = tested_listing,
         .errors = HEADING + "4 of 7 files failed\n", .exit_status = 1},
        {.what = "a source that matches nothing counts as a failure",
         .args = {"/T", "NONE.ZMK", "ABC.ZMK", "W4097.ZMK", "./"},
         .output = HEADING + tested_line("ABC.ZMK") + tested_line("W4097.ZMK"),
         .errors = read_error_line("testing", "NONE.ZMK", "No such file or directory") + "1 of 3 files failed\n",
         .exit_status = 1},
    });
}

TEST(Help, double_dash_help_names_every_form_the_host_adds_on_a_line_of_its_own)
{
    const std::string root = make_scratch_dir();
    RunResult run = run_program(root, {"--help"});
    // Removed before the first assertion, because a failed ASSERT leaves the test at once and the
    // folder would stay behind.
    remove_tree(root);
    ASSERT_EQ(run.exit_status, 0);
    ASSERT_EQ(run.output.substr(0, HEADING.size() + USAGE.size()), HEADING + USAGE);

    // The space at the end of begins keeps a form from matching a longer word that starts the same
    // way. An empty long_name is found in any line, so it asks for nothing more.
    struct Form {
        const char* begins;    // how its line begins, after the indentation
        const char* long_name;  // what else the line must name, or ""
    };
    const std::vector<Form> forms = {
        {"/D ", ""},
        {"/A ", ""},
        {"/S ", "--recursive"},
        {"/K ", "--keep-going"},
        {"/N ", "--no-clobber"},
        {"/L ", "--list"},
        {"/T ", "--test"},
        {"--json ", "/L or /T"},
        {"--target-directory=DIR ", ""},
        {"-- ", ""},
        {"--version ", ""},
        {"ZMKXPAND file1 file2 ... path ", ""},
        {"ZMKXPAND /S disk1 disk2 path ", "folder of its name"},
        {"ZMKXPAND file1 [file2 ...] - ", "standard output"},
        {"ZMKXPAND - ", "standard input"},
        {"ZMKXPAND /L --json ", "JSON Lines"},
        {"More in the manual: ", "man zmkxpand"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.begins);
        int lines = 0;
        // Every form reads the help from its start, so it needs a new stream: the one before has
        // been read to its end.
        std::istringstream text(run.output);
        for (std::string line; std::getline(text, line);) {
            // On a line of spaces alone the search gives npos, and erase() then empties the line,
            // which matches no form.
            line.erase(0, line.find_first_not_of(' '));
            // Searching backwards from position 0 can only match at the start, so a form mentioned
            // in the middle of another line is not counted.
            if (line.rfind(form.begins, 0) == 0) {
                ++lines;
                EXPECT_NE(line.find(form.long_name), std::string::npos) << line;
            }
        }
        // Exactly one: 0 means that the form is missing from the help, and 2 that it is explained
        // twice.
        EXPECT_EQ(lines, 1);
    }
}

}  // namespace
