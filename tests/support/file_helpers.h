// Whole-file reads and writes, directory listings and tree removal for the
// tests, the benchmarks and the fuzz harnesses alike.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The Windows build of the tests has the whole-file reads and writes alone;
// the rest works on POSIX descriptors and links.
#if !defined(_WIN32)
// Whether anything, a dangling link included, stands at path.
inline bool file_exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}
#endif

// The bytes of a file, read with one request where its size is known (the
// reference decoder's benchmark relies on paying no more); empty when it
// cannot be read.
inline std::string read_file(const std::string& path)
{
    std::string bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return bytes;
    struct stat info;
    if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(size_t(info.st_size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    }
    // What a pipe or a file that grew still holds.
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, got);
    std::fclose(in);
    return bytes;
}

// Creates or replaces a file with one write; throws when it cannot be written.
inline void write_file(const std::string& path, std::string_view bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out == nullptr || std::fclose(out) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

#if !defined(_WIN32)
// Makes a directory, its mode less the umask; throws when it cannot be made.
inline void make_dir(const std::string& path, mode_t mode = 0755)
{
    if (mkdir(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot make " + path);
}

// The names in the directory open as directory (which stays open), sorted,
// without "." and "..".
inline std::vector<std::string> list_dir_at(int directory)
{
    std::vector<std::string> names;
    int copy = dup(directory);
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (dir == nullptr) {
        if (copy >= 0)
            close(copy);
        return names;
    }
    rewinddir(dir);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> list_dir(const std::string& path)
{
    int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return {};
    std::vector<std::string> names = list_dir_at(directory);
    close(directory);
    return names;
}

// The bytes of the file called name in an open directory; empty when it
// cannot be read.
inline std::string read_file_at(int directory, const std::string& name)
{
    std::string bytes;
    int file = openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = read(file, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, size_t(got));
    close(file);
    return bytes;
}

// Creates or replaces the file called name in an open directory; throws
// when it cannot be written.
inline void write_file_at(int directory, const std::string& name, std::string_view bytes)
{
    int file = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = file >= 0 && write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (file < 0 || close(file) != 0 || !written)
        throw std::runtime_error("cannot write " + name);
}

// Empties the directory open as directory, write bits given back first, by
// descriptors, so that a tree deeper than the host's path limit goes too.
inline void remove_tree_at(int directory)
{
    for (const std::string& name : list_dir_at(directory)) {
        struct stat info;
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            fchmodat(directory, name.c_str(), 0700, 0);
            int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                remove_tree_at(inner);
                close(inner);
            }
            unlinkat(directory, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(directory, name.c_str(), 0);
        }
    }
}

// Removes a file, or a directory tree with its write bits given back first;
// keep_top leaves the emptied directory itself in place.
inline void remove_tree(const std::string& path, bool keep_top = false)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return;
    }
    chmod(path.c_str(), 0700);
    int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory >= 0) {
        remove_tree_at(directory);
        close(directory);
    }
    if (!keep_top)
        rmdir(path.c_str());
}
#endif
