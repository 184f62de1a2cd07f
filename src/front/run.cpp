// The run driver: banner, switches and operands, the destination, then the
// mode that walks the sources: the restore, the listing or the test. The
// banner, the help and the status lines go to the console channel; usage
// errors and failure messages go to standard error, and so, at the end,
// does the reason why standard output could not take what was written.
//
// The command line is read whole before anything is printed: whether the
// output is the standard output decides which channel even the banner takes.
#include <cstring>
#include <string>

#include "front/front.h"
#include "front/front_internal.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer.h"

namespace {

// CMakeLists.txt's project version, the one place it is written.
constexpr const char* VERSION = ZMK_VERSION;
constexpr const char* BANNER_SECOND_LINE = "Restores LZHUF-compressed files and copies plain ones.\n\n";

// Refuses an operand that the path buffers cannot hold.
bool fits_path_buffer(const char* operand)
{
    if (std::strlen(operand) < PATH_BUFFER_SIZE)
        return true;
    console_error("Path too long '%s'\n", console_name(operand).c_str());
    return false;
}

// Settles the destination, which must be a directory for a pattern or a
// tree; returns -1 to go on, else the exit status of a run that ends here.
// Where no wildcard was typed, the refusal names the destination instead
// of speaking of wildcards.
int settle_destination_operand(const char* operand, bool pattern, bool recursive, Destination* destination)
{
    switch (settle_destination(operand, pattern || recursive, destination, recursive)) {
    case Settled::DONE:
        return -1;
    case Settled::NOT_A_DIRECTORY:
        if (pattern || operand == nullptr)
            print_usage_error("Second parameter must be a directory if wildcards are used\n");
        else
            print_usage_error("Not a directory '%s'\n", operand);
        return 1;
    case Settled::TOO_LONG:
        console_error("Path too long '%s/'\n", console_name(destination->shown.c_str()).c_str());
        return 1;
    }
    return 1;
}

// Whether the output is the standard output itself, so that the console
// must leave it to the data: "-" after one source or several, or a path
// that leads there as the output file of one.
bool output_is_standard_output(const CommandLine& line)
{
    if (line.operands.size() < 2 || line.target_directory != nullptr)
        return false;
    const char* destination = line.operands.back();
    return std::strcmp(destination, STANDARD_OUTPUT_OPERAND) == 0 ||
           (line.operands.size() == 2 && names_standard_output(translate_operand(destination).c_str()) != 0);
}

// The run up to its last file; the exit status.
int run_command_line(int argc, char** argv)
{
    CommandLine line = read_command_line(argc, argv);
    forget_committed_outputs();
    // A listing is the run's data, as an output on standard output is, and
    // so is the test's under --json.
    bool lists = line.ending == Ending::NONE && (line.options & (OPT_LIST | OPT_JSON));
    console_select_channel(lists || output_is_standard_output(line));
    // --version shows the name and version on its first line.
    if (line.ending != Ending::VERSION)
        console_print("\n");
    console_print("ZEMRAK Expand Utility  Version %s\n", VERSION);
    console_print("%s", BANNER_SECOND_LINE);
    if (line.ending != Ending::NONE)
        return end_by_command_line(line);
    for (const char* operand : line.operands)
        if (!fits_path_buffer(operand))
            return 1;

    RunOperands operands = split_operands(line);
    Destination destination;
    // A tree's destination that does not exist yet is made, as cp -r makes
    // it; the command line has refused a last operand of several that is none.
    const bool recursive = line.options & OPT_RECURSIVE;
    // A source that is a pattern needs a directory as destination.
    int settled =
        settle_destination_operand(operands.destination, holds_wildcard(operands.sources), recursive, &destination);
    if (settled >= 0)
        return settled;
    operands.destination_stands =
        destination.names_directory && folder_identity(destination.folder.c_str(), &operands.destination_folder) == 0;
    if (destination.names_directory)
        operands.destination_path = destination.folder;

    // Figures are for a person watching: a log or a pipe gets none, and a
    // listing has no status line to put them on.
    if (!(line.options & (OPT_QUIET | OPT_LIST | OPT_JSON)) && console_is_terminal())
        set_progress_sink(show_percent, PROGRESS_STEP);
    // The test's JSON objects are the listing's, each with its outcome.
    if (line.options & (OPT_LIST | OPT_JSON))
        return list_sources(operands, destination, line.options);
    if (line.options & OPT_TEST)
        return test_sources(operands, line.options);

    // One destination for the whole run, opened as the walk starts.
    open_destination(&destination);
    const int exit_status = restore_sources(operands, &destination, line.options);
    close_destination(&destination);
    return exit_status;
}

}  // namespace

int zmkxpand_main(int argc, char** argv)
{
    const int exit_status = run_command_line(argc, argv);
    // Status lines or a listing that never reached standard output leave the
    // user without the record the run promised.
    const Reason failure = console_output_failure();
    if (failure == REASON_NONE)
        return exit_status;
    console_error("Write error: standard output: %s\n", reason_text(failure));
    return 1;
}
