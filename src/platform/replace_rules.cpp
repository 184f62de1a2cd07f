// What a creating open may do with what already stands at its name, on
// every host: the rules of replacing, judged over a description of the
// object there that each host gives of its own (what kind of object it is,
// read-only or not, the standard output's file or not, an input of this
// run, an output this run wrote: run_outputs.cpp). The host looks, opens,
// locks, stages and commits (posix/outputs.cpp); the verdicts are all here,
// so that both hosts refuse the same things for the same reasons.
//
// The rules:
// - a link that the user did not name is replaced and never followed; one
//   the user named is followed to a character device, a FIFO or the
//   standard output's file, and replaced otherwise;
// - a character device or a FIFO is written straight into only where the
//   user named it (the host then checks that what it opens is what it
//   looked at); under any other name it is refused;
// - the standard output's own file is written through the standard output,
//   unless it is an input of the run, which would grow while it is read;
// - a block device, a socket or a directory is never replaced;
// - a copy (no_replace) replaces nothing at all, and refuses an output of
//   this run as such, since it is no earlier file that /N keeps;
// - a regular file is replaced only when it is no file this process reads
//   or has written, is not read-only, nobody else holds it (the host takes
//   it for its sole use, and holds it until the commit, so that it cannot
//   be taken into use while its replacement is written), and it does not
//   begin as the caller's inputs do (a compressed file, as the transfer
//   tells).
#include <cerrno>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

OutputVerdict refused(Reason reason)
{
    return OutputVerdict{OutputCourse::REFUSE, reason};
}

}  // namespace

OutputVerdict judge_output(const Standing& standing, const Standing& target, bool named_by_user, bool no_replace)
{
    switch (standing.kind) {
    case StandingKind::NOTHING:
        return OutputVerdict{OutputCourse::STAGE, REASON_NONE};
    case StandingKind::LINK:
        if (named_by_user && target.standard_output)
            return OutputVerdict{OutputCourse::STANDARD_OUTPUT, REASON_NONE};
        if (named_by_user && target.kind == StandingKind::DEVICE)
            return OutputVerdict{OutputCourse::LINKED_DEVICE, REASON_NONE};
        return no_replace ? refused(EEXIST) : OutputVerdict{OutputCourse::STAGE, REASON_NONE};
    case StandingKind::DEVICE:
        // Under a name the user did not give, a device or FIFO was put there
        // by someone else: the user's data never goes into it.
        return named_by_user ? OutputVerdict{OutputCourse::DEVICE, REASON_NONE} : refused(REASON_NOT_REGULAR);
    case StandingKind::REGULAR:
        break;
    default:
        return refused(REASON_NOT_REGULAR);
    }
    if (standing.standard_output)
        return OutputVerdict{OutputCourse::STANDARD_OUTPUT, REASON_NONE};
    if (standing.open_input)
        return refused(REASON_SOURCE_ITSELF);
    // An output of this very run is no earlier file to keep or replace: two
    // files of the run meet at one name.
    if (standing.written_by_this_run)
        return refused(REASON_WRITTEN_BY_THIS_RUN);
    if (no_replace)
        return refused(EEXIST);
    if (standing.read_only)
        return refused(REASON_READ_ONLY);
    return OutputVerdict{OutputCourse::REPLACE, REASON_NONE};
}

Reason replacement_refusal(Reason sole_use, bool begins_protected)
{
    if (sole_use != REASON_NONE)
        return sole_use;
    return begins_protected ? REASON_COMPRESSED_OUTPUT : REASON_NONE;
}

Reason standard_output_refusal(const Standing& standard)
{
    // A source redirected into (several files to standard output, one of them
    // the file the shell opened for it) would be read while it grows.
    return standard.kind == StandingKind::REGULAR && standard.open_input ? REASON_SOURCE_ITSELF : REASON_NONE;
}
