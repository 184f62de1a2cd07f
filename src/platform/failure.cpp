// Why the latest service failed. The host's error number says it for every
// call the host refused; the program's own reasons, negative numbers, cover
// the refusals no call made (an output that would replace a compressed file,
// a file locked by someone else) and the failures above this layer.
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

Reason latest = REASON_NONE;

struct OwnReason {
    Reason reason;
    const char* text;
};

constexpr OwnReason OWN_REASONS[] = {
    {REASON_DATA_ENDS_EARLY, "the compressed data ends early"},
    {REASON_COMPRESSED_OUTPUT, "would replace a compressed file"},
    {REASON_WRITTEN_BY_THIS_RUN, "already written by this run"},
    {REASON_KEPT_BY_THIS_RUN, "already kept for another file of this run"},
    {REASON_READ_ONLY, "the output is read-only"},
    {REASON_SOURCE_ITSELF, "is the source itself"},
    {REASON_IN_USE, "in use by another process"},
    {REASON_NOT_REGULAR, "not a regular file"},
    {REASON_NO_MATCH, "no file matches"},
    {REASON_HIDDEN, "a hidden file"},
    {REASON_NOT_A_NAME, "the stored name is no file name"},
    {REASON_HIDDEN_STORED, "the stored name would make a hidden file"},
    {REASON_CHANGED_WHILE_COPIED, "the file changed while it was copied"},
    {REASON_NO_MEMORY, "out of memory"},
    {REASON_OUTPUT_CHANGED, "the output changed while it was opened"},
    {REASON_CASE_VARIANTS, "names several files that differ only in case"},
    {REASON_NO_FOLDER, "no such folder"},
    {REASON_IS_A_FOLDER, "is a folder"},
    {REASON_BYTES_AFTER_STREAM, "bytes follow the end of the stream"},
    {REASON_NO_NAME_OF_ITS_OWN, "standard input has no name of its own: name the output file"},
    {REASON_CHANGED_SINCE_PROBED, "the file changed after it was first read"},
    {REASON_TERMINAL_INPUT, "standard input is a terminal"},
    {REASON_FOLDER_CHANGED, "the folder changed while it was walked"},
    {REASON_NOT_WALKED, "is a folder: /S walks it"},
};

}  // namespace

void note_failure(Reason reason)
{
    latest = reason;
}

void note_host_failure()
{
    latest = errno != 0 ? errno : EIO;
}

Reason last_failure()
{
    return latest;
}

const char* reason_text(Reason reason)
{
    if (reason > 0)
        return std::strerror(reason);
    for (const OwnReason& own : OWN_REASONS)
        if (own.reason == reason)
            return own.text;
    return "unknown failure";
}
