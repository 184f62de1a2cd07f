// Whole-file reads and writes, directory listings and tree removal for the
// tests, the benchmarks and the fuzz harnesses alike.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Whether anything, a dangling link included, stands at path.
inline bool file_exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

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

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> list_dir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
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
    for (const std::string& name : list_dir(path))
        remove_tree(path + "/" + name);
    if (!keep_top)
        rmdir(path.c_str());
}
