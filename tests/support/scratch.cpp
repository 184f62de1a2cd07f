// Scratch directories, file helpers and program runners for the tests.
#include "support/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "front/front.h"
#include "front/progress.h"
#include "support/packed_stamps.h"

// Gives the tests scratch folders, runs of the program, held file locks and file stamps.
// start_program forks the program with the descriptors, limits and user that its options ask for,
// and finish_program must follow to collect the output, reap the processes and remove the run's
// folder. run_in_process instead calls zmkxpand_main within the test process, with descriptors 1
// and 2 pointed at files for the duration. A folder from make_scratch_dir is the caller's to
// remove, and a process from hold_record_lock is the caller's to end with end_lock_holder.
std::string make_scratch_dir(const char* stem, const std::string& parent)
{
    // Beyond this a pattern under TMPDIR is made under /tmp instead.
    constexpr size_t LONGEST_PATTERN = 64;
    std::string pattern = parent + "/" + stem + "-XXXXXX";
    if (parent.empty()) {
        const char* temporary = std::getenv("TMPDIR");
        pattern = std::string(temporary != nullptr && *temporary ? temporary : "/tmp") + pattern;
        if (pattern.size() > LONGEST_PATTERN)
            pattern = std::string("/tmp/") + stem + "-XXXXXX";
    }
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch directory " + pattern);
    return buffer.data();
}

std::string test_data(const std::string& relative_path)
{
    return read_file(std::string(ZMK_TEST_DATA) + "/" + relative_path);
}

namespace {

// Reads to the end and closes the descriptor, so the caller must not use it again. A pipe ends
// only when each copy of its write end is closed, the test process's own included.
std::string drain(int descriptor)
{
    std::string bytes;
    char chunk[4096];
    for (;;) {
        ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;  // a terminal's master reads EIO once the child has gone
        bytes.append(chunk, static_cast<size_t>(count));
    }
    close(descriptor);
    return bytes;
}

// The user nobody of every Debian system.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Opens a pseudo-terminal; the master in *master, the slave's name returned.
std::string open_terminal(int* master)
{
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after both calls have succeeded on the master.
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const char* name = ptsname(*master);
    if (name == nullptr)
        throw std::runtime_error("no pseudo-terminal name");
    // Returned as a string of its own, since a later ptsname call may overwrite the buffer behind
    // name, and one run can open two terminals.
    return name;
}

// Runs in the forked child and never returns. _exit leaves out the exit handlers and the stdio
// buffers copied from the test process, which would otherwise be written twice.
[[noreturn]] void exec_program(std::string program, const std::string& cwd, const std::vector<std::string>& args)
{
    if (chdir(cwd.c_str()) != 0)
        _exit(127);
    std::vector<char*> argv;
    argv.push_back(program.data());
    // execv wants writable strings, and args is const. The copies must not change in number once
    // argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

RunningProgram start_program(const std::string& cwd, const std::vector<std::string>& args, const RunOptions& options)
{
    const std::string run_dir = make_scratch_dir();
    RunningProgram program{-1, -1, run_dir + "/stderr"};
    // The build tree may lie where an unprivileged user cannot reach it, so
    // that user runs a copy of the program from the run's own folder.
    const bool drop_privileges = options.unprivileged && geteuid() == 0;
    std::string binary = ZMKXPAND_BINARY_PATH;
    if (drop_privileges) {
        const std::string copy = run_dir + "/zmkxpand";
        write_file(copy, read_file(binary));
        chmod(copy.c_str(), 0755);
        // mkdtemp makes a folder that only its owner can enter, so the other user needs this to
        // reach the copy.
        chmod(run_dir.c_str(), 0755);
        binary = copy;
    }
    int output[2] = {-1, -1};
    std::string terminal_name;
    // With a terminal output[0] is the master and output[1] stays -1; with an output file both
    // stay -1, and there is nothing to drain.
    if (options.terminal_output)
        terminal_name = open_terminal(&output[0]);
    else if (options.output_file.empty() && pipe(output) != 0)
        throw std::runtime_error("pipe failed");
    if (options.pipe_room != 0 && !options.terminal_output && options.output_file.empty()) {
        // The smallest pipe the host makes is a page; fill it but for the room.
        const int capacity = fcntl(output[1], F_SETPIPE_SZ, 4096);
        if (capacity < 0 || size_t(capacity) < options.pipe_room)
            throw std::runtime_error("cannot size the pipe");
        // With a capacity of 4096 and a room of 100, 3996 bytes of filler go in. They fit, so the
        // write does not wait for a reader, and finish_program takes them off the front of the
        // output.
        program.filler = size_t(capacity) - options.pipe_room;
        const std::string filler(program.filler, 'x');
        if (write(output[1], filler.data(), filler.size()) != ssize_t(filler.size()))
            throw std::runtime_error("cannot fill the pipe");
    }
    int input[2] = {-1, -1};
    if (options.piped_input && pipe(input) != 0)
        throw std::runtime_error("pipe failed");
    std::string input_terminal_name;
    if (options.terminal_input)
        input_terminal_name = open_terminal(&program.input_terminal);
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Without input of its own the program reads the end of /dev/null at once and does not
        // wait on the test's standard input.
        int source_input = options.piped_input ? input[0] : open("/dev/null", O_RDONLY);
        if (options.terminal_input)
            source_input = open(input_terminal_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(source_input, 0);
        // A write end left open in the child would keep its own input from ever ending.
        if (options.piped_input)
            close(input[1]);
        int standard_output = -1;
        if (options.terminal_output) {
            // A new session has no controlling terminal, so on Linux the slave opened next becomes
            // it.
            setsid();
            standard_output = open(terminal_name.c_str(), O_RDWR);
            struct termios raw {};
            tcgetattr(standard_output, &raw);
            // Raw mode keeps the terminal from turning each "\n" of the output into "\r\n".
            cfmakeraw(&raw);
            tcsetattr(standard_output, TCSANOW, &raw);
        } else if (!options.output_file.empty()) {
            standard_output = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        } else {
            standard_output = output[1];
        }
        dup2(standard_output, 1);
        // Opened before the privileges are dropped, so the other user needs no right to write in
        // the run's folder.
        int error_descriptor = open(program.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(error_descriptor, 2);
        if (output[0] >= 0)
            close(output[0]);
        if (program.input_terminal >= 0)
            close(program.input_terminal);
        // Signals the test process ignores must reach the program as they would from a shell.
        signal(SIGPIPE, SIG_DFL);
        // Limits are set while the process may still be privileged, since raising a hard limit
        // takes that. A failed step has its own exit status: 125 for a limit, 126 for the change
        // of user, 127 for the folder or the start of the program.
        for (const auto& [resource, limit] : options.limits) {
            const struct rlimit wanted {
                limit, limit
            };
            if (setrlimit(resource, &wanted) != 0)
                _exit(125);
        }
        // The alarm outlives execv. A program that does not handle SIGALRM is ended by it, and
        // finish_program reports that as signal_number.
        if (options.time_limit_seconds != 0)
            alarm(options.time_limit_seconds);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        // The group goes first: once the user is no longer root, it could not be changed.
        if (drop_privileges && (setgid(NOGROUP) != 0 || setuid(NOBODY) != 0))
            _exit(126);
        exec_program(binary, cwd, args);
    }
    // While this copy is open, drain would never see the end of the output. It is closed before
    // the feeder is forked, so the feeder does not inherit it either.
    if (output[1] >= 0)
        close(output[1]);
    if (options.piped_input) {
        close(input[0]);
        // A process of its own writes the input, so that neither side of the
        // two pipes can wait for the other.
        program.feeder = fork();
        if (program.feeder == 0) {
            // If the program stops reading, write then fails and ends the loop instead of killing
            // the feeder.
            signal(SIGPIPE, SIG_IGN);
            size_t done = 0;
            while (done < options.input.size()) {
                ssize_t put = write(input[1], options.input.data() + done, options.input.size() - done);
                if (put <= 0)
                    break;
                done += size_t(put);
            }
            // The feeder's open write end keeps the program from seeing the end of its input.
            // pause returns after a handled signal, hence the loop.
            while (options.input_stays_open)
                pause();
            _exit(0);
        }
        // Now only the feeder holds the write end, so its exit ends the program's input.
        close(input[1]);
        program.feeder_stays = options.input_stays_open;
    }
    program.pid = child;
    program.output_descriptor = output[0];
    return program;
}

RunResult finish_program(RunningProgram& program)
{
    // The output is drained before the wait: a program blocked on a full pipe would never exit.
    // The status stays -1 for a program ended by a signal.
    RunResult result{program.output_descriptor >= 0 ? drain(program.output_descriptor) : "", "", -1, 0};
    result.output.erase(0, program.filler);
    program.output_descriptor = -1;
    int wait_status = 0;
    waitpid(program.pid, &wait_status, 0);
    if (WIFEXITED(wait_status))
        result.exit_status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal_number = WTERMSIG(wait_status);
    if (program.feeder > 0) {
        // A feeder that stays would pause for ever, so it is killed; another ends by itself once
        // its input is written or nobody reads it.
        if (program.feeder_stays)
            kill(program.feeder, SIGKILL);
        waitpid(program.feeder, nullptr, 0);
    }
    // Held until the program has ended, since closing the master earlier would hang up its
    // terminal.
    if (program.input_terminal >= 0)
        close(program.input_terminal);
    result.errors = read_file(program.error_path);
    remove_tree(program.error_path.substr(0, program.error_path.rfind('/')));
    return result;
}

RunResult run_program_with(const std::string& cwd, const std::vector<std::string>& args, const RunOptions& options)
{
    RunningProgram program = start_program(cwd, args, options);
    return finish_program(program);
}

RunResult run_program(const std::string& cwd, const std::vector<std::string>& args, std::string* error_output)
{
    RunResult result = run_program_with(cwd, args, RunOptions{});
    if (error_output != nullptr)
        *error_output = result.errors;
    return result;
}

// Changes the working directory and descriptors 1 and 2 of the whole test process and puts them
// back at the end, so two such runs must not overlap.
RunResult run_in_process(const std::string& cwd, const std::vector<std::string>& args)
{
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr || chdir(cwd.c_str()) != 0)
        throw std::runtime_error("chdir failed");
    set_progress_sink(nullptr, 0);

    // Text the test has buffered goes out now; after the exchange it would land in the capture
    // files.
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_output = dup(1);
    int saved_errors = dup(2);
    std::string capture_dir = make_scratch_dir();
    std::string output_path = capture_dir + "/stdout";
    std::string errors_path = capture_dir + "/stderr";
    int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(output, 1);
    dup2(errors, 2);
    close(output);
    close(errors);

    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    std::string program = "zmkxpand";
    argv.push_back(program.data());
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int status = zmkxpand_main(static_cast<int>(copies.size() + 1), argv.data());

    // Flushed while 1 and 2 still lead to the capture files, or the program's last text would
    // reach the test's own output.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_output, 1);
    dup2(saved_errors, 2);
    close(saved_output);
    close(saved_errors);
    RunResult result{read_file(output_path), read_file(errors_path), status, 0};
    remove_tree(capture_dir);
    set_progress_sink(nullptr, 0);
    if (chdir(previous) != 0)
        throw std::runtime_error("chdir back failed");
    return result;
}

// Record locks belong to a process and do not conflict within it, so another process has to hold
// this one. Returns its process id once the lock is held, or -1.
int hold_record_lock(const std::string& path)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        int file = open(path.c_str(), O_RDWR);
        // F_LOCK waits while another process has the lock, and the caller's read below waits with
        // it.
        char locked = file >= 0 && lockf(file, F_LOCK, 0) == 0 ? '1' : '0';
        if (write(ready[1], &locked, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char locked = '0';
    // A holder that ended before reporting closes the pipe, so read gives 0 and counts as a
    // failure.
    if (read(ready[0], &locked, 1) != 1 || locked != '1') {
        end_lock_holder(holder);
        holder = -1;
    }
    close(ready[0]);
    return holder;
}

void end_lock_holder(int holder)
{
    // kill takes 0 for the whole process group and -1 for every process it may signal, so the -1
    // of a failed hold must stop here.
    if (holder <= 0)
        return;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

FileStamp file_stamp(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("stat failed: " + path);
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    FileStamp stamp;
    stamp.write_date = pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // Packing halves the seconds, so an odd one is lost: 13:37:43 gives 0x6CB5, which unpacks to
    // 13:37:42.
    stamp.write_time = pack_time(local.tm_hour, local.tm_min, local.tm_sec);
    stamp.read_only = (info.st_mode & S_IWUSR) == 0;
    return stamp;
}

void set_file_stamp(const std::string& path, uint16_t write_date, uint16_t write_time)
{
    struct tm local = unpack_stamp(write_date, write_time);
    struct timespec times[2];
    // The access time stays as it is; only the write time, read as local time, is set, with no
    // fraction of a second.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = mktime(&local);
    times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}
