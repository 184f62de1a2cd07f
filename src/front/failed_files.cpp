// Failed files: the message of each, on standard error like every failure,
// and, in a run that goes on after them, the count that one line sums up at
// the end. The messages keep their words whatever the mode; only the verb
// follows what was done to the file. A message ends with its reason: the
// walk's own reasons have their texts here, the transfer's and the
// platform's come from below, and the few that name a folder, an output or
// a count of bytes have it put in here.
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

void print_failure_message(const FailureMessage& message, bool goes_on)
{
    const char* start = goes_on ? "" : "\n";
    switch (message.status) {
    case ST_CREATE_FAILED:
    case ST_WRITE_FAILED:
    case ST_OPEN_FAILED:
    case ST_TRUNCATED:
    case ST_READ_FAILED: {
        // A write error names the file as its status line does, a read error
        // the source as the user would write it.
        const bool writing = message.status == ST_CREATE_FAILED || message.status == ST_WRITE_FAILED;
        const std::string& subject = writing ? message.name : message.path;
        console_error("%s%s error %s file '%s': %s\n", start, writing ? "Write" : "Read", message.kind,
                      console_name(subject.c_str()).c_str(), message.reason.c_str());
        break;
    }
    case ST_PATH_TOO_LONG:
        console_error("%sPath too long '%s'\n", start, console_name(message.long_path.c_str()).c_str());
        break;
    default:
        // Memory too short for the window: the status line says which file,
        // and no message follows.
        break;
    }
}

namespace {

// A reason as the messages end with it: the walk's own reasons by their
// texts here, and those of the layers below by theirs, with the folder,
// the output or the count of bytes put in where a reason names one.
std::string reason_shown(Reason reason, const std::string& path, uint64_t bytes)
{
    const std::string named = console_name(path.c_str());
    switch (reason) {
    case REASON_IS_A_FOLDER:
        return "is a folder: name its files, as '" + named + "*.*'";
    case REASON_TERMINAL_INPUT:
        return "standard input is a terminal";
    case REASON_NOT_WALKED:
        return "is a folder: /S walks it";
    case REASON_NO_FOLDER:
        return std::string(transfer_reason_text(reason)) + " '" + named + "'";
    case REASON_WRITTEN_BY_THIS_RUN:
    case REASON_KEPT_BY_THIS_RUN:
        return std::string(transfer_reason_text(reason)) + " ('" + named + "')";
    case REASON_BYTES_AFTER_STREAM:
        return std::to_string(bytes) + " " + transfer_reason_text(reason);
    default:
        return transfer_reason_text(reason);
    }
}

}  // namespace

FailureMessage step_message(const WalkStep& step, const char* kind)
{
    return FailureMessage{step.status, kind, step.path, step.name, reason_shown(step.reason, step.path, 0), step.path};
}

std::string failure_cause_text()
{
    return reason_shown(failure_cause.reason, failure_cause.path, failure_cause.bytes_after_stream);
}

FailureMessage failure_message(Status status, const char* kind, const WalkStep& step)
{
    return FailureMessage{status, kind, step.path, step.name, failure_cause_text(), failure_cause.path};
}

bool walk_failed(const WalkStep& step, const char* kind, FailureTally* tally)
{
    if (step.status == ST_OK)
        return false;
    print_failure_message(step_message(step, kind), true);
    count_file(tally, true);
    return true;
}
