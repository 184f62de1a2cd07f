// The restore: each file the walk yields is probed, named on its status
// line and handed to the transfer, which expands or copies it. The first
// failure ends the run with its message; under /K each failure gets its
// message at once, the walk goes on, and one line counts the failures at
// the end. Under /N an output path where anything stands is left alone, and
// that is no failure, so a restore that was cut short is finished by the
// same command again. Under /S each file's output goes to the folder below
// the destination that mirrors its own, made when an output needs it.
#include "front/front.h"
#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

// One restore, which the walk hands back with each step.
struct RestoreRun {
    Destination* destination;
    Options options;
    FailureTally tally;
    bool failed;
};

bool quiet(const RestoreRun& run)
{
    return run.options & OPT_QUIET;
}

// Reports a failed file; false when the walk must stop. Under /K the
// file's unfinished status line is ended first, so that each channel's log
// keeps a line a file. A folder among several sources, which only /S walks,
// never stops the walk: the run goes on, as cp goes on after "omitting
// directory", and ends with exit status 1.
bool report(RestoreRun* run, const FailureMessage& message, bool status_line_open, Reason reason = REASON_NONE)
{
    const bool goes_on = (run->options & OPT_KEEP_GOING) || reason == REASON_NOT_WALKED;
    count_file(&run->tally, true);
    run->failed = true;
    if (goes_on && status_line_open)
        console_print("\n");
    print_failure_message(message, goes_on);
    return goes_on;
}

// A file passed over without a failure: skipped under /C, kept under /N.
bool passed_over(RestoreRun* run, const char* format, const std::string& name)
{
    if (!quiet(*run))
        console_print(format, name.c_str());
    count_file(&run->tally, false);
    return true;
}

bool restore_step(const WalkStep& step, void* context)
{
    RestoreRun* run = static_cast<RestoreRun*>(context);
    Destination* destination = run->destination;
    const Options options = run->options;
    if (step.status != ST_OK)
        return report(run, step_message(step, "expanding"), false, step.reason);
    const std::string name = status_name(console_name(step.name));
    // A link or special file is no file the run tries, and it does not count.
    if (const char* line = passed_over_line(step)) {
        if (!quiet(*run))
            console_print(line, name.c_str());
        return true;
    }
    // The transfer checks this probe against its own open instead of probing again.
    const ProbedFile probe = probe_step(step);
    const FileRecord& record = probe.record;
    Status status = probe.status;
    if (status != ST_OK && status != ST_NOT_COMPRESSED)
        return report(run, failure_message(status, "expanding", step), false);
    percent_display = PercentDisplay{probe.length, 0, NO_FIGURE_SHOWN};
    const bool plain = status == ST_NOT_COMPRESSED;
    const char* kind = plain ? "copying" : "expanding";
    const SourceFile source = source_of(step, &probe);

    if (plain && (options & OPT_NO_COPY))
        return passed_over(run, "%s not a compressed file\n", name);
    if ((options & OPT_NO_CLOBBER) && enter_output_folder(destination, step.folder, false, ST_WRITE_FAILED) == ST_OK) {
        status = keep_what_stands(source, record, !plain, *destination);
        if (status == ST_KEPT)
            return passed_over(run, "%s exists, kept\n", name);
        if (status != ST_OK)
            return report(run, failure_message(status, kind, step), false);
    }

    if (!quiet(*run))
        console_print(plain ? "%s copying   " : "%s expanding ", name.c_str());
    const Status failure = plain ? ST_CREATE_FAILED : ST_WRITE_FAILED;
    status = enter_output_folder(destination, step.folder, true, failure);
    if (status == ST_OK)
        status = transfer_file(source, *destination, options);
    if (status == ST_KEPT) {
        // Another run put a file there while this one was writing its own.
        if (!quiet(*run))
            console_print("exists, kept\n");
        count_file(&run->tally, false);
        return true;
    }
    if (status != ST_OK)
        return report(run, failure_message(status, kind, step), !quiet(*run));
    if (!quiet(*run))
        console_print("done\n");
    count_file(&run->tally, false);
    return true;
}

}  // namespace

int restore_sources(const RunOperands& operands, Destination* destination, Options options)
{
    RestoreRun run{destination, options, {0, 0}, false};
    walk_sources(operands, options, destination->top, restore_step, &run);
    if (options & OPT_KEEP_GOING)
        print_failure_tally(run.tally);
    return run.failed ? 1 : 0;
}
