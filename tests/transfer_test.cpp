// End-to-end tests of whole transfers through the command line: a typical
// run, where outputs land, the /D and /A switches, the fallback buffers, a
// walk that stops at its first failure, and every bundled vector. Each test
// works in a fresh scratch directory and checks standard output and standard
// error byte for byte, each on its own, the exit status and every file left
// behind. The runs go through a pipe or stay in this process, so no status
// line carries percent figures. Failures of single files are in
// transfer_failure_test.cpp, what may stand at an output path in
// output_replace_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "platform/fault_seam.h"
#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"

namespace {

using Files = std::map<std::string, std::string>;

const uint16_t NOTES_DATE = pack_date(1994, 3, 15);
const uint16_t NOTES_TIME = pack_time(10, 20, 30);
const uint16_t LIST_DATE = pack_date(1991, 7, 4);
const uint16_t LIST_TIME = pack_time(8, 0, 0);

// Seconds between a file's last-write time and now.
long age_seconds(const std::string& path)
{
    struct stat info{};
    stat(path.c_str(), &info);
    return static_cast<long>(std::time(nullptr) - info.st_mtime);
}

TEST(TypicalRun, expands_and_copies_every_match_into_a_directory_named_without_separator)
{
    std::string root = make_scratch_dir();
    make_dir(root + "/SRC");
    make_dir(root + "/WORK");
    const std::string notes = sample_text(10000);
    const std::string notes_file = compress_file(notes, {"NOTES.TXT", 0x21, NOTES_TIME, NOTES_DATE});
    write_file(root + "/SRC/NOTES.TXT", notes_file);
    const std::string list = sample_noise(5000);
    write_file(root + "/SRC/LIST.DAT", list);
    set_file_stamp(root + "/SRC/LIST.DAT", LIST_DATE, LIST_TIME);
    set_read_only(root + "/SRC/LIST.DAT", true);

    for (const std::string& pattern : {std::string("SRC/*.*"), root + "/SRC/*.*"}) {
        SCOPED_TRACE(pattern);
        remove_tree(root + "/WORK");
        make_dir(root + "/WORK");
        RunResult run = run_program(root, {pattern, "WORK"});

        EXPECT_EQ(run.output, std::string(BANNER) +
                                  "LIST.DAT     copying   done\n"
                                  "NOTES.TXT    expanding done\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(describe_tree(root + "/WORK"), describe_all(Files{{"LIST.DAT", list}, {"NOTES.TXT", notes}}));

        FileStamp copied = file_stamp(root + "/WORK/LIST.DAT");
        EXPECT_EQ(copied.write_date, LIST_DATE);
        EXPECT_EQ(copied.write_time, LIST_TIME);
        EXPECT_TRUE(copied.read_only);
        FileStamp expanded = file_stamp(root + "/WORK/NOTES.TXT");
        EXPECT_EQ(expanded.write_date, NOTES_DATE);
        EXPECT_EQ(expanded.write_time, NOTES_TIME);
        EXPECT_TRUE(expanded.read_only);
        EXPECT_EQ(describe_tree(root + "/SRC"),
                  describe_all(Files{{"LIST.DAT", list}, {"NOTES.TXT", notes_file}}));
    }
    remove_tree(root);
}

// Where an output lands. The run happens two levels down in the scratch
// tree, so a stored name that climbs out of the destination would show as a
// file above the run directory.
TEST(OutputNaming, output_path_follows_destination_and_stored_name)
{
    struct Case {
        const char* what;
        const char* stored_name;  // nullptr: a plain file, copied
        const char* source;       // as typed; the file is made where it names
        const char* destination;  // nullptr: none given
        const char* output;       // where the bytes must land, from the run directory
        bool output_exists;       // a file stands there before the run
    };
    const Case cases[] = {
        {"directory without separator", "NOTES.TXT", "IN.ZMK", "OUT", "OUT/NOTES.TXT", false},
        {"directory with slash", "NOTES.TXT", "IN.ZMK", "OUT/", "OUT/NOTES.TXT", false},
        {"directory with backslash", "NOTES.TXT", "IN.ZMK", "OUT\\", "OUT/NOTES.TXT", false},
        {"no destination", "NOTES.TXT", "IN.ZMK", nullptr, "NOTES.TXT", false},
        {"empty destination", "NOTES.TXT", "IN.ZMK", "", "NOTES.TXT", false},
        {"current directory", "NOTES.TXT", "IN.ZMK", ".", "NOTES.TXT", false},
        {"file name", "NOTES.TXT", "IN.ZMK", "NEW.BIN", "NEW.BIN", false},
        {"file name in a directory", "NOTES.TXT", "IN.ZMK", "OUT/NEW.BIN", "OUT/NEW.BIN", false},
        {"existing file name is replaced", "NOTES.TXT", "IN.ZMK", "OUT/NEW.BIN", "OUT/NEW.BIN", true},
        {"existing output in directory is replaced", "NOTES.TXT", "IN.ZMK", "OUT", "OUT/NOTES.TXT", true},
        {"stored name with directory part", "DOCS\\READ.ME", "IN.ZMK", "OUT", "OUT/READ.ME", false},
        {"stored name with slash", "DOCS/READ.ME", "IN.ZMK", "OUT", "OUT/READ.ME", false},
        {"stored name with drive", "B:READ.ME", "IN.ZMK", "OUT", "OUT/READ.ME", false},
        {"stored name climbing out", "..\\..\\EV.TXT", "IN.ZMK", "OUT", "OUT/EV.TXT", false},
        {"stored name climbing out by slash", "../../EV.TXT", "IN.ZMK", "OUT/", "OUT/EV.TXT", false},
        {"stored name climbing out, empty destination", "..\\..\\EV.TXT", "IN.ZMK", "", "EV.TXT", false},
        {"stored directory part, file name destination", "DOCS\\READ.ME", "IN.ZMK", "NEW.BIN", "NEW.BIN", false},
        {"source with directory part", "NOTES.TXT", "SUB/IN.ZMK", "OUT", "OUT/NOTES.TXT", false},
        {"copy into directory", nullptr, "LIST.DAT", "OUT", "OUT/LIST.DAT", false},
        {"copy takes the base name", nullptr, "SUB/LIST.DAT", "OUT/", "OUT/LIST.DAT", false},
        {"copy takes the base name after backslash", nullptr, "SUB\\LIST.DAT", "OUT", "OUT/LIST.DAT", false},
        {"copy from a subdirectory, empty destination", nullptr, "SUB/LIST.DAT", "", "LIST.DAT", false},
        {"copy to a file name", nullptr, "LIST.DAT", "NEW.BIN", "NEW.BIN", false},
    };
    const std::string text = sample_text(6000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        std::string run_dir = root + "/a/b";
        make_dir(root + "/a");
        make_dir(run_dir);
        make_dir(run_dir + "/OUT");
        make_dir(run_dir + "/SUB");
        std::string source = c.source;
        for (char& ch : source)
            if (ch == '\\')
                ch = '/';
        std::string source_bytes = c.stored_name ? compress_file(text, {c.stored_name}) : text;
        write_file(run_dir + "/" + source, source_bytes);
        if (c.output_exists)
            write_file(run_dir + "/" + c.output, "old contents");

        std::vector<std::string> args{c.source};
        if (c.destination)
            args.push_back(c.destination);
        RunResult run = run_program(run_dir, args);

        std::string entry = source.substr(source.rfind('/') + 1);
        EXPECT_EQ(run.output, BANNER + (c.stored_name ? expanded_line(entry) : copied_line(entry)));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(describe_tree(root),
                  describe_all(Files{{"a/b/" + source, source_bytes}, {std::string("a/b/") + c.output, text}}));
        remove_tree(root);
    }
}

// /D keeps the stamp that the creation gave, /A the attribute; the stored
// (or source's) values otherwise. The stored stamp lies decades back, so a
// kept stamp shows as a file written just now. The compressed source itself
// is writable, its record says read-only; a plain source is read-only, and
// as a creation never gives more than the source's own bits, its copy is
// read-only under /A as well.
TEST(StampSwitches, no_date_and_no_attribute_keep_what_the_creation_gave)
{
    struct Case {
        std::vector<std::string> switches;
        bool stored_date;  // the output carries the stored date and time
        bool read_only;    // the output carries the stored read-only bit
    };
    const Case cases[] = {
        {{}, true, true},
        {{"/D"}, false, true},
        {{"/A"}, true, false},
        {{"/D", "/A"}, false, false},
        {{"-a", "-d"}, false, false},
    };
    const std::string text = sample_text(5000);
    for (bool compressed : {true, false}) {
        for (const Case& c : cases) {
            std::string label = compressed ? "expansion" : "copy";
            for (const std::string& option : c.switches)
                label += " " + option;
            SCOPED_TRACE(label);
            std::string root = make_scratch_dir();
            make_dir(root + "/OUT");
            std::string source = root + "/SOURCE.DAT";
            if (compressed)
                write_file(source, compress_file(text, {"OUT.TXT", 0x21, NOTES_TIME, NOTES_DATE}));
            else
                write_file(source, text);
            set_file_stamp(source, NOTES_DATE, NOTES_TIME);
            set_read_only(source, !compressed);

            std::vector<std::string> args = c.switches;
            args.insert(args.begin(), {"SOURCE.DAT", "OUT"});
            RunResult run = run_program(root, args);
            EXPECT_EQ(run.exit_status, 0) << run.errors;

            std::string output = root + (compressed ? "/OUT/OUT.TXT" : "/OUT/SOURCE.DAT");
            EXPECT_EQ(read_file(output), text);
            FileStamp stamp = file_stamp(output);
            if (c.stored_date) {
                EXPECT_EQ(stamp.write_date, NOTES_DATE);
                EXPECT_EQ(stamp.write_time, NOTES_TIME);
            } else {
                EXPECT_LT(age_seconds(output), 300);
            }
            EXPECT_EQ(stamp.read_only, c.read_only || !compressed);
            remove_tree(root);
        }
    }
}

bool refuse_all_but_the_window(uint32_t size)
{
    return size != WINDOW_ALLOC_SIZE;
}

// Only the window can be had: the expansion runs through its 64-byte and the
// copy through its 128-byte buffers, and the bytes come out the same.
TEST(FallbackBuffers, without_heap_buffers_expansion_and_copy_give_the_same_bytes)
{
    struct Case {
        const char* what;
        std::string source;
        std::string expected;
        std::string console;  // standard output after the banner
    };
    const std::string text = sample_text(10000);
    const std::string noise = sample_noise(70001, 3);
    const std::string vector_text = read_file(expected_path("W65521.ZMK"));
    const Case cases[] = {
        {"expansion of text", compress_file(text, {"OUT.TXT"}), text, expanded_line("IN.DAT")},
        {"expansion of noise", compress_file(noise, {"OUT.TXT"}), noise, expanded_line("IN.DAT")},
        {"expansion of a bundled vector", read_file(vector_path("W65521.ZMK")), vector_text,
         expanded_line("IN.DAT")},
        {"copy", text, text, copied_line("IN.DAT")},
        {"copy of noise", noise, noise, copied_line("IN.DAT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        make_dir(root + "/OUT");
        write_file(root + "/IN.DAT", c.source);

        FaultPlan plan;
        plan.heap_refuses = refuse_all_but_the_window;
        set_fault_plan(plan);
        RunResult run = run_in_process(root, {"IN.DAT", "OUT"});
        reset_fault_plan();

        EXPECT_EQ(run.output, BANNER + c.console);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);
        std::vector<std::string> outputs = list_dir(root + "/OUT");
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(read_file(root + "/OUT/" + outputs[0]), c.expected);
        EXPECT_EQ(heap_blocks_in_use(), 0u);
        remove_tree(root);
    }
}

// The first failing file ends the walk: what came before stays, the message
// names the failing file, and the next match is never looked at.
TEST(Walk, the_second_of_three_matches_fails_and_the_third_is_never_probed)
{
    const std::string text = sample_text(5000);
    const std::string a = compress_file(text, {"A.TXT"});
    const std::string c = compress_file(text, {"C.TXT"});
    struct Case {
        const char* what;
        const char* second_name;
        std::string second_bytes;
        const char* blocker;  // a read-only file at the second's output path, or nullptr
        std::string tail;     // standard output after the first file's line
        std::string errors;   // standard error
    };
    const Case cases[] = {
        {"second output cannot be created", "B.ZMK", compress_file(text, {"B.TXT"}), "B.TXT",
         expanding("B.ZMK"), "\nWrite error expanding file 'B.ZMK': the output is read-only\n"},
        {"second probe fails", "B.ZMK", std::string("ZMK_LZH") + "SHORT", nullptr, "",
         "\nRead error expanding file 'SRC/B.ZMK': the compressed data ends early\n"},
        {"second is a plain file that cannot be copied", "B.DAT", text, "B.DAT", copying("B.DAT"),
         "\nWrite error copying file 'B.DAT': File exists\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string root = make_scratch_dir();
        make_dir(root + "/SRC");
        make_dir(root + "/OUT");
        write_file(root + "/SRC/A.ZMK", a);
        write_file(root + "/SRC/" + k.second_name, k.second_bytes);
        write_file(root + "/SRC/C.ZMK", c);
        Files left{{"A.TXT", text}};
        if (k.blocker) {
            write_file(root + "/OUT/" + k.blocker, "blocker");
            set_read_only(root + "/OUT/" + k.blocker, true);
            left[k.blocker] = "blocker";
        }

        RunResult run = run_program(root, {"SRC/*.*", "OUT"});
        EXPECT_EQ(run.output, BANNER + expanded_line("A.ZMK") + k.tail);
        EXPECT_EQ(run.errors, k.errors);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(describe_tree(root + "/OUT"), describe_all(left));
        remove_tree(root);
    }
}

// Compressed files that carry their own names would be expanded over
// themselves; the first one is refused, and nothing is lost.
TEST(Walk, expanding_a_folder_onto_itself_refuses_and_keeps_every_source)
{
    const Files sources{
        {"A.TXT", compress_file(sample_text(3000), {"A.TXT"})},
        {"B.TXT", compress_file(sample_noise(3000), {"B.TXT"})},
        {"C.TXT", compress_file(sample_text(100), {"C.TXT"})},
    };
    std::string root = make_scratch_dir();
    const std::vector<std::vector<std::string>> runs{
        {"*.*"}, {"*.*", "."}, {"*.*", "./"}, {"*.*", ""}, {"*.*", root}, {root + "/*.*"}, {"*.TXT", "/Q"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        for (const auto& [name, bytes] : sources)
            write_file(root + "/" + name, bytes);

        RunResult run = run_program(root, args);
        bool quiet = args.size() > 1 && args[1] == "/Q";
        EXPECT_EQ(run.output, BANNER + std::string(quiet ? "" : expanding("A.TXT")));
        EXPECT_EQ(run.errors, "\nWrite error expanding file 'A.TXT': is the source itself\n");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(describe_tree(root), describe_all(sources));
    }
    remove_tree(root);
}

// Every bundled vector, as a user would expand it: the bytes, the name after
// the stored name's last component, the stored stamp and read-only bit.
TEST(Vectors, every_bundled_vector_expands_through_the_command_line)
{
    std::vector<VectorCase> cases = read_manifest(vectors_dir());
    ASSERT_EQ(cases.size(), 14u);
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string root = make_scratch_dir();
        make_dir(root + "/OUT");
        write_file(root + "/" + c.file, read_file(vector_path(c.file)));

        RunResult run = run_program(root, {c.file, "OUT"});
        EXPECT_EQ(run.output, BANNER + expanded_line(c.file));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, 0);

        std::string name = c.name.substr(c.name.find_last_of("\\/:") + 1);
        std::string output = root + "/OUT/" + name;
        EXPECT_EQ(describe_tree(root + "/OUT"),
                  describe_all(Files{{name, read_file(expected_path(c.file))}}));
        FileStamp stamp = file_stamp(output);
        EXPECT_EQ(stamp.write_date, c.write_date);
        EXPECT_EQ(stamp.write_time, c.write_time);
        EXPECT_EQ(stamp.read_only, (c.attribute & 0x01) != 0);
        remove_tree(root);
    }
}

}  // namespace
