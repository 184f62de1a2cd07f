// Internal to the front end: what the run driver and the modes that look
// before writing (the listing and the test) share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/transfer.h"

// A name as the console shows it: a control character could move the
// cursor or change colours, so each shows as '?'.
std::string shown(const char* name);

// The files of a run that goes on after a failure: how many it tried, how
// many of them failed.
struct FailureTally {
    uint32_t tried;
    uint32_t failed;
};

void count_file(FailureTally* tally, bool failed);
// "N of M files failed" on standard error, when any did.
void print_failure_tally(const FailureTally& tally);

// One step of a walk: a file it found, or a source it could not walk.
struct WalkStep {
    Status status;          // ST_OK: a file; ST_OPEN_FAILED: the source matches nothing; ST_PATH_TOO_LONG
    Reason reason;          // ST_OPEN_FAILED: why
    const char* path;       // the file's path as the user would write it (the source's directory part as typed,
                            // then the entry's name), or the source
    const char* host_path;  // the file's host path, to open it by
    const char* name;       // the entry's name, "" for a source
};

// What a mode does with each step; false ends the walk.
using WalkVisitor = bool (*)(const WalkStep& step);

// Walks every source in turn, each match in the search's order.
void walk_sources(const std::vector<const char*>& sources, WalkVisitor visit);

// The message of a file that failed, begun on a line of its own: "Read
// error KIND file 'PATH': REASON", or, for a path that does not fit, "Path
// too long 'PATH'".
void print_file_failure(Status status, const char* kind, const char* path, const std::string& reason);

// A step that found no file: reported and counted as a failed file, true;
// false for a step that found one.
bool walk_failed(const WalkStep& step, const char* kind, FailureTally* tally);

// Why the latest probe, transfer or test failed with status, as the
// messages show it.
std::string transfer_failure_text(Status status);

// The two modes that write nothing; each returns the exit status.
int list_sources(const std::vector<const char*>& sources, const Destination& destination, Options options);
int test_sources(const std::vector<const char*>& sources, Options options);

// What --help shows after the usage text.
extern const char* const HELP_ADDITIONS;
