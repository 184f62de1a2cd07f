// Tests of the probe and the directory test against real files: which files
// count as compressed, what record each kind yields, that the probe leaves no
// descriptor or lock behind, and that neither look-up moves a directory walk
// in progress. Each test works in a fresh scratch directory that is also the
// current directory, so that relative, drive and dot paths mean what a user
// typing them would mean.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/packed_stamps.h"
#include "support/record_layout.h"
#include "support/scratch.h"
#include "support/search_walk.h"
#include "transfer/transfer.h"

namespace {

namespace fs = std::filesystem;

// A stamp far from any default: 2021-06-15 13:45:30 local time.
constexpr uint16_t STAMP_DATE = pack_date(2021, 6, 15);
// The packed form counts seconds in twos, so an even second such as 30 survives the trip through a
// file's time stamp unchanged.
constexpr uint16_t STAMP_TIME = pack_time(13, 45, 30);

// Whole headers with no stream behind them: a name of twelve bytes and a
// length in four distinct bytes, and a length with the high bit set.
const std::string FULL_NAME_HEADER = make_zmk_file("", 0x04030201, {"ABCDEFGH.TXT", 0x21, 0x6DAF, 0x52CF});
// Taken as a signed 32-bit number this length would be -2, so a signed step between header and
// record would show. The short name also leaves padding in its field for the whole-name comparison
// to check.
const std::string HIGH_LENGTH_HEADER = make_zmk_file("", 0xFFFFFFFE, {"R.TXT", 0x20, 0x0001, 0x0021});

// The iterator holds a descriptor of its own on the listed directory, so the result includes one
// that is gone on return. That extra is the same in each call: compare two results, don't read one
// as an absolute number.
int open_descriptor_count()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class ProbeTest : public ::testing::Test {
protected:
    // The old directory has to be saved before the switch, or there would be nothing to go back
    // to.
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    // Runs even when an ASSERT has ended the test body early. It steps out of the scratch
    // directory before removing it, so the process is not left in a deleted directory.
    void TearDown() override
    {
        fs::current_path(previous_);
        remove_tree(dir_);
    }

    // Must be an absolute path: it is still used, as a prefix and for the removal, after the
    // current directory has changed.
    std::string dir_;
    fs::path previous_;
};

TEST_F(ProbeTest, probe_tells_compressed_from_plain_and_fills_the_record)
{
    struct Case {
        const char* what;
        const char* path;       // also the file written, unless nullptr bytes
        const char* bytes;      // nullptr: nothing is written at path
        // Kept apart from bytes because a header can hold zero bytes, such as the padding after a
        // short name, where strlen would stop.
        size_t size;
        // Write permission is taken away after the file is written; the plain row that sets this
        // expects 0x21 where the others expect 0x20.
        bool read_only;
        Status status;
        // Expected record for ST_OK and ST_NOT_COMPRESSED; name compared whole.
        const char* name;
        uint8_t attribute;
        uint16_t write_time;
        uint16_t write_date;
        uint32_t file_length;
    };
    // These three keep the full 29-byte length and differ from a valid header in the signature
    // alone, so a plain result can't be put down to a short file.
    const std::string lower = with_signature(FULL_NAME_HEADER, "zmk_lzh");
    const std::string last_differs = with_signature(FULL_NAME_HEADER, "ZMK_LZh");
    const std::string first_differs = with_signature(FULL_NAME_HEADER, "YMK_LZH");
    const std::string& full_name = FULL_NAME_HEADER;
    const std::string& high_length = HIGH_LENGTH_HEADER;
    const std::string abc = test_data("vectors/ABC.ZMK");
    // The rows borrow pointers into the strings above, which must stay alive and unmodified until
    // the loop ends.
    const Case cases[] = {
        {"empty file", "EMPTY.TXT", "", 0, false, ST_NOT_COMPRESSED,
         "EMPTY.TXT", 0x20, STAMP_TIME, STAMP_DATE, 0},
        {"six bytes of the signature", "SIX.DAT", "ZMK_LZ", 6, false, ST_NOT_COMPRESSED,
         "SIX.DAT", 0x20, STAMP_TIME, STAMP_DATE, 6},
        {"lower-case signature", "lower.zmk", lower.data(), lower.size(), false, ST_NOT_COMPRESSED,
         "lower.zmk", 0x20, STAMP_TIME, STAMP_DATE, 29},
        {"last signature byte in lower case", "LAST.ZMK", last_differs.data(), last_differs.size(), false,
         ST_NOT_COMPRESSED, "LAST.ZMK", 0x20, STAMP_TIME, STAMP_DATE, 29},
        {"first signature byte differs", "FIRST.ZMK", first_differs.data(), first_differs.size(), false,
         ST_NOT_COMPRESSED, "FIRST.ZMK", 0x20, STAMP_TIME, STAMP_DATE, 29},
        {"read-only plain file", "RO.TXT", "text", 4, true, ST_NOT_COMPRESSED,
         "RO.TXT", 0x21, STAMP_TIME, STAMP_DATE, 4},
        {"plain file by a backslash path", "sub\\plain.txt", "some text", 9, false, ST_NOT_COMPRESSED,
         "plain.txt", 0x20, STAMP_TIME, STAMP_DATE, 9},
        {"exactly 29 bytes: empty stream", "FULL.ZMK", full_name.data(), full_name.size(), false, ST_OK,
         "ABCDEFGH.TXT", 0x21, 0x6DAF, 0x52CF, 0x04030201},
        {"length with the high bit set", "HIGH.ZMK", high_length.data(), high_length.size(), false, ST_OK,
         "R.TXT", 0x20, 0x0001, 0x0021, 0xFFFFFFFE},
        {"a stream follows the header", "ABC.ZMK", abc.data(), abc.size(), false, ST_OK,
         "ABC.TXT", 0x20, 0x6cb5, 0x1ab1, 1040},
        {"hidden compressed file: no search is made", ".hidden.zmk", full_name.data(), full_name.size(), false,
         ST_OK, "ABCDEFGH.TXT", 0x21, 0x6DAF, 0x52CF, 0x04030201},
        {"hidden plain file: it opens but no search finds it", ".hidden.txt", "text", 4, false, ST_OPEN_FAILED,
         nullptr, 0, 0, 0, 0},
        {"nonexistent path", "MISSING.ZMK", nullptr, 0, false, ST_OPEN_FAILED, nullptr, 0, 0, 0, 0},
        {"a directory is no file", "sub", nullptr, 0, false, ST_OPEN_FAILED, nullptr, 0, 0, 0, 0},
    };
    // Needed before the loop: one row writes a file inside it and another probes the directory
    // itself.
    fs::create_directory("sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host's file calls take a backslash as an ordinary character, so sub\plain.txt is
        // created as sub/plain.txt, while the probe gets the path as typed, by way of
        // translate_operand.
        std::string host_path = c.path;
        for (char& ch : host_path)
            if (ch == '\\')
                ch = '/';
        if (c.bytes != nullptr) {
            write_file(host_path, std::string(c.bytes, c.size));
            // Compressed files get this stamp too, yet their rows expect the values in the header:
            // ABC.ZMK must yield 0x6cb5 and 0x1ab1, not the stamp set here.
            set_file_stamp(host_path, STAMP_DATE, STAMP_TIME);
            if (c.read_only)
                chmod(host_path.c_str(), 0444);
        }

        FileRecord record{};
        // Filling with a non-zero byte exposes a field the probe fails to set. In a zeroed record,
        // the length 0 expected for EMPTY.TXT would match even if it were never written.
        std::memset(&record, 0x5A, sizeof record);
        Status status = probe_file(translate_operand(c.path).c_str(), &record);
        ASSERT_EQ(status, c.status);
        // For a failed probe the status alone is checked; nothing is promised here about the
        // record.
        if (c.name == nullptr)
            continue;
        // A stored name must match through its padding: R.TXT is five letters and then eight
        // zeros. For a plain file, what follows the terminator is left open.
        if (status == ST_OK) {
            char stored_name[NAME_SIZE] = {};
            std::memcpy(stored_name, c.name, std::strlen(c.name));
            EXPECT_EQ(std::memcmp(record.name, stored_name, NAME_SIZE), 0) << "all 13 stored name bytes";
        } else {
            // Checked first, and fatally, because the string comparison below would run past the
            // field if no terminator were in it.
            ASSERT_NE(std::memchr(record.name, '\0', NAME_SIZE), nullptr);
            EXPECT_STREQ(record.name, c.name);
        }
        EXPECT_EQ(record.attribute, c.attribute);
        EXPECT_EQ(record.write_time, c.write_time);
        EXPECT_EQ(record.write_date, c.write_date);
        EXPECT_EQ(record.file_length, c.file_length);
    }
}

TEST_F(ProbeTest, signature_with_a_cut_record_is_a_read_failure_at_every_length)
{
    const std::string& whole = FULL_NAME_HEADER;
    // Starts with the signature alone and stops one byte short of a whole header, so with 29 bytes
    // the last cut is 28. A complete signature makes the file count as compressed, and a missing
    // remainder is then an error, not a plain file.
    for (size_t length = RECORD_AT; length < STREAM_AT; ++length) {
        SCOPED_TRACE(length);
        write_file("CUT.ZMK", whole.substr(0, length));
        FileRecord record{};
        EXPECT_EQ(probe_file("CUT.ZMK", &record), ST_READ_FAILED);
    }
    // The control: one byte more than the last cut, under the same name, turns the failure into
    // success.
    write_file("CUT.ZMK", whole);
    FileRecord record{};
    EXPECT_EQ(probe_file("CUT.ZMK", &record), ST_OK);
}

TEST_F(ProbeTest, probe_leaves_no_descriptor_and_takes_no_lock)
{
    write_file("PACKED.ZMK", FULL_NAME_HEADER);
    write_file("plain.txt", "plain text");
    write_file("CUT.ZMK", std::string(ZMK_SIGNATURE) + "abc");
    write_file(".hidden", "hidden plain");
    struct Case {
        const char* path;
        Status status;
    };
    // The rows end the probe in four different ways. The last two fail after the file has been
    // opened, where a forgotten close would be easiest to miss.
    const Case cases[] = {
        {"PACKED.ZMK", ST_OK},
        {"plain.txt", ST_NOT_COMPRESSED},
        {"CUT.ZMK", ST_READ_FAILED},
        {".hidden", ST_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Counted anew for each row, so a leak is charged to the path that caused it.
        int before = open_descriptor_count();
        FileRecord record{};
        EXPECT_EQ(probe_file(c.path, &record), c.status);
        EXPECT_EQ(open_descriptor_count(), before);

        // Closed: it can at once be opened for exclusive use.
        HFILE handle = -1;
        uint16_t action = 0;
        // Asking to deny all sharing would be refused if the probe still held the file open, so a
        // result of 0 shows that it let go.
        ASSERT_EQ(DosOpen(c.path, &handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
        // And the probe itself denies nobody, so it works under that lock.
        EXPECT_EQ(probe_file(c.path, &record), c.status);
        EXPECT_EQ(DosClose(handle), 0);
        EXPECT_EQ(open_descriptor_count(), before);
    }
}

TEST_F(ProbeTest, is_directory_answers_only_for_an_existing_visible_directory_entry)
{
    fs::create_directories("sub/inner");
    fs::create_directory(".hid");
    write_file("plain.txt", "x");
    struct Case {
        std::string path;
        uint16_t expected;
    };
    // A path ending in a separator, or a bare drive, has no last name to look up and gives 0 even
    // where the directory exists: sub gives 0x10, sub/ gives 0. The dot entries count as visible,
    // unlike .hid.
    const Case cases[] = {
        {"sub", 0x10},
        {"sub/inner", 0x10},
        {"sub\\inner", 0x10},
        {dir_ + "/sub", 0x10},
        {"B:sub", 0x10},
        {".", 0x10},
        {"..", 0x10},
        {"plain.txt", 0},
        {"missing", 0},
        {"missing/sub", 0},
        {".hid", 0},
        {"sub/", 0},
        {"sub\\", 0},
        {dir_ + "/", 0},
        {"B:", 0},
        {"B:\\", 0},
        {"/", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_directory(translate_operand(c.path.c_str()).c_str()), c.expected);
    }
}

// The names a walk yields, with the probes and directory tests of a real run
// made between every two steps when interleave is set.
std::vector<std::string> walk(const char* pattern, const char* prefix, bool interleave)
{
    std::vector<std::string> names;
    walk_search(translate_operand(pattern).c_str(), 0, [&](const FILEFINDBUF& entry, uint16_t) {
        names.push_back(entry.name);
        // These calls run inside the walk's callback, before its next step. If they shared search
        // state with the walk, it would skip, repeat or end early.
        if (interleave) {
            FileRecord record{};
            // The walk yields bare names, so the prefix has to be put back before the file can be
            // opened.
            std::string path = translate_operand(prefix) + entry.name;
            Status status = probe_file(path.c_str(), &record);
            EXPECT_TRUE(status == ST_OK || status == ST_NOT_COMPRESSED) << path;
            EXPECT_EQ(probe_file("src/Z.TXT", &record), ST_NOT_COMPRESSED);
            EXPECT_EQ(probe_file("src/.hidden", &record), ST_OPEN_FAILED);
            EXPECT_EQ(probe_file("src/MISSING", &record), ST_OPEN_FAILED);
            EXPECT_EQ(is_directory("src/sub"), 0x10);
            EXPECT_EQ(is_directory("."), 0x10);
            EXPECT_EQ(is_directory(path.c_str()), 0);
            EXPECT_EQ(is_directory("out/"), 0);
        }
    });
    return names;
}

TEST_F(ProbeTest, probes_and_directory_tests_between_walk_steps_keep_the_walk_in_place)
{
    const std::string& packed = FULL_NAME_HEADER;
    fs::create_directories("src/sub");
    fs::create_directories("out");
    write_file("src/A.ZMK", packed);
    write_file("src/B.TXT", "b");
    write_file("src/C.TXT", "c");
    write_file("src/D.ZMK", packed);
    write_file("src/Z.TXT", "z");
    write_file("src/.hidden", "h");
    struct Case {
        const char* pattern;
        const char* prefix;
        std::vector<std::string> expected;
    };
    // The expected lists also fix the order, and show that sub and .hidden are left out and that
    // *.zmk matches upper-case names.
    const Case cases[] = {
        {"src/*.*", "src/", {"A.ZMK", "B.TXT", "C.TXT", "D.ZMK", "Z.TXT"}},
        {"src\\?.TXT", "src\\", {"B.TXT", "C.TXT", "Z.TXT"}},
        {"src/*.zmk", "src/", {"A.ZMK", "D.ZMK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The undisturbed walk comes first to prove the list itself; a mismatch in the second
        // alone then points to interference.
        EXPECT_EQ(walk(c.pattern, c.prefix, false), c.expected);
        EXPECT_EQ(walk(c.pattern, c.prefix, true), c.expected);
    }
}

}  // namespace
