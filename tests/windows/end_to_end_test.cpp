// End-to-end tests of the Windows program: the real zmkxpand.exe run as a
// child (support/windows_process.h) in a fresh folder a case, with each
// console channel, the exit code and every entry left checked apart: bytes,
// the R/H/S/A attributes and last-write times as Win32 reports them. The
// texts are the Linux program's, built by the same fixtures; what differs
// is the host's: share modes for locks, attributes for mode bits, drive
// letters, NUL, device names and the characters a Windows name cannot hold.
//
// Stamps are judged in the time zone of this process, which is the child's
// too: ctest runs these tests under TZ=Europe/Berlin, and the stamp tests
// once more under TZ=America/New_York (cmake/windows.cmake). Under wine a
// process takes its zone from the Unix environment it starts in, so TZ in
// a child's environment block would not change the child's zone.
//
// Where wine behaves otherwise than Windows and the program's outcome
// hangs on it, the case says so and is skipped under wine; the rest hold on
// both. Built for Windows only; registered with ctest once the build has a
// zmkxpand target.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/record_layout.h"
#include "support/sample_text.h"
#include "support/transfer_fixtures.h"
#include "support/vectors.h"
#include "support/windows_files.h"
#include "support/windows_process.h"

namespace {

// ---- Running the program ----

std::string program_path()
{
    std::string path = ZMKXPAND_BINARY_PATH;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

ProcessResult run_zmkxpand(const std::string& cwd, const std::vector<std::string>& args)
{
    return run_process(program_path(), args, {.cwd = cwd});
}

const std::string IN_USE = "in use by another process";

// ---- The time zone ----

// The zones the stamps are judged in, told apart by their offsets.
enum class Zone { CENTRAL_EUROPE, US_EASTERN, OTHER };

Zone this_zone()
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_UNKNOWN || kind == TIME_ZONE_ID_INVALID || zone.DaylightBias != -60)
        return Zone::OTHER;
    return zone.Bias == -60 ? Zone::CENTRAL_EUROPE : zone.Bias == 300 ? Zone::US_EASTERN : Zone::OTHER;
}

const char* const ZONE_NEEDED = "the stamps are judged in Europe/Berlin or America/New_York: run under TZ set to "
                                "either, as ctest does";

// Packed local stamps and the offset from UTC that each has, in minutes, in
// the two zones: each date under the summer-time rules of its own year.
struct StampCase {
    int year, month, day, hours, minutes, seconds;
    int central_europe;
    int us_eastern;
    const char* what;
};
const StampCase STAMPS[] = {
    {1980, 1, 1, 0, 0, 0, 60, -300, "the first packed moment, in winter (the vector RAMP)"},
    {1993, 5, 17, 13, 37, 42, 120, -240, "in summer (every other vector)"},
    // New York's summer time of 2005 began on April 3; today's rules would
    // have begun it on March 13.
    {2005, 3, 20, 12, 0, 0, 60, -300, "in winter by the rules of its year, in summer by today's"},
    {2020, 1, 15, 8, 0, 0, 60, -300, "in winter"},
    {2020, 7, 15, 8, 0, 0, 120, -240, "in summer"},
};

uint16_t packed_date(const StampCase& s)
{
    return pack_date(s.year, s.month, s.day);
}

uint16_t packed_time(const StampCase& s)
{
    return pack_time(s.hours, s.minutes, s.seconds);
}

// The moment a packed local stamp of the table names in this process's zone.
uint64_t moment_of(uint16_t date, uint16_t time)
{
    const Zone zone = this_zone();
    for (const StampCase& s : STAMPS) {
        if (packed_date(s) != date || packed_time(s) != time)
            continue;
        const int64_t offset = zone == Zone::CENTRAL_EUROPE ? s.central_europe : s.us_eastern;
        const uint64_t local = utc_time(s.year, s.month, s.day, s.hours, s.minutes, s.seconds);
        return uint64_t(int64_t(local) - offset * 60 * int64_t(TICKS_PER_SECOND));
    }
    ADD_FAILURE() << "no stamp " << date << " " << time << " in the table";
    return 0;
}

// ---- One runner for the tables of cases ----

// A file as a case expects it after its run.
struct Expected {
    Expected(std::string bytes, std::optional<uint32_t> attributes = std::nullopt,
             std::optional<uint64_t> write_time = std::nullopt)
        : bytes(std::move(bytes)), attributes(attributes), write_time(write_time)
    {
    }
    Expected(const char* bytes) : Expected(std::string(bytes)) {}

    std::string bytes;
    std::optional<uint32_t> attributes;  // the R/H/S/A bits; none: not checked
    std::optional<uint64_t> write_time;  // none: not checked
};

// A file the test holds open while the program runs.
struct Hold {
    std::string path;    // below the case's folder
    uint32_t share = 0;  // the share mode of the open: 0 denies every other open
    bool lock = false;   // a byte-range lock over the whole file besides
};

// Paths are below the case's folder, with backslashes; one ending in a
// backslash is a folder. Every field has its default, so that a case
// written with designated initializers names only what it pins.
struct WindowsCase {
    const char* what = "";
    std::map<std::string, std::string> setup = {};  // made before the run
    std::vector<std::string> args = {};             // "{dir}" stands for the case's folder
    std::string output = "";                        // standard output after the banner
    std::string errors = "";                        // standard error
    uint32_t exit_code = 0;
    // What the run adds or replaces; every other entry must stay as it was
    // (bytes, attributes and, but for a folder, last-write time), and no
    // other entry may appear.
    std::map<std::string, Expected> files = {};
    // More set-up than files (attributes, stamps), once the files are made.
    std::function<void(const std::string& root)> prepare = nullptr;
    std::vector<Hold> holds = {};  // held from just before the run until it ends
    bool banner = true;            // standard output begins with the banner
};

std::string replaced(std::string text, const std::string& marker, const std::string& by)
{
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
    return text;
}

// "{dir}" becomes the case's folder, "{drive}" its drive ("C:").
std::string with_dir(const std::string& text, const std::string& dir)
{
    return replaced(replaced(text, "{dir}", dir), "{drive}", dir.substr(0, 2));
}

bool is_folder(const std::string& path)
{
    return !path.empty() && path.back() == '\\';
}

void make_entries(const std::string& root, const std::map<std::string, std::string>& entries)
{
    for (const auto& [path, bytes] : entries) {
        const size_t cut = path.find_last_of('\\', is_folder(path) ? path.size() - 2 : std::string::npos);
        if (cut != std::string::npos)
            make_folders(root + "\\" + path.substr(0, cut));
        if (is_folder(path))
            make_folders(root + "\\" + path);
        else
            put_file(root + "\\" + path, bytes);
    }
}

// Past a page, a text is compared by its length and checksum, so that a
// failure over a large output prints lines, not pages.
void expect_text(const std::string& seen, const std::string& expected, const char* channel)
{
    constexpr size_t PAGE = 4096;
    const bool long_text = seen.size() > PAGE || expected.size() > PAGE;
    EXPECT_EQ(long_text ? describe(seen) : seen, long_text ? describe(expected) : expected) << channel;
}

// Each entry's bytes, long ones by their length and checksum, so that a
// failure prints lines, not pages.
std::map<std::string, std::string> described(const std::map<std::string, EntryState>& entries)
{
    std::map<std::string, std::string> texts;
    for (const auto& [path, state] : entries)
        texts[path] = describe(state.bytes);
    return texts;
}

HANDLE hold_file(const std::string& root, const Hold& hold)
{
    const HANDLE file = CreateFileW(long_path(root + "\\" + hold.path).c_str(), GENERIC_READ, hold.share, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot hold " << hold.path;
    if (file != INVALID_HANDLE_VALUE && hold.lock) {
        OVERLAPPED whole{};
        EXPECT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                               &whole))
            << "cannot lock " << hold.path;
    }
    return file;
}

void expect_entries(const WindowsCase& c, const std::map<std::string, EntryState>& before,
                    const std::map<std::string, EntryState>& after)
{
    std::map<std::string, EntryState> expected = before;
    for (const auto& [path, file] : c.files) {
        expected[path] = EntryState{file.bytes, 0, 0};
        for (size_t cut = path.find('\\'); cut != std::string::npos && cut + 1 < path.size();
             cut = path.find('\\', cut + 1))
            if (expected.count(path.substr(0, cut + 1)) == 0)
                expected[path.substr(0, cut + 1)] = EntryState{"", 0, 0};
    }
    EXPECT_EQ(described(after), described(expected)) << "the entries left";

    for (const auto& [path, state] : before) {
        const auto left = after.find(path);
        if (c.files.count(path) != 0 || left == after.end())
            continue;
        EXPECT_EQ(left->second.attributes & ATTRIBUTE_BITS, state.attributes & ATTRIBUTE_BITS)
            << path << " changed its attributes";
        if (!is_folder(path)) {
            EXPECT_EQ(show_time(left->second.write_time), show_time(state.write_time)) << path << " was written";
        }
    }
    for (const auto& [path, file] : c.files) {
        const auto left = after.find(path);
        if (left == after.end())
            continue;
        if (file.attributes) {
            EXPECT_EQ(left->second.attributes & ATTRIBUTE_BITS, *file.attributes) << path << "'s attributes";
        }
        if (file.write_time) {
            EXPECT_EQ(show_time(left->second.write_time), show_time(*file.write_time)) << path << "'s time";
        }
    }
}

void run_case(const WindowsCase& c)
{
    SCOPED_TRACE(c.what);
    const std::string root = make_test_folder("zmk-e2e");
    make_entries(root, c.setup);
    if (c.prepare)
        c.prepare(root);
    const std::map<std::string, EntryState> before = entries_under(root);

    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(with_dir(arg, root));
    std::vector<HANDLE> held;
    for (const Hold& hold : c.holds)
        held.push_back(hold_file(root, hold));
    const ProcessResult run = run_zmkxpand(root, args);
    for (HANDLE file : held)
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);

    if (run.started) {
        EXPECT_FALSE(run.timed_out);
        expect_text(run.output, (c.banner ? BANNER : "") + with_dir(c.output, root), "standard output");
        expect_text(run.errors, with_dir(c.errors, root), "standard error");
        EXPECT_EQ(run.exit_code, c.exit_code);
        expect_entries(c, before, entries_under(root));
    } else {
        ADD_FAILURE() << run.errors;
    }
    remove_test_tree(root);
}

void run_cases(const std::vector<WindowsCase>& cases)
{
    for (const WindowsCase& c : cases)
        run_case(c);
}

// Gives the file its attributes and, when given, its last-write time.
auto given(std::string path, uint32_t attributes, std::optional<uint64_t> write_time = std::nullopt)
{
    return [path, attributes, write_time](const std::string& root) {
        if (write_time)
            set_write_time(root + "\\" + path, *write_time);
        set_attributes(root + "\\" + path, attributes);
    };
}

// ---- Sources ----

const std::string NOTES_TEXT = sample_text(3000);
const std::string NOTES_ZMK = compress_file(NOTES_TEXT, {"NOTES.TXT"});
const std::string PLAIN = sample_noise(20000, 7);
const std::string OLD_BYTES = "what stood at the output path before the run";
const uint64_t OLD_TIME = utc_time(2001, 2, 3, 4, 5, 6, 7);

// An expansion of a few bytes under a stored name.
std::string stored_as(const std::string& name, uint8_t attribute = 0x20)
{
    return compress_file("restored under a stored name\r\n", {name, attribute});
}

// The bundled vectors, as the case's folder holds them below vectors\.
std::map<std::string, std::string> vector_files()
{
    std::map<std::string, std::string> files;
    for (const VectorCase& v : read_manifest(vectors_dir()))
        files["vectors\\" + v.file] = file_bytes(vector_path(v.file));
    return files;
}

// The part of a stored name that names the output in a folder.
std::string leaf_of(const std::string& stored)
{
    const size_t cut = stored.find_last_of("\\/:");
    return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

}  // namespace

// ---- The shared vectors ----

// One pattern over every vector into one folder: each expands byte for byte
// to its expected twin under its stored name's leaf (SUBDIR's DOCS\READ.ME
// as READ.ME, no DOCS folder), read-only where the record says so (RANDOM),
// with its record's local stamp in this zone (RAMP's in winter, the rest in
// summer). The program matches the pattern itself: had the C runtime
// expanded it, the status lines would name each file by its folder.
TEST(WindowsVectors, every_vector_by_one_pattern_into_a_folder)
{
    ASSERT_NE(this_zone(), Zone::OTHER) << ZONE_NEEDED;
    std::vector<VectorCase> vectors = read_manifest(vectors_dir());
    ASSERT_GE(vectors.size(), 14u) << vectors_dir();
    std::sort(vectors.begin(), vectors.end(), [](const VectorCase& a, const VectorCase& b) { return a.file < b.file; });
    WindowsCase c{.what = "vectors\\*.ZMK out\\", .args = {"vectors\\*.ZMK", "out\\"}};
    c.setup = vector_files();
    c.setup["out\\"] = "";
    for (const VectorCase& v : vectors) {
        c.output += expanded_line(v.file);
        c.files.emplace("out\\" + leaf_of(v.name),
                        Expected(file_bytes(expected_path(v.file)), v.attribute & ATTRIBUTE_BITS,
                                 moment_of(v.write_date, v.write_time)));
    }
    EXPECT_EQ(c.files.count("out\\READ.ME"), 1u);
    EXPECT_EQ(c.files.at("out\\RANDOM.BIN").attributes, std::optional<uint32_t>(0x21));
    run_case(c);
}

// ---- Stamps and attributes ----

// A stamp is the local time of its own date in this zone, under that
// year's rules for summer time: ctest runs this once in each zone.
TEST(WindowsStamps, a_stored_stamp_is_local_time_under_its_own_year_s_rules)
{
    ASSERT_NE(this_zone(), Zone::OTHER) << ZONE_NEEDED;
    WindowsCase c{.what = "one record a stamp", .args = {"*.ZMK", "out"}};
    c.setup["out\\"] = "";
    int number = 0;
    for (const StampCase& s : STAMPS) {
        const std::string source = "S" + std::to_string(++number) + ".ZMK";
        const std::string name = "S" + std::to_string(number) + ".TXT";
        c.setup[source] = compress_file(s.what, {name, 0x20, packed_time(s), packed_date(s)});
        c.output += expanded_line(source);
        c.files.emplace("out\\" + name, Expected(s.what, std::nullopt, moment_of(packed_date(s), packed_time(s))));
    }
    run_case(c);
}

// A copy keeps its source's last-write time to the 100 ns that NTFS keeps,
// also before 1980 and after 2107, where no packed stamp reaches.
TEST(WindowsStamps, a_copy_keeps_its_source_s_time_exactly)
{
    const uint64_t times[] = {
        utc_time(2003, 4, 5, 6, 7, 8, 1234567),
        utc_time(2019, 12, 31, 23, 59, 59, 9999999),
        utc_time(1975, 6, 7, 8, 9, 11, 1),
        utc_time(2150, 1, 2, 3, 4, 5, 5000001),
    };
    WindowsCase c{.what = "plain files of odd times", .args = {"*.DAT", "out"}};
    c.setup["out\\"] = "";
    for (size_t i = 0; i < std::size(times); ++i) {
        const std::string name = "P" + std::to_string(i) + ".DAT";
        c.setup[name] = "plain " + std::to_string(i);
        c.output += copied_line(name);
        c.files.emplace("out\\" + name, Expected(c.setup[name], std::nullopt, times[i]));
    }
    c.prepare = [times](const std::string& root) {
        for (size_t i = 0; i < std::size(times); ++i)
            set_write_time(root + "\\P" + std::to_string(i) + ".DAT", times[i]);
    };
    run_case(c);
}

// /D keeps the time the system gives the output, /A the attribute its
// creation gives; the stored (or the source's) ones otherwise. The record
// says read-only, hidden and system, the plain source is read-only, and
// both stamps lie years back. Windows has no mode bits to carry over: under
// /A a copy of a read-only file is writable.
TEST(WindowsSwitches, no_date_and_no_attribute_keep_what_the_creation_gave)
{
    ASSERT_NE(this_zone(), Zone::OTHER) << ZONE_NEEDED;
    struct Case {
        std::vector<std::string> switches;
        bool stored_date;  // the output carries the stored (or source's) stamp
        bool attribute;    // the output carries the stored (or source's) attribute
    };
    const Case cases[] = {
        {{}, true, true},
        {{"/D"}, false, true},
        {{"/A"}, true, false},
        {{"/D", "/A"}, false, false},
        {{"--no-date", "-a"}, false, false},
    };
    const StampCase& stamp = STAMPS[1];
    const std::string text = sample_text(5000);
    const uint64_t source_time = utc_time(1999, 9, 9, 9, 9, 9, 9);
    for (bool compressed : {true, false}) {
        for (const Case& c : cases) {
            std::string label = compressed ? "expansion" : "copy";
            for (const std::string& option : c.switches)
                label += " " + option;
            SCOPED_TRACE(label);
            const std::string root = make_test_folder("zmk-e2e");
            make_folder(root + "\\OUT");
            const std::string source = root + "\\SOURCE.DAT";
            put_file(source, compressed ? compress_file(text, {"OUT.TXT", 0x27, packed_time(stamp), packed_date(stamp)})
                                        : text);
            set_write_time(source, source_time);
            const uint32_t plain_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
            set_attributes(source, compressed ? FILE_ATTRIBUTE_ARCHIVE : plain_attributes);

            std::vector<std::string> args = {"SOURCE.DAT", "OUT"};
            args.insert(args.end(), c.switches.begin(), c.switches.end());
            const uint64_t started = time_now();
            const ProcessResult run = run_zmkxpand(root, args);
            const uint64_t ended = time_now();
            EXPECT_EQ(run.output, BANNER + (compressed ? expanded_line("SOURCE.DAT") : copied_line("SOURCE.DAT")));
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(run.exit_code, 0u);

            const std::string output = root + (compressed ? "\\OUT\\OUT.TXT" : "\\OUT\\SOURCE.DAT");
            EXPECT_EQ(describe(file_bytes(output)), describe(text));
            const uint64_t written = write_time_of(output);
            if (c.stored_date) {
                EXPECT_EQ(show_time(written), show_time(compressed ? moment_of(packed_date(stamp), packed_time(stamp))
                                                                   : source_time));
            } else {
                // A file system may keep a time coarser than the clock's.
                EXPECT_GE(written + 2 * TICKS_PER_SECOND, started) << show_time(written);
                EXPECT_LE(written, ended + 2 * TICKS_PER_SECOND) << show_time(written);
            }
            const uint32_t attributes = attributes_of(output) & ATTRIBUTE_BITS;
            const uint32_t stored = compressed ? 0x27 : 0x21;
            if (c.attribute) {
                EXPECT_EQ(attributes, stored);
            } else {
                EXPECT_EQ(attributes & (READ_ONLY_BIT | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
            }
            remove_test_tree(root);
        }
    }
}

// The record's attribute is restored as the four bits a file can hold:
// read-only, hidden, system and archive, never the directory or volume
// bits, which would make no file of the output.
TEST(WindowsAttributes, a_record_s_attribute_comes_back_as_its_file_bits)
{
    struct Case {
        const char* what;
        uint8_t stored;
        uint32_t restored;
    };
    const Case cases[] = {
        {"archive", 0x20, 0x20},
        {"read-only", 0x21, 0x21},
        {"read-only and hidden", 0x23, 0x23},
        {"read-only and system", 0x25, 0x25},
        {"all four", 0x27, 0x27},
        {"the directory and volume bits besides", 0x3F, 0x27},
    };
    std::vector<WindowsCase> table;
    for (const Case& a : cases) {
        table.push_back({.what = a.what,
                         .setup = {{"A.ZMK", stored_as("A.TXT", a.stored)}, {"OUT\\", ""}},
                         .args = {"A.ZMK", "OUT"},
                         .output = expanded_line("A.ZMK"),
                         .files = {{"OUT\\A.TXT", Expected("restored under a stored name\r\n", a.restored)}}});
    }
    run_cases(table);
}

// ---- Outputs ----

// A rerun under /N keeps every output that stands, whatever it holds, and
// that is no failure: an output changed since the first run stays changed.
TEST(WindowsOutputs, a_rerun_under_N_keeps_every_output)
{
    std::vector<VectorCase> vectors = read_manifest(vectors_dir());
    ASSERT_GE(vectors.size(), 14u) << vectors_dir();
    std::sort(vectors.begin(), vectors.end(), [](const VectorCase& a, const VectorCase& b) { return a.file < b.file; });
    WindowsCase c{.what = "a rerun", .args = {"/N", "vectors\\*.ZMK", "out\\"}};
    c.setup = vector_files();
    c.setup["out\\"] = "";
    for (const VectorCase& v : vectors)
        c.output += kept_line(v.file);
    // The first run makes the outputs; one is changed since.
    c.prepare = [](const std::string& root) {
        const ProcessResult first = run_zmkxpand(root, {"/Q", "vectors\\*.ZMK", "out\\"});
        EXPECT_EQ(first.exit_code, 0u) << first.errors;
        EXPECT_EQ(first.errors, "");
        put_file(root + "\\out\\TEXT.TXT", OLD_BYTES);
        set_write_time(root + "\\out\\TEXT.TXT", OLD_TIME);
    };
    run_case(c);
}

// What an output may replace, and what a held file does to a run. The
// deny modes are share modes: a file open elsewhere cannot be opened deny
// all, so a source or an existing output that another process has open, in
// whatever share mode, is in use; a read-only output is refused; a copy
// replaces nothing. Each refusal leaves
// what stood as it was, bytes, attributes and stamp; under /N it is kept.
// A source held deny-all elsewhere cannot even be read to learn what it
// is: its failure comes before any status line, under the kind a file not
// yet read has ("expanding"), as a probe that fails says it on Linux. One
// open elsewhere that shares it is read, and refused at the transfer's own
// deny-all open, as a lock refuses it on Linux.
//
// Wine replaces a read-only file by a rename where Windows refuses it: the
// refusal here is the program's own look at the attribute, which both
// hosts see. Wine's texts of the C runtime are glibc's, so "File exists"
// proves the program's own text only on Windows.
TEST(WindowsOutputs, what_stands_at_the_output_path_and_files_held_by_another_process)
{
    const std::map<std::string, std::string> notes = {{"NOTES.ZMK", NOTES_ZMK}, {"OUT\\NOTES.TXT", OLD_BYTES}};
    const std::map<std::string, std::string> plain = {{"LIST.DAT", PLAIN}, {"OUT\\LIST.DAT", OLD_BYTES}};
    const uint32_t read_only = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    const uint32_t every_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    run_cases({
        {.what = "a writable output is replaced", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanded_line("NOTES.ZMK"), .files = {{"OUT\\NOTES.TXT", NOTES_TEXT}},
         .prepare = given("OUT\\NOTES.TXT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME)},
        {.what = "a read-only output is refused", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", "the output is read-only"),
         .exit_code = 1, .prepare = given("OUT\\NOTES.TXT", read_only, OLD_TIME)},
        {.what = "a read-only output under /N is kept", .setup = notes, .args = {"/N", "NOTES.ZMK", "OUT"},
         .output = kept_line("NOTES.ZMK"), .prepare = given("OUT\\NOTES.TXT", read_only, OLD_TIME)},
        {.what = "a read-only output named as the file", .setup = notes, .args = {"NOTES.ZMK", "OUT\\NOTES.TXT"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", "the output is read-only"),
         .exit_code = 1, .prepare = given("OUT\\NOTES.TXT", read_only, OLD_TIME)},
        {.what = "a copy onto an existing output", .setup = plain, .args = {"LIST.DAT", "OUT"},
         .output = copying("LIST.DAT"), .errors = write_error("copying", "LIST.DAT", "File exists"), .exit_code = 1,
         .prepare = given("OUT\\LIST.DAT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME)},
        {.what = "a copy onto an existing output under /N", .setup = plain, .args = {"LIST.DAT", "OUT", "/N"},
         .output = kept_line("LIST.DAT"), .prepare = given("OUT\\LIST.DAT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME)},

        {.what = "the source held deny-all", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .errors = read_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1, .holds = {{"NOTES.ZMK"}}},
        {.what = "the source open elsewhere with every share mode", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanding("NOTES.ZMK"), .errors = read_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1,
         .holds = {{"NOTES.ZMK", every_share}}},
        {.what = "a plain source held deny-all", .setup = {{"LIST.DAT", PLAIN}, {"OUT\\", ""}},
         .args = {"LIST.DAT", "OUT"}, .errors = read_error("expanding", "LIST.DAT", IN_USE), .exit_code = 1,
         .holds = {{"LIST.DAT"}}},
        {.what = "the existing output held deny-all", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1,
         .prepare = given("OUT\\NOTES.TXT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME), .holds = {{"OUT\\NOTES.TXT"}}},
        {.what = "the existing output open elsewhere for reading", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1,
         .prepare = given("OUT\\NOTES.TXT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME),
         .holds = {{"OUT\\NOTES.TXT", FILE_SHARE_READ}}},
        {.what = "the existing output open elsewhere with every share mode", .setup = notes,
         .args = {"NOTES.ZMK", "OUT"}, .output = expanding("NOTES.ZMK"),
         .errors = write_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1,
         .prepare = given("OUT\\NOTES.TXT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME),
         .holds = {{"OUT\\NOTES.TXT", every_share}}},
        {.what = "the existing output held, under /N", .setup = notes, .args = {"/N", "NOTES.ZMK", "OUT"},
         .output = kept_line("NOTES.ZMK"), .holds = {{"OUT\\NOTES.TXT"}}},
        {.what = "the output once no process holds it is replaced", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanded_line("NOTES.ZMK"), .files = {{"OUT\\NOTES.TXT", NOTES_TEXT}}},

        {.what = "a stream cut short leaves the existing output and no staged file",
         .setup = {{"CUT.ZMK", NOTES_ZMK.substr(0, NOTES_ZMK.size() / 2)}, {"OUT\\NOTES.TXT", OLD_BYTES}},
         .args = {"CUT.ZMK", "OUT"}, .output = expanding("CUT.ZMK"),
         .errors = read_error("expanding", "CUT.ZMK", "the compressed data ends early"), .exit_code = 1,
         .prepare = given("OUT\\NOTES.TXT", FILE_ATTRIBUTE_ARCHIVE, OLD_TIME)},
        {.what = "a stream cut short into an empty folder leaves nothing",
         .setup = {{"CUT.ZMK", NOTES_ZMK.substr(0, NOTES_ZMK.size() / 2)}, {"OUT\\", ""}},
         .args = {"CUT.ZMK", "OUT"}, .output = expanding("CUT.ZMK"),
         .errors = read_error("expanding", "CUT.ZMK", "the compressed data ends early"), .exit_code = 1},
    });
}

// A byte-range lock that another process holds (LockFileEx) on a source or
// an output makes it in use as well, with the Linux program's texts: the
// status line, then the failure. Wine lets a read through another
// process's lock where Windows refuses it, so under wine the program would
// meet only the open handle behind the lock, which the cases above prove.
TEST(WindowsOutputs, a_byte_range_lock_held_elsewhere_is_in_use_too)
{
    if (running_under_wine())
        GTEST_SKIP() << "wine does not hold reads to another process's byte-range locks";
    const std::map<std::string, std::string> notes = {{"NOTES.ZMK", NOTES_ZMK}, {"OUT\\NOTES.TXT", OLD_BYTES}};
    const uint32_t every_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    run_cases({
        {.what = "on the source", .setup = notes, .args = {"NOTES.ZMK", "OUT"}, .output = expanding("NOTES.ZMK"),
         .errors = read_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1,
         .holds = {{"NOTES.ZMK", every_share, true}}},
        {.what = "on the existing output", .setup = notes, .args = {"NOTES.ZMK", "OUT"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", IN_USE), .exit_code = 1,
         .holds = {{"OUT\\NOTES.TXT", every_share, true}}},
    });
}

// A symbolic link planted under a stored name is replaced, never followed:
// the file it leads to keeps its bytes. Wine makes a Unix link of it and
// follows that even where a reparse point is asked not to be followed
// (FILE_OPEN_REPARSE_POINT), so wine cannot prove this.
TEST(WindowsOutputs, a_link_under_a_stored_name_is_replaced_never_followed)
{
    if (running_under_wine())
        GTEST_SKIP() << "wine follows links where Windows opens the reparse point itself";
    auto make_link = [](const std::string& at, const wchar_t* target) {
        return CreateSymbolicLinkW(long_path(at).c_str(), target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    };
    const std::string trial = make_test_folder("zmk-link");
    const bool linkable = make_link(trial + "\\LINK", L"TARGET");
    remove_test_tree(trial);
    if (!linkable)
        GTEST_SKIP() << "this account may not make symbolic links";
    run_case({.what = "a link to a file beside the folder",
              .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"KEEP", OLD_BYTES}, {"OUT\\", ""}},
              .args = {"NOTES.ZMK", "OUT"},
              .output = expanded_line("NOTES.ZMK"),
              .files = {{"OUT\\NOTES.TXT", NOTES_TEXT}},
              .prepare = [make_link](const std::string& root) {
                  ASSERT_TRUE(make_link(root + "\\OUT\\NOTES.TXT", L"..\\KEEP"));
              }});
}

// NUL named as the output is the device, as /dev/null is on Linux: the
// expansion or copy is written into it, no file named NUL appears, and
// under /N the device counts as an output that stands.
TEST(WindowsOutputs, NUL_as_the_output_is_the_device)
{
    const std::map<std::string, std::string> sources = {{"NOTES.ZMK", NOTES_ZMK}, {"LIST.DAT", PLAIN}};
    run_cases({
        {.what = "an expansion into NUL", .setup = sources, .args = {"NOTES.ZMK", "NUL"},
         .output = expanded_line("NOTES.ZMK")},
        {.what = "in any case", .setup = sources, .args = {"NOTES.ZMK", "nul"}, .output = expanded_line("NOTES.ZMK")},
        {.what = "a copy into NUL", .setup = sources, .args = {"LIST.DAT", "NUL"}, .output = copied_line("LIST.DAT")},
        {.what = "NUL under /N", .setup = sources, .args = {"/N", "NOTES.ZMK", "NUL"},
         .output = kept_line("NOTES.ZMK")},
    });
}

// A destination deeper than the 260 characters of a plain Win32 path: the
// program reaches it through \\?\ itself, typed whole or relative to the
// working folder.
TEST(WindowsPaths, a_destination_deeper_than_260_characters)
{
    std::string deep;
    while (deep.size() < 300)
        deep += std::string(60, char('a' + deep.size() / 61)) + "\\";
    const std::map<std::string, std::string> setup = {{"NOTES.ZMK", NOTES_ZMK}, {"LIST.DAT", PLAIN}, {deep, ""}};
    run_cases({
        {.what = "typed whole", .setup = setup, .args = {"NOTES.ZMK", "{dir}\\" + deep},
         .output = expanded_line("NOTES.ZMK"), .files = {{deep + "NOTES.TXT", NOTES_TEXT}}},
        {.what = "relative", .setup = setup, .args = {"NOTES.ZMK", deep}, .output = expanded_line("NOTES.ZMK"),
         .files = {{deep + "NOTES.TXT", NOTES_TEXT}}},
        {.what = "a copy, the folder without its separator", .setup = setup,
         .args = {"LIST.DAT", "{dir}\\" + deep.substr(0, deep.size() - 1)}, .output = copied_line("LIST.DAT"),
         .files = {{deep + "LIST.DAT", PLAIN}}},
        {.what = "a file named at the depth", .setup = setup, .args = {"NOTES.ZMK", deep + "NAMED.TXT"},
         .output = expanded_line("NOTES.ZMK"), .files = {{deep + "NAMED.TXT", NOTES_TEXT}}},
    });
}

// A destination on a drive that does not exist names the folder that is
// missing as typed: the drive for a name on it ("Q:X.TXT") and for the
// drive alone ("Q:", which is read as its current folder), not the working
// folder nor the "Q:.\" it is read as.
TEST(WindowsPaths, a_destination_on_a_missing_drive)
{
    const DWORD drives = GetLogicalDrives();
    std::string drive;
    for (char letter = 'Y'; letter > 'D' && drive.empty(); --letter)
        if ((drives & (DWORD(1) << (letter - 'A'))) == 0)
            drive = std::string(1, letter) + ":";
    ASSERT_FALSE(drive.empty()) << "every drive letter is taken";
    const std::map<std::string, std::string> setup = {{"NOTES.ZMK", NOTES_ZMK}};
    const std::string missing = write_error("expanding", "NOTES.ZMK", "no folder '" + drive + "'");
    run_cases({
        {.what = "a file named on it", .setup = setup, .args = {"NOTES.ZMK", drive + "NAMED.TXT"},
         .output = expanding("NOTES.ZMK"), .errors = missing, .exit_code = 1},
        {.what = "the drive alone", .setup = setup, .args = {"NOTES.ZMK", drive}, .output = expanding("NOTES.ZMK"),
         .errors = missing, .exit_code = 1},
        {.what = "the drive alone under /S", .setup = setup, .args = {"/S", "NOTES.ZMK", drive},
         .output = expanding("NOTES.ZMK"), .errors = missing, .exit_code = 1},
        {.what = "its root", .setup = setup, .args = {"NOTES.ZMK", drive + "\\"}, .output = expanding("NOTES.ZMK"),
         .errors = write_error("expanding", "NOTES.ZMK", "no folder '" + drive + "\\'"), .exit_code = 1},
    });
}

// ---- Stored names ----

// A stored name whose leaf is a device on Windows (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, with any extension, in any case; COM\xFD of
// the code page is COM², which Win32 reads as COM2) would send
// the data to the device: it is refused and nothing is made. A name that
// only begins like one is an ordinary name, and a device name matters not
// when the user names the output.
TEST(WindowsStoredNames, a_device_name_is_refused)
{
    const std::string device = "the stored name is a device on this host";
    std::vector<WindowsCase> table;
    for (const char* name : {"CON", "NUL.TXT", "COM1", "aux.log", "LPT9.DOC", "PRN", "Com5.x", "DOCS\\CON", "COM\xFD.TXT"}) {
        table.push_back({.what = name, .setup = {{"X.ZMK", stored_as(name)}, {"OUT\\", ""}},
                         .args = {"X.ZMK", "OUT"}, .output = expanding("X.ZMK"),
                         .errors = write_error("expanding", "X.ZMK", device), .exit_code = 1});
    }
    for (const char* name : {"CONSOLE.TXT", "NULL", "COM10", "LPT.DOC", "XCON"}) {
        table.push_back({.what = name, .setup = {{"X.ZMK", stored_as(name)}, {"OUT\\", ""}},
                         .args = {"X.ZMK", "OUT"}, .output = expanded_line("X.ZMK"),
                         .files = {{std::string("OUT\\") + name, "restored under a stored name\r\n"}}});
    }
    table.push_back({.what = "a device name with the output named", .setup = {{"X.ZMK", stored_as("CON")}},
                     .args = {"X.ZMK", "MINE.TXT"}, .output = expanded_line("X.ZMK"),
                     .files = {{"MINE.TXT", "restored under a stored name\r\n"}}});
    table.push_back({.what = "a dot name", .setup = {{"X.ZMK", stored_as(".HIDDEN")}, {"OUT\\", ""}},
                     .args = {"X.ZMK", "OUT"}, .output = expanding("X.ZMK"),
                     .errors = write_error("expanding", "X.ZMK", "the stored name would make a hidden file"),
                     .exit_code = 1});
    run_cases(table);
}

// A stored name with characters a Windows name cannot hold (< > " | ? *,
// a dot or a space at its end) is written with each of them as '_', as a
// control character is; code page 437 becomes the letter it stands for. A
// colon ends the name's directory part, as a drive's does, so it never
// reaches the leaf. A typed output name or folder loses its trailing dots
// and spaces.
TEST(WindowsStoredNames, characters_windows_cannot_hold_become_underscores)
{
    struct Case {
        const char* stored;
        const char* written;
    };
    const Case cases[] = {
        {"LT<GT>.TXT", "LT_GT_.TXT"},
        {"Q\"P|.TXT", "Q_P_.TXT"},
        {"WH?Y*.TXT", "WH_Y_.TXT"},
        {"TRAIL.", "TRAIL_"},
        {"TRAIL ", "TRAIL_"},
        {"CTRL\x01.TXT", "CTRL_.TXT"},
        {"CAF\x90.TXT", "CAF\xC3\x89.TXT"},
        {"B:READ.ME", "READ.ME"},
    };
    std::vector<WindowsCase> table;
    for (const Case& n : cases)
        table.push_back({.what = n.written, .setup = {{"X.ZMK", stored_as(n.stored)}, {"OUT\\", ""}},
                         .args = {"X.ZMK", "OUT"}, .output = expanded_line("X.ZMK"),
                         .files = {{std::string("OUT\\") + n.written, "restored under a stored name\r\n"}}});
    // A name the user types is read as Win32 reads it: its trailing dots
    // and spaces are no part of it.
    for (const char* typed : {"MINE.TXT.", "MINE.TXT .", "OUT\\MINE.TXT  "}) {
        const std::string written = typed[0] == 'O' ? "OUT\\MINE.TXT" : "MINE.TXT";
        table.push_back({.what = typed, .setup = {{"X.ZMK", stored_as("STORED.TXT")}, {"OUT\\", ""}},
                         .args = {"X.ZMK", typed}, .output = expanded_line("X.ZMK"),
                         .files = {{written, "restored under a stored name\r\n"}}});
    }
    table.push_back({.what = "a folder typed with a dot", .setup = {{"X.ZMK", stored_as("STORED.TXT")}, {"OUT\\", ""}},
                     .args = {"X.ZMK", "OUT."}, .output = expanded_line("X.ZMK"),
                     .files = {{"OUT\\STORED.TXT", "restored under a stored name\r\n"}}});
    table.push_back({.what = "a folder /S makes", .setup = {{"X.ZMK", stored_as("STORED.TXT")}},
                     .args = {"/S", "X.ZMK", "NEW. "}, .output = expanded_line("X.ZMK"),
                     .files = {{"NEW\\STORED.TXT", "restored under a stored name\r\n"}}});
    run_cases(table);
}

// ---- The command line and its texts ----

// Operands with spaces and letters beyond ASCII reach the program whole
// (it reads the UTF-16 command line, not the narrow argv), and a status
// line pads a name to twelve characters, not bytes. The program matches
// patterns on the long names alone: Windows' own matching would also take
// the generated 8.3 names (LONGFI~1.TEX for LongFileName.text on NTFS;
// wine makes hashed ones and matches on them as well). Hidden and system
// files are no matches, and a drive letter names that drive's current
// folder.
TEST(WindowsCommandLine, names_patterns_and_the_files_a_pattern_matches)
{
    const std::string cafe = "CAF\xC3\x89";  // 4 characters, 5 bytes
    const std::string resume = "R\xC3\x89SUM\xC3\x89.DAT";  // 10 characters, 12 bytes
    const std::string text = "restored under a stored name\r\n";
    const std::map<std::string, std::string> disks = {
        {"MY DISKS\\" + cafe + ".ZMK", stored_as("CAF\x90.TXT")}, {"MY DISKS\\" + resume, PLAIN}, {"OUT DIR\\", ""}};
    run_cases({
        {.what = "a folder and a destination with spaces", .setup = disks, .args = {"MY DISKS\\*.*", "OUT DIR\\"},
         .output = cafe + ".ZMK     expanding done\n" + resume + "   copying   done\n",
         .files = {{"OUT DIR\\" + cafe + ".TXT", text}, {"OUT DIR\\" + resume, PLAIN}}},
        {.what = "an exact name beyond ASCII", .setup = disks, .args = {"MY DISKS\\" + cafe + ".ZMK", "OUT DIR"},
         .output = cafe + ".ZMK     expanding done\n", .files = {{"OUT DIR\\" + cafe + ".TXT", text}}},
        {.what = "forward slashes", .setup = disks, .args = {"MY DISKS/" + resume, "OUT DIR/"},
         .output = resume + "   copying   done\n", .files = {{"OUT DIR\\" + resume, PLAIN}}},
        {.what = "a pattern on long names alone",
         .setup = {{"LongFileName.text", "long"}, {"A.TEX", "short"}, {"OUT\\", ""}}, .args = {"*.TEX", "OUT"},
         .output = copied_line("A.TEX"), .files = {{"OUT\\A.TEX", "short"}}},
        {.what = "no generated short name matches", .setup = {{"LongFileName.text", "long"}, {"OUT\\", ""}},
         .args = {"*~*", "OUT"}, .errors = read_error("expanding", "*~*", "no file matches"), .exit_code = 1},
        {.what = "hidden and system files are no matches",
         .setup = {{"H.TXT", "hidden"}, {"S.TXT", "system"}, {"V.TXT", "visible"}, {"OUT\\", ""}},
         .args = {"*.TXT", "OUT"}, .output = copied_line("V.TXT"), .files = {{"OUT\\V.TXT", "visible"}},
         .prepare =
             [](const std::string& root) {
                 set_attributes(root + "\\H.TXT", FILE_ATTRIBUTE_HIDDEN);
                 set_attributes(root + "\\S.TXT", FILE_ATTRIBUTE_SYSTEM);
             }},
        {.what = "a drive letter is the drive's current folder", .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"OUT\\", ""}},
         .args = {"{drive}NOTES.ZMK", "OUT"}, .output = expanded_line("NOTES.ZMK"),
         .files = {{"OUT\\NOTES.TXT", NOTES_TEXT}}},
        {.what = "a drive alone under /S walks its current folder, not its root",
         .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"SUB\\NOTES.ZMK", NOTES_ZMK}, {"OUT\\", ""}},
         .args = {"/S", "{drive}", "OUT"}, .output = expanded_line("NOTES.ZMK") + expanded_line("SUB\\NOTES.ZMK"),
         .files = {{"OUT\\NOTES.TXT", NOTES_TEXT}, {"OUT\\SUB\\NOTES.TXT", NOTES_TEXT}}},
        {.what = "a drive alone without /S is a folder", .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"OUT\\", ""}},
         .args = {"{drive}", "OUT"},
         .errors = read_error("expanding", "{drive}", "is a folder: name its files, as '{drive}*.*'"),
         .exit_code = 1},
    });
}

// The texts are the Linux program's, word for word: the banner, the usage
// text and its reasons, status lines and "done", the failure messages and
// their reasons. Wine's C runtime gives glibc's error texts, so "No such
// file or directory" proves the program's own text only on Windows.
TEST(WindowsCommandLine, the_texts_are_those_of_the_linux_program)
{
    const std::map<std::string, std::string> files = {{"NOTES.ZMK", NOTES_ZMK}, {"OUT\\", ""}};
    run_cases({
        {.what = "/?", .setup = files, .args = {"/?"}, .output = USAGE},
        {.what = "--help", .setup = files, .args = {"--help"}, .output = USAGE + HELP_ADDITIONS},
        {.what = "--version", .setup = files, .args = {"--version"}, .output = std::string(BANNER).substr(1),
         .banner = false},
        {.what = "no operand", .setup = files, .args = {"/Q"}, .errors = USAGE + "No files specified\n",
         .exit_code = 1},
        {.what = "an unknown switch", .setup = files, .args = {"/X"}, .errors = USAGE + "Unrecognized switch '/X'\n",
         .exit_code = 1},
        {.what = "a wildcard into a file", .setup = files, .args = {"*.ZMK", "NOTES.ZMK"},
         .errors = USAGE + "Second parameter must be a directory if wildcards are used\n", .exit_code = 1},
        {.what = "a missing source", .setup = files, .args = {"MISSING.ZMK", "OUT"},
         .errors = read_error("expanding", "MISSING.ZMK", "No such file or directory"), .exit_code = 1},
        {.what = "a pattern that matches nothing", .setup = files, .args = {"NONE*.ZMK", "OUT"},
         .errors = read_error("expanding", "NONE*.ZMK", "no file matches"), .exit_code = 1},
        {.what = "a missing destination folder", .setup = files, .args = {"NOTES.ZMK", "NOWHERE\\"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", "no folder 'NOWHERE\\'"),
         .exit_code = 1},
        {.what = "an output name longer than a file system holds", .setup = files,
         .args = {"NOTES.ZMK", "OUT\\" + std::string(256, 'N')}, .output = expanding("NOTES.ZMK"),
         .errors = write_error("expanding", "NOTES.ZMK", "File name too long"), .exit_code = 1},
        {.what = "/Q", .setup = files, .args = {"/Q", "NOTES.ZMK", "OUT"},
         .files = {{"OUT\\NOTES.TXT", NOTES_TEXT}}},
        {.what = "/T", .setup = files, .args = {"/T", "NOTES.ZMK"}, .output = tested_line("NOTES.ZMK")},
        {.what = "/C passes a plain file over", .setup = {{"LIST.DAT", PLAIN}, {"OUT\\", ""}},
         .args = {"/C", "LIST.DAT", "OUT"}, .output = "LIST.DAT     not a compressed file\n"},
    });
}
