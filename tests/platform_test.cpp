// Tests of the platform layer against the real host: directory searches,
// staged outputs, sharing locks, packed dates and attributes, and the fault
// seam. Each test runs in a fresh temporary directory that is also the
// current directory, so that the paths stay short. The services take host
// paths; what a user types becomes one through translate_operand.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/posix/posix_internal.h"
#include "support/file_helpers.h"
#include "support/packed_stamps.h"
#include "support/scratch.h"
#include "support/search_walk.h"

namespace {

namespace fs = std::filesystem;

// The mask that asks for no special kind of entry: under it a search yields ordinary files, and
// directories, hidden names, FIFOs and dangling links stay out. A mask bit adds to what is found,
// so files still come up under ATTR_DIRECTORY.
constexpr uint16_t ATTR_NONE = 0;

// The current directory belongs to the whole process, and the tests use relative paths throughout,
// so two of them must not run at once within one process.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory_ = make_scratch_dir("zmk-platform");
        // Saved before the switch, since TearDown has no other record of where the process stood.
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }

    void TearDown() override
    {
        // A fault plan stays in force until it is reset. A test that sets one and ends early on a
        // failed assertion would otherwise hand its faults to the next test.
        reset_fault_plan();
        // The folder is left before it is removed. With its current directory gone, the process
        // could not name it, and the next SetUp's fs::current_path() would throw.
        fs::current_path(previous_);
        std::error_code ignored;
        // The owner's permissions are added first because a folder without write permission cannot
        // be emptied. Errors go into a variable that is not read, so a cleanup that fails does not
        // throw out of TearDown.
        fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(directory_, ignored);
    }

    fs::path directory_;
    fs::path previous_;
};

// Every name a search for the pattern, as a user typed it, yields, in its
// order; the search is closed afterwards.
std::vector<std::string> walk(const char* pattern, uint16_t mask, uint16_t* first_attribute = nullptr)
{
    std::vector<std::string> names;
    const SearchWalk search =
        walk_search(translate_operand(pattern).c_str(), mask, [&](const FILEFINDBUF& entry, uint16_t count) {
            // This test has to come before the push_back below: names is empty just for the first
            // entry. Where nothing matches, the caller's attribute keeps the value it had.
            if (names.empty() && first_attribute != nullptr)
                *first_attribute = entry.attribute;
            EXPECT_EQ(count, 1);
            EXPECT_EQ(entry.name_length, std::string(entry.name).size());
            names.push_back(entry.name);
        });
    // A search that failed at its first call gave no handle, so there is a close result to check
    // only after a success.
    if (search.first == 0) {
        EXPECT_EQ(search.close, 0);
    }
    return names;
}

// Opens a new output that must not exist yet. The file shows up at its path only after
// commit_output. The check is an EXPECT because gtest's fatal assertions need a void function, so
// after a failed open the test goes on with whatever the handle holds.
HFILE create_new(const char* path)
{
    HFILE handle = -1;
    uint16_t action = 0;
    EXPECT_EQ(DosOpen(path, &handle, &action, 0, 0, CREATE_NEW, MODE_WRITE_DENY_ALL), 0);
    return handle;
}

// Returns the count taken instead of checking it, because a short write still reports success and
// the fault tests look for just that. The length is narrowed to 16 bits, so a text must stay below
// 65536 bytes or its size would wrap.
uint16_t write_text(HFILE handle, const std::string& text)
{
    uint16_t written = 0;
    EXPECT_EQ(DosWrite(handle, text.data(), static_cast<uint16_t>(text.size()), &written), 0);
    return written;
}

// ---- Directory search ----

TEST_F(PlatformTest, search_matches_as_fat_does_and_yields_sorted_plain_entries)
{
    // README has no extension and begins with a capital. That lets the table tell "*." from "*.*",
    // and shows the order is by byte value: 'R' sorts before 'b'.
    write_file("README", "r");
    write_file("notes.txt", "n");
    write_file("b.dat", "b");
    write_file(".hidden", "h");
    fs::create_directory("sub");
    fs::create_directory(".git");
    write_file("sub/inner.txt", "i");
    // A FIFO and a link that leads nowhere are neither files nor directories. "p*" would match the
    // first by name, yet must yield nothing.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);

    struct Case {
        const char* pattern;
        uint16_t mask;
        std::vector<std::string> expected;
        uint16_t first_attribute;
    };
    const Case cases[] = {
        {"*.*", ATTR_NONE, {"README", "b.dat", "notes.txt"}, ATTR_ARCHIVE},
        {"*", ATTR_NONE, {"README", "b.dat", "notes.txt"}, ATTR_ARCHIVE},
        {"*.*", ATTR_DIRECTORY, {"README", "b.dat", "notes.txt", "sub"}, ATTR_ARCHIVE},
        {"*.", ATTR_DIRECTORY, {"README", "sub"}, ATTR_ARCHIVE},
        {"R*.*", ATTR_NONE, {"README"}, ATTR_ARCHIVE},
        {"N?TES.T?T", ATTR_NONE, {"notes.txt"}, ATTR_ARCHIVE},
        {"?.dat", ATTR_NONE, {"b.dat"}, ATTR_ARCHIVE},
        {"??.dat", ATTR_NONE, {}, 0},
        {"NOTES.TXT", ATTR_NONE, {"notes.txt"}, ATTR_ARCHIVE},
        {"B:*.*", ATTR_NONE, {"README", "b.dat", "notes.txt"}, ATTR_ARCHIVE},
        {"sub\\*.*", ATTR_NONE, {"inner.txt"}, ATTR_ARCHIVE},
        {"B:sub\\INNER.TXT", ATTR_NONE, {"inner.txt"}, ATTR_ARCHIVE},
        {"SUB\\inner.txt", ATTR_NONE, {}, 0},  // the directory part is taken literally
        {"sub", ATTR_NONE, {}, 0},
        {"SUB", ATTR_DIRECTORY, {"sub"}, ATTR_DIRECTORY},
        {".", ATTR_DIRECTORY, {"."}, ATTR_DIRECTORY},
        {"..", ATTR_DIRECTORY, {".."}, ATTR_DIRECTORY},
        {"sub/..", ATTR_DIRECTORY, {".."}, ATTR_DIRECTORY},
        {".", ATTR_NONE, {}, 0},
        {"sub/", ATTR_DIRECTORY, {}, 0},
        {"sub\\", ATTR_DIRECTORY, {}, 0},
        {".hidden", ATTR_NONE, {}, 0},
        {".git", ATTR_DIRECTORY, {}, 0},
        {"pipe", ATTR_NONE, {}, 0},
        {"p*", ATTR_NONE, {}, 0},
        {"dangling", ATTR_NONE, {}, 0},
        {"missing/*.*", ATTR_NONE, {}, 0},
        {"B:", ATTR_DIRECTORY, {}, 0},
        {"", ATTR_DIRECTORY, {}, 0},
    };
    for (const Case& c : cases) {
        uint16_t attribute = 0;
        EXPECT_EQ(walk(c.pattern, c.mask, &attribute), c.expected) << c.pattern;
        // A row that expects no entry has no first attribute to compare; its 0 is a filler.
        if (!c.expected.empty()) {
            EXPECT_EQ(attribute, c.first_attribute) << c.pattern;
        }
    }
}

TEST_F(PlatformTest, search_entry_carries_size_read_only_and_hidden_under_a_hidden_mask)
{
    write_file("data.bin", std::string(1234, 'x'));
    write_file(".dot", "");
    // Mode 0444 has no write bit, and that is what the search must report as ATTR_READ_ONLY.
    ASSERT_EQ(chmod("data.bin", 0444), 0);
    FILEFINDBUF entry{};
    HDIR search = 0;
    // The count goes in as the number of entries wanted and comes back as the number delivered.
    uint16_t count = 1;
    ASSERT_EQ(DosFindFirst("data.bin", &search, ATTR_NONE, &entry, sizeof entry, &count), 0);
    EXPECT_EQ(entry.file_size, 1234u);
    EXPECT_EQ(entry.attribute, ATTR_ARCHIVE | ATTR_READ_ONLY);
    EXPECT_EQ(DosFindClose(search), 0);
    uint16_t attribute = 0;
    // The leading dot is what makes the name hidden. It comes up because the mask asks for hidden
    // entries, and the attribute then says so.
    EXPECT_EQ(walk(".dot", ATTR_HIDDEN, &attribute), std::vector<std::string>{".dot"});
    EXPECT_EQ(attribute, ATTR_ARCHIVE | ATTR_HIDDEN);
}

// Needs a file system that tells case apart, since the two names below must be two files.
TEST_F(PlatformTest, search_prefers_the_exact_spelling_over_case_variants)
{
    write_file("notes.txt", "lower");
    write_file("NOTES.TXT", "upper");
    EXPECT_EQ(walk("notes.txt", ATTR_NONE), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(walk("NOTES.TXT", ATTR_NONE), std::vector<std::string>{"NOTES.TXT"});
    // A name without wildcards names one file: two that differ from it only
    // in case are neither of them.
    EXPECT_EQ(walk("Notes.Txt", ATTR_NONE), std::vector<std::string>{});
    // The empty list alone would look like a plain miss. The recorded reason is what tells an
    // ambiguous name from an absent one.
    EXPECT_EQ(last_failure(), REASON_CASE_VARIANTS);
    // With a wildcard the pattern may match several files, so both variants come up, the capitals
    // first by byte value.
    EXPECT_EQ(walk("Notes.*", ATTR_NONE), (std::vector<std::string>{"NOTES.TXT", "notes.txt"}));
}

// Holds that searches are independent of each other, and that a walk yields the names that stood
// in the directory when it began.
TEST_F(PlatformTest, lookups_and_new_files_do_not_disturb_a_walk)
{
    write_file("a.txt", "a");
    write_file("b.txt", "b");
    write_file("c.txt", "c");
    fs::create_directory("dir");
    FILEFINDBUF entry{};
    HDIR walk_search = 0;
    uint16_t count = 1;
    ASSERT_EQ(DosFindFirst("*.*", &walk_search, ATTR_NONE, &entry, sizeof entry, &count), 0);
    EXPECT_STREQ(entry.name, "a.txt");

    FILEFINDBUF lookup{};
    HDIR lookup_search = 0;
    ASSERT_EQ(DosFindFirst("c.txt", &lookup_search, ATTR_NONE, &lookup, sizeof lookup, &count), 0);
    // Were the two handles the same, closing the lookup would end the walk that is still under
    // way.
    EXPECT_NE(lookup_search, walk_search);
    EXPECT_EQ(DosFindClose(lookup_search), 0);
    ASSERT_EQ(DosFindFirst("dir", &lookup_search, ATTR_DIRECTORY, &lookup, sizeof lookup, &count), 0);
    EXPECT_EQ(DosFindClose(lookup_search), 0);
    EXPECT_NE(DosFindFirst("missing", &lookup_search, ATTR_NONE, &lookup, sizeof lookup, &count), 0);
    // By byte order this name belongs between b.txt and c.txt, right where the walk stands, so it
    // would turn up next if the directory were read afresh for each step.
    write_file("b0.txt", "created during the walk");

    ASSERT_EQ(DosFindNext(walk_search, &entry, sizeof entry, &count), 0);
    EXPECT_STREQ(entry.name, "b.txt");
    ASSERT_EQ(DosFindNext(walk_search, &entry, sizeof entry, &count), 0);
    EXPECT_STREQ(entry.name, "c.txt");
    // The end of the walk is reported as a failure of DosFindNext, but the search stays open and
    // still has to be closed.
    EXPECT_NE(DosFindNext(walk_search, &entry, sizeof entry, &count), 0);
    EXPECT_EQ(DosFindClose(walk_search), 0);
    // A handle closed once is no longer known, so a second close is refused.
    EXPECT_NE(DosFindClose(walk_search), 0);
}

TEST_F(PlatformTest, search_returns_long_names_whole)
{
    // On Linux a single name holds at most 255 bytes. The entry must have room for all of them and
    // the terminating null, and name_length must be able to say 255.
    const std::string name(255, 'n');
    write_file(name, "");
    FILEFINDBUF entry{};
    HDIR search = 0;
    uint16_t count = 1;
    ASSERT_EQ(DosFindFirst("*", &search, ATTR_NONE, &entry, sizeof entry, &count), 0);
    EXPECT_EQ(entry.name_length, 255);
    EXPECT_EQ(std::string(entry.name), name);
    EXPECT_EQ(DosFindClose(search), 0);
}

// ---- Staged output ----

TEST_F(PlatformTest, replaced_output_stays_untouched_until_commit)
{
    write_file("out.txt", "original");
    // The order matters: the pass without a commit leaves "original" in place, which the second
    // pass needs as its starting point. The other way round, the second pass would start from "new
    // bytes".
    for (const bool commit : {false, true}) {
        HFILE handle = -1;
        uint16_t action = 0;
        ASSERT_EQ(DosOpen("out.txt", &handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0);
        EXPECT_EQ(write_text(handle, "new bytes"), 9);
        // Read while the output is open and already written to: whoever opens the path now still
        // sees the old file whole.
        EXPECT_EQ(read_file("out.txt"), "original");
        if (commit) {
            EXPECT_EQ(commit_output(handle), 0);
            EXPECT_EQ(read_file("out.txt"), "new bytes");
        }
        EXPECT_EQ(DosClose(handle), 0);
        EXPECT_EQ(read_file("out.txt"), commit ? "new bytes" : "original");
        // The listing also shows that the staged file leaves no second name behind, whether the
        // output was committed or dropped.
        EXPECT_EQ(list_dir("."), std::vector<std::string>{"out.txt"}) << "commit " << commit;
    }
}

TEST_F(PlatformTest, replaced_output_is_created_when_missing_and_vanishes_without_commit)
{
    HFILE handle = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("B:new.txt", &handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0);
    EXPECT_EQ(path_exists("new.txt"), 0);
    EXPECT_EQ(DosClose(handle), 0);
    // An empty folder means that neither the output nor anything used to stage it outlives the
    // close.
    EXPECT_TRUE(list_dir(".").empty());
}

TEST_F(PlatformTest, replacing_refuses_read_only_files_and_directories)
{
    write_file("locked.txt", "keep");
    ASSERT_EQ(chmod("locked.txt", 0444), 0);
    fs::create_directory("dir");
    // The read-only case cannot be left to the host: on Linux a rename onto a file needs write
    // permission on its folder, not on the file itself. The other three paths name no file that
    // could be replaced.
    for (const char* path : {"locked.txt", "dir", "dir/", ""}) {
        HFILE handle = -1;
        uint16_t action = 0;
        EXPECT_NE(DosOpen(path, &handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0) << path;
    }
    EXPECT_EQ(read_file("locked.txt"), "keep");
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"dir", "locked.txt"}));
    EXPECT_TRUE(list_dir("dir").empty());
}

TEST_F(PlatformTest, committing_replaces_a_symbolic_link_instead_of_its_target)
{
    write_file("target.txt", "target");
    ASSERT_EQ(symlink("target.txt", "link"), 0);
    HFILE handle = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("link", &handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0);
    write_text(handle, "fresh");
    EXPECT_EQ(commit_output(handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    // symlink_status looks at the entry itself. A plain status would follow a link that was still
    // there and report its target, a regular file too.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("link")));
    EXPECT_EQ(read_file("link"), "fresh");
    EXPECT_EQ(read_file("target.txt"), "target");
}

// A link to a device is followed only where the user named it as the output.
TEST_F(PlatformTest, devices_are_written_straight_into_and_left_in_place)
{
    ASSERT_EQ(symlink("/dev/null", "null-link"), 0);
    for (const char* path : {"/dev/null", "null-link"}) {
        HFILE handle = -1;
        uint16_t action = 0;
        // OUTPUT_NAMED_BY_USER is what lets the link be followed to the device. Without it a link
        // at the path is replaced, as the test before this one shows.
        ASSERT_EQ(DosOpen(path, &handle, &action, 0, 0, CREATE_OR_REPLACE | OUTPUT_NAMED_BY_USER,
                          MODE_WRITE_DENY_ALL),
                  0)
            << path;
        EXPECT_EQ(write_text(handle, "discarded"), 9);
        FILESTATUS info{};
        info.write_date = pack_date(1999, 1, 1);
        info.attribute = ATTR_READ_ONLY;
        // The call reports success but must not touch the device: /dev/null is shared by the whole
        // host, and a read-only one would trouble other processes.
        EXPECT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
        EXPECT_EQ(commit_output(handle), 0);
        EXPECT_EQ(DosClose(handle), 0);
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("null-link")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(access("/dev/null", W_OK), 0);
    // Just the link is listed, so nothing was staged beside the device or left under another name.
    EXPECT_EQ(list_dir("."), std::vector<std::string>{"null-link"});
}

TEST_F(PlatformTest, create_new_refuses_anything_at_the_path)
{
    // Both entries could pass for free paths: a file without bytes, and a link for which a check
    // that follows links finds nothing. Either one must count as taken.
    write_file("empty.txt", "");
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    for (const char* path : {"empty.txt", "dangling"}) {
        HFILE handle = -1;
        uint16_t action = 0;
        EXPECT_NE(DosOpen(path, &handle, &action, 0, 0, CREATE_NEW, MODE_WRITE_DENY_ALL), 0) << path;
    }
    // Had the open followed the dangling link, it would have created the link's target.
    EXPECT_FALSE(fs::exists("nowhere"));
    const HFILE handle = create_new("fresh.txt");
    EXPECT_EQ(write_text(handle, "abc"), 3);
    EXPECT_FALSE(fs::exists("fresh.txt")) << "a new file appears only when committed";
    EXPECT_EQ(commit_output(handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(read_file("fresh.txt"), "abc");
}

TEST_F(PlatformTest, no_output_is_made_over_a_file_open_for_reading)
{
    write_file("source", "s");
    // A hard link is a second name for the same file, so comparing paths would miss it. The
    // refusal has to rest on the file's identity.
    ASSERT_EQ(link("source", "hard"), 0);
    ASSERT_EQ(symlink("source", "soft"), 0);
    HFILE input = -1;
    uint16_t action = 0;
    // The input stays open through the loop, for it is the open handle that makes the file a
    // source. Once it is closed, an output may replace the file.
    ASSERT_EQ(DosOpen("source", &input, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    for (uint16_t creation : {CREATE_OR_REPLACE, CREATE_NEW}) {
        for (const char* path : {"source", "hard"}) {
            HFILE handle = -1;
            EXPECT_NE(DosOpen(path, &handle, &action, 0, 0, creation, MODE_WRITE_DENY_ALL), 0) << path;
            // CREATE_NEW would be refused anyway because the path is taken, but the reason given
            // must still be that this is the source.
            EXPECT_EQ(last_failure(), REASON_SOURCE_ITSELF) << path;
        }
    }
    // A link at the path is replaced, never followed, so it may be.
    HFILE handle = -1;
    ASSERT_EQ(DosOpen("soft", &handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(DosClose(input), 0);
    EXPECT_EQ(read_file("source"), "s");
}

// The host hands a closed descriptor's number out again at the next open:
// what was known of the file it held goes with the close, whichever call
// closes it, so that it never stands for the next file.
TEST_F(PlatformTest, a_closed_handle_leaves_nothing_known_under_its_number)
{
    // The files differ in length, 10 bytes and 1, so that a length left over from the first would
    // show up under the second.
    write_file("first", "first file");
    write_file("second", "2");
    const int probe = lib_open("first");
    ASSERT_GE(probe, 0);
    // Opened by lib_open but closed by DosClose on purpose of the rule above: either close has to
    // forget what lib_open noted.
    EXPECT_EQ(DosClose(probe), 0);
    HFILE input = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("second", &input, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    // POSIX gives an open the lowest free descriptor, so the number comes back. If it did not, the
    // checks below would prove nothing, hence the fatal assertion.
    ASSERT_EQ(input, probe);
    FileIdentity identity{};
    // This handle came from DosOpen, so the calls that answer for lib_open must know nothing of
    // it: no identity, and a length of 0, while opened_length gives the real 1.
    EXPECT_NE(lib_identity(input, &identity), 0);
    EXPECT_EQ(lib_length(input), 0u);
    EXPECT_EQ(opened_length(input), 1u);
    EXPECT_EQ(DosClose(input), 0);
    // Closed, the input is no file of the run's any more: an output may replace it.
    HFILE output = -1;
    ASSERT_EQ(DosOpen("second", &output, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0);
    EXPECT_EQ(DosClose(output), 0);
}

TEST_F(PlatformTest, operands_become_host_paths_once_and_names_that_exist_stay_as_typed)
{
    fs::create_directory("sub");
    write_file("sub/file.txt", "x");
    write_file("a\\b.txt", "backslash");
    write_file("B:x", "colon");
    struct Case {
        const char* operand;
        const char* host;
        // How many leading characters the translation took off: 2 for a drive letter and its
        // colon, otherwise 0.
        size_t dropped;
    };
    // In "C:\WORK" two characters go and the backslash turns, which leaves "/WORK". In "dir:x\y"
    // the colon follows three letters and so marks no drive; just the backslash turns. "B:x" would
    // lose its drive too, but a file of that very name was made above.
    const Case cases[] = {
        {"sub\\file.txt", "sub/file.txt", 0},
        {"C:sub/file.txt", "sub/file.txt", 2},
        {"B:*.*", "*.*", 2},
        {"B:", "", 2},
        {"C:\\WORK", "/WORK", 2},
        {"a\\b.txt", "a\\b.txt", 0},  // a name that exists as typed is that name
        {"B:x", "B:x", 0},
        {"restore-2026-12-24T10:00", "restore-2026-12-24T10:00", 0},  // a colon after more than one letter
        {"dir:x\\y", "dir:x/y", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a translation that left the count unset would be noticed.
        size_t dropped = 99;
        EXPECT_EQ(translate_operand(c.operand, &dropped), c.host) << c.operand;
        EXPECT_EQ(dropped, c.dropped) << c.operand;
    }
    EXPECT_EQ(path_exists("sub/file.txt"), 1);
    EXPECT_EQ(path_exists("sub\\file.txt"), 0);  // a host path is taken literally
    EXPECT_EQ(path_exists(""), 0);
    EXPECT_NE(delete_file("sub/none"), 0);
    EXPECT_EQ(delete_file("a\\b.txt"), 0);
    EXPECT_TRUE(fs::exists("sub/file.txt"));
    EXPECT_FALSE(fs::exists("a\\b.txt"));
}

// ---- Sharing ----

TEST_F(PlatformTest, a_mode_denying_all_fails_while_another_holds_a_lock)
{
    write_file("shared.dat", "data");
    // flock locks belong to the open file, not to the process, so this second descriptor can stand
    // in for another program within the same test.
    const int other = open("shared.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    HFILE handle = -1;
    uint16_t action = 0;
    // Even a shared lock held elsewhere must stop this open, which therefore has to ask for an
    // exclusive one.
    EXPECT_NE(DosOpen("shared.dat", &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    // The probe's open pays no heed to locks and gets through while the sharing open is refused.
    const int probe = lib_open("shared.dat");
    EXPECT_GE(probe, 0);
    lib_close(probe);
    ASSERT_EQ(flock(other, LOCK_UN), 0);
    ASSERT_EQ(DosOpen("shared.dat", &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    // A shared lock is refused only while an exclusive one is held, so this shows that DosOpen's
    // handle keeps its lock. LOCK_NB makes the call return at once; without it the test would wait
    // for a lock that is released further down.
    EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(DosClose(handle), 0);
    close(other);
}

TEST_F(PlatformTest, open_existing_refuses_missing_files_and_directories)
{
    fs::create_directory("dir");
    // Linux lets a directory be opened for reading, so "dir" must be turned away by a check of the
    // kind of file.
    for (const char* path : {"missing", "dir", ""}) {
        HFILE handle = -1;
        uint16_t action = 0;
        EXPECT_NE(DosOpen(path, &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0) << path;
    }
}

// ---- Dates, times and attributes ----

TEST_F(PlatformTest, packed_date_and_time_round_trip_through_file_information)
{
    struct Case {
        uint16_t date;
        uint16_t time;
        uint16_t expected_date;
        uint16_t expected_time;
    };
    // Seconds are stored in steps of two, so the cases use even ones and 58 is the last of a
    // minute. The dates at the ends, 1980 and 2107, are the first and last years that seven bits
    // counted from 1980 can hold.
    const Case cases[] = {
        {pack_date(2024, 6, 15), pack_time(13, 45, 30), pack_date(2024, 6, 15), pack_time(13, 45, 30)},
        {pack_date(1980, 1, 1), pack_time(0, 0, 0), pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {pack_date(2107, 12, 31), pack_time(23, 59, 58), pack_date(2107, 12, 31), pack_time(23, 59, 58)},
        // Month 13 is January of the next year, and its day 0 the last of December.
        {pack_date(2024, 13, 0), pack_time(10, 0, 0), pack_date(2024, 12, 31), pack_time(10, 0, 0)},
        // 2 x 30 seconds is the next minute.
        {pack_date(2024, 12, 31), pack_time(23, 59, 60), pack_date(2025, 1, 1), pack_time(0, 0, 0)},
    };
    const HFILE handle = create_new("stamped");
    for (const Case& c : cases) {
        FILESTATUS info{};
        // The current information is read first and sent back with a new date and time, so the
        // attribute goes in as it came out.
        ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
        info.write_date = c.date;
        info.write_time = c.time;
        EXPECT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
        FILESTATUS back{};
        ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &back, sizeof back), 0);
        EXPECT_EQ(back.write_date, c.expected_date) << std::hex << c.date << " " << c.time;
        EXPECT_EQ(back.write_time, c.expected_time) << std::hex << c.date << " " << c.time;
    }
    EXPECT_EQ(DosClose(handle), 0);
}

// The packed local time becomes the instant mktime gives it, in zones with
// summer time, through every half hour of the years around their changes;
// where a wall time occurs twice, either instant is a true reading of it.
TEST_F(PlatformTest, packed_local_times_name_the_instants_mktime_names)
{
    const char* previous = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be good once setenv has
    // changed TZ. Afterwards the pointer serves only to tell whether TZ was set at all.
    const std::string kept = previous != nullptr ? previous : "";
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "America/Sao_Paulo"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (int year : {1996, 2024}) {
            // Both years are leap years, so 366 days cover each of them exactly.
            for (int day = 1; day <= 366; ++day) {
                // Half-hour steps also fall inside the change at Lord Howe, where the clocks move
                // by thirty minutes instead of a full hour.
                for (int half_hour = 0; half_hour < 48; ++half_hour) {
                    struct tm fields {};
                    fields.tm_year = year - 1900;
                    fields.tm_mday = day;  // day 40 of January is in February, as mktime normalises it
                    fields.tm_hour = half_hour / 2;
                    fields.tm_min = half_hour % 2 * 30;
                    fields.tm_isdst = -1;
                    // mktime rewrites the structure it is given, so it works on a copy and fields
                    // keeps the wall time that was asked for.
                    struct tm normal = fields;
                    const time_t expected = mktime(&normal);
                    const uint16_t date = pack_date(normal.tm_year + 1900, normal.tm_mon + 1, normal.tm_mday);
                    // The time is packed from fields, not from normal. In Berlin 02:30 did not
                    // exist on 31 March 2024, and mktime moves it to another hour; the packed form
                    // must carry the 02:30 as asked.
                    const uint16_t time = pack_time(fields.tm_hour, fields.tm_min, 0);
                    time_t stamp = 0;
                    ASSERT_TRUE(unpack_date_time(date, time, &stamp));
                    if (stamp == expected)
                        continue;
                    // A different instant is accepted if it reads as the same wall time. In Berlin
                    // 02:30 came twice on 27 October 2024, an hour apart, and both instants read
                    // back as 02:30.
                    struct tm read_back {};
                    localtime_r(&stamp, &read_back);
                    EXPECT_TRUE(read_back.tm_hour == normal.tm_hour && read_back.tm_min == normal.tm_min &&
                                read_back.tm_mday == normal.tm_mday)
                        << zone << " " << year << " day " << day << " " << half_hour / 2 << ":" << half_hour % 2 * 30;
                }
            }
        }
    }
    // A TZ that was not set has to be unset again: an empty value is not the same, since it stands
    // for UTC.
    if (previous != nullptr)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The packed fields read as UTC are the seconds timegm gives them, fields
// that name no real moment included (month 0 and 13 to 15, day 0, hour 24
// to 31, minute 60 to 63, seconds 60 and 62): every packed date at the ends
// of the time's fields, and every packed time on the range's first and last
// days.
TEST_F(PlatformTest, packed_fields_read_as_utc_normalise_as_timegm_does)
{
    // Unpacks the fields by hand, independently of the code under test. The date holds the day in
    // bits 0 to 4, the month in 5 to 8 and the years since 1980 above; tm_year counts from 1900,
    // hence the 80. For example 0x285D gives day 29, month 2 and year 20, which is 29 February
    // 2000.
    const auto timegm_of = [](uint16_t date, uint16_t time) {
        struct tm fields {};
        fields.tm_mday = date & 0x1F;
        fields.tm_mon = ((date >> 5) & 0x0F) - 1;
        fields.tm_year = (date >> 9) + 80;
        fields.tm_sec = (time & 0x1F) * 2;
        fields.tm_min = (time >> 5) & 0x3F;
        fields.tm_hour = time >> 11;
        return int64_t(timegm(&fields));
    };
    std::vector<std::pair<uint16_t, uint16_t>> cases;
    // The counter is wider than the date: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end. Of the times, 0xBF7D is 23:59:58 and 0xFFFF is hour 31, minute 63, second 62.
    for (uint32_t date = 0; date <= 0xFFFF; ++date)
        for (const uint16_t time : {0x0000, 0x001E, 0x001F, 0x07E0, 0xB800, 0xBF7D, 0xFFFF})
            cases.emplace_back(uint16_t(date), time);
    for (uint32_t time = 0; time <= 0xFFFF; ++time)
        for (const uint16_t date : {pack_date(1980, 1, 1), pack_date(2107, 12, 31), pack_date(2000, 2, 29)})
            cases.emplace_back(date, uint16_t(time));
    for (const auto& [date, time] : cases)
        if (packed_wall_seconds(date, time) != timegm_of(date, time)) {
            // Stops at the first mismatch. One wrong rule could otherwise print a failure for each
            // of some 655,000 pairs.
            ADD_FAILURE() << "date " << date << " time " << time << ": " << packed_wall_seconds(date, time)
                          << " where timegm gives " << timegm_of(date, time);
            return;
        }
}

TEST_F(PlatformTest, a_zero_date_and_time_leave_the_stamp_alone)
{
    const HFILE handle = create_new("stamped");
    FILESTATUS info{};
    info.write_date = pack_date(2001, 2, 3);
    info.write_time = pack_time(4, 5, 6);
    ASSERT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
    // Zero in both fields names no real date, as it would be day 0 of month 0, so it can mean that
    // the stamp is to stay as it is.
    FILESTATUS zero{};
    EXPECT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &zero, sizeof zero), 0);
    FILESTATUS back{};
    ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &back, sizeof back), 0);
    EXPECT_EQ(back.write_date, info.write_date);
    EXPECT_EQ(back.write_time, info.write_time);
    EXPECT_EQ(DosClose(handle), 0);
}

TEST_F(PlatformTest, host_times_outside_the_packed_range_are_clamped)
{
    struct Case {
        // Seconds before or after the start of 2000. The cases land in about 1960 and late 2149.
        // The LL keeps the product in 64 bits: 150 x 365 x 86400 is 4,730,400,000, too much for a
        // 32-bit int.
        time_t offset_from_2000;
        uint16_t expected_date;
        uint16_t expected_time;
    };
    // Far enough from the ends that no time zone reaches back into the range.
    const Case cases[] = {
        {-40LL * 365 * 86400, pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {150LL * 365 * 86400, pack_date(2107, 12, 31), pack_time(23, 59, 58)},
    };
    write_file("old", "");
    constexpr time_t YEAR_2000 = 946684800;
    for (const Case& c : cases) {
        // UTIME_OMIT leaves the access time alone; just the last-write time is moved.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {YEAR_2000 + c.offset_from_2000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, "old", times, 0), 0);
        HFILE handle = -1;
        uint16_t action = 0;
        ASSERT_EQ(DosOpen("old", &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
        FILESTATUS info{};
        ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
        EXPECT_EQ(info.write_date, c.expected_date);
        EXPECT_EQ(info.write_time, c.expected_time);
        EXPECT_EQ(DosClose(handle), 0);
    }
}

TEST_F(PlatformTest, a_staged_output_keeps_its_stamp_and_read_only_bit_through_the_commit)
{
    write_file("out", "old");
    HFILE handle = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("out", &handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL), 0);
    write_text(handle, "new");
    FILESTATUS info{};
    ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
    EXPECT_EQ(info.file_size, 3u);
    EXPECT_EQ(info.attribute, ATTR_ARCHIVE);
    info.write_date = pack_date(1995, 7, 4);
    info.write_time = pack_time(8, 30, 0);
    // Hidden and system are accepted without an error but not kept: after the commit archive and
    // read-only are all that comes back.
    info.attribute = ATTR_ARCHIVE | ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM;
    EXPECT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
    EXPECT_EQ(commit_output(handle), 0);
    FILESTATUS back{};
    // The handle still answers for the file after the commit, until it is closed.
    ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &back, sizeof back), 0);
    EXPECT_EQ(back.attribute, ATTR_ARCHIVE | ATTR_READ_ONLY);
    EXPECT_EQ(DosClose(handle), 0);

    struct stat status {};
    ASSERT_EQ(stat("out", &status), 0);
    // Read-only has to clear the write bits of owner, group and others alike.
    EXPECT_EQ(status.st_mode & 0222, 0u);
    uint16_t attribute = 0;
    EXPECT_EQ(walk("out", ATTR_NONE, &attribute), std::vector<std::string>{"out"});
    EXPECT_EQ(attribute, ATTR_ARCHIVE | ATTR_READ_ONLY);

    // Opened again by its path, so the stamp is read from the file that now stands there and not
    // from the handle that staged it.
    ASSERT_EQ(DosOpen("out", &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &back, sizeof back), 0);
    EXPECT_EQ(back.write_date, info.write_date);
    EXPECT_EQ(back.write_time, info.write_time);
    back.attribute = ATTR_ARCHIVE;
    // The read-only bit can be lifted through a handle opened for reading, since on Linux a change
    // of mode depends on who owns the file and not on how it was opened.
    EXPECT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &back, sizeof back), 0);
    EXPECT_EQ(DosClose(handle), 0);
    ASSERT_EQ(stat("out", &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
}

// ---- Faults and the heap ----

TEST_F(PlatformTest, read_fault_delivers_up_to_the_mark_then_fails)
{
    write_file("input", std::string(100, 'r'));
    FaultPlan plan;
    plan.read_fail_after = 10;
    set_fault_plan(plan);
    HFILE handle = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("input", &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    char buffer[64];
    uint16_t got = 0;
    EXPECT_EQ(DosRead(handle, buffer, 6, &got), 0);
    EXPECT_EQ(got, 6);
    // The mark lies at 10 bytes and 6 are gone, so a request for 64 gets the last 4 and still
    // succeeds. The failure comes with the next read and repeats from then on.
    EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_NE(DosRead(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_NE(DosRead(handle, buffer, sizeof buffer, &got), 0);
    reset_fault_plan();
    // Reading goes on from byte 10 once the plan is gone. 90 bytes are left, enough to fill the
    // whole buffer.
    EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 64);
    EXPECT_EQ(DosClose(handle), 0);
}

TEST_F(PlatformTest, write_fault_takes_what_fits_then_nothing)
{
    FaultPlan plan;
    plan.write_short_after = 10;
    set_fault_plan(plan);
    const HFILE handle = create_new("output");
    uint16_t written = 99;
    // Writing nothing succeeds and must still set the count, here from 99 to 0.
    EXPECT_EQ(DosWrite(handle, "", 0, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(write_text(handle, "abcd"), 4);
    // Of the 10 bytes allowed 4 are used, so 6 of these 8 are taken and none of the next 4. Each
    // call reports success; the count alone tells of the shortfall.
    EXPECT_EQ(write_text(handle, "efghijkl"), 6);
    EXPECT_EQ(write_text(handle, "mnop"), 0);
    // The commit does not notice that bytes were refused and puts the short file in place. A
    // caller has to compare the counts before it commits.
    EXPECT_EQ(commit_output(handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(read_file("output"), "abcdefghij");
}

TEST_F(PlatformTest, heap_gives_blocks_up_to_the_limit_unless_the_plan_refuses)
{
    // The counts below are taken relative to this one, as other blocks may already be in use.
    const uint32_t before = heap_blocks_in_use();
    void* largest = heap_alloc(65520);
    EXPECT_NE(largest, nullptr);
    // One byte above the limit gives null and is not counted as a block in use.
    EXPECT_EQ(heap_alloc(65521), nullptr);
    EXPECT_EQ(heap_blocks_in_use(), before + 1);

    FaultPlan plan;
    plan.heap_refuses = [](uint32_t size) { return size > 1000; };
    set_fault_plan(plan);
    EXPECT_EQ(heap_alloc(1001), nullptr);
    void* small = heap_alloc(1000);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(heap_blocks_in_use(), before + 2);

    heap_free(largest);
    heap_free(small);
    // Freeing null is allowed and leaves the count alone.
    heap_free(nullptr);
    EXPECT_EQ(heap_blocks_in_use(), before);
}

// ---- Holes ----

// A copy passes each hole of its source in both files at once and learns
// how much data follows; a hole at the end is kept as the output's length;
// a source cut below the position yields nothing more, so the copy falls
// short of the opened length and fails; what cannot keep holes says so.
TEST_F(PlatformTest, a_hole_is_passed_over_in_both_files_and_a_cut_source_ends_the_data)
{
    constexpr off_t BLOCK = 4096;
    constexpr off_t MIB = 1 << 20;
    const std::string data(size_t(BLOCK), 'd');
    write_file("sparse", "");
    // The file gets its full length first and is then filled in two places. This leaves data at 0
    // to 4096 and from 1 MiB for 4096 bytes, with a hole after each.
    ASSERT_EQ(truncate("sparse", 2 * MIB), 0);
    {
        // Opened for reading as well as writing, because std::ios::out alone would cut the file to
        // nothing and lose the length just given.
        std::fstream file("sparse", std::ios::in | std::ios::out | std::ios::binary);
        file.write(data.data(), BLOCK);
        file.seekp(MIB);
        file.write(data.data(), BLOCK);
    }
    struct stat source_status {};
    ASSERT_EQ(stat("sparse", &source_status), 0);
    // st_blocks counts units of 512 bytes. If they add up to the full 2 MiB, the holes were filled
    // in and there is nothing to pass over.
    if (off_t(source_status.st_blocks) * 512 >= 2 * MIB)
        GTEST_SKIP() << "the scratch folder's file system keeps no holes";

    HFILE source = -1;
    uint16_t action = 0;
    char buffer[4096];
    uint16_t got = 0;
    uint64_t passed = 99;
    uint64_t ahead = 99;
    // Copies the data ahead, as the copy's read and write would.
    auto copy_ahead = [&](HFILE output) {
        for (uint64_t left = ahead; left != 0; left -= got) {
            ASSERT_EQ(DosRead(source, buffer, uint16_t(std::min<uint64_t>(left, sizeof buffer)), &got), 0);
            // Guards the loop as well: with got at 0, left would never fall and the loop would not
            // end.
            ASSERT_GT(got, 0);
            write_text(output, std::string(buffer, got));
        }
    };
    // The whole file has to be copied first, since the second round shortens the source for good.
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut before its last hole" : "whole");
        ASSERT_EQ(DosOpen("sparse", &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
        const HFILE output = create_new("copy");
        // The copy starts on data, so no hole is passed, and ahead gives the 4096 bytes up to the
        // first hole.
        EXPECT_EQ(pass_hole(source, output, &passed, &ahead), 0);
        EXPECT_EQ(passed, 0u);
        EXPECT_EQ(ahead, uint64_t(BLOCK));
        copy_ahead(output);
        // From position 4096 the hole runs to 1 MiB, so 1,048,576 - 4096 = 1,044,480 bytes are
        // passed.
        EXPECT_EQ(pass_hole(source, output, &passed, &ahead), 0);
        EXPECT_EQ(passed, uint64_t(MIB - BLOCK));
        EXPECT_EQ(ahead, uint64_t(BLOCK));
        copy_ahead(output);
        if (cut) {
            // The source's position is now 1 MiB + 4096, beyond the new end of the file.
            ASSERT_EQ(truncate("sparse", MIB), 0);
        }
        // An ahead of 0 means that the data has ended. In the whole file the last 1,044,480 bytes
        // are passed as a hole; in the cut one nothing is passed, and the call still reports
        // success.
        EXPECT_EQ(pass_hole(source, output, &passed, &ahead), 0);
        EXPECT_EQ(passed, cut ? 0u : uint64_t(MIB - BLOCK));
        EXPECT_EQ(ahead, 0u);
        EXPECT_EQ(commit_output(output), 0);
        EXPECT_EQ(DosClose(output), 0);
        EXPECT_EQ(DosClose(source), 0);
        // In the cut round the output ends where its last data did, at 1 MiB + 4096 bytes, since
        // that block was copied before the cut. In the whole round the final hole brings it to 2
        // MiB.
        std::string expected(size_t(cut ? MIB + BLOCK : 2 * MIB), '\0');
        expected.replace(0, size_t(BLOCK), data);
        expected.replace(size_t(MIB), size_t(BLOCK), data);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
        EXPECT_TRUE(read_file("copy") == expected);
        struct stat copy_status {};
        ASSERT_EQ(stat("copy", &copy_status), 0);
        EXPECT_LE(copy_status.st_blocks, source_status.st_blocks);
        // Removed because create_new refuses a path where something stands, and it is used for
        // "copy" again.
        std::remove("copy");
    }

    // Nothing that cannot hold a hole takes one: a discarded output, a
    // source that reports no length, any source while a fault plan is set.
    write_file("empty", "");
    ASSERT_EQ(DosOpen("empty", &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    HFILE output = create_new("copy");
    // A result of 1 says that holes cannot be passed here, as opposed to 0 with nothing passed.
    EXPECT_EQ(pass_hole(source, output, &passed, &ahead), 1);
    EXPECT_EQ(DosClose(source), 0);
    ASSERT_EQ(DosOpen("sparse", &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    EXPECT_EQ(pass_hole(source, DISCARD_HANDLE, &passed, &ahead), 1);
    FaultPlan plan;
    // The mark lies far beyond what is written here, so no write is ever cut short. It is the mere
    // presence of a plan that turns the passing of holes off.
    plan.write_short_after = 1 << 30;
    set_fault_plan(plan);
    EXPECT_EQ(pass_hole(source, output, &passed, &ahead), 1);
    reset_fault_plan();
    EXPECT_EQ(DosClose(output), 0);
    EXPECT_EQ(DosClose(source), 0);
}

// ---- The probe's descriptor calls ----

TEST_F(PlatformTest, library_read_fills_the_count_and_refuses_what_is_no_regular_file)
{
    write_file("probe", "0123456789");
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    // A plain open of a FIFO for reading waits until a writer comes, and none does here, so
    // lib_open has to refuse it without waiting.
    EXPECT_EQ(lib_open("pipe"), -1);
    EXPECT_EQ(lib_open("."), -1);
    EXPECT_EQ(lib_open("missing"), -1);
    const int descriptor = lib_open("probe");
    ASSERT_GE(descriptor, 0);
    char buffer[16];
    EXPECT_EQ(lib_read(descriptor, buffer, 7), 7);
    // Of the 10 bytes 7 are read, so a request for 16 gives the remaining 3, and the next one
    // gives 0 for the end of the file.
    EXPECT_EQ(lib_read(descriptor, buffer, 16), 3);
    EXPECT_EQ(lib_read(descriptor, buffer, 16), 0);
    EXPECT_EQ(lib_close(descriptor), 0);
}

}  // namespace
