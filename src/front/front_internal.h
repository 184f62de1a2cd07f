// Internal to the front end: the command line, the one walk over the
// sources that every mode shares, the messages of failed files, and the
// modes themselves (the restore, the listing and the test).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/transfer.h"

// ---- The command line ----

enum class Ending {
    NONE,
    HELP,
    FULL_HELP,
    VERSION,
    UNRECOGNIZED_SWITCH,
    NO_FILES,
    INVALID_PARAMETER,
    NOT_A_DIRECTORY,
    JSON_WITHOUT_MODE,  // --json without /L or /T, which give what it writes
};

// What the arguments asked for, or why they end the run.
struct CommandLine {
    std::vector<const char*> operands;
    Options options = 0;
    Ending ending = Ending::NONE;
    const char* culprit = nullptr;           // the argument a usage error names
    bool dash_taken = false;                 // a lone "-" after a source: the standard output
    const char* target_directory = nullptr;  // --target-directory: the destination, and every operand a source
};

// The switches in order, up to the first that ends the run; the operands
// are judged once all are known.
CommandLine read_command_line(int argc, char** argv);
// Prints what an argument that ended the run asks for; the exit status.
int end_by_command_line(const CommandLine& line);
// The usage text, then the one-line reason, naming argument when given.
void print_usage_error(const char* format, const char* argument = nullptr);
// A directory, whether or not it is written with a trailing separator: as
// the user typed it, or as the host path that stands for it. A source's
// case need not match; a destination's must.
bool names_directory(const char* path);
bool host_names_directory(std::string host);
bool names_destination_directory(const char* path);
// Whether any of the operands holds a wildcard.
bool holds_wildcard(const std::vector<const char*>& operands);

// The run's sources and destination operand as the operands give them.
struct RunOperands {
    std::vector<const char*> sources;
    const char* destination;  // nullptr: the current directory
    bool from_list;           // several sources, as the shell or xargs give them
    // The destination's folder where one stands, so that a walk knows it
    // among the sources that * gave.
    bool destination_stands;
    FileIdentity destination_folder;
    // The destination's host folder, looked at again while a run goes on
    // when it did not stand at the start: the run may make it itself.
    std::string destination_path;
};

RunOperands split_operands(const CommandLine& line);

// ---- The walk ----

// The walk's own reasons, below the transfer's; their texts are with the
// messages (failed_files.cpp).
constexpr Reason REASON_IS_A_FOLDER = -200;  // its text names the folder's files
constexpr Reason REASON_TERMINAL_INPUT = -201;
constexpr Reason REASON_NOT_WALKED = -202;  // a folder among several sources, without /S

// What a walk found at a step: a file to handle, or an entry it passes
// over, never following it: a symbolic link, or a FIFO, socket or device.
enum class EntryKind { FILE, LINK, SPECIAL };

// One step of a walk: an entry it found, or a source or folder that yields
// none or cannot be read.
struct WalkStep {
    Status status;           // ST_OK: an entry; ST_OPEN_FAILED or ST_READ_FAILED: nothing found or read
                             // there; ST_PATH_TOO_LONG
    Reason reason;           // a failure's reason
    const char* path;        // the file's path as the user would write it (the source's directory part as
                             // typed, then name), or the source or folder
    const char* name;        // the file as its status line names it: the entry's name, under /S its path
                             // below the source's directory part; with several sources, path
    const char* entry_name;  // the entry's own name, which opens it in open_folder
    const char* folder;      // the folder below the source's directory part that holds it: "" or ending in a separator
    HFILE open_folder;       // that folder, as the walk holds it open
    bool follow;             // the user named the file exactly: a link there is followed, once
    EntryKind kind;
    bool standard_input;  // the source "-"
};

// The probe of the file a step found: the standard input's own, or its file's.
ProbedFile probe_step(const WalkStep& step);
// The file a step found as the transfer takes it, with the probe made of
// it (nullptr: none, the transfer probes for itself).
SourceFile source_of(const WalkStep& step, const ProbedFile* probe = nullptr);
// The status line of an entry that a walk passes over ("%s" for its name
// as status_name pads it, and its words), nullptr for a file.
const char* passed_over_line(const WalkStep& step);

// What a mode does with each step, given the context that the mode handed
// to the walk (its run); false ends the walk.
using WalkVisitor = bool (*)(const WalkStep& step, void* context);

// Walks every source in turn, each its own search in its folder, opened
// once, the matches in the search's order; under /S each folder's matches,
// then its subfolders in turn, each opened from its parent, never one that
// is hidden, a link, or except (the destination's open folder). From a
// list, the destination's folder is passed over; any other source that
// names a folder is a step that fails with REASON_NOT_WALKED, unless /S
// walks it, into a folder of its own name below the destination. With
// several sources a step's name begins with its source's folder as typed.
// Each step goes to visit with context.
void walk_sources(const RunOperands& operands, Options options, HFILE except, WalkVisitor visit, void* context);

// ---- Failed files ----

// A name as the console shows it: every control character, every byte
// that is not part of valid UTF-8 and every invisible or bidirectional
// format character shows as '?', so that no name can move the cursor,
// change colours or reorder a line.
std::string console_name(const char* name);
// Whether a character is one that console_name shows as '?': a control
// character, or an invisible or bidirectional format character.
bool is_masked_character(uint32_t code_point);
// A name as shown, padded to the twelve columns a status line gives it.
std::string status_name(const std::string& shown_name);

// The files of a run that goes on after a failure: how many it tried, how
// many of them failed.
struct FailureTally {
    uint32_t tried;
    uint32_t failed;
};

void count_file(FailureTally* tally, bool failed);
// "N of M files failed" on standard error, when any did.
void print_failure_tally(const FailureTally& tally);

// What the message of a failed file or source says.
struct FailureMessage {
    Status status;
    const char* kind;       // "expanding", "copying", "testing" or "listing"
    std::string path;       // for a read error: the source's path as the user would write it
    std::string name;       // for a write error: the file as its status line names it
    std::string reason;     // the reason the message ends with
    std::string long_path;  // ST_PATH_TOO_LONG: the path that does not fit
};

// Prints the message on standard error. A run that ends with it begins it
// with a line end, after the file's unfinished status line; a run that goes
// on has ended that line already, so the message stands on its own line in
// either channel's log.
void print_failure_message(const FailureMessage& message, bool goes_on);
// The message of a step that found no file.
FailureMessage step_message(const WalkStep& step, const char* kind);
// In a run that goes on: a step that found no file, reported at once and
// counted as a failed file, true; false for a step that found one.
bool walk_failed(const WalkStep& step, const char* kind, FailureTally* tally);
// The message of the latest probe, transfer or test of a step's file that
// failed with status, made from failure_cause.
FailureMessage failure_message(Status status, const char* kind, const WalkStep& step);
// Why the latest probe, transfer or test failed (failure_cause), as messages
// and listings show it.
std::string failure_cause_text();

// ---- JSON Lines, for the listing and the test ----

// Text as a JSON string, in its quotes: valid UTF-8 as it is, with the
// quote and the backslash escaped and every character that console_name
// masks written as a \u escape, so that the string is exact and still safe
// on a terminal; each byte that is part of no valid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);
bool is_valid_utf8(std::string_view text);
// The bytes in base64 (RFC 4648, with its padding).
std::string base64_of(std::string_view bytes);
// A member that holds a name: "member":"name", followed by
// "member_base64":"..." with the exact bytes when the name is not valid
// UTF-8, since json_string then cannot give them back.
std::string json_name_members(const char* member, std::string_view name);

// ---- The modes; each returns the exit status ----

int restore_sources(const RunOperands& operands, Destination* destination, Options options);
int list_sources(const RunOperands& operands, const Destination& destination, Options options);
int test_sources(const RunOperands& operands, Options options);

// What --help shows after the usage text.
extern const char* const HELP_ADDITIONS;
