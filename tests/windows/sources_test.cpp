// The source side of the Windows platform layer on a real Win32 host (wine
// here): searches that match the long names alone and yield them sorted,
// hidden from the attribute; folders opened relative to the folder a walk
// holds, a folder swapped between the listing and the open refused; a
// source opened with the share mode its deny mode names, seen by another
// process, and checked against its probe; the probe's plain opens; a drive
// letter read as that drive's current folder; the console's columns; and
// UTF-8 names on the real program's command line. Built for Windows only
// (cmake/windows.cmake).
#include "platform/windows/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/handle_reads.h"
#include "support/windows_files.h"
#include "support/windows_process.h"

namespace {

class WindowsSources : public testing::Test {
protected:
    void TearDown() override { remove_test_tree(dir_); }
    std::string at(const std::string& name) const { return dir_ + "\\" + name; }
    std::string dir_ = make_test_folder("zmk-sources");
};

// The names a search by path yields, in its order; empty when it finds none.
std::vector<std::string> found(const std::string& pattern, uint16_t mask = 0)
{
    std::vector<std::string> names;
    FILEFINDBUF entry{};
    HDIR search = 0;
    uint16_t count = 1;
    if (DosFindFirst(pattern.c_str(), &search, mask, &entry, sizeof entry, &count) != 0)
        return names;
    do {
        names.push_back(entry.name);
    } while (DosFindNext(search, &entry, sizeof entry, &count) == 0);
    DosFindClose(search);
    return names;
}

// The names of the open folder's subfolders, as a walk would descend.
std::vector<std::string> subfolder_names(HFILE folder, HFILE except = -1)
{
    std::vector<Subfolder> subfolders;
    EXPECT_EQ(find_subdirectories(folder, except, &subfolders), 0);
    std::vector<std::string> names;
    for (const Subfolder& subfolder : subfolders)
        names.push_back(subfolder.name);
    return names;
}

std::string short_name_of(const std::string& path)
{
    wchar_t shortened[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(to_utf16(path).c_str(), shortened, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const std::string whole = to_utf8(shortened);
    return whole.substr(whole.find_last_of('\\') + 1);
}

constexpr uint16_t MODE_READ_DENY_WRITE = 0x0020;
constexpr uint16_t MODE_READ_DENY_NONE = 0x0040;

}  // namespace

// The host generates 8.3 names (wine hashed ones: LONGF~XY.TEX) and its
// own matching matches them too; the program's matches the long names
// alone, also for a name looked up exactly.
TEST_F(WindowsSources, patterns_match_the_long_names_alone)
{
    put_file(at("LongFileName.text"), "long");
    put_file(at("A.TEX"), "short");
    put_file(at("notes.txt"), "notes");
    EXPECT_EQ(found(at("*.tex")), std::vector<std::string>{"A.TEX"});
    EXPECT_EQ(found(at("*~*")), std::vector<std::string>{});
    EXPECT_EQ(last_failure(), REASON_NO_MATCH);
    EXPECT_EQ(found(at("*.text")), std::vector<std::string>{"LongFileName.text"});
    // An exact name finds its file in any case, named as the disk spells it.
    FILEFINDBUF entry{};
    ASSERT_EQ(find_entry(at("NOTES.TXT").c_str(), 0, &entry), 0);
    EXPECT_STREQ(entry.name, "notes.txt");
    EXPECT_EQ(entry.file_size, 5u);
    const std::string alias = short_name_of(at("LongFileName.text"));
    if (!alias.empty() && alias != "LongFileName.text") {
        EXPECT_NE(find_entry(at(alias).c_str(), 0, &entry), 0) << alias;
        EXPECT_EQ(last_failure(), ENOENT) << alias;
        EXPECT_EQ(found(at(alias)), std::vector<std::string>{}) << alias;
    }
}

TEST_F(WindowsSources, a_search_yields_its_matches_sorted_by_name)
{
    for (const char* name : {"b.dat", "C.DAT", "a.dat", "B2.DAT", "_.dat", "z.txt"})
        put_file(at(name), name);
    make_folder(at("D.DAT"));
    EXPECT_EQ(found(at("*.DAT")), (std::vector<std::string>{"B2.DAT", "C.DAT", "_.dat", "a.dat", "b.dat"}));
    EXPECT_EQ(found(at("*.DAT"), ATTR_DIRECTORY),
              (std::vector<std::string>{"B2.DAT", "C.DAT", "D.DAT", "_.dat", "a.dat", "b.dat"}));
}

// Hidden and system are the attributes: a mask that does not name them
// leaves such entries out, and a walk never descends into a hidden
// folder. A dot name is hidden only as far as the host marks it so (wine
// marks every dot name hidden itself; Windows does not).
TEST_F(WindowsSources, hidden_and_system_entries_are_the_attributes)
{
    put_file(at("H.TXT"), "hidden");
    put_file(at("S.TXT"), "system");
    put_file(at("V.TXT"), "visible");
    put_file(at(".dot.TXT"), "dot");
    make_folder(at("HIDDEN"));
    make_folder(at("SHOWN"));
    set_attributes(at("H.TXT"), FILE_ATTRIBUTE_HIDDEN);
    set_attributes(at("S.TXT"), FILE_ATTRIBUTE_SYSTEM);
    set_attributes(at(".dot.TXT"), FILE_ATTRIBUTE_ARCHIVE);
    set_attributes(at("HIDDEN"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
    const bool dot_hidden = (attributes_of(at(".dot.TXT")) & FILE_ATTRIBUTE_HIDDEN) != 0;

    std::vector<std::string> plain = {"V.TXT"};
    if (!dot_hidden)
        plain.insert(plain.begin(), ".dot.TXT");
    EXPECT_EQ(found(at("*.TXT")), plain);
    EXPECT_EQ(found(at("*.TXT"), ATTR_HIDDEN | ATTR_SYSTEM),
              (std::vector<std::string>{".dot.TXT", "H.TXT", "S.TXT", "V.TXT"}));
    FILEFINDBUF entry{};
    EXPECT_NE(find_entry(at("H.TXT").c_str(), 0, &entry), 0);
    EXPECT_EQ(last_failure(), REASON_HIDDEN);
    ASSERT_EQ(find_entry(at("H.TXT").c_str(), ATTR_HIDDEN, &entry), 0);
    EXPECT_EQ(entry.attribute & (ATTR_HIDDEN | ATTR_SYSTEM), ATTR_HIDDEN);

    HFILE folder = -1;
    ASSERT_EQ(open_source_folder(dir_.c_str(), &folder), 0);
    EXPECT_EQ(subfolder_names(folder), std::vector<std::string>{"SHOWN"});
    DosClose(folder);
}

// A listing cut short by a failed read is no listing: the search yields
// nothing and says it was cut, the walk finds no subfolders, and neither
// passes for a folder without matches. Each read of the host's gives a
// batch of entries; the second finds the end.
TEST_F(WindowsSources, a_listing_cut_short_yields_nothing)
{
    for (const char* name : {"A.TXT", "B.TXT"})
        put_file(at(name), name);
    make_folder(at("SUB"));
    HFILE folder = -1;
    ASSERT_EQ(open_source_folder(dir_.c_str(), &folder), 0);
    for (uint64_t failing : {1u, 2u}) {
        SCOPED_TRACE(failing);
        FaultPlan plan;
        plan.directory_read_fails_at = failing;
        set_fault_plan(plan);
        HDIR search = 0;
        FILEFINDBUF entry{};
        bool cut = false;
        EXPECT_NE(find_first_in(folder, "*.TXT", &search, 0, &entry, &cut), 0);
        EXPECT_TRUE(cut);
        EXPECT_EQ(last_failure(), EIO);
        set_fault_plan(plan);
        std::vector<Subfolder> subfolders;
        EXPECT_NE(find_subdirectories(folder, -1, &subfolders), 0);
        EXPECT_EQ(last_failure(), EIO);
        EXPECT_TRUE(subfolders.empty());
        reset_fault_plan();
    }
    EXPECT_EQ(subfolder_names(folder), std::vector<std::string>{"SUB"});
    DosClose(folder);
}

// A walk's folder is held by its handle: what is reached in it is reached
// relative to the handle, wherever the folder is moved meanwhile. A
// subfolder must be the very one its listing saw; one swapped for another
// folder or for a file is refused, and the folder that the walk writes
// into is left out.
TEST_F(WindowsSources, a_walk_stays_in_the_folders_it_holds)
{
    make_folder(at("TOP"));
    make_folder(at("TOP\\SUB"));
    make_folder(at("TOP\\OUT"));
    put_file(at("TOP\\SUB\\IN.TXT"), "inside");
    HFILE top = -1;
    ASSERT_EQ(open_source_folder(at("TOP").c_str(), &top), 0);
    HFILE out = -1;
    ASSERT_EQ(open_source_folder(at("TOP\\OUT").c_str(), &out), 0);
    std::vector<Subfolder> subfolders;
    ASSERT_EQ(find_subdirectories(top, out, &subfolders), 0);
    ASSERT_EQ(subfolders.size(), 1u);
    EXPECT_EQ(subfolders[0].name, "SUB");
    DosClose(out);

    // Moved away, the folder is still the one the walk holds.
    ASSERT_TRUE(MoveFileExW(to_utf16(at("TOP")).c_str(), to_utf16(at("MOVED")).c_str(), 0));
    make_folder(at("TOP"));
    HFILE inner = -1;
    ASSERT_EQ(open_source_subfolder(top, subfolders[0], &inner), 0);
    HDIR search = 0;
    FILEFINDBUF entry{};
    bool cut = true;
    ASSERT_EQ(find_first_in(inner, "*.*", &search, 0, &entry, &cut), 0);
    EXPECT_STREQ(entry.name, "IN.TXT");
    EXPECT_FALSE(cut);
    DosFindClose(search);
    HFILE file = -1;
    ASSERT_EQ(open_source(inner, "IN.TXT", false, nullptr, MODE_READ_DENY_ALL, &file), 0);
    EXPECT_EQ(read_all(file), "inside");
    DosClose(file);
    DosClose(inner);

    // Swapped for another folder, then for a file, between listing and open.
    ASSERT_TRUE(MoveFileExW(to_utf16(at("MOVED\\SUB")).c_str(), to_utf16(at("MOVED\\GONE")).c_str(), 0));
    make_folder(at("MOVED\\SUB"));
    EXPECT_NE(open_source_subfolder(top, subfolders[0], &inner), 0);
    EXPECT_EQ(last_failure(), REASON_FOLDER_CHANGED);
    remove_test_tree(at("MOVED\\SUB"));
    put_file(at("MOVED\\SUB"), "a file now");
    EXPECT_NE(open_source_subfolder(top, subfolders[0], &inner), 0);
    EXPECT_EQ(last_failure(), REASON_FOLDER_CHANGED);
    DosClose(top);
}

// The deny mode is the share mode other processes meet: while the source
// is open deny-all no other process reads it, while it is open deny-write
// one may. cmd.exe's type is that other process.
TEST_F(WindowsSources, a_source_is_shared_with_other_processes_as_its_deny_mode_says)
{
    const std::string path = at("SHARED.TXT");
    put_file(path, "shared bytes");
    const auto type_elsewhere = [&path] { return run_process("cmd.exe", {"/c", "type", path}); };
    struct Case {
        uint16_t mode;
        bool readable_elsewhere;
    };
    for (const Case& c : {Case{MODE_READ_DENY_ALL, false}, Case{MODE_READ_DENY_WRITE, true}}) {
        SCOPED_TRACE(c.mode);
        HFILE handle = -1;
        ASSERT_EQ(open_source(CURRENT_FOLDER, path.c_str(), true, nullptr, c.mode, &handle), 0);
        const ProcessResult typed = type_elsewhere();
        ASSERT_TRUE(typed.started) << typed.errors;
        EXPECT_EQ(typed.output == "shared bytes", c.readable_elsewhere) << typed.output << typed.errors;
        EXPECT_EQ(read_all(handle), "shared bytes");
        DosClose(handle);
    }
    EXPECT_EQ(type_elsewhere().output, "shared bytes");
}

// A source open elsewhere cannot be had deny-all; only a file on a disk is
// read; with the probe's identity, the open must find that very file.
TEST_F(WindowsSources, open_source_refuses_what_it_must_not_read)
{
    put_file(at("A.TXT"), "first");
    put_file(at("B.TXT"), "second");
    make_folder(at("FOLDER"));
    HFILE folder = -1;
    ASSERT_EQ(open_source_folder(dir_.c_str(), &folder), 0);
    HFILE handle = -1;

    const HANDLE other = CreateFileW(long_path(at("A.TXT")).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     WIN32_OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_NE(open_source(folder, "A.TXT", false, nullptr, MODE_READ_DENY_ALL, &handle), 0);
    EXPECT_STREQ(reason_text(last_failure()), "in use by another process");
    ASSERT_EQ(open_source(folder, "A.TXT", false, nullptr, MODE_READ_DENY_NONE, &handle), 0);
    DosClose(handle);
    CloseHandle(other);

    struct Refusal {
        HFILE at;
        std::string path;
        Reason reason;
    };
    for (const Refusal& r : {Refusal{folder, "FOLDER", EISDIR}, Refusal{folder, "MISSING.TXT", ENOENT},
                             Refusal{CURRENT_FOLDER, "NUL", REASON_NOT_REGULAR},
                             Refusal{CURRENT_FOLDER, at("con.txt"), REASON_NOT_REGULAR}}) {
        EXPECT_NE(open_source(r.at, r.path.c_str(), true, nullptr, MODE_READ_DENY_ALL, &handle), 0) << r.path;
        EXPECT_EQ(last_failure(), r.reason) << r.path;
    }

    // The probe saw A.TXT; B.TXT has taken its name since.
    const int probe = lib_open_in(folder, "A.TXT", false);
    ASSERT_GE(probe, 0);
    FileIdentity probed{};
    ASSERT_EQ(lib_identity(probe, &probed), 0);
    EXPECT_EQ(lib_length(probe), 5u);
    lib_close(probe);
    ASSERT_EQ(open_source(folder, "A.TXT", false, &probed, MODE_READ_DENY_ALL, &handle), 0);
    DosClose(handle);
    ASSERT_TRUE(MoveFileExW(to_utf16(at("B.TXT")).c_str(), to_utf16(at("A.TXT")).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_NE(open_source(folder, "A.TXT", false, &probed, MODE_READ_DENY_ALL, &handle), 0);
    EXPECT_EQ(last_failure(), REASON_CHANGED_SINCE_PROBED);
    DosClose(folder);
}

// The length and stamps of an open source are what its open saw, however
// the file changes while it is read; the probe's entry is the file's own.
TEST_F(WindowsSources, an_open_source_is_described_as_its_open_saw_it)
{
    const std::string path = at("GROWS.TXT");
    put_file(path, "12345");
    const uint64_t stamp = utc_time(2020, 7, 15, 8, 0, 0);
    set_write_time(path, stamp);
    set_attributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

    const int probe = lib_open(path.c_str());
    ASSERT_GE(probe, 0);
    FILEFINDBUF entry{};
    ASSERT_EQ(lib_entry(probe, path.c_str(), 0, &entry), 0);
    EXPECT_STREQ(entry.name, "GROWS.TXT");
    EXPECT_EQ(entry.file_size, 5u);
    EXPECT_EQ(entry.attribute, ATTR_READ_ONLY | ATTR_ARCHIVE);
    char header[16] = {};
    EXPECT_EQ(lib_read(probe, header, sizeof header), 5);
    EXPECT_EQ(lib_close(probe), 0);
    EXPECT_EQ(lib_read(probe, header, sizeof header), -1);

    HFILE handle = -1;
    ASSERT_EQ(open_source(CURRENT_FOLDER, path.c_str(), true, nullptr, MODE_READ_DENY_NONE, &handle), 0);
    set_attributes(path, FILE_ATTRIBUTE_ARCHIVE);
    const HANDLE writer = CreateFileW(long_path(path).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, WIN32_OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "67890", 5, &written, nullptr));
    CloseHandle(writer);
    EXPECT_EQ(opened_length(handle), 5u);
    FILESTATUS info{};
    ASSERT_EQ(opened_file_info(handle, &info), 0);
    EXPECT_EQ(info.file_size, 5u);
    EXPECT_EQ(info.attribute, ATTR_READ_ONLY | ATTR_ARCHIVE);
    EXPECT_EQ(info.write_date, entry.write_date);
    EXPECT_EQ(info.write_time, entry.write_time);
    DosClose(handle);
    EXPECT_NE(opened_file_info(handle, &info), 0);
}

// A drive letter with its colon is that drive's current folder, and an
// operand is the host path as typed.
TEST_F(WindowsSources, a_drive_letter_names_that_drive_s_current_folder)
{
    put_file(at("NOTES.ZMK"), "n");
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(to_utf16(dir_).c_str()));
    const std::string drive = dir_.substr(0, 2);
    size_t dropped = 9;
    EXPECT_EQ(translate_operand((drive + "*.ZMK").c_str(), &dropped), drive + "*.ZMK");
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(translate_operand("sub/dir\\x"), "sub/dir\\x");
    EXPECT_EQ(found(drive + "*.ZMK"), std::vector<std::string>{"NOTES.ZMK"});
    EXPECT_EQ(found(drive + "NOTES.ZMK"), std::vector<std::string>{"NOTES.ZMK"});
    EXPECT_EQ(path_exists((drive + "NOTES.ZMK").c_str()), 1);
    EXPECT_EQ(path_exists((drive + "MISSING").c_str()), 0);
    HFILE folder = -1;
    ASSERT_EQ(open_source_folder(drive.c_str(), &folder), 0);
    FileIdentity held{};
    FileIdentity named{};
    ASSERT_EQ(folder_identity(dir_.c_str(), &named), 0);
    ASSERT_EQ(folder_identity(".", &held), 0);
    EXPECT_TRUE(held.device == named.device && held.inode == named.inode);
    DosClose(folder);
    SetCurrentDirectoryW(saved);
}

TEST(WindowsConsoleColumns, wide_characters_take_two_columns_and_combining_marks_none)
{
    struct Case {
        const char* text;
        size_t columns;
    };
    const Case cases[] = {
        {"NOTES.TXT", 9},
        {"CAF\xC3\x89.TXT", 8},                     // É, one column
        {"CAFE\xCC\x81", 4},                        // E and a combining acute accent
        {"\xE6\x97\xA5\xE6\x9C\xAC.TXT", 8},        // two ideographs, two columns each
        {"\xED\x95\x9C", 2},                        // a Hangul syllable
        {"\xEF\xBC\xA1", 2},                        // a fullwidth A
        {"A\xE2\x80\x8B" "B", 2},                   // a zero-width space
        {"\xF0\x9F\x98\x80", 2},                    // an emoticon
        {"\xFF" "A", 2},                            // a byte that begins no character
    };
    for (const Case& c : cases)
        EXPECT_EQ(console_columns(c.text), c.columns) << c.text;
}

// The real program reads its arguments from the UTF-16 command line: a
// name beyond ASCII reaches it whole, and a slash begins a switch even
// where a folder of that name stands at the root.
TEST_F(WindowsSources, the_program_reads_utf8_names_from_its_command_line)
{
    put_file(at("CAF\xC3\x89.TXT"), "caf\xC3\xA9");
    std::string program = ZMKXPAND_BINARY_PATH;
    for (char& c : program)
        if (c == '/')
            c = '\\';
    ProcessResult run = run_process(program, {"/L", "CAF\xC3\x89.TXT"}, {.cwd = dir_});
    ASSERT_TRUE(run.started) << run.errors;
    EXPECT_EQ(run.exit_code, 0u) << run.errors;
    EXPECT_NE(run.output.find(" CAF\xC3\x89.TXT\n"), std::string::npos) << run.output;
    // A pipe as the source: plain, of no length, dated now as over POSIX.
    run = run_process(program, {"/L", "-"}, {.cwd = dir_, .piped_input = true, .input = "plain bytes"});
    EXPECT_EQ(run.exit_code, 0u) << run.errors;
    EXPECT_EQ(run.output.substr(0, 22), "plain               0 ") << run.output;
    EXPECT_EQ(run.output.find("-00"), std::string::npos) << run.output;
    // A folder at the root of the drive, which over POSIX would make the
    // argument an operand.
    const std::string root_folder = "zmk-slash-" + std::to_string(GetCurrentProcessId());
    make_folder(dir_.substr(0, 3) + root_folder);
    run = run_process(program, {"/L", "/" + root_folder}, {.cwd = dir_});
    remove_test_tree(dir_.substr(0, 3) + root_folder);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(run.errors.find("Unrecognized switch '/" + root_folder + "'"), std::string::npos) << run.errors;
}
