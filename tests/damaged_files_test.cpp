// End-to-end runs of the real program on damaged compressed files, as they
// come off old disks: every known-good vector cut short at many lengths, with
// single bits flipped in its header and its stream, with a file_length far
// beyond what its stream holds, and with stored names that are empty, have
// no NUL, climb out with "..", or carry separators, colons, control bytes or
// bytes above 0x7F.
//
// Each derived file is expanded on its own, from src/ into out/ of a fresh
// tree, because the first failing file ends a walk. Every run is judged by
// one oracle: exit status 0 or 1 and no signal; the exact text of standard
// output and of standard error, each on its own (through a pipe no percent
// figures); on success an output of exactly file_length bytes that agrees with
// the vector's expansion wherever the stream is intact; on failure the file
// that stood at the output path unchanged; and the tree holding exactly the
// source and that one output, so no temporary file and nothing outside out/.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_names.h"
#include "support/random.h"
#include "support/record_layout.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"
#include "transfer/transfer.h"

namespace {

using Files = std::map<std::string, std::string>;

constexpr const char* SOURCE_NAME = "DAMAGED.ZMK";
constexpr const char* OLD_BYTES = "what stood at the output path before the run";

// A literal costs at least one bit and a match of at most 60 bytes at least
// ten, so a stream can never give more bytes than this per bit it holds.
constexpr uint64_t MAX_BYTES_PER_BIT = 6;

std::vector<std::string> vector_files()
{
    std::vector<std::string> files;
    for (const VectorCase& entry : read_manifest(vectors_dir()))
        files.push_back(entry.file);
    return files;
}

std::string flip_bit(std::string file, uint64_t bit)
{
    file[bit / 8] = static_cast<char>(file[bit / 8] ^ (0x80 >> (bit % 8)));
    return file;
}

enum class Outcome { EITHER, MUST_FAIL, MUST_SUCCEED };

struct Derived {
    std::string what;   // how it was derived, for the failure message
    std::string bytes;  // the whole damaged file
    Outcome outcome;    // what a run may end with, beyond what the bytes decide
};

// Runs the program on one derived file and checks everything it leaves.
// intact_text is the expansion of the undamaged stream, or empty when the
// stream itself was damaged; keep_existing puts a file at the output path first.
void expect_contained(const Derived& derived, const std::string& intact_text, bool keep_existing)
{
    SCOPED_TRACE(derived.what);
    const std::string& bytes = derived.bytes;
    std::string root = make_scratch_dir();
    std::string source = std::string("src/") + SOURCE_NAME;
    make_dir(root + "/src");
    make_dir(root + "/out");
    write_file(root + "/" + source, bytes);

    const std::string file_line = expanding(SOURCE_NAME);
    const std::string ends_early = read_error("expanding", source, "the compressed data ends early");
    const std::string no_name = write_error("expanding", SOURCE_NAME, "the stored name is no file name");
    Files tree{{source, bytes}};

    bool signed_file = bytes.size() >= SIGNATURE_SIZE && bytes.compare(0, SIGNATURE_SIZE, SIGNATURE) == 0;
    if (!signed_file) {
        // Without the signature it is a plain file, copied as it stands.
        RunResult run = run_program(root, {source, "out"});
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, BANNER + copied_line(SOURCE_NAME));
        EXPECT_EQ(run.errors, "");
        tree["out/" + std::string(SOURCE_NAME)] = bytes;
        EXPECT_EQ(describe_tree(root), describe_all(tree));
        remove_tree(root);
        return;
    }
    if (bytes.size() < HEADER_SIZE) {
        // The probe cannot read the whole record: the walk stops before the file's line.
        RunResult run = run_program(root, {source, "out"});
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, std::string(BANNER));
        EXPECT_EQ(run.errors, ends_early);
        EXPECT_EQ(describe_tree(root), describe_all(tree));
        remove_tree(root);
        return;
    }

    std::string stored_name(bytes.data() + SIGNATURE_SIZE, strnlen(bytes.data() + SIGNATURE_SIZE, NAME_SIZE));
    std::string output_name = host_name_of_stored(last_component(stored_name));
    if (output_name.empty() || output_name == "." || output_name == "..") {
        // The output path names out/ itself or the tree's root: nothing can be created.
        RunResult run = run_program(root, {source, "out"});
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, BANNER + file_line);
        EXPECT_EQ(run.errors, no_name);
        EXPECT_EQ(describe_tree(root), describe_all(tree));
        EXPECT_EQ(list_dir(root), (std::vector<std::string>{"out", "src"}));
        remove_tree(root);
        return;
    }

    std::string output_key = "out/" + output_name;
    if (keep_existing) {
        write_file(root + "/" + output_key, OLD_BYTES);
        tree[output_key] = OLD_BYTES;
    }
    uint32_t file_length = stored_length(bytes);
    uint64_t stream_bits = 8 * uint64_t(bytes.size() - HEADER_SIZE);
    bool cannot_fill = file_length > MAX_BYTES_PER_BIT * (stream_bits + 1);

    RunResult run = run_program(root, {source, "out"});
    EXPECT_EQ(run.signal_number, 0);
    ASSERT_TRUE(run.exit_status == 0 || run.exit_status == 1) << run.exit_status;
    if (run.exit_status == 0) {
        EXPECT_NE(derived.outcome, Outcome::MUST_FAIL);
        EXPECT_FALSE(cannot_fill) << "a stream of " << stream_bits << " bits gave " << file_length << " bytes";
        EXPECT_EQ(run.output, BANNER + file_line + "done\n");
        EXPECT_EQ(run.errors, "");
        std::string output = read_file(root + "/" + output_key);
        EXPECT_EQ(output.size(), file_length);
        size_t common = std::min(output.size(), intact_text.size());
        EXPECT_TRUE(output.compare(0, common, intact_text, 0, common) == 0)
            << "the output departs from the intact expansion";
        tree[output_key] = output;
    } else {
        EXPECT_NE(derived.outcome, Outcome::MUST_SUCCEED);
        EXPECT_EQ(run.output, BANNER + file_line);
        EXPECT_EQ(run.errors, ends_early);
    }
    EXPECT_EQ(describe_tree(root), describe_all(tree));
    EXPECT_EQ(list_dir(root), (std::vector<std::string>{"out", "src"}));
    remove_tree(root);
}

// One vector, as read for a test: the file, its expansion and the state of
// the pseudo-random sequence that picks its bits.
struct Vector {
    std::string original;
    std::string expanded;
    Random random;
};

Vector load_vector(const std::string& file)
{
    Vector v{read_file(vector_path(file)), read_file(expected_path(file)), Random{0x9E3779B9u}};
    // Different vectors get different bits.
    for (char c : file)
        v.random.state = v.random.state * 31 + static_cast<uint8_t>(c);
    return v;
}

void run_all(const std::vector<Derived>& derived, const std::string& intact_text)
{
    for (size_t i = 0; i < derived.size(); ++i)
        expect_contained(derived[i], intact_text, i % 2 == 0);
}

using DamagedFile = testing::TestWithParam<std::string>;

TEST_P(DamagedFile, a_cut_file_is_refused_or_gives_exactly_the_intact_expansion)
{
    const auto [original, expanded, random] = load_vector(GetParam());
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 40 && length < original.size(); ++length)
        lengths.push_back(length);
    for (size_t length = 48; length < original.size(); length = length * 3 / 2)
        lengths.push_back(length);
    for (size_t back : {size_t(1), size_t(2)})
        if (original.size() > 40 + back)
            lengths.push_back(original.size() - back);

    std::vector<Derived> derived;
    for (size_t length : lengths)
        derived.push_back({"cut at " + std::to_string(length), original.substr(0, length), Outcome::EITHER});
    run_all(derived, expanded);
}

TEST_P(DamagedFile, a_flipped_bit_in_the_header_or_the_stream_stays_contained)
{
    auto [original, expanded, random] = load_vector(GetParam());
    std::vector<Derived> header;
    // Signature bits make a plain file; record bits change the name, the
    // stamps or the length, and the stream stays intact.
    for (int i = 0; i < 2; ++i) {
        uint64_t bit = random.next() % (8 * SIGNATURE_SIZE);
        header.push_back({"signature bit " + std::to_string(bit), flip_bit(original, bit), Outcome::EITHER});
    }
    for (int i = 0; i < 14; ++i) {
        uint64_t bit = 8 * SIGNATURE_SIZE + random.next() % (8 * FILE_RECORD_SIZE);
        header.push_back({"record bit " + std::to_string(bit), flip_bit(original, bit), Outcome::EITHER});
    }
    run_all(header, expanded);

    std::vector<Derived> stream;
    uint64_t stream_bits = 8 * uint64_t(original.size() - HEADER_SIZE);
    for (int i = 0; i < 14 && stream_bits > 0; ++i) {
        uint64_t bit = 8 * HEADER_SIZE + random.next() % stream_bits;
        stream.push_back({"stream bit " + std::to_string(bit), flip_bit(original, bit), Outcome::EITHER});
    }
    run_all(stream, "");
}

TEST_P(DamagedFile, a_length_beyond_the_stream_ends_as_a_read_error)
{
    const auto [original, expanded, random] = load_vector(GetParam());
    uint32_t length = stored_length(original);
    std::vector<Derived> derived;
    // Just past the end the stream's last padding bits may still decode.
    for (uint32_t more : {1u, 60u, 4096u})
        derived.push_back({"length + " + std::to_string(more), with_length(original, length + more), Outcome::EITHER});
    for (uint32_t huge : {0x01000000u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu})
        derived.push_back({"length " + std::to_string(huge), with_length(original, huge), Outcome::MUST_FAIL});
    run_all(derived, expanded);
}

TEST_P(DamagedFile, a_stored_name_puts_the_output_inside_the_destination_or_nowhere)
{
    const auto [original, expanded, random] = load_vector(GetParam());
    // Names whose last component is empty, "." or ".." cannot be created
    // and fail as a write error; the oracle works that out from the bytes.
    // Control characters and bytes above 0x7F become a host name of their own.
    const std::vector<std::string> names = {
        "ABCDEFGHIJKLM",       // all 13 bytes used, no NUL
        "",                    // empty
        ".",
        "..",
        "DIR/NAME.TXT",        // slash
        "DIR\\NAME.TXT",       // backslash
        "C:NAME.TXT",          // drive letter and colon
        "..\\..\\UP.TXT",      // climbs, then a plain name
        "/ETC/PASSWD",         // absolute
        "DIR/..",              // ends in ".."
        "DIR\\",               // ends in a separator
        "X:",                  // a drive letter alone
        "A\x01\x1b\x7f.TXT",   // control characters
        "\x80\xe9\xff.BIN",    // bytes above 0x7F
        " .  ",                // blanks and a dot
    };
    std::vector<Derived> derived;
    for (const std::string& name : names)
        derived.push_back({"name '" + name + "'", with_name_field(original, name), Outcome::MUST_SUCCEED});
    for (size_t i = 0; i < derived.size(); ++i) {
        std::string output_name = last_component(names[i]);
        if (output_name.empty() || output_name == "." || output_name == "..")
            derived[i].outcome = Outcome::MUST_FAIL;
    }
    run_all(derived, expanded);
}

std::string vector_test_name(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Vectors, DamagedFile, testing::ValuesIn(vector_files()), vector_test_name);

}  // namespace
