// Scratch directories, file helpers and program runners for the tests.
#include "support/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "front/front.h"

std::string make_scratch_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/zmk-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

bool file_exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string test_data(const std::string& relative_path)
{
    return read_file(std::string(ZMK_TEST_DATA_DIR) + "/" + relative_path);
}

namespace {

std::string drain(int descriptor)
{
    std::string bytes;
    char chunk[4096];
    ssize_t count;
    while ((count = read(descriptor, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<size_t>(count));
    close(descriptor);
    return bytes;
}

}  // namespace

RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      std::string* error_output)
{
    std::string error_file = make_scratch_dir();
    std::string error_path = error_file + "/stderr";
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(out_pipe[1], 1);
        int error_descriptor = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(error_descriptor, 2);
        close(out_pipe[0]);
        std::vector<char*> argv;
        std::string program = ZMKXPAND_BINARY_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    RunResult result{drain(out_pipe[0]), -1, 0};
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    if (WIFEXITED(wait_status))
        result.exit_status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.signal_number = WTERMSIG(wait_status);
    if (error_output != nullptr)
        *error_output = read_file(error_path);
    remove_tree(error_file);
    return result;
}

RunResult run_in_process(const std::string& cwd, const std::vector<std::string>& args)
{
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr || chdir(cwd.c_str()) != 0)
        throw std::runtime_error("chdir failed");
    set_progress_sink(nullptr, 0);

    std::fflush(stdout);
    int saved = dup(1);
    std::string capture_dir = make_scratch_dir();
    std::string capture_path = capture_dir + "/stdout";
    int capture = open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, 1);
    close(capture);

    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    std::string program = "zmkxpand";
    argv.push_back(program.data());
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int status = zmkxpand_main(static_cast<int>(copies.size() + 1), argv.data());

    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    RunResult result{read_file(capture_path), status, 0};
    remove_tree(capture_dir);
    set_progress_sink(nullptr, 0);
    if (chdir(previous) != 0)
        throw std::runtime_error("chdir back failed");
    return result;
}

FileStamp file_stamp(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("stat failed: " + path);
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    FileStamp stamp;
    stamp.write_date = static_cast<uint16_t>(local.tm_mday | (local.tm_mon + 1) << 5 |
                                             (local.tm_year - 80) << 9);
    stamp.write_time = static_cast<uint16_t>(local.tm_sec / 2 | local.tm_min << 5 | local.tm_hour << 11);
    stamp.read_only = (info.st_mode & S_IWUSR) == 0;
    return stamp;
}

void set_file_stamp(const std::string& path, uint16_t write_date, uint16_t write_time)
{
    struct tm local{};
    local.tm_mday = write_date & 0x1F;
    local.tm_mon = ((write_date >> 5) & 0x0F) - 1;
    local.tm_year = (write_date >> 9) + 80;
    local.tm_sec = (write_time & 0x1F) * 2;
    local.tm_min = (write_time >> 5) & 0x3F;
    local.tm_hour = write_time >> 11;
    local.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = mktime(&local);
    times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}
