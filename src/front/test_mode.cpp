// The test (/T): every compressed file that the sources match is decoded in
// full and thrown away, under the status line "NAME testing done"; a plain
// file is named "not a compressed file" and passes. A file that fails gets
// its message at once and the test goes on with the next; one line at the
// end counts the failures. Under --json the listing runs the test instead
// (list_mode.cpp), one object a file.
#include "front/front.h"
#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

constexpr const char* KIND = "testing";

// One test run, which the walk hands back with each step.
struct TestRun {
    Options options;
    FailureTally tally;
};

// Tests one file; the status of the whole file, ST_NOT_COMPRESSED for a
// plain one. status_line_open tells whether its line waits for its end.
Status test_one(const TestRun& run, const WalkStep& step, bool* status_line_open)
{
    const bool quiet = run.options & OPT_QUIET;
    const std::string name = status_name(console_name(step.name));
    const ProbedFile probe = probe_step(step);
    Status status = probe.status;
    if (status == ST_NOT_COMPRESSED && !quiet)
        console_print("%s not a compressed file\n", name.c_str());
    if (status != ST_OK)
        return status;
    percent_display = PercentDisplay{probe.length, 0, NO_FIGURE_SHOWN};
    if (!quiet)
        console_print("%s testing   ", name.c_str());
    *status_line_open = !quiet;
    status = test_file(source_of(step, &probe));
    if (status == ST_OK && !quiet)
        console_print("done\n");
    return status;
}

bool test_step(const WalkStep& step, void* context)
{
    TestRun* run = static_cast<TestRun*>(context);
    if (walk_failed(step, KIND, &run->tally))
        return true;
    // A link or special file is no file the test tries, and it does not count.
    if (const char* line = passed_over_line(step)) {
        if (!(run->options & OPT_QUIET))
            console_print(line, status_name(console_name(step.name)).c_str());
        return true;
    }
    bool status_line_open = false;
    const Status status = test_one(*run, step, &status_line_open);
    const bool failed = status != ST_OK && status != ST_NOT_COMPRESSED;
    if (failed) {
        // The file's line is ended first, so that each channel's log keeps a line a file.
        if (status_line_open)
            console_print("\n");
        print_failure_message(failure_message(status, KIND, step), true);
    }
    count_file(&run->tally, failed);
    return true;
}

}  // namespace

int test_sources(const RunOperands& operands, Options options)
{
    TestRun run{options, {0, 0}};
    walk_sources(operands, options, -1, test_step, &run);
    print_failure_tally(run.tally);
    return run.tally.failed == 0 ? 0 : 1;
}
