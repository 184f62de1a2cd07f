// Times two commands against each other for bench/run: they run in turn,
// A B A B ..., so that the drift of a shared machine touches both alike, each
// started straight with posix_spawn (no shell between) with its output sent
// to /dev/null. Before every run, outside the timing, the files in
// OUTPUT_DIR are removed, so that each run creates its output afresh (an
// expansion may restore a read-only attribute that a rerun could not
// replace). Prints the median wall-clock seconds of each and the median of
// the per-pair ratios B/A.
//
//     zmk_time_runs RUNS OUTPUT_DIR -- COMMAND_A ARGS... -- COMMAND_B ARGS...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string output_dir;

void clear_output_dir()
{
    for (const auto& entry : std::filesystem::directory_iterator(output_dir))
        std::filesystem::remove_all(entry.path());
}

// Wall-clock seconds of one run; exits the whole measurement if it fails.
double run_once(std::vector<char*>& command)
{
    clear_output_dir();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    double start = now();
    pid_t child = 0;
    if (posix_spawn(&child, command[0], &actions, nullptr, command.data(), environ) != 0) {
        std::fprintf(stderr, "zmk_time_runs: cannot start %s\n", command[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    double elapsed = now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "zmk_time_runs: %s failed\n", command[0]);
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || std::strcmp(argv[3], "--") != 0) {
        std::fputs("usage: zmk_time_runs RUNS OUTPUT_DIR -- COMMAND_A ARGS... -- COMMAND_B ARGS...\n", stderr);
        return 2;
    }
    int runs = std::atoi(argv[1]);
    output_dir = argv[2];
    std::vector<char*> a, b;
    int i = 4;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        a.push_back(argv[i]);
    for (++i; i < argc; ++i)
        b.push_back(argv[i]);
    if (runs < 1 || a.empty() || b.empty()) {
        std::fputs("zmk_time_runs: need a run count and two commands\n", stderr);
        return 2;
    }
    a.push_back(nullptr);
    b.push_back(nullptr);
    // One unmeasured round first warms the page cache and the binaries.
    run_once(a);
    run_once(b);
    std::vector<double> times_a, times_b, ratios;
    for (int run = 0; run < runs; ++run) {
        double time_a = run_once(a);
        double time_b = run_once(b);
        times_a.push_back(time_a);
        times_b.push_back(time_b);
        ratios.push_back(time_b / time_a);
    }
    std::printf("%.9f %.9f %.4f\n", median(times_a), median(times_b), median(ratios));
    return 0;
}
