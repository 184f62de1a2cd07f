// The Windows child runner of the end-to-end tests, proven before the
// program it is for exists: against a probe built for it (which says what it
// received) and against the system's own cmd.exe. Arguments with spaces,
// quotes, backslashes and non-ASCII letters must reach the child as given,
// also when the program's own path has spaces; both channels come back
// apart however much the child writes to either first; the working folder,
// the variables, the time zone, standard input and the exit code are the
// child's; a child that hangs is ended.
// Built for Windows only (cmake/windows.cmake).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/windows_files.h"
#include "support/windows_process.h"

namespace {

// Arguments that a naive quoting loses: empty ones, spaces, quotes, runs of
// backslashes before a quote and at the end, tabs, letters beyond ASCII.
const std::vector<std::string> AWKWARD_ARGUMENTS = {
    "plain",
    "",
    "two words",
    "a\"quote",
    "\"",
    "\"\"",
    "back\\slash",
    "trailing\\",
    "trailing with space\\",
    "\\\\server\\share\\",
    "\\\"",
    "\\\\\"x",
    "tab\there",
    "new\nline",
    "CAF\xC3\x89.TXT",
    "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E",
    "*.ZMK",
    "/Q",
    "out\\",
};

std::string probe()
{
    std::string path = ZMK_PROCESS_PROBE;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string bracketed(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += "[" + argument + "]\n";
    return text;
}

std::string system_program(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return to_utf8(folder) + "\\" + to_utf8(name);
}

class ChildRunner : public testing::Test {
protected:
    void TearDown() override { remove_test_tree(dir_); }
    std::string dir_ = make_test_folder("zmk-runner");
};

}  // namespace

TEST(CommandLine, a_command_line_splits_back_into_its_arguments)
{
    std::vector<std::string> arguments = {"C:\\Program Files\\some where\\prog.exe"};
    arguments.insert(arguments.end(), AWKWARD_ARGUMENTS.begin(), AWKWARD_ARGUMENTS.end());
    const std::wstring line = command_line_of(arguments);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i)
        back.push_back(to_utf8(split[i]));
    LocalFree(split);
    EXPECT_EQ(back, arguments) << to_utf8(line);
}

TEST_F(ChildRunner, arguments_reach_the_child_as_given_from_a_path_with_spaces)
{
    const std::string folder = dir_ + "\\probe dir \xC3\xA9";
    make_folder(folder);
    const std::string copy = folder + "\\zmk probe.exe";
    ASSERT_TRUE(CopyFileW(long_path(probe()).c_str(), long_path(copy).c_str(), TRUE));
    for (const std::string& program : {probe(), copy}) {
        SCOPED_TRACE(program);
        std::vector<std::string> arguments = {"args"};
        arguments.insert(arguments.end(), AWKWARD_ARGUMENTS.begin(), AWKWARD_ARGUMENTS.end());
        const ProcessResult run = run_process(program, arguments);
        ASSERT_TRUE(run.started) << run.errors;
        EXPECT_EQ(run.output, bracketed(AWKWARD_ARGUMENTS));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_FALSE(run.timed_out);
    }
}

TEST_F(ChildRunner, both_channels_come_back_apart_however_much_either_carries)
{
    // Far beyond a pipe's buffer, standard error first: a runner that read
    // standard output to its end before standard error would stall.
    const size_t size = 3 << 20;
    const ProcessResult run = run_process(probe(), {"flood", std::to_string(size)});
    ASSERT_TRUE(run.started) << run.errors;
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output.size(), size);
    EXPECT_EQ(run.errors.size(), size);
    EXPECT_EQ(run.output.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(run.errors.find_first_not_of('e'), std::string::npos);
    EXPECT_EQ(run.exit_code, 0u);
}

TEST_F(ChildRunner, the_exit_code_is_the_child_s)
{
    for (uint32_t code : {0u, 1u, 7u, 300u}) {
        const ProcessResult run = run_process(probe(), {"exit", std::to_string(code)});
        ASSERT_TRUE(run.started) << run.errors;
        EXPECT_EQ(run.exit_code, code);
        EXPECT_EQ(run.output, "");
    }
}

TEST_F(ChildRunner, the_child_works_in_its_folder_with_the_variables_set_over_ours)
{
    const std::string folder = dir_ + "\\caf\xC3\xA9 folder";
    make_folder(folder);
    ProcessResult run = run_process(probe(), {"cwd"}, {.cwd = folder});
    ASSERT_TRUE(run.started) << run.errors;
    // The drive letter's case is the system's.
    EXPECT_EQ(CompareStringOrdinal(to_utf16(run.output).c_str(), -1, to_utf16(folder + "\n").c_str(), -1, TRUE),
              CSTR_EQUAL)
        << run.output;

    SetEnvironmentVariableW(L"ZMK_PROBE_KEPT", L"kept");
    SetEnvironmentVariableW(L"ZMK_PROBE_OLD", L"old");
    const ProcessOptions options = {
        .environment = {{"ZMK_PROBE_NEW", "\xC3\xBCn\xC3\xAF code"}, {"zmk_probe_old", "replaced"}}};
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"ZMK_PROBE_NEW", "\xC3\xBCn\xC3\xAF code"},
        {"ZMK_PROBE_OLD", "replaced"},
        {"ZMK_PROBE_KEPT", "kept"},
        {"ZMK_PROBE_NEVER_SET", "(unset)"},
    };
    for (const Case& c : cases) {
        run = run_process(probe(), {"env", c.name}, options);
        ASSERT_TRUE(run.started) << run.errors;
        EXPECT_EQ(run.output, std::string(c.value) + "\n") << c.name;
    }
    SetEnvironmentVariableW(L"ZMK_PROBE_KEPT", nullptr);
    SetEnvironmentVariableW(L"ZMK_PROBE_OLD", nullptr);
}

// The end-to-end tests judge the program's stamps in the time zone of their
// own process, which ctest gives them as TZ: it must be the child's too.
// (Under wine a process takes its zone from the Unix environment it starts
// in, which a child inherits; a TZ in the environment block given to the
// child would not change its zone. On Windows the zone is the system's.)
TEST_F(ChildRunner, the_child_keeps_this_process_s_time_zone)
{
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    const ProcessResult run = run_process(probe(), {"zone"});
    ASSERT_TRUE(run.started) << run.errors;
    EXPECT_EQ(run.output, std::to_string(zone.Bias) + "\n");
}

TEST_F(ChildRunner, standard_input_is_NUL_or_the_bytes_given)
{
    ProcessResult run = run_process(probe(), {"input"});
    ASSERT_TRUE(run.started) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exit_code, 0u);

    std::string bytes = std::string("line\r\nzero\0byte", 15);
    for (size_t i = 0; bytes.size() < (2 << 20); ++i)
        bytes += char(i * 7 + i / 251);
    for (const std::string& input : {std::string(), std::string("short"), bytes}) {
        run = run_process(probe(), {"input"}, {.piped_input = true, .input = input});
        ASSERT_TRUE(run.started) << run.errors;
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.output.size(), input.size());
        EXPECT_TRUE(run.output == input);
    }
}

TEST_F(ChildRunner, a_child_that_hangs_is_ended_at_the_time_limit)
{
    const ULONGLONG start = GetTickCount64();
    const ProcessResult run = run_process(probe(), {"hang"}, {.time_limit_seconds = 2});
    ASSERT_TRUE(run.started) << run.errors;
    EXPECT_TRUE(run.timed_out);
    EXPECT_NE(run.exit_code, 0u);
    EXPECT_LT(GetTickCount64() - start, 30000u);
}

TEST_F(ChildRunner, the_system_s_own_programs_run_too_and_a_missing_one_is_said)
{
    ProcessResult run = run_process(system_program(L"cmd.exe"), {"/c", "echo", "hello"});
    ASSERT_TRUE(run.started) << run.errors;
    EXPECT_EQ(run.output, "hello\r\n");
    EXPECT_EQ(run.exit_code, 0u);
    run = run_process(system_program(L"cmd.exe"), {"/c", "exit 7"});
    EXPECT_EQ(run.exit_code, 7u);
    // Searched for by name, as CreateProcessW searches.
    run = run_process("cmd.exe", {"/c", "echo", "found"});
    EXPECT_EQ(run.output, "found\r\n");

    run = run_process(dir_ + "\\missing.exe", {});
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.errors.find("cannot start"), std::string::npos) << run.errors;
}
