// The output side of the Windows platform layer on a real Win32 host (wine
// here): outputs made relative to a held folder, staged out of sight and
// gone without their commit; what may be replaced (a read-only file, a file
// held elsewhere, a compressed file); NUL as the device; folders made and
// removed again; stamps set from packed local time under the zone's rules
// of their own year, and a copy's exact time; the stored names Windows
// cannot hold; Ctrl-C during a transfer and during a commit.
//
// What wine cannot prove: it replaces a read-only file by a rename and
// renames through a handle without DELETE access, where Windows refuses
// both, so the refusal seen here is the layer's own look at the attribute;
// and it follows a Unix link where a reparse point is asked not to be
// followed, so links at output names are left to Windows itself.
#include "platform/windows/windows_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/windows_files.h"

namespace {

constexpr uint16_t REPLACE = CREATE_OR_REPLACE;
constexpr uint16_t NAMED = OUTPUT_NAMED_BY_USER;

// Each test works in a fresh folder, held open as outputs' directory.
class WindowsCreateOutput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(open_directory(dir_.c_str(), &folder_), 0);
        forget_committed_outputs();
    }
    void TearDown() override
    {
        DosClose(folder_);
        remove_test_tree(dir_);
    }
    std::string at(const std::string& name) const { return dir_ + "\\" + name; }
    std::vector<std::wstring> names() const { return names_in(long_path(dir_)); }

    uint16_t create(const char* name, uint16_t flags, HFILE* handle, std::string_view protected_start = {})
    {
        return create_output(folder_, name, flags, MODE_WRITE_DENY_ALL, 0666, protected_start, handle);
    }
    // An output written and committed whole; the reason of a refusal else.
    Reason write_output(const char* name, uint16_t flags, const std::string& bytes)
    {
        HFILE handle = -1;
        if (create(name, flags, &handle) != 0)
            return last_failure();
        uint16_t written = 0;
        EXPECT_EQ(DosWrite(handle, bytes.data(), uint16_t(bytes.size()), &written), 0);
        const Reason reason = commit_output(handle) == 0 ? REASON_NONE : last_failure();
        DosClose(handle);
        return reason;
    }

    std::string dir_ = make_test_folder("zmk-out");
    HFILE folder_ = -1;
};

HANDLE hold(const std::string& path, DWORD share)
{
    return CreateFileW(long_path(path).c_str(), GENERIC_READ, share, nullptr, WIN32_OPEN_EXISTING, 0, nullptr);
}

// In a death test's child, which runs the test afresh: the parent's folder,
// passed through the environment, in place of the child's own.
std::string parent_folder(const std::string& own)
{
    const wchar_t* const variable = L"ZMK_PARENT_FOLDER";
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(variable, folder, MAX_PATH) == 0) {
        SetEnvironmentVariableW(variable, to_utf16(own).c_str());
        return own;
    }
    return to_utf8(folder);
}

}  // namespace

TEST_F(WindowsCreateOutput, an_expansion_is_out_of_sight_until_committed_and_replaces_a_writable_file)
{
    put_file(at("OUT.TXT"), "old");
    HFILE handle = -1;
    ASSERT_EQ(create("OUT.TXT", REPLACE, &handle), 0);
    uint16_t written = 0;
    ASSERT_EQ(DosWrite(handle, "new", 3, &written), 0);
    EXPECT_EQ(names().size(), 2u);  // the file and the staged one beside it
    // The file to replace is held for sole use until the commit.
    const HANDLE other = hold(at("OUT.TXT"), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    ASSERT_EQ(commit_output(handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(file_bytes(at("OUT.TXT")), "new");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"OUT.TXT"});
    // The run's own output is no earlier file to replace.
    EXPECT_EQ(write_output("OUT.TXT", REPLACE, "again"), REASON_WRITTEN_BY_THIS_RUN);
    EXPECT_NE(written_by_this_run_at(folder_, "OUT.TXT"), 0);
    // Windows names know no case: two files of a run that differ in case
    // alone meet at one output.
    EXPECT_NE(written_by_this_run_at(folder_, "out.txt"), 0);
    EXPECT_EQ(write_output("Out.Txt", REPLACE, "again"), REASON_WRITTEN_BY_THIS_RUN);
}

TEST_F(WindowsCreateOutput, an_output_closed_before_its_commit_or_whose_commit_fails_leaves_nothing)
{
    HFILE handle = -1;
    ASSERT_EQ(create("DROPPED.TXT", REPLACE, &handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_TRUE(names().empty());

    // A copy's commit replaces nothing that came to its name meanwhile, not
    // even after it took a read-only attribute, which the host refuses to
    // mark for deletion.
    ASSERT_EQ(create("COPY.TXT", CREATE_NEW, &handle), 0);
    FILESTATUS read_only{};
    read_only.attribute = ATTR_READ_ONLY | ATTR_ARCHIVE;
    ASSERT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &read_only, sizeof read_only), 0);
    put_file(at("COPY.TXT"), "someone else's");
    EXPECT_NE(commit_output(handle), 0);
    EXPECT_EQ(last_failure(), EEXIST);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(file_bytes(at("COPY.TXT")), "someone else's");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"COPY.TXT"});
    EXPECT_EQ(write_output("COPY.TXT", CREATE_NEW, "x"), EEXIST);
}

TEST_F(WindowsCreateOutput, what_may_not_be_replaced_is_left_as_it_stands)
{
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t attributes;
        DWORD held_share;  // MAXDWORD: not held
        Reason reason;
    };
    const std::string compressed = std::string("ZMK_LZH") + "rest";
    const Case cases[] = {
        // Wine would replace it by the rename: the refusal is the layer's own.
        {"read-only", "old", FILE_ATTRIBUTE_READONLY, MAXDWORD, REASON_READ_ONLY},
        {"held deny-all elsewhere", "old", FILE_ATTRIBUTE_ARCHIVE, 0, REASON_IN_USE},
        {"open elsewhere with every share", "old", FILE_ATTRIBUTE_ARCHIVE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, REASON_IN_USE},
        {"compressed", compressed, FILE_ATTRIBUTE_ARCHIVE, MAXDWORD, REASON_COMPRESSED_OUTPUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_file(at("OUT.TXT"), c.bytes);
        set_attributes(at("OUT.TXT"), c.attributes);
        const HANDLE held = c.held_share == MAXDWORD ? INVALID_HANDLE_VALUE : hold(at("OUT.TXT"), c.held_share);
        HFILE handle = -1;
        EXPECT_NE(create("OUT.TXT", REPLACE, &handle, "ZMK_LZH"), 0);
        EXPECT_EQ(last_failure(), c.reason);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(file_bytes(at("OUT.TXT")), c.bytes);
        EXPECT_EQ(names(), std::vector<std::wstring>{L"OUT.TXT"});
        set_attributes(at("OUT.TXT"), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_STREQ(reason_text(REASON_IN_USE), "in use by another process");
    // A folder is never replaced.
    make_folder(at("SUB"));
    EXPECT_EQ(write_output("SUB", REPLACE, "x"), REASON_NOT_REGULAR);
    // Nor is a file this process holds deny-all as an input: the look at
    // it asks for no access that its share mode refuses.
    HFILE input = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen(at("OUT.TXT").c_str(), &input, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
    EXPECT_EQ(write_output("out.txt", REPLACE, "x"), REASON_SOURCE_ITSELF);
    DosClose(input);
}

TEST_F(WindowsCreateOutput, NUL_named_by_the_user_is_the_device)
{
    for (const char* name : {"NUL", "nul", "nul.txt"}) {
        SCOPED_TRACE(name);
        HFILE handle = -1;
        ASSERT_EQ(create(name, REPLACE | NAMED, &handle), 0);
        uint16_t written = 0;
        EXPECT_EQ(DosWrite(handle, "gone", 4, &written), 0);
        EXPECT_EQ(written, 4);
        FILESTATUS stamp{};
        stamp.write_date = 0x2A21;
        stamp.write_time = 0x6000;
        stamp.attribute = ATTR_READ_ONLY;
        EXPECT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &stamp, sizeof stamp), 0);
        EXPECT_EQ(commit_output(handle), 0);
        EXPECT_EQ(DosClose(handle), 0);
        EXPECT_NE(name_stands(folder_, name), 0);
    }
    EXPECT_TRUE(names().empty());
    // Under a name the user did not give, a device takes no data.
    EXPECT_EQ(write_output("NUL", REPLACE, "x"), REASON_NOT_REGULAR);
}

// The standard output's own file, named as the output, is written through
// the standard output; unless it is an input of the run, which would grow
// while it is read.
TEST_F(WindowsCreateOutput, the_standard_output_s_own_file_is_written_through_it)
{
    put_file(at("STD.TXT"), "");
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE file = CreateFileW(long_path(at("STD.TXT")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    WIN32_OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    EXPECT_NE(names_standard_output(at("std.txt").c_str()), 0);
    EXPECT_EQ(names_standard_output(at("OTHER.TXT").c_str()), 0);
    EXPECT_EQ(write_output("STD.TXT", REPLACE | NAMED, "through"), REASON_NONE);
    HFILE input = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen(at("STD.TXT").c_str(), &input, &action, 0, 0, OPEN_EXISTING, 0x0040), 0);
    EXPECT_EQ(write_output("STD.TXT", REPLACE | NAMED, "again"), REASON_SOURCE_ITSELF);
    DosClose(input);
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(file);
    EXPECT_EQ(file_bytes(at("STD.TXT")), "through");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"STD.TXT"});
}

TEST_F(WindowsCreateOutput, a_folder_made_is_removed_only_as_the_very_folder_made_and_empty)
{
    HFILE made = -1;
    bool was_made = false;
    ASSERT_EQ(open_subdirectory(folder_, "SUB", true, &made, &was_made), 0);
    EXPECT_TRUE(was_made);
    FileIdentity identity{};
    ASSERT_EQ(open_folder_identity(made, &identity), 0);
    // Held, it can be neither renamed nor removed.
    EXPECT_FALSE(MoveFileExW(long_path(at("SUB")).c_str(), long_path(at("MOVED")).c_str(), 0));
    HFILE again = -1;
    ASSERT_EQ(open_subdirectory(folder_, "sub", true, &again, &was_made), 0);
    EXPECT_FALSE(was_made);
    DosClose(again);
    put_file(at("SUB\\FILE.TXT"), "x");
    DosClose(made);
    EXPECT_NE(remove_made_folder(folder_, "SUB", identity), 0);
    EXPECT_TRUE(stands_at(at("SUB\\FILE.TXT")));
    DeleteFileW(long_path(at("SUB\\FILE.TXT")).c_str());
    EXPECT_EQ(remove_made_folder(folder_, "SUB", FileIdentity{identity.device, identity.inode + 1}), 1);
    EXPECT_EQ(last_failure(), REASON_FOLDER_CHANGED);
    EXPECT_EQ(remove_made_folder(folder_, "SUB", identity), 0);
    EXPECT_TRUE(names().empty());

    // A file where a folder should be is none, and nothing is made in its place.
    put_file(at("PLAIN"), "x");
    EXPECT_NE(open_subdirectory(folder_, "PLAIN", true, &made, &was_made), 0);
    EXPECT_EQ(last_failure(), ENOTDIR);
    EXPECT_NE(open_subdirectory(folder_, "MISSING", false, &made, &was_made), 0);
    EXPECT_EQ(last_failure(), ENOENT);
    EXPECT_NE(open_directory(at("PLAIN").c_str(), &made), 0);
    EXPECT_EQ(last_failure(), ENOTDIR);
}

TEST_F(WindowsCreateOutput, a_destination_deeper_than_260_characters)
{
    std::string deep = dir_;
    while (deep.size() < 400) {
        deep += "\\" + std::string(60, 'd');
        make_folder(deep);
    }
    HFILE directory = -1;
    ASSERT_EQ(open_directory(deep.c_str(), &directory), 0);
    HFILE handle = -1;
    ASSERT_EQ(create_output(directory, "DEEP.TXT", REPLACE, MODE_WRITE_DENY_ALL, 0666, {}, &handle), 0);
    uint16_t written = 0;
    ASSERT_EQ(DosWrite(handle, "deep", 4, &written), 0);
    ASSERT_EQ(commit_output(handle), 0);
    DosClose(handle);
    DosClose(directory);
    EXPECT_EQ(file_bytes(deep + "\\DEEP.TXT"), "deep");
}

// Under TZ=America/New_York (ctest sets it): New York's summer time of 2005
// began on April 3, where today's rules would begin it on March 13.
TEST_F(WindowsCreateOutput, a_packed_stamp_is_placed_by_its_own_year_s_rules_and_the_attribute_as_four_bits)
{
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    if (zone.Bias != 300 || zone.DaylightBias != -60)
        GTEST_SKIP() << "run under TZ=America/New_York, as ctest does";
    struct Case {
        const char* what;
        int year, month, day, hours;
        uint64_t expected;
    };
    const Case cases[] = {
        {"winter by its year's rules", 2005, 3, 20, 12, utc_time(2005, 3, 20, 17, 0, 0)},
        {"summer", 2005, 7, 15, 12, utc_time(2005, 7, 15, 16, 0, 0)},
        {"month 13 is January of the next year", 2004, 13, 20, 12, utc_time(2005, 1, 20, 17, 0, 0)},
        {"hour 24 is the next day's start", 2020, 1, 15, 24, utc_time(2020, 1, 16, 5, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HFILE handle = -1;
        ASSERT_EQ(create("STAMP.TXT", REPLACE, &handle), 0);
        FILESTATUS info{};
        info.write_date = uint16_t(c.day | c.month << 5 | (c.year - 1980) << 9);
        info.write_time = uint16_t(c.hours << 11);
        info.attribute = 0x3F;  // the directory and volume bits are no file's
        ASSERT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
        ASSERT_EQ(commit_output(handle), 0);
        DosClose(handle);
        EXPECT_EQ(show_time(write_time_of(at("STAMP.TXT"))), show_time(c.expected));
        EXPECT_EQ(attributes_of(at("STAMP.TXT")) & 0x3F, 0x27u);
        set_attributes(at("STAMP.TXT"), FILE_ATTRIBUTE_NORMAL);
        forget_committed_outputs();
    }
    // A date and time both zero leave the stamp; attribute 0 clears the bits
    // (wine shows a file without any as archive all the same).
    const uint64_t before = write_time_of(at("STAMP.TXT"));
    HANDLE host = CreateFileW(long_path(at("STAMP.TXT")).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              WIN32_OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    CloseHandle(host);
    HFILE handle = -1;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen(at("STAMP.TXT").c_str(), &handle, &action, 0, 0, OPEN_EXISTING, 0x0012), 0);
    const FILESTATUS zero{};
    ASSERT_EQ(DosSetFileInfo(handle, FILE_INFO_LEVEL, &zero, sizeof zero), 0);
    DosClose(handle);
    EXPECT_EQ(show_time(write_time_of(at("STAMP.TXT"))), show_time(before));
    EXPECT_EQ(attributes_of(at("STAMP.TXT")) & 0x07, 0u);
}

TEST_F(WindowsCreateOutput, a_copy_takes_its_source_s_time_to_the_100_nanoseconds)
{
    const uint64_t times[] = {utc_time(2003, 4, 5, 6, 7, 8, 1234567), utc_time(1975, 6, 7, 8, 9, 11, 1),
                              utc_time(2150, 1, 2, 3, 4, 5, 5000001)};
    for (const uint64_t time : times) {
        put_file(at("SOURCE.DAT"), "plain");
        set_write_time(at("SOURCE.DAT"), time);
        HFILE source = -1;
        uint16_t action = 0;
        ASSERT_EQ(DosOpen(at("SOURCE.DAT").c_str(), &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL), 0);
        HFILE output = -1;
        ASSERT_EQ(create("COPY.DAT", CREATE_NEW, &output), 0);
        EXPECT_EQ(copy_write_time(source, output), 0);
        ASSERT_EQ(commit_output(output), 0);
        DosClose(output);
        DosClose(source);
        EXPECT_EQ(show_time(write_time_of(at("COPY.DAT"))), show_time(time));
        DeleteFileW(long_path(at("COPY.DAT")).c_str());
        forget_committed_outputs();
    }
}

TEST(WindowsHostNames, the_reserved_device_names_in_any_case_and_with_any_extension)
{
    for (const char* name : {"CON", "prn", "Aux", "NUL.TXT", "nul.tar.gz", "COM1", "com9.log", "LPT1", "LPT9.DOC",
                             "CON .TXT", "COM\u00B9", "lpt\u00B2.txt", "COM\u00B3.LOG"})
        EXPECT_TRUE(is_host_device_name(name)) << name;
    for (const char* name : {"CONSOLE", "NULL", "COM10", "COM0", "LPT", "XCON", "CO", "_NUL", "", "COM\u00B4",
                             "COM\u00B2\u00B2"})
        EXPECT_FALSE(is_host_device_name(name)) << name;
    for (char c : std::string("<>:\"|?*"))
        EXPECT_FALSE(host_name_holds(c)) << c;
    EXPECT_TRUE(host_name_holds('_'));
    EXPECT_FALSE(HOST_NAME_MAY_END_IN_DOT_OR_SPACE);
}

namespace {

// The console's own routine that runs the Ctrl-C handlers, on a thread of
// its own as a real Ctrl-C comes; nullptr where the host has none.
LPTHREAD_START_ROUTINE ctrl_routine()
{
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
}

void deliver_ctrl_c()
{
    CreateThread(nullptr, 0, ctrl_routine(), reinterpret_cast<void*>(uintptr_t(CTRL_C_EVENT)), 0, nullptr);
}

// In a death test's child: the cleanup installed and an output to replace
// name in folder staged with its bytes; the child ends when it cannot.
HFILE staged_output(const std::string& folder, const char* name, const std::string& bytes)
{
    install_interruption_cleanup();
    HFILE directory = -1;
    HFILE handle = -1;
    if (open_directory(folder.c_str(), &directory) != 0 ||
        create_output(directory, name, REPLACE, MODE_WRITE_DENY_ALL, 0666, {}, &handle) != 0)
        std::exit(2);
    uint16_t written = 0;
    DosWrite(handle, bytes.data(), uint16_t(bytes.size()), &written);
    return handle;
}

void ctrl_c_at_commit(PausePoint point)
{
    if (point != PausePoint::AT_COMMIT)
        return;
    deliver_ctrl_c();
    Sleep(300);
}

}  // namespace

// Ctrl-C, as the console delivers it: the staged output goes, the file it
// would replace stays, and the process ends with the console's status. The
// death test's child does it in the parent's folder.
TEST_F(WindowsCreateOutput, ctrl_c_removes_the_output_in_progress_and_nothing_else)
{
    if (ctrl_routine() == nullptr)
        GTEST_SKIP() << "this host has no CtrlRoutine to deliver Ctrl-C with";
    const std::string folder = parent_folder(dir_);
    put_file(folder + "\\KEPT.TXT", "old");
    EXPECT_EXIT(
        {
            staged_output(folder, "KEPT.TXT", "partial");
            deliver_ctrl_c();
            Sleep(INFINITE);
        },
        testing::ExitedWithCode(int(STATUS_CONTROL_C_EXIT)), "");
    EXPECT_EQ(names_in(long_path(folder)), std::vector<std::wstring>{L"KEPT.TXT"});
    EXPECT_EQ(file_bytes(folder + "\\KEPT.TXT"), "old");
}

// A Ctrl-C that comes while a commit is under way waits for it: the output
// is then in place, never half committed, and the process still ends.
TEST_F(WindowsCreateOutput, ctrl_c_waits_for_a_commit_under_way)
{
    if (ctrl_routine() == nullptr)
        GTEST_SKIP() << "this host has no CtrlRoutine to deliver Ctrl-C with";
    const std::string folder = parent_folder(dir_);
    EXPECT_EXIT(
        {
            const HFILE handle = staged_output(folder, "DONE.TXT", "whole");
            FaultPlan plan;
            plan.pause = ctrl_c_at_commit;
            set_fault_plan(plan);
            commit_output(handle);
            Sleep(INFINITE);
        },
        testing::ExitedWithCode(int(STATUS_CONTROL_C_EXIT)), "");
    EXPECT_EQ(names_in(long_path(folder)), std::vector<std::wstring>{L"DONE.TXT"});
    EXPECT_EQ(file_bytes(folder + "\\DONE.TXT"), "whole");
}
