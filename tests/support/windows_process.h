// Runs a Windows program as a child for the end-to-end tests, as
// scratch.h's runners do on POSIX: UTF-8 arguments made into the one UTF-16
// command line that CommandLineToArgvW splits back into them, a working
// folder, variables added to the environment, standard input from NUL or
// from given bytes, standard output and standard error collected apart,
// and a time limit after which the child is ended, so that a hang fails its
// test instead of holding it. <windows.h> stays in the .cpp. Built for
// Windows only.
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    bool started = false;    // false: the program could not be started, errors says why
    std::string output;      // everything it wrote to standard output
    std::string errors;      // everything it wrote to standard error
    uint32_t exit_code = 0;  // as GetExitCodeProcess gives it
    bool timed_out = false;  // the time limit ended it
};

// Every field has its default, so that designated initializers name only
// what differs.
struct ProcessOptions {
    // The child's working folder; empty: this process's.
    std::string cwd = "";
    // Variables set in the child's environment over this process's own
    // (names compared as Windows compares them, without case).
    std::vector<std::pair<std::string, std::string>> environment = {};
    // Standard input is a pipe that carries these bytes, then ends;
    // without them it is NUL.
    bool piped_input = false;
    std::string input = "";
    // The child is ended after this many seconds.
    unsigned time_limit_seconds = 60;
};

// The command line that CommandLineToArgvW splits into exactly these
// arguments, the first the program (which is never escaped: a program's
// path holds no double quote).
std::wstring command_line_of(const std::vector<std::string>& arguments);

// Runs program (a path, or a name searched for as CreateProcessW searches)
// with arguments (argv[1...]) and waits for it, reading both channels as
// the child writes them, so that neither pipe can fill and stall it.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

// Whether this process runs under wine rather than on Windows: the tests
// that wine cannot prove are skipped there.
bool running_under_wine();

#endif
