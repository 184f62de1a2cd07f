// Why the latest service failed. The host's error number says it for every
// call the host refused; the platform's own reasons, negative numbers, cover
// the refusals that no call made (an output that would replace a compressed
// file, a file locked by someone else). The layers above keep the texts of
// their own reasons themselves.
#include <cerrno>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

Reason latest = REASON_NONE;

constexpr ReasonText OWN_REASONS[] = {
    {REASON_COMPRESSED_OUTPUT, "would replace a compressed file"},
    {REASON_WRITTEN_BY_THIS_RUN, "already written by this run"},
    {REASON_READ_ONLY, "the output is read-only"},
    {REASON_SOURCE_ITSELF, "is the source itself"},
    {REASON_IN_USE, "in use by another process"},
    {REASON_NOT_REGULAR, "not a regular file"},
    {REASON_NO_MATCH, "no file matches"},
    {REASON_HIDDEN, "a hidden file"},
    {REASON_OUTPUT_CHANGED, "the output changed while it was opened"},
    {REASON_CASE_VARIANTS, "names several files that differ only in case"},
    {REASON_CHANGED_SINCE_PROBED, "the file changed after it was first read"},
    {REASON_FOLDER_CHANGED, "the folder changed while it was walked"},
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
        return host_error_text(reason);
    const char* own = text_in(OWN_REASONS, reason);
    return own != nullptr ? own : "unknown failure";
}
