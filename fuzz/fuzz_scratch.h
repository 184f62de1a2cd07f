// Helpers the fuzz harnesses share: a scratch directory made once per process
// and the checks that end a run with abort() so that libFuzzer keeps the
// input. Scratch directories are made, and files read and written, with the
// tests' own helpers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_helpers.h"
#include "support/scratch.h"

// Reports a broken invariant and aborts, which libFuzzer records as a crash.
[[noreturn]] inline void fuzz_fail(const char* what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz invariant broken: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void fuzz_check(bool holds, const char* what, std::string_view detail = {})
{
    if (!holds)
        fuzz_fail(what, detail);
}

// The scratch directories of this process, removed when it exits normally.
inline std::vector<std::string>& fuzz_scratch_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

inline void fuzz_remove_scratch_dirs()
{
    for (const std::string& dir : fuzz_scratch_dirs())
        remove_tree(dir);
}

// A new scratch directory of the tests' kind, removed when the process
// exits normally.
inline std::string fuzz_make_scratch(const char* stem)
{
    const std::string dir = make_scratch_dir(stem);
    if (fuzz_scratch_dirs().empty())
        std::atexit(fuzz_remove_scratch_dirs);
    fuzz_scratch_dirs().push_back(dir);
    return dir;
}

inline bool fuzz_is_directory(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

inline bool fuzz_ends_with(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The lowest descriptor number not in use: it moves when a run leaks one.
inline int fuzz_lowest_free_descriptor()
{
    int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0)
        close(descriptor);
    return descriptor;
}
