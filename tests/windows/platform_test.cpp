// The Windows part of the platform layer on a real Win32 host (wine here):
// the deny modes as share modes in both directions; a copy's output staged
// out of sight, gone without its commit and gone when its process is ended;
// the folder of an output held in place; paths beyond 260 characters; UTF-8
// names that reach the disk as their UTF-16; NUL that is no console; stamps
// clamped to the packed range. Built for Windows only (cmake/windows.cmake).
//
// <windows.h> comes first here and last in the layer's own files, so that
// both orders are compiled: the face's open flags must keep their values.
#include "platform/windows/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/file_helpers.h"
#include "support/handle_reads.h"
#include "support/vectors.h"
#include "support/windows_files.h"

static_assert(OPEN_EXISTING == 0x0001 && CREATE_NEW == 0x0010, "the face's open flags, not <windows.h>'s");

namespace {

std::wstring wide(const std::string& utf8)
{
    std::wstring text(utf8.size(), L'\0');
    text.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), int(text.size()))));
    return text;
}

// Removes a tree by long paths, which the C library's calls cut at 260
// characters.
void remove_tree_at(const std::wstring& path)
{
    for (const std::wstring& name : names_in(path)) {
        const std::wstring inner = path + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(inner.c_str());
        SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            remove_tree_at(inner);
        else
            DeleteFileW(inner.c_str());
    }
    RemoveDirectoryW(path.c_str());
}

// Each test works in a fresh folder in the temporary folder, removed with
// all it holds.
class WindowsFolder : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(dir_); }
    void TearDown() override { remove_tree_at(L"\\\\?\\" + wide(dir_)); }
    std::string at(const std::string& name) const { return dir_ + "\\" + name; }
    std::string dir_ = unique_temp_path("folder");
};

using WindowsSharing = WindowsFolder;
using WindowsOutput = WindowsFolder;
using WindowsPaths = WindowsFolder;
using WindowsConsole = WindowsFolder;
using WindowsFileInfo = WindowsFolder;

bool stands(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

HANDLE open_elsewhere(const std::string& path, DWORD share)
{
    return CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, WIN32_OPEN_EXISTING, 0, nullptr);
}

uint16_t open_input(const std::string& path, HFILE* handle)
{
    uint16_t action = 0;
    return DosOpen(path.c_str(), handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL);
}

uint16_t open_copy_output(const std::string& path, HFILE* handle)
{
    uint16_t action = 0;
    return DosOpen(path.c_str(), handle, &action, 0, 0, CREATE_NEW, MODE_WRITE_DENY_ALL);
}

void write_all(HFILE handle, const std::string& bytes)
{
    uint16_t written = 0;
    ASSERT_EQ(DosWrite(handle, bytes.data(), uint16_t(bytes.size()), &written), 0);
    ASSERT_EQ(written, bytes.size());
}

}  // namespace

TEST_F(WindowsSharing, a_file_held_deny_all_can_be_neither_opened_nor_deleted_by_anyone_else)
{
    const std::string path = at("HELD.TXT");
    write_file(path, "data");
    HFILE handle = -1;
    ASSERT_EQ(open_input(path, &handle), 0);
    const HANDLE other = open_elsewhere(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(wide(path).c_str()));
    EXPECT_EQ(read_all(handle), "data");
    EXPECT_EQ(DosClose(handle), 0);
    const HANDLE after = open_elsewhere(path, FILE_SHARE_READ);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);
}

TEST_F(WindowsSharing, a_file_open_elsewhere_is_in_use_for_a_deny_all_open)
{
    const std::string path = at("OPEN.TXT");
    write_file(path, "data");
    // Even an open that lets everyone else read and write.
    const HANDLE other = open_elsewhere(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    HFILE handle = -1;
    EXPECT_NE(open_input(path, &handle), 0);
    EXPECT_EQ(last_failure(), REASON_IN_USE);
    EXPECT_STREQ(reason_text(last_failure()), "in use by another process");
    CloseHandle(other);
    ASSERT_EQ(open_input(path, &handle), 0);
    DosClose(handle);
}

// The Windows C runtime words several error numbers otherwise; the program
// shows the texts it shows on Linux.
TEST(WindowsFailureTexts, error_numbers_read_as_on_linux)
{
    const struct {
        Reason reason;
        const char* text;
    } cases[] = {
        {ENOSPC, "No space left on device"},
        {ENOMEM, "Cannot allocate memory"},
        {EXDEV, "Invalid cross-device link"},
        {ENAMETOOLONG, "File name too long"},
        {EIO, "Input/output error"},
        {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    };
    for (const auto& known : cases)
        EXPECT_STREQ(reason_text(known.reason), known.text) << known.reason;
}

TEST_F(WindowsOutput, a_copy_is_out_of_sight_until_committed_and_leaves_nothing_without_a_commit)
{
    const std::string path = at("COPY.TXT");
    HFILE handle = -1;
    ASSERT_EQ(open_copy_output(path, &handle), 0);
    write_all(handle, "abc");
    EXPECT_FALSE(stands(path));
    ASSERT_EQ(commit_output(handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(read_file(path), "abc");

    const std::string dropped = at("DROPPED.TXT");
    ASSERT_EQ(open_copy_output(dropped, &handle), 0);
    write_all(handle, "never");
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(names_in(wide(dir_)), std::vector<std::wstring>{L"COPY.TXT"});
}

TEST_F(WindowsOutput, a_copy_replaces_nothing_that_stands_at_its_name_or_comes_there)
{
    const std::string path = at("KEPT.TXT");
    write_file(path, "old");
    HFILE handle = -1;
    EXPECT_NE(open_copy_output(path, &handle), 0);
    EXPECT_EQ(last_failure(), EEXIST);
    EXPECT_EQ(read_file(path), "old");

    const std::string later = at("LATER.TXT");
    ASSERT_EQ(open_copy_output(later, &handle), 0);
    write_all(handle, "copy");
    write_file(later, "someone else's");
    EXPECT_NE(commit_output(handle), 0);
    EXPECT_EQ(last_failure(), EEXIST);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(read_file(later), "someone else's");
    EXPECT_EQ(names_in(wide(dir_)), (std::vector<std::wstring>{L"KEPT.TXT", L"LATER.TXT"}));
}

// The death test's child runs this test afresh, folder and all: it takes
// the parent's folder from the environment it inherits, gives up its own,
// and says how many names stand in the parent's before it is ended.
TEST_F(WindowsOutput, a_process_ended_while_it_writes_leaves_no_temporary_file)
{
    const wchar_t* const variable = L"ZMK_STAGING_FOLDER";
    if (GetEnvironmentVariableW(variable, nullptr, 0) == 0)
        SetEnvironmentVariableW(variable, wide(dir_).c_str());
    EXPECT_EXIT(
        {
            remove_tree_at(L"\\\\?\\" + wide(dir_));
            wchar_t folder[MAX_PATH] = {};
            GetEnvironmentVariableW(variable, folder, MAX_PATH);
            char path[MAX_PATH * 3] = {};
            WideCharToMultiByte(CP_UTF8, 0, folder, -1, path, sizeof path, nullptr, nullptr);
            HFILE handle = -1;
            if (open_copy_output(std::string(path) + "\\ENDED.TXT", &handle) == 0)
                write_all(handle, "partial");
            std::fprintf(stderr, "%u staged\n", unsigned(names_in(folder).size()));
            TerminateProcess(GetCurrentProcess(), 9);
        },
        testing::ExitedWithCode(9), "^1 staged");
    SetEnvironmentVariableW(variable, nullptr);
    EXPECT_TRUE(names_in(wide(dir_)).empty());
}

TEST_F(WindowsOutput, the_folder_of_an_open_output_cannot_be_moved_away_under_it)
{
    const std::string inner = at("INNER");
    std::filesystem::create_directory(inner);
    const std::wstring moved = wide(at("MOVED"));
    HFILE handle = -1;
    ASSERT_EQ(open_copy_output(inner + "\\OUT.TXT", &handle), 0);
    EXPECT_FALSE(MoveFileExW(wide(inner).c_str(), moved.c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    write_all(handle, "here");
    ASSERT_EQ(commit_output(handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(read_file(inner + "\\OUT.TXT"), "here");
    EXPECT_TRUE(MoveFileExW(wide(inner).c_str(), moved.c_str(), 0));
}

TEST_F(WindowsPaths, an_output_and_an_input_deeper_than_260_characters)
{
    std::string deep = dir_;
    while (deep.size() < 400) {
        deep += "\\" + std::string(60, 'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide(deep)).c_str(), nullptr)) << deep.size();
    }
    const std::string path = deep + "\\DEEP.TXT";
    HFILE handle = -1;
    ASSERT_EQ(open_copy_output(path, &handle), 0);
    write_all(handle, "deep");
    ASSERT_EQ(commit_output(handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    ASSERT_EQ(open_input(path, &handle), 0);
    EXPECT_EQ(read_all(handle), "deep");
    DosClose(handle);
}

TEST_F(WindowsPaths, names_are_utf8_inside_and_their_utf16_on_disk)
{
    HFILE handle = -1;
    ASSERT_EQ(open_copy_output(at("CAF\xC3\x89.TXT"), &handle), 0);
    write_all(handle, "caf\xC3\xA9");
    ASSERT_EQ(commit_output(handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_EQ(names_in(wide(dir_)), std::vector<std::wstring>{L"CAF\u00C9.TXT"});
    ASSERT_EQ(open_input(at("CAF\xC3\x89.TXT"), &handle), 0);
    DosClose(handle);
    // A lone byte of the old code pages is no UTF-8, and names nothing.
    EXPECT_NE(open_input(at("CAF\xC9.TXT"), &handle), 0);
    EXPECT_EQ(last_failure(), EILSEQ);
}

TEST_F(WindowsConsole, neither_NUL_nor_a_file_is_a_console)
{
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   WIN32_OPEN_EXISTING, 0, nullptr);
    const HANDLE file =
        CreateFileW(wide(at("OUT.TXT")).c_str(), GENERIC_WRITE, 0, nullptr, WIN32_CREATE_NEW, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (HANDLE output : {nul, file}) {
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        console_select_channel(false);
        EXPECT_FALSE(console_is_terminal());
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    console_select_channel(false);
    CloseHandle(nul);
    CloseHandle(file);
}

TEST_F(WindowsFileInfo, attributes_and_size_and_stamps_beyond_the_packed_range)
{
    struct Case {
        int64_t write_time;  // 100-nanosecond units since 1601, UTC
        uint16_t date;
        uint16_t time;
    };
    constexpr int64_t YEAR = 10000000LL * 86400 * 365;
    const Case cases[] = {
        {116444736000000000LL, 0x0021, 0x0000},               // 1970: the range's first moment
        {116444736000000000LL + 230 * YEAR, 0xFF9F, 0xBF7D},  // 2200: its last
    };
    const std::string path = at("INFO.TXT");
    write_file(path, "12345");
    for (const Case& c : cases) {
        const HANDLE host = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        WIN32_OPEN_EXISTING, 0, nullptr);
        FILE_BASIC_INFO basic{};
        basic.LastWriteTime.QuadPart = c.write_time;
        basic.FileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
        ASSERT_TRUE(SetFileInformationByHandle(host, FileBasicInfo, &basic, sizeof basic));
        CloseHandle(host);
        HFILE handle = -1;
        ASSERT_EQ(open_input(path, &handle), 0);
        FILESTATUS info{};
        ASSERT_EQ(DosQFileInfo(handle, FILE_INFO_LEVEL, &info, sizeof info), 0);
        DosClose(handle);
        EXPECT_EQ(info.file_size, 5u);
        EXPECT_EQ(info.attribute, ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_ARCHIVE);
        EXPECT_EQ(info.write_date, c.date) << c.write_time;
        EXPECT_EQ(info.write_time, c.time) << c.write_time;
    }
}
