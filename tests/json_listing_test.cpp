// The listing and the test for scripts (--json), end to end: the standard
// output is read back by a real JSON parser (Python's json module), so that
// a line that is no JSON, a name that does not come back exactly, or a member
// named twice fails the test. The tree holds every kind of entry a walk
// meets and the names a line of columns cannot carry: a space, " -> ", bytes
// that are no UTF-8, control and bidirectional characters.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_lines.h"
#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

// Runs the program with --json over a scratch tree made for each test and compares the parsed
// members, the messages and the exit status with exact texts. The packed files are built once as
// strings at start-up and serve twice: the fixture writes them into the tree, and the expected
// objects take their sizes from the same bytes. The listing and the test share one loop over
// cases, while the runs that read standard input or must be refused have loops of their own. Each
// loop also checks that the folder out stays empty.
const std::string HEADING = BANNER;

const std::string ABC_ZMK = test_data("vectors/ABC.ZMK");
const std::string TEXT_ZMK = test_data("vectors/TEXT.ZMK");
const std::string ARROW_ZMK = compress_file(sample_text(300), {"X.TXT"});
// Half of the file still holds the whole record, so a listing shows its length and name with no
// fault, and only a run that decodes it finds the end missing. TEXT_ZMK has to stay above this
// line, since strings at file level are built in the order of their definition.
const std::string CUT_ZMK = TEXT_ZMK.substr(0, TEXT_ZMK.size() / 2);
const std::string IN_ZMK = compress_file("in", {"IN.TXT"});
// The stored name ends in a backslash, so no file name is left after it and the expected output is
// null.
const std::string NONAME_ZMK = compress_file("0123456789", {"DOCS\\"});
// The stored name is plain ASCII, although the tree holds this file under STRAY_NAME: its object
// needs base64 for the source and none for the output.
const std::string STRAY_ZMK = compress_file("0123456789", {"OK.TXT"});
// Carries the signature but ends inside its record.
const std::string SHORT_ZMK = std::string(ZMK_SIGNATURE) + "0123456789";
// Stores the same name as ABC.ZMK, to bring about same_name_as, but a date of its own, so that a
// listing with one fixed date for packed files would fail.
const std::string TWIN_ZMK = compress_file("twin", {"ABC.TXT", 0x21, pack_time(6, 7, 8), pack_date(2001, 2, 3)});
const std::string WORDS_ZMK = compress_file(sample_text(300), {"MY NOTES.TXT"});

// A name with a byte that is no UTF-8, and the same with U+FFFD for it.
const std::string STRAY_NAME = "BAD\xFE.ZMK";
// A hexadecimal escape takes in every hex digit that follows it; here the dot ends it. A name with
// a letter from A to F right after the byte would need its literal split in two.
const std::string BAD_NAME = "BAD\xFF.DAT";
const std::string BAD_SHOWN = "BAD\xEF\xBF\xBD.DAT";
// An escape sequence and a right-to-left override: valid UTF-8, exact in JSON.
const std::string CONTROL_NAME = "CTL\x1B[2J\xE2\x80\xAE.DAT";

// Taken from the bytes the tree is built from, so that a change in what the test compressor writes
// needs no new numbers in the expected objects.
std::string size_of(const std::string& bytes)
{
    return "size=" + std::to_string(bytes.size());
}

// One object as parse_json_lines gives it back.
std::string object(const std::vector<std::string>& members)
{
    std::string line;
    // The separator goes in only once the line holds something: the members a and b give "a | b"
    // and a newline. A member may itself be several already joined, as arrow is in object({arrow,
    // "test=passed"}).
    for (const std::string& member : members)
        line += (line.empty() ? "" : " | ") + member;
    return line + "\n";
}

const std::string PACKED = "date=1993-05-17T13:37:42";

// Each test gets a tree of its own, so one that spoils it cannot upset the next. SetUp sets root_
// before anything that can fail, because TearDown runs even when an assertion stops SetUp half
// way; the test body is then skipped.
class JsonListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = make_scratch_dir();
        build_tree(root_, {{"A -> B.ZMK", ARROW_ZMK},
                           {"ABC.TXT", "a plain file of the name ABC.ZMK stores"},
                           {"ABC.ZMK", ABC_ZMK},
                           {STRAY_NAME, STRAY_ZMK},
                           {BAD_NAME, "bad"},
                           {CONTROL_NAME, "ctl"},
                           {"CUT.ZMK", CUT_ZMK},
                           {"NONAME.ZMK", NONAME_ZMK},
                           {"SHORT.ZMK", SHORT_ZMK},
                           {"TWIN.ZMK", TWIN_ZMK},
                           {"TWO WORDS.ZMK", WORDS_ZMK},
                           {"sub/IN.ZMK", IN_ZMK},
                           {"out/", ""}});
        // The target exists and is relative to the link's own folder, so the link could be
        // followed. The expected object is still of the kind link with nulls, not a second copy of
        // ABC.TXT's size and date.
        ASSERT_EQ(symlink("ABC.TXT", (root_ + "/LEAK.TXT").c_str()), 0);
        // Opening a FIFO to read normally waits for a writer, and none ever comes here: the
        // program has to tell this entry by its type, without opening it.
        ASSERT_EQ(mkfifo((root_ + "/PIPE").c_str(), 0666), 0);
        // Only plain files are stamped, since their expected date is that of the file itself. For
        // a packed file the date comes from its record, whatever the file's own date is.
        set_file_stamp(root_ + "/ABC.TXT", pack_date(2026, 12, 24), pack_time(1, 42, 10));
        set_file_stamp(root_ + "/" + BAD_NAME, pack_date(1999, 12, 31), pack_time(8, 9, 10));
        set_file_stamp(root_ + "/" + CONTROL_NAME, pack_date(2020, 2, 29), pack_time(23, 59, 58));
        set_read_only(root_ + "/" + BAD_NAME, true);
    }
    void TearDown() override { remove_tree(root_); }

    std::string root_;
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string objects;  // standard output, as the parser gives it back
    std::string errors;   // standard error
    int exit_status;
};

// All cases run on the one tree, which is described once before the first. A case that changes the
// tree therefore fails, and so do the cases after it; look at the first failure.
void run_cases(const std::string& root, const std::vector<Case>& cases)
{
    const auto before = describe_tree(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = run_program(root, c.args);
        const ParsedLines parsed = parse_json_lines(run.output);
        // Shows the parser's complaint and the raw output, because the comparison of members below
        // says little when a line could not be parsed. The checks are EXPECTs, so the other
        // channels are still compared.
        EXPECT_TRUE(parsed.parsed) << parsed.errors << run.output;
        EXPECT_EQ(parsed.members, c.objects);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(describe_tree(root), before);
        EXPECT_EQ(list_dir(root + "/out"), std::vector<std::string>{});
    }
}

// Every kind of entry, listed and tested: the names exact, whatever they
// hold, the unknown as null, each failure with its reason.
TEST_F(JsonListing, every_entry_is_one_object_with_its_names_exact)
{
    const std::string arrow = "source=A -> B.ZMK | kind=compressed | " + size_of(ARROW_ZMK) + " | length=300 | " +
                              PACKED + " | read_only=false | output=X.TXT";
    // The content has 39 characters, and for a plain file size and length are the same number.
    const std::string abc_txt = "source=ABC.TXT | kind=plain | size=39 | length=39 | date=2026-12-24T01:42:10 | "
                                "read_only=false | output=ABC.TXT";
    // ABC.TXT comes earlier in the run and has already taken the output name. The member names the
    // first source that took it, so TWIN.ZMK below also points to ABC.TXT and not to ABC.ZMK.
    const std::string abc = "source=ABC.ZMK | kind=compressed | " + size_of(ABC_ZMK) + " | length=1040 | " + PACKED +
                            " | read_only=false | output=ABC.TXT | same_name_as=ABC.TXT";
    // The base64 member stands here as the raw bytes of the name: the parser gives it back
    // decoded, so the comparison proves that the exact name can be recovered.
    const std::string stray = "source=BAD\xEF\xBF\xBD.ZMK | source_base64=" + STRAY_NAME + " | kind=compressed | " +
                              size_of(STRAY_ZMK) + " | length=10 | " + PACKED + " | read_only=false | output=OK.TXT";
    const std::string bad = "source=" + BAD_SHOWN + " | source_base64=" + BAD_NAME +
                            " | kind=plain | size=3 | length=3 | date=1999-12-31T08:09:10 | read_only=true | output=" +
                            BAD_SHOWN + " | output_base64=" + BAD_NAME;
    // Valid UTF-8 needs no base64 member, however odd its characters; the escapes in the JSON come
    // back from the parser as the original bytes.
    const std::string control = "source=" + CONTROL_NAME +
                                " | kind=plain | size=3 | length=3 | date=2020-02-29T23:59:58 | read_only=false | "
                                "output=" + CONTROL_NAME;
    const std::string cut = "source=CUT.ZMK | kind=compressed | " + size_of(CUT_ZMK) + " | length=300000 | " + PACKED +
                            " | read_only=false | output=TEXT.TXT";
    const std::string leak = "source=LEAK.TXT | kind=link | size=null | length=null | date=null | read_only=null | "
                             "output=null";
    // Kept without a reason, because the runs differ: the listing adds one, while a test alone
    // needs no output name and passes the file.
    const std::string noname = "source=NONAME.ZMK | kind=compressed | " + size_of(NONAME_ZMK) + " | length=10 | " +
                               PACKED + " | read_only=false | output=null";
    const std::string pipe = "source=PIPE | kind=special | size=null | length=null | date=null | read_only=null | "
                             "output=null";
    // The file's size is known even though its record cannot be read. The reason is part of the
    // text here because the listing and the test both report it.
    const std::string short_zmk = "source=SHORT.ZMK | kind=unreadable | " + size_of(SHORT_ZMK) +
                                  " | length=null | date=null | read_only=null | output=null | "
                                  "reason=the compressed data ends early";
    const std::string twin = "source=TWIN.ZMK | kind=compressed | " + size_of(TWIN_ZMK) +
                             " | length=4 | date=2001-02-03T06:07:08 | read_only=true | output=ABC.TXT | "
                             "same_name_as=ABC.TXT";
    const std::string words = "source=TWO WORDS.ZMK | kind=compressed | " + size_of(WORDS_ZMK) + " | length=300 | " +
                              PACKED + " | read_only=false | output=MY NOTES.TXT";
    const std::string no_file_name = " | reason=the stored name is no file name";
    const std::string ends_early = " | reason=the compressed data ends early";

    // The objects come in byte order of their names: the space in "A -> B.ZMK" sorts before the B
    // of ABC.TXT, and the byte FE before FF. The file in sub is absent, as no /S is given.
    const std::string listed = object({arrow}) + object({abc_txt}) + object({abc}) + object({stray}) + object({bad}) +
                               object({control}) + object({cut}) + object({leak}) + object({noname + no_file_name}) +
                               object({pipe}) + object({short_zmk}) + object({twin}) + object({words});
    // A reason stands before the test member, so ends_early is joined to cut first. The link and
    // the pipe are not tested and have null.
    const std::string tested =
        object({arrow, "test=passed"}) + object({abc_txt, "test=not compressed"}) + object({abc, "test=passed"}) +
        object({stray, "test=passed"}) + object({bad, "test=not compressed"}) +
        object({control, "test=not compressed"}) + object({cut + ends_early, "test=failed"}) +
        object({leak, "test=null"}) + object({noname, "test=passed"}) + object({pipe, "test=null"}) +
        object({short_zmk, "test=failed"}) + object({twin, "test=passed"}) + object({words, "test=passed"});
    // With /L the stored name that makes no file name fails, and is not tested.
    const std::string listed_and_tested =
        object({arrow, "test=passed"}) + object({abc_txt, "test=not compressed"}) + object({abc, "test=passed"}) +
        object({stray, "test=passed"}) + object({bad, "test=not compressed"}) +
        object({control, "test=not compressed"}) + object({cut + ends_early, "test=failed"}) +
        object({leak, "test=null"}) + object({noname + no_file_name, "test=failed"}) + object({pipe, "test=null"}) +
        object({short_zmk, "test=failed"}) + object({twin, "test=passed"}) + object({words, "test=passed"});
    // The 13 objects less the link and the pipe make 11 files, of which CUT.ZMK and SHORT.ZMK
    // fail. With /L as well, NONAME.ZMK is the third failure.
    const std::string test_messages = read_error_line("testing", "CUT.ZMK", "the compressed data ends early") +
                                      read_error_line("testing", "SHORT.ZMK", "the compressed data ends early") +
                                      "2 of 11 files failed\n";
    // With --json the banner moves to standard error for /T too, so that standard output holds
    // nothing but objects. When /L and /T are combined, the reasons are in the objects and only
    // the count is left as a message. The cases that cut a text short rely on the order of
    // members: same_name_as is the last one in abc and twin, and output the last in abc_txt.
    run_cases(root_, {
        {"the listing", {"/L", "--json", "*.*"}, listed, HEADING, 1},
        {"the listing into a folder, by its long name", {"--json", "*.*", "out", "--list"}, listed, HEADING, 1},
        {"the test: its messages and its count stay on standard error", {"/T", "--json", "*.*"}, tested,
         HEADING + test_messages, 1},
        {"the listing that tests", {"/L", "/T", "--json", "*.*"}, listed_and_tested,
         HEADING + "3 of 11 files failed\n", 1},
        {"a tree: the source and the output below their folders", {"/L", "/S", "--json", "I*.ZMK", "out"},
         object({"source=sub/IN.ZMK | kind=compressed | " + size_of(IN_ZMK) + " | length=2 | " + PACKED +
                 " | read_only=false | output=sub/IN.TXT"}),
         HEADING, 0},
        {"a plain file that is not copied takes no output, nor its name",
         {"/L", "/C", "--json", "ABC.TXT", "ABC.ZMK", "out"},
         object({abc_txt.substr(0, abc_txt.find("output=")) + "output=null"}) +
             object({abc.substr(0, abc.find(" | same_name_as"))}),
         HEADING, 0},
        {"a source that matches nothing is a message, no object", {"/T", "--json", "NONE*", "TWIN.ZMK", "out"},
         object({twin.substr(0, twin.find(" | same_name_as")), "test=passed"}),
         HEADING + read_error_line("testing", "NONE*", "no file matches") +
         "1 of 2 files failed\n", 1},
    });
}

// The standard input is no file of its own: no size, no length when it is
// plain (a pipe does not tell it), and no name to copy under in a folder.
TEST_F(JsonListing, the_standard_input_has_no_size_and_a_plain_one_no_name_in_a_folder)
{
    // Has the input as well, which Case does not carry, and no fields for the messages and the
    // exit status, since these are the same for every case here.
    struct InputCase {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string object;  // the members but the date, which a pipe's is now for a plain stream
    };
    // A packed stream brings its length and name in its record. ABC.TXT does exist in the tree,
    // yet no same_name_as is expected: that member compares the sources of one run, not the files
    // on disk.
    const std::vector<InputCase> cases = {
        {"compressed, into a folder", {"/L", "--json", "-", "out"}, ABC_ZMK,
         "source=- | kind=compressed | size=null | length=1040 | read_only=false | output=ABC.TXT\n"},
        {"compressed, tested", {"/T", "--json", "-"}, ABC_ZMK,
         "source=- | kind=compressed | size=null | length=1040 | read_only=false | output=ABC.TXT | test=passed\n"},
        {"plain, into a folder", {"/L", "--json", "-", "out"}, "plain text\n",
         "source=- | kind=plain | size=null | length=null | read_only=false | output=null\n"},
        {"plain, into a file", {"/L", "--json", "-", "mine.txt"}, "plain text\n",
         "source=- | kind=plain | size=null | length=null | read_only=false | output=mine.txt\n"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.piped_input = true;
        options.input = c.input;
        const RunResult run = run_program_with(root_, c.args, options);
        const ParsedLines parsed = parse_json_lines(run.output);
        EXPECT_TRUE(parsed.parsed) << parsed.errors << run.output;
        std::string members = parsed.members;
        const size_t date = members.find(" | date=");
        // Must stop the test here: erase() throws when its position is npos.
        ASSERT_NE(date, std::string::npos) << members;
        // The search for the next separator starts one past the date's own, or it would find that
        // one again and remove nothing. So "length=1040 | date=... | read_only=false" becomes
        // "length=1040 | read_only=false", with one separator left.
        members.erase(date, members.find(" | ", date + 1) - date);
        EXPECT_EQ(members, c.object);
        EXPECT_EQ(run.errors, HEADING);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(list_dir(root_ + "/out"), std::vector<std::string>{});
    }
}

TEST_F(JsonListing, json_without_a_listing_or_a_test_is_a_usage_error)
{
    const std::string refused = USAGE + "Switch '--json' needs /L or /T\n";
    // The switch is refused wherever it stands, with /S beside it, and even with no source at all,
    // where the message is still the one about the switch.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--json", "*.*", "out"}, {"*.ZMK", "out", "--json", "/S"}, {"--json"}}) {
        SCOPED_TRACE(args.front());
        const auto before = describe_tree(root_);
        const RunResult run = run_program(root_, args);
        // Without /L or /T the banner stays on standard output, unlike in the runs above; only the
        // usage text and the message go to standard error.
        EXPECT_EQ(run.output, HEADING);
        EXPECT_EQ(run.errors, refused);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(describe_tree(root_), before);
        EXPECT_EQ(list_dir(root_ + "/out"), std::vector<std::string>{});
    }
}
}  // namespace
