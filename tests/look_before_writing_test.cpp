// End-to-end tests of the modes that look before writing: the listing (/L),
// one line a file on standard output and every other text on standard
// error; the test (/T), every compressed file decoded and nothing written;
// and --help, which names them with the other forms this host adds. The
// real program runs in a fresh scratch directory; standard output, standard
// error and the exit status are checked apart, and after every run the tree
// must be exactly as it was: no output, no temporary file, no folder.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/record_layout.h"
#include "support/reference_decoder.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"

namespace {

namespace fs = std::filesystem;

using Tree = std::vector<std::pair<std::string, std::string>>;

const std::string HEADING = BANNER;

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // standard output
    std::string errors;  // standard error
    int exit_status;
};

// Every entry under root: a folder as such, a file by its bytes and mode.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        const auto permissions = static_cast<unsigned>(fs::symlink_status(entry.path()).permissions());
        entries[name] = entry.is_directory() ? "<folder>" : describe(read_file(entry.path().string()));
        entries[name] += " mode " + std::to_string(permissions);
    }
    return entries;
}

// Runs every case on the one tree, which no run may change.
void run_cases(const std::string& root, const std::vector<Case>& cases)
{
    const auto before = snapshot(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(snapshot(root), before);
    }
}

class LookBeforeWriting : public ::testing::Test {
protected:
    void SetUp() override { root_ = make_scratch_dir(); }
    void TearDown() override { remove_tree(root_); }

    void build(const Tree& tree) { build_tree(root_, tree); }

    std::string root_;
};

const std::string ABC_ZMK = test_data("vectors/ABC.ZMK");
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
    return file.size() - STREAM_AT - (reference_expand_file(file).bits_used + 7) / 8;
}

TEST_F(LookBeforeWriting, a_listing_gives_one_line_a_file_and_writes_nothing)
{
    // A code page 437 letter and a control byte in a stored name.
    const std::string cafe = compress_file(sample_text(500), {"CAF\x90\x01.TXT"});
    const std::string twin = compress_file("twin", {"ABC.TXT", 0x21, pack_time(6, 7, 8), pack_date(2001, 2, 3)});
    build({{"ABC.ZMK", ABC_ZMK},
           {"ABC.TXT", "a plain file of the name ABC.ZMK stores"},
           {"CAFE.ZMK", cafe},
           {"LIST.DAT", "plain list\n"},
           {"NONAME.ZMK", compress_file("0123456789", {"DOCS\\"})},
           {"RO.DAT", "x"},
           {"SHORT.ZMK", SHORT_ZMK},
           {"SUBDIR.ZMK", SUBDIR_ZMK},
           {"TWIN.ZMK", twin},
           {"TWO WORDS.ZMK", compress_file(sample_text(300), {"MY NOTES.TXT"})},
           {"out/", ""}});
    set_file_stamp(root_ + "/ABC.TXT", pack_date(2026, 12, 24), pack_time(1, 42, 10));
    set_file_stamp(root_ + "/LIST.DAT", pack_date(2020, 2, 29), pack_time(23, 59, 58));
    set_file_stamp(root_ + "/RO.DAT", pack_date(1999, 12, 31), pack_time(8, 9, 10));
    set_read_only(root_ + "/RO.DAT", true);

    const std::string abc_txt = "plain              39 2026-12-24 01:42:10 -  ABC.TXT\n";
    const std::string abc = "compressed       1040 1993-05-17 13:37:42 -  ABC.ZMK -> ABC.TXT";
    const std::string twin_line = "compressed          4 2001-02-03 06:07:08 R  TWIN.ZMK -> ABC.TXT";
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
    run_cases(root_, {
        {"every kind of file, the listing on standard output alone", {"/L", "*.*"}, every_kind, HEADING, 1},
        {"quietly, as a long name, into a folder", {"*.*", "out", "--list", "/Q"}, every_kind, HEADING, 1},
        {"several sources and their folder, as the shell gives them, the folder passed over",
         {"/L", "TWIN.ZMK", "ABC.ZMK", "out", "out/"},
         twin_line + "\n" + abc + " (same name as 'TWIN.ZMK')\n", HEADING, 0},
        {"a plain file that is not copied takes no name", {"/L", "/C", "ABC.TXT", "ABC.ZMK", "out"},
         abc_txt + abc + "\n", HEADING, 0},
        {"a file the user names", {"/l", "TWIN.ZMK", "mine.txt"},
         "compressed          4 2001-02-03 06:07:08 R  TWIN.ZMK -> mine.txt\n", HEADING, 0},
        {"a source that matches nothing, and the listing goes on", {"/L", "NONE*", "SUBDIR.ZMK", "out"},
         "compressed       2000 1993-05-17 13:37:42 -  SUBDIR.ZMK -> READ.ME\n",
         HEADING + read_error_line("listing", "NONE*", "no file matches"), 1},
        {"a usage error is one as ever", {"/L", "*.*", "nodir"}, "",
         HEADING + USAGE + "Second parameter must be a directory if wildcards are used\n", 1},
    });
}

TEST_F(LookBeforeWriting, a_test_passes_every_shared_vector_and_the_test_compressors_output)
{
    const std::vector<VectorCase> vectors = read_manifest(vectors_dir());
    ASSERT_FALSE(vectors.empty());
    for (const VectorCase& vector : vectors)
        build({{vector.file, read_file(vector_path(vector.file))}});
    build({{"YTEXT.ZMK", compress_file(sample_text(200000))}, {"ZNOISE.ZMK", compress_file(sample_noise(70000))}});
    std::string done;
    for (const std::string& name : list_dir(root_))
        done += tested_line(name);
    run_cases(root_, {
        {"all of them", {"/T", "*.ZMK"}, HEADING + done, "", 0},
        {"one, by the long name", {"--test", "W65521.ZMK"}, HEADING + tested_line("W65521.ZMK"), "", 0},
        {"quietly", {"*.*", "/T", "/q"}, HEADING, "", 0},
    });
}

TEST_F(LookBeforeWriting, a_test_fails_a_damaged_file_with_its_reason_and_goes_on)
{
    const std::string shorter = with_length(TEXT_ZMK, stored_length(TEXT_ZMK) - 1000);
    build({{"ABC.ZMK", ABC_ZMK},
           {"CUT.ZMK", TEXT_ZMK.substr(0, TEXT_ZMK.size() / 2)},
           {"EXTRA.ZMK", ONE_ZMK + "xy"},
           {"LIST.DAT", "plain list\n"},
           {"SHORT.ZMK", SHORT_ZMK},
           {"SHORTER.ZMK", shorter},
           {"W4097.ZMK", W4097_ZMK}});
    set_file_stamp(root_ + "/LIST.DAT", pack_date(2020, 2, 29), pack_time(23, 59, 58));
    const std::string following = std::to_string(bytes_after_stream(shorter)) + " bytes follow the end of the stream";
    ASSERT_NE(following, "0 bytes follow the end of the stream");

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
    const std::string tested_listing =
        "compressed       1040 1993-05-17 13:37:42 -  ABC.ZMK -> ABC.TXT\n"
        "compressed     300000 1993-05-17 13:37:42 -  CUT.ZMK -> TEXT.TXT (the compressed data ends early)\n"
        "compressed          1 1993-05-17 13:37:42 -  EXTRA.ZMK -> ONE.TXT (2 bytes follow the end of the stream)\n"
        "plain              11 2020-02-29 23:59:58 -  LIST.DAT\n"
        "unreadable          - -          -        -  SHORT.ZMK (the compressed data ends early)\n"
        "compressed     299000 1993-05-17 13:37:42 -  SHORTER.ZMK -> TEXT.TXT (same name as 'CUT.ZMK') (" +
        following + ")\n"
        "compressed       4097 1993-05-17 13:37:42 -  W4097.ZMK -> W4097.TXT\n";
    run_cases(root_, {
        {"every file, each failure told at once", {"/T", "*.*"}, HEADING + status_lines, messages, 1},
        {"quietly: only the failures", {"/T", "/Q", "*.*"}, HEADING, messages, 1},
        {"a listing that tests as well", {"/L", "/T", "*.*"}, tested_listing, HEADING + "4 of 7 files failed\n", 1},
        {"a source that matches nothing counts as a failure", {"/T", "NONE.ZMK", "ABC.ZMK", "W4097.ZMK", "./"},
         HEADING + tested_line("ABC.ZMK") + tested_line("W4097.ZMK"),
         read_error_line("testing", "NONE.ZMK", "No such file or directory") + "1 of 3 files failed\n", 1},
    });
}

TEST(Help, double_dash_help_names_every_form_the_host_adds_on_a_line_of_its_own)
{
    const std::string root = make_scratch_dir();
    RunResult run = run_program(root, {"--help"});
    remove_tree(root);
    ASSERT_EQ(run.exit_status, 0);
    ASSERT_EQ(run.output.substr(0, HEADING.size() + USAGE.size()), HEADING + USAGE);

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
        std::istringstream text(run.output);
        for (std::string line; std::getline(text, line);) {
            line.erase(0, line.find_first_not_of(' '));
            if (line.rfind(form.begins, 0) == 0) {
                ++lines;
                EXPECT_NE(line.find(form.long_name), std::string::npos) << line;
            }
        }
        EXPECT_EQ(lines, 1);
    }
}

}  // namespace
