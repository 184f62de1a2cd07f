// Fixtures for tests that work on real files: a fresh scratch directory per
// test, small file helpers, and two ways to run the program: the real binary
// as a child process, or its entry point in this process (needed where the
// fault seam must act).
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/file_helpers.h"

struct RunResult {
    std::string output;  // everything the program wrote to standard output
    std::string errors;  // everything it wrote to standard error
    int exit_status;     // -1 when it died by a signal
    int signal_number;   // the signal that ended it, 0 otherwise
};

// How the real program's surroundings differ from a plain run. Every field
// has its default, so that designated initializers name only what differs.
struct RunOptions {
    // Standard output is a pseudo-terminal (in raw mode, so line ends come
    // through as written); output then holds what reached it.
    bool terminal_output = false;
    // Standard output goes to this file (created or appended to) instead of
    // a pipe; output then stays empty.
    std::string output_file = "";
    // Run as the unprivileged user nobody when the tests run as root, so
    // that permissions are not bypassed; that user runs a copy of the
    // program, since the build tree may lie where it cannot reach.
    bool unprivileged = false;
    // Standard output is a pipe with room for only this many bytes more, so
    // that the program stands still at the first print beyond them until the
    // test reads (0: an ordinary pipe). What fills the rest never shows in
    // output.
    size_t pipe_room = 0;
    // Resource limits set on the child, as ulimit would (RLIMIT_FSIZE, ...).
    std::vector<std::pair<int, rlim_t>> limits = {};
    // The child dies of SIGALRM after this many seconds (0: no limit), so a
    // program that hangs fails its test instead of holding it.
    unsigned time_limit_seconds = 0;
    // Standard input is a pipe that carries these bytes, then ends; without
    // them it is /dev/null.
    bool piped_input = false;
    std::string input = "";
    // The piped input stays open after its bytes, so that a program that
    // reads on waits there, as behind a slow pipe, until it is ended.
    bool input_stays_open = false;
    // Standard input is a pseudo-terminal on which nobody types.
    bool terminal_input = false;
    // Variables set in the child's environment (LC_ALL, ...), as a shell's
    // assignments before a command would.
    std::vector<std::pair<std::string, std::string>> environment = {};
};

// A child running the real program; finish_program collects it.
struct RunningProgram {
    int pid;
    int output_descriptor;  // read end of its standard output, -1 when none
    std::string error_path;
    size_t filler = 0;          // bytes put into the pipe before the program wrote any
    int feeder = -1;            // the process that writes the piped input, -1 when none
    bool feeder_stays = false;  // it waits, holding the pipe open, until finish_program ends it
    int input_terminal = -1;    // the master of the standard input's terminal, -1 when none
};

// A new empty directory, stem-XXXXXX, in parent or by default in the
// system's temporary directory: TMPDIR, or /tmp where TMPDIR is unset or so
// long that paths made inside could come near the host's path limit. Throws
// when none can be made.
std::string make_scratch_dir(const char* stem = "zmk-test", const std::string& parent = "");

// Bytes of a bundled test file under tests/data.
std::string test_data(const std::string& relative_path);

// Runs the real program with args (argv[0] is supplied) in directory cwd,
// standard input from /dev/null, and collects standard output and standard
// error apart (error_output, when given, receives standard error too).
RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      std::string* error_output = nullptr);
RunResult run_program_with(const std::string& cwd, const std::vector<std::string>& args, const RunOptions& options);

// The same in two steps, for a test that acts on the child while it runs.
RunningProgram start_program(const std::string& cwd, const std::vector<std::string>& args,
                             const RunOptions& options = {});
RunResult finish_program(RunningProgram& program);

// Runs zmkxpand_main in this process with cwd as the current directory,
// capturing standard output and standard error. The progress registration
// is cleared before.
RunResult run_in_process(const std::string& cwd, const std::vector<std::string>& args);

// Starts a process that holds a record lock (lockf) on the whole file at
// path until end_lock_holder ends it; -1 when the lock cannot be taken.
int hold_record_lock(const std::string& path);
void end_lock_holder(int holder);

// Last-write stamp of a file in the packed local forms, and its mode bits.
struct FileStamp {
    uint16_t write_date;
    uint16_t write_time;
    bool read_only;
};
FileStamp file_stamp(const std::string& path);
// Sets a file's last-write time from packed local forms.
void set_file_stamp(const std::string& path, uint16_t write_date, uint16_t write_time);
