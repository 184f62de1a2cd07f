// Failed files in a run that goes on after them: each file's message at
// once, on standard error like every failure, and the count that one line
// sums up at the end.
#include "front/front_internal.h"
#include "platform/platform.h"

void count_file(FailureTally* tally, bool failed)
{
    ++tally->tried;
    if (failed)
        ++tally->failed;
}

void print_failure_tally(const FailureTally& tally)
{
    if (tally.failed != 0)
        console_error("%lu of %lu files failed\n", static_cast<unsigned long>(tally.failed),
                      static_cast<unsigned long>(tally.tried));
}

void print_file_failure(Status status, const char* kind, const char* path, const std::string& reason)
{
    if (status == ST_PATH_TOO_LONG)
        console_error("\nPath too long '%s'\n", shown(path).c_str());
    else
        console_error("\nRead error %s file '%s': %s\n", kind, shown(path).c_str(), reason.c_str());
}

std::string transfer_failure_text(Status status)
{
    const TransferFailure& failure = transfer_failure;
    if (status == ST_PATH_TOO_LONG)
        return "path too long";
    if (failure.reason == REASON_BYTES_AFTER_STREAM)
        return std::to_string(failure.bytes_after_stream) + " " + reason_text(failure.reason);
    return reason_text(failure.reason);
}

bool walk_failed(const WalkStep& step, const char* kind, FailureTally* tally)
{
    if (step.status == ST_OK)
        return false;
    print_file_failure(step.status, kind, step.path, reason_text(step.reason));
    count_file(tally, true);
    return true;
}
