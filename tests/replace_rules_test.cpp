// The rules of what an output may do with what stands at its name, as both
// hosts judge them: one table of described objects (their kind, read-only,
// the standard output's file, an input of the run, an output of the run,
// where a link leads) against an output the user named or not, that may
// replace or is a copy. The hosts' own looks, locks and opens are tested
// end to end (output_replace_test.cpp over POSIX); this table runs on every
// host, so a host's part can rely on the verdicts.
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform_internal.h"

namespace {

constexpr Standing NOTHING{StandingKind::NOTHING, {}, false, false, false, false};
constexpr Standing FILE_THERE{StandingKind::REGULAR, {1, 2}, false, false, false, false};
constexpr Standing READ_ONLY{StandingKind::REGULAR, {1, 2}, true, false, false, false};
constexpr Standing STANDARD_OUTPUT_FILE{StandingKind::REGULAR, {1, 2}, false, true, false, false};
constexpr Standing INPUT_OF_RUN{StandingKind::REGULAR, {1, 2}, true, false, true, false};
constexpr Standing OUTPUT_OF_RUN{StandingKind::REGULAR, {1, 2}, true, false, false, true};
constexpr Standing DIRECTORY{StandingKind::DIRECTORY, {1, 3}, false, false, false, false};
constexpr Standing LINK{StandingKind::LINK, {1, 4}, false, false, false, false};
constexpr Standing DEVICE{StandingKind::DEVICE, {1, 5}, false, false, false, false};
constexpr Standing OTHER{StandingKind::OTHER, {1, 6}, false, false, false, false};
constexpr Standing STANDARD_OUTPUT_DEVICE{StandingKind::DEVICE, {1, 5}, false, true, false, false};

TEST(ReplaceRules, each_object_at_an_output_name_meets_its_verdict)
{
    struct Case {
        const char* what;
        Standing standing;
        Standing target;  // where a link leads, as the host saw it for a name the user gave
        bool named_by_user;
        bool no_replace;
        OutputCourse course;
        Reason reason;
    };
    const std::vector<Case> cases = {
        {"nothing there: staged", NOTHING, NOTHING, false, false, OutputCourse::STAGE, REASON_NONE},
        {"nothing there, a copy: staged", NOTHING, NOTHING, false, true, OutputCourse::STAGE, REASON_NONE},
        {"a file: replaced", FILE_THERE, NOTHING, false, false, OutputCourse::REPLACE, REASON_NONE},
        {"a file the user named: replaced", FILE_THERE, NOTHING, true, false, OutputCourse::REPLACE, REASON_NONE},
        {"a file, a copy: kept", FILE_THERE, NOTHING, false, true, OutputCourse::REFUSE, EEXIST},
        {"a read-only file", READ_ONLY, NOTHING, false, false, OutputCourse::REFUSE, REASON_READ_ONLY},
        {"a read-only file, a copy: exists", READ_ONLY, NOTHING, false, true, OutputCourse::REFUSE, EEXIST},
        {"an input of the run, before read-only", INPUT_OF_RUN, NOTHING, false, false, OutputCourse::REFUSE,
         REASON_SOURCE_ITSELF},
        {"an input of the run, a copy", INPUT_OF_RUN, NOTHING, false, true, OutputCourse::REFUSE,
         REASON_SOURCE_ITSELF},
        {"an output of the run, before read-only", OUTPUT_OF_RUN, NOTHING, false, false, OutputCourse::REFUSE,
         REASON_WRITTEN_BY_THIS_RUN},
        {"an output of the run, a copy: no earlier file", OUTPUT_OF_RUN, NOTHING, false, true, OutputCourse::REFUSE,
         REASON_WRITTEN_BY_THIS_RUN},
        {"the standard output's file", STANDARD_OUTPUT_FILE, NOTHING, false, false, OutputCourse::STANDARD_OUTPUT,
         REASON_NONE},
        {"the standard output's file, a copy", STANDARD_OUTPUT_FILE, NOTHING, false, true,
         OutputCourse::STANDARD_OUTPUT, REASON_NONE},
        {"a directory", DIRECTORY, NOTHING, true, false, OutputCourse::REFUSE, REASON_NOT_REGULAR},
        {"a socket or block device", OTHER, NOTHING, true, false, OutputCourse::REFUSE, REASON_NOT_REGULAR},
        {"a device the user named", DEVICE, NOTHING, true, false, OutputCourse::DEVICE, REASON_NONE},
        {"a device the user named, a copy", DEVICE, NOTHING, true, true, OutputCourse::DEVICE, REASON_NONE},
        {"a device under a stored name", DEVICE, NOTHING, false, false, OutputCourse::REFUSE, REASON_NOT_REGULAR},
        {"a link under a stored name: replaced", LINK, DEVICE, false, false, OutputCourse::STAGE, REASON_NONE},
        {"a link under a stored name, a copy", LINK, DEVICE, false, true, OutputCourse::REFUSE, EEXIST},
        {"a link the user named to a device", LINK, DEVICE, true, false, OutputCourse::LINKED_DEVICE, REASON_NONE},
        {"a link the user named to the standard output", LINK, STANDARD_OUTPUT_DEVICE, true, false,
         OutputCourse::STANDARD_OUTPUT, REASON_NONE},
        {"a link the user named to the standard output's file", LINK, STANDARD_OUTPUT_FILE, true, true,
         OutputCourse::STANDARD_OUTPUT, REASON_NONE},
        {"a link the user named to a file: replaced", LINK, FILE_THERE, true, false, OutputCourse::STAGE,
         REASON_NONE},
        {"a link the user named to a file, a copy", LINK, FILE_THERE, true, true, OutputCourse::REFUSE, EEXIST},
        {"a link the user named that leads nowhere", LINK, NOTHING, true, false, OutputCourse::STAGE, REASON_NONE},
        {"a link the user named to a directory", LINK, DIRECTORY, true, false, OutputCourse::STAGE, REASON_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputVerdict verdict = judge_output(c.standing, c.target, c.named_by_user, c.no_replace);
        EXPECT_EQ(verdict.course, c.course);
        EXPECT_EQ(verdict.reason, c.reason);
    }
}

TEST(ReplaceRules, a_file_to_replace_held_elsewhere_or_protected_is_refused)
{
    EXPECT_EQ(replacement_refusal(REASON_NONE, false), REASON_NONE);
    EXPECT_EQ(replacement_refusal(REASON_NONE, true), REASON_COMPRESSED_OUTPUT);
    EXPECT_EQ(replacement_refusal(REASON_IN_USE, true), REASON_IN_USE);
    EXPECT_EQ(replacement_refusal(EACCES, false), EACCES);
    // The standard output may not be a file the run reads; a device may.
    EXPECT_EQ(standard_output_refusal(FILE_THERE), REASON_NONE);
    EXPECT_EQ(standard_output_refusal(INPUT_OF_RUN), REASON_SOURCE_ITSELF);
    EXPECT_EQ(standard_output_refusal(Standing{StandingKind::DEVICE, {1, 5}, false, false, true, false}), REASON_NONE);
}

}  // namespace
