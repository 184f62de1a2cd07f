// Banner, messages and tree listings for the end-to-end transfer tests.
// The Windows tests share the texts; the trees are POSIX-only.
#include "support/transfer_fixtures.h"

#include <cstdio>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/scratch.h"
#endif

// Supplies the texts that tests compare with a run's output and, on POSIX, makes scratch trees and
// lists them back as maps from relative path to bytes. The status texts share one padded form, and
// the failure texts differ only in whether a line break comes first. Trees are made and walked
// through directory descriptors, one name at a time, so the length of a whole path does not
// matter. Long contents can be reduced to a size and hash, on the expected and the listed side
// alike.
const char* const BANNER =
    "\nZEMRAK Expand Utility  Version 1.01.02\n"
    "Restores LZHUF-compressed files and copies plain ones.\n\n";

#if !defined(_WIN32)
namespace {

// Walks the directory open as directory by descriptors, so that a tree
// deeper than the host's path limit is listed whole.
void walk_tree(int directory, const std::string& relative, std::map<std::string, std::string>* files)
{
    for (const std::string& name : list_dir_at(directory)) {
        // Inside "a/b" the name "c" gets the key "a/b/c"; at the top, where relative is empty, no
        // slash is put in front.
        std::string key = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // Links are examined as links, not as their targets, so a link back to a parent folder
        // cannot make the walk endless.
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // Each level keeps its descriptor open while its subfolders are walked, so a deep tree
            // holds as many descriptors as it has levels.
            int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                walk_tree(inner, key, files);
                close(inner);
            }
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            // readlinkat adds no terminating zero, so the string is built from the returned
            // length; a failure (-1) is recorded as an empty target.
            ssize_t length = readlinkat(directory, name.c_str(), target, sizeof target);
            (*files)[key] = std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
        } else {
            (*files)[key] = read_file_at(directory, name);
        }
    }
}

}  // namespace
#endif

namespace {

std::string status_line(const std::string& name, const char* action)
{
    std::string text = name;
    // "A.ZMK" gets seven blanks to reach twelve columns, while a longer name is kept whole, since
    // a bare resize would cut it.
    if (text.size() < 12)
        text.resize(12, ' ');
    return text + " " + action;
}

}  // namespace

std::string expanding(const std::string& name)
{
    return status_line(name, "expanding ");
}

std::string copying(const std::string& name)
{
    return status_line(name, "copying   ");
}

std::string expanded_line(const std::string& name)
{
    return expanding(name) + "done\n";
}

std::string copied_line(const std::string& name)
{
    return copying(name) + "done\n";
}

std::string tested_line(const std::string& name)
{
    return status_line(name, "testing   ") + "done\n";
}

std::string kept_line(const std::string& name)
{
    return status_line(name, "exists, kept\n");
}

std::string read_error_line(const std::string& kind, const std::string& path, const std::string& reason)
{
    return "Read error " + kind + " file '" + path + "': " + reason + "\n";
}

std::string write_error_line(const std::string& kind, const std::string& name, const std::string& reason)
{
    return "Write error " + kind + " file '" + name + "': " + reason + "\n";
}

std::string read_error(const std::string& kind, const std::string& path, const std::string& reason)
{
    // The line break ends the status line that expanding or copying leaves open.
    std::string message = "\n";
    return message += read_error_line(kind, path, reason);
}

std::string write_error(const std::string& kind, const std::string& name, const std::string& reason)
{
    std::string message = "\n";
    return message += write_error_line(kind, name, reason);
}

#if !defined(_WIN32)
void build_tree(const std::string& root, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Existing folders are accepted, so a second call can add entries to the same root.
    std::filesystem::create_directories(root);
    for (const auto& [path, bytes] : entries) {
        // Component by component from the root, so that a path longer than
        // the host's limit can be made too.
        int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0)
            throw std::runtime_error("cannot open " + root);
        size_t start = 0;
        // For "a/b/c.txt" the loop makes and enters "a", then "a/b", leaving start at "c.txt"; for
        // "a/b/" it leaves start at the end of the path, so no file is written.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
            const std::string part = path.substr(start, slash - start);
            start = slash + 1;
            if (part.empty())
                continue;
            // The result is ignored because entries often share parents that exist already; the
            // openat that follows shows whether the folder can be used.
            mkdirat(directory, part.c_str(), 0755);
            int inner = openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // The parent is closed before inner is checked, so it is released on the failing path
            // too.
            close(directory);
            if (inner < 0)
                throw std::runtime_error("cannot make " + root + "/" + path);
            directory = inner;
        }
        if (start < path.size())
            write_file_at(directory, path.substr(start), bytes);
        close(directory);
    }
}

std::map<std::string, std::string> list_tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        walk_tree(directory, "", &files);
        close(directory);
    }
    return files;
}

#endif

std::string describe(const std::string& bytes)
{
    if (bytes.size() <= 64)
        return bytes;
    uint32_t hash = 2166136261u;
    // This is 32-bit FNV-1a, wrapping on overflow. Without the cast, a byte from 0x80 up would be
    // sign-extended where char is signed and change the upper bits as well.
    for (char byte : bytes)
        hash = (hash ^ static_cast<uint8_t>(byte)) * 16777619u;
    char text[64];
    std::snprintf(text, sizeof text, "<%zu bytes, fnv %08x>", bytes.size(), hash);
    return text;
}

#if !defined(_WIN32)
std::map<std::string, std::string> describe_tree(const std::string& root)
{
    return describe_all(list_tree(root));
}
#endif

std::map<std::string, std::string> describe_all(std::map<std::string, std::string> files)
{
    // The map was taken by value, so the caller's table keeps its full contents.
    for (auto& entry : files)
        entry.second = describe(entry.second);
    return files;
}

#if !defined(_WIN32)
void set_read_only(const std::string& path, bool read_only)
{
    chmod(path.c_str(), read_only ? 0444 : 0644);
}
#endif
