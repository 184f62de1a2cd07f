// Fixtures for tests that work on real files: a fresh scratch directory per
// test, small file helpers, and two ways to run the program: the real binary
// as a child process, or its entry point in this process (needed where the
// fault seam must act).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/file_helpers.h"

struct RunResult {
    std::string output;  // everything the program wrote to standard output
    int exit_status;     // -1 when it died by a signal
    int signal_number;   // the signal that ended it, 0 otherwise
};

// A new empty directory under the system's temporary directory.
std::string make_scratch_dir();

bool file_exists(const std::string& path);
// Bytes of a bundled test file under tests/data.
std::string test_data(const std::string& relative_path);

// Runs the real program with args (argv[0] is supplied) in directory cwd,
// standard input closed, and collects standard output and standard error.
RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      std::string* error_output = nullptr);

// Runs zmkxpand_main in this process with cwd as the current directory,
// capturing standard output. The progress registration is cleared before.
RunResult run_in_process(const std::string& cwd, const std::vector<std::string>& args);

// Last-write stamp of a file in the packed local forms, and its mode bits.
struct FileStamp {
    uint16_t write_date;
    uint16_t write_time;
    bool read_only;
};
FileStamp file_stamp(const std::string& path);
// Sets a file's last-write time from packed local forms.
void set_file_stamp(const std::string& path, uint16_t write_date, uint16_t write_time);
