// One runner for the end-to-end tables: each case makes its own tree in a
// fresh scratch folder, runs the real program there once, and checks
// standard output, standard error, the exit status and every entry left
// behind, each apart. A case names only what its run changes: whatever it
// does not name must stay as it was (bytes, type, mode and, but for a
// folder, last-write time), and no folder may appear but those above the
// files it names. Header only, since it checks with GoogleTest, which the
// benchmarks and fuzz harnesses that share the support library go without.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_helpers.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

// Files by their path below a case's folder; a path ending in '/' is a folder.
using Files = std::map<std::string, std::string>;

// A file as a case expects to find it after its run.
struct FileAfter {
    FileAfter(std::string bytes, mode_t mode = 0, std::optional<timespec> write_time = std::nullopt)
        : bytes(std::move(bytes)), mode(mode), write_time(write_time)
    {
    }
    FileAfter(const char* bytes) : FileAfter(std::string(bytes)) {}

    std::string bytes;
    mode_t mode;                         // permission bits; 0: not checked
    std::optional<timespec> write_time;  // last-write time to the nanosecond; none: not checked
};

// What a case expects after its run, by path: a path ending in '/' is a
// folder the run makes. Bytes alone convert from Files.
struct FilesAfter : std::map<std::string, FileAfter> {
    using map::map;
    FilesAfter() = default;
    FilesAfter(const Files& files)
    {
        for (const auto& [path, bytes] : files)
            emplace(path, bytes);
    }
};

// Where the banner stands that a case's expected texts leave out.
enum class Banner {
    AS_THE_TABLE,   // where the table says
    IN_THE_TEXTS,   // nowhere: the texts carry it where it comes
    BEFORE_OUTPUT,  // before standard output
    BEFORE_ERRORS,  // before standard error, where a listing or data on standard output puts it
};

// Which files a case's files name.
enum class Named {
    ADDED,  // those the run adds or replaces; every other file stays as it was
    EVERY,  // every file left; a file of the set-up that is not named must be gone
};

// Every field has its default, so that a case written with designated
// initializers names only what it pins.
struct ProgramCase {
    const char* what = "";
    Files setup = {};                    // made before the run
    std::vector<std::string> args = {};  // argv[1...]; "{dir}" stands for the case's folder, in the texts too
    std::string output = "";             // standard output
    std::string errors = "";             // standard error
    int exit_status = 0;
    FilesAfter files = {};  // the files after the run, as the table's Named says
    std::string cwd = "";   // where the run starts, relative to the case's folder
    // More set-up than files (links, modes, stamps, a lock), once the files are made.
    std::function<void(const std::string& root)> prepare = nullptr;
    // Once the run has ended, before its tree is judged: what prepare holds is let go.
    std::function<void(const std::string& root)> finish = nullptr;
    // The child's surroundings; "{dir}" in output_file stands for the case's folder.
    RunOptions options = {};
    Banner banner = Banner::AS_THE_TABLE;
};

// How a whole table is judged.
struct CaseTable {
    Banner banner = Banner::BEFORE_OUTPUT;
    Named files = Named::ADDED;
};

// What the runner holds an entry to when a case does not name it.
struct EntryStatus {
    mode_t mode;          // type and mode bits
    timespec write_time;  // last-write time; a folder's changes as entries come and go
};

namespace program_cases {

inline void walk_entries(int directory, const std::string& relative, std::map<std::string, EntryStatus>* entries)
{
    for (const std::string& name : list_dir_at(directory)) {
        const std::string path = relative + name;
        struct stat info;
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            (*entries)[path] = {info.st_mode, info.st_mtim};
            continue;
        }
        (*entries)[path + "/"] = {info.st_mode, info.st_mtim};
        int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            walk_entries(inner, path + "/", entries);
            close(inner);
        }
    }
}

}  // namespace program_cases

// Every entry under root, a folder with a trailing '/', with its status;
// walked by descriptors, so a tree beyond the path limit too.
inline std::map<std::string, EntryStatus> list_entries(const std::string& root)
{
    std::map<std::string, EntryStatus> entries;
    int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        program_cases::walk_entries(directory, "", &entries);
        close(directory);
    }
    return entries;
}

namespace program_cases {

inline bool is_folder(const std::string& path)
{
    return !path.empty() && path.back() == '/';
}

inline std::string with_dir(std::string text, const std::string& dir)
{
    const std::string marker = "{dir}";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + dir.size()))
        text.replace(at, marker.size(), dir);
    return text;
}

// Past a page, a text is compared by its length and checksum, so that a
// failure over a large output prints lines, not pages.
inline void expect_text(const std::string& seen, const std::string& expected, const char* channel)
{
    constexpr size_t PAGE = 4096;
    const bool long_text = seen.size() > PAGE || expected.size() > PAGE;
    EXPECT_EQ(long_text ? describe(seen) : seen, long_text ? describe(expected) : expected) << channel;
}

// Adds the folders above path, each with a trailing '/'.
inline void add_parents(const std::string& path, std::set<std::string>* folders)
{
    for (size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1))
        folders->insert(path.substr(0, slash + 1));
}

inline std::set<std::string> folders_of(const std::map<std::string, EntryStatus>& entries)
{
    std::set<std::string> folders;
    for (const auto& [path, status] : entries)
        if (is_folder(path))
            folders.insert(path);
    return folders;
}

inline void expect_tree(const std::string& root, const ProgramCase& c, Named named,
                        const std::map<std::string, EntryStatus>& entries_before, const Files& files_before)
{
    Files expected = named == Named::ADDED ? files_before : Files{};
    std::set<std::string> folders = folders_of(entries_before);
    for (const auto& [path, file] : c.files)
        if (is_folder(path))
            folders.insert(path);
        else
            expected[path] = file.bytes;
    for (const auto& [path, bytes] : expected)
        add_parents(path, &folders);
    EXPECT_EQ(describe_tree(root), describe_all(expected)) << "the files left";
    const std::map<std::string, EntryStatus> entries_after = list_entries(root);
    EXPECT_EQ(folders_of(entries_after), folders) << "the folders left";

    // What the case does not name keeps its type, its mode and, but for a
    // folder, its last-write time.
    for (const auto& [path, before] : entries_before) {
        const auto after = entries_after.find(path);
        if (c.files.count(path) != 0 || after == entries_after.end())
            continue;
        EXPECT_EQ(after->second.mode, before.mode) << path << " changed its type or mode";
        if (is_folder(path))
            continue;
        EXPECT_EQ(after->second.write_time.tv_sec, before.write_time.tv_sec) << path << " was written";
        EXPECT_EQ(after->second.write_time.tv_nsec, before.write_time.tv_nsec) << path << " was written";
    }
    for (const auto& [path, file] : c.files) {
        if (file.mode == 0 && !file.write_time)
            continue;
        struct stat status {};
        if (lstat((root + "/" + path).c_str(), &status) != 0) {
            ADD_FAILURE() << path << " is missing";
            continue;
        }
        // A mode or time not checked is compared with itself.
        const mode_t mode = status.st_mode & 07777;
        const mode_t expected_mode = file.mode != 0 ? file.mode : mode;
        EXPECT_EQ(mode, expected_mode) << path;
        const timespec expected_time = file.write_time.value_or(status.st_mtim);
        EXPECT_EQ(status.st_mtim.tv_sec, expected_time.tv_sec) << path;
        EXPECT_EQ(status.st_mtim.tv_nsec, expected_time.tv_nsec) << path;
    }
}

}  // namespace program_cases

// Runs one case in a fresh scratch folder and checks it as the table says.
inline void run_case(const ProgramCase& c, const CaseTable& table = {})
{
    using namespace program_cases;
    SCOPED_TRACE(c.what);
    const std::string root = make_scratch_dir();
    build_tree(root, {c.setup.begin(), c.setup.end()});
    if (c.prepare)
        c.prepare(root);
    const std::map<std::string, EntryStatus> entries_before = list_entries(root);
    const Files files_before = list_tree(root);

    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(with_dir(arg, root));
    RunOptions options = c.options;
    options.output_file = with_dir(options.output_file, root);
    const RunResult run = run_program_with(c.cwd.empty() ? root : root + "/" + c.cwd, args, options);
    if (c.finish)
        c.finish(root);

    const Banner banner = c.banner == Banner::AS_THE_TABLE ? table.banner : c.banner;
    const std::string banner_text = BANNER;
    expect_text(run.output, (banner == Banner::BEFORE_OUTPUT ? banner_text : "") + with_dir(c.output, root),
                "standard output");
    expect_text(run.errors, (banner == Banner::BEFORE_ERRORS ? banner_text : "") + with_dir(c.errors, root),
                "standard error");
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.signal_number, 0);
    expect_tree(root, c, table.files, entries_before, files_before);
    remove_tree(root);
}

inline void run_cases(const std::vector<ProgramCase>& cases, const CaseTable& table = {})
{
    for (const ProgramCase& c : cases)
        run_case(c, table);
}
