// The run driver: banner, switches and operands, the destination, the walk
// over the matching files and the final message. The banner, the help and
// the status lines go to the console channel; usage errors and the final
// failure message go to standard error. The first failing file ends the run.
//
// The command line is read whole before anything is printed: whether the
// output is the standard output decides which channel even the banner takes.
#include <cstring>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/front_internal.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer.h"

namespace {

constexpr const char* VERSION = "1.01.02";

constexpr const char* USAGE_TEXT =
    "USAGE: ZMKXPAND file1 [path|file2] [/C] [/Q] [/?]\n"
    "Expand 'file1' into the directory 'path' or 'file2'.\n"
    "       /C    Do not copy non-compressed files\n"
    "       /Q    Quiet mode (no status messages)\n"
    "       /?    Show this help message\n"
    "\n";

// After "Invalid parameter": the shell expands an unquoted pattern.
constexpr const char* QUOTE_HINT = "Quote a pattern ('*.ZMK') or end the list with a directory.\n";

enum class Ending { NONE, HELP, FULL_HELP, VERSION, UNRECOGNIZED_SWITCH, NO_FILES, INVALID_PARAMETER };

// The long names of the switches that have a letter.
struct LongName {
    const char* name;
    char letter;
};

constexpr LongName LONG_NAMES[] = {{"--list", 'L'}, {"--test", 'T'}};

// What the arguments asked for, or why they end the run.
struct CommandLine {
    std::vector<const char*> operands;
    Options options = 0;
    Ending ending = Ending::NONE;
    const char* culprit = nullptr;  // the argument a usage error names
    bool dash_taken = false;        // a lone "-" was taken as the destination
};

// On this host an absolute path begins with the switch character: such an
// argument is an operand when it holds a second slash or names something.
// A lone slash stays a switch although it names the root.
bool is_switch(const char* argument)
{
    if (argument[0] == '-')
        return true;
    if (argument[0] != '/')
        return false;
    if (argument[1] == '\0')
        return true;
    return std::strchr(argument + 1, '/') == nullptr && !path_exists(translate_operand(argument).c_str());
}

bool ends_in_separator(const char* path)
{
    size_t length = std::strlen(path);
    return length != 0 && is_path_separator(path[length - 1]);
}

// A directory, whether or not it is written with a trailing separator.
bool names_directory(const char* path)
{
    std::string bare = translate_operand(path);
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    return bare.size() < PATH_BUFFER_SIZE && is_directory(bare.c_str()) != 0;
}

// Takes one switch; false when it ends the run.
bool take_switch(const char* argument, CommandLine* line)
{
    if (std::strcmp(argument, "--help") == 0) {
        line->ending = Ending::FULL_HELP;
        return false;
    }
    if (std::strcmp(argument, "--version") == 0) {
        line->ending = Ending::VERSION;
        return false;
    }
    char letter = argument[0] == '-' && argument[1] == '-' ? '\0' : argument[1];
    for (const LongName& long_name : LONG_NAMES)
        if (std::strcmp(argument, long_name.name) == 0)
            letter = long_name.letter;
    if (letter >= 'a' && letter <= 'z')
        letter = char(letter - 'a' + 'A');
    switch (letter) {
    case 'A':
        line->options |= OPT_NO_ATTR;
        return true;
    case 'C':
        line->options |= OPT_NO_COPY;
        return true;
    case 'D':
        line->options |= OPT_NO_DATE;
        return true;
    case 'Q':
        line->options |= OPT_QUIET;
        return true;
    case 'L':
        line->options |= OPT_LIST;
        return true;
    case 'T':
        line->options |= OPT_TEST;
        return true;
    case '?':
    case 'H':
        line->ending = Ending::HELP;
        return false;
    default:
        line->ending = Ending::UNRECOGNIZED_SWITCH;
        line->culprit = argument;
        return false;
    }
}

// The switches in order, up to the first that ends the run; the operands
// are judged once all are known, because the shell may have expanded a
// pattern into many.
CommandLine read_command_line(int argc, char** argv)
{
    CommandLine line;
    bool switches_over = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!switches_over && std::strcmp(argument, "--") == 0) {
            switches_over = true;
        } else if (!switches_over && std::strcmp(argument, STANDARD_OUTPUT_OPERAND) == 0 && line.operands.size() == 1) {
            line.operands.push_back(argument);
            line.dash_taken = true;
        } else if (switches_over || !is_switch(argument)) {
            line.operands.push_back(argument);
        } else if (!take_switch(argument, &line)) {
            return line;
        }
    }
    size_t count = line.operands.size();
    if (count == 0) {
        line.ending = Ending::NO_FILES;
    } else if (count >= 3 && line.dash_taken) {
        line.ending = Ending::UNRECOGNIZED_SWITCH;
        line.culprit = line.operands[1];
    } else if (count >= 3 && !ends_in_separator(line.operands.back()) && !names_directory(line.operands.back())) {
        line.ending = Ending::INVALID_PARAMETER;
        line.culprit = line.operands[2];
    }
    return line;
}

// The usage text, then the one-line reason; an argument it names is shown
// as the console shows names.
void print_usage_error(const char* format, const char* argument = nullptr)
{
    console_error("%s", USAGE_TEXT);
    if (argument != nullptr)
        console_error(format, shown(argument).c_str());
    else
        console_error("%s", format);
}

// Prints what an argument that ended the run asks for; the exit status.
int end_by_command_line(const CommandLine& line)
{
    switch (line.ending) {
    case Ending::HELP:
        console_print("%s", USAGE_TEXT);
        return 0;
    case Ending::FULL_HELP:
        console_print("%s%s", USAGE_TEXT, HELP_ADDITIONS);
        return 0;
    case Ending::VERSION:
        return 0;
    case Ending::UNRECOGNIZED_SWITCH:
        print_usage_error("Unrecognized switch '%s'\n", line.culprit);
        return 1;
    case Ending::NO_FILES:
        print_usage_error("No files specified\n");
        return 1;
    case Ending::INVALID_PARAMETER:
        print_usage_error("Invalid parameter '%s'\n", line.culprit);
        console_error("%s", QUOTE_HINT);
        return 1;
    case Ending::NONE:
        break;
    }
    return 1;
}

// Refuses an operand that the path buffers cannot hold.
bool fits_path_buffer(const char* operand)
{
    if (std::strlen(operand) < PATH_BUFFER_SIZE)
        return true;
    console_error("Path too long '%s'\n", shown(operand).c_str());
    return false;
}

// Settles the destination; returns -1 to go on, else the exit status of a
// run that ends here.
int settle_destination_operand(const char* operand, bool wildcard, Destination* destination)
{
    switch (settle_destination(operand, wildcard, destination)) {
    case Settled::DONE:
        return -1;
    case Settled::NOT_A_DIRECTORY:
        print_usage_error("Second parameter must be a directory if wildcards are used\n");
        return 1;
    case Settled::TOO_LONG:
        console_error("Path too long '%s/'\n", shown(destination->shown.c_str()).c_str());
        return 1;
    }
    return 1;
}

// The state the final message is chosen from.
struct WalkResult {
    Status status = ST_OPEN_FAILED;
    bool plain_copy = false;  // the last file's kind chooses the wording
    std::string entry_name;
    Reason reason = REASON_NONE;
    std::string reason_path;  // the path that ST_PATH_TOO_LONG and the reasons that name one name
    std::string source_path;  // the failing file's path as the user would write it
};

// One source operand, as typed and as the host path it stands for. Both
// have their directory part first; the walk's entry names follow it as
// they are, never searched for separators.
struct SourceOperand {
    const char* typed;
    std::string host;
    size_t typed_prefix;  // the directory part of typed, a drive included
    size_t host_prefix;   // the directory part of host
};

SourceOperand take_source_operand(const char* operand)
{
    SourceOperand source{operand, {}, 0, 0};
    size_t dropped = 0;
    source.host = translate_operand(operand, &dropped);
    const size_t slash = source.host.rfind('/');
    source.host_prefix = slash == std::string::npos ? 0 : slash + 1;
    // The translation keeps every character but a dropped drive.
    source.typed_prefix = source.host_prefix + dropped;
    return source;
}

// Handles one matched entry; false when it failed and the walk must stop.
bool handle_entry(const SourceOperand& source, const FILEFINDBUF& entry, const Destination& destination,
                  Options options, WalkResult* result)
{
    bool quiet = options & OPT_QUIET;
    result->entry_name = entry.name;
    result->source_path = std::string(source.typed, source.typed_prefix) + entry.name;
    if (result->source_path.size() >= PATH_BUFFER_SIZE || source.host_prefix + entry.name_length >= PATH_BUFFER_SIZE) {
        result->status = ST_PATH_TOO_LONG;
        result->reason_path = result->source_path;
        return false;
    }
    const std::string host_path = source.host.substr(0, source.host_prefix) + entry.name;

    FileRecord record{};
    result->status = probe_file(host_path.c_str(), &record);
    if (result->status != ST_OK && result->status != ST_NOT_COMPRESSED) {
        result->plain_copy = false;
        result->reason = transfer_failure.reason;
        return false;
    }
    percent_display = PercentDisplay{record.file_length, 0, NO_FIGURE_SHOWN};
    result->plain_copy = result->status == ST_NOT_COMPRESSED;

    std::string name = shown(entry.name);
    if (result->plain_copy && (options & OPT_NO_COPY)) {
        if (!quiet)
            console_print("%-12s not a compressed file\n", name.c_str());
    } else {
        if (!quiet)
            console_print(result->plain_copy ? "%-12s copying   " : "%-12s expanding ", name.c_str());
        result->status = transfer_file(SourceFile{host_path.c_str(), entry.name}, destination, options);
        if (result->status != ST_OK) {
            result->reason = transfer_failure.reason;
            result->reason_path = transfer_failure.path;
            return false;
        }
        if (!quiet)
            console_print("done\n");
    }
    // A skipped plain file is no failure.
    result->status = ST_OK;
    return true;
}

// A source written with a trailing separator that names a folder: the user
// meant its files.
bool names_folder_with_separator(const char* operand)
{
    size_t length = std::strlen(operand);
    return length != 0 && is_path_separator(operand[length - 1]) && names_directory(operand);
}

void walk_matches(const char* operand, const Destination& destination, Options options, WalkResult* result)
{
    const SourceOperand source = take_source_operand(operand);
    // Each walk starts afresh: nothing of the file before it chooses its words.
    *result = WalkResult{};
    result->source_path = operand;

    static FILEFINDBUF entry;
    HDIR search = 0;
    uint16_t count = 1;
    if (DosFindFirst(source.host.c_str(), &search, 0, &entry, sizeof entry, &count) != 0) {
        result->reason = last_failure();
        if (names_folder_with_separator(operand)) {
            result->reason = REASON_IS_A_FOLDER;
            result->reason_path = operand;
        }
        return;
    }
    do {
        if (!handle_entry(source, entry, destination, options, result))
            break;
        count = 1;
    } while (DosFindNext(search, &entry, sizeof entry, &count) == 0);
    DosFindClose(search);
}

// The reason as the message ends with it; the two that name a path say it.
std::string reason_shown(const WalkResult& result)
{
    switch (result.reason) {
    case REASON_NO_FOLDER:
        return "no folder '" + shown(result.reason_path.c_str()) + "'";
    case REASON_IS_A_FOLDER:
        return "is a folder: name its files, as '" + shown(result.reason_path.c_str()) + "*.*'";
    default:
        return reason_text(result.reason);
    }
}

void print_final_message(const WalkResult& result)
{
    const char* kind = result.plain_copy ? "copying" : "expanding";
    const std::string why = reason_shown(result);
    switch (result.status) {
    case ST_CREATE_FAILED:
    case ST_WRITE_FAILED:
        console_error("\nWrite error %s file '%s': %s\n", kind, shown(result.entry_name.c_str()).c_str(), why.c_str());
        break;
    case ST_OPEN_FAILED:
    case ST_TRUNCATED:
    case ST_READ_FAILED:
        console_error("\nRead error %s file '%s': %s\n", kind, shown(result.source_path.c_str()).c_str(), why.c_str());
        break;
    case ST_PATH_TOO_LONG:
        console_error("\nPath too long '%s'\n", shown(result.reason_path.c_str()).c_str());
        break;
    default:
        break;
    }
}

// Whether the output is the standard output itself, so that the console
// must leave it to the data.
bool output_is_standard_output(const CommandLine& line)
{
    if (line.operands.size() != 2)
        return false;
    const char* destination = line.operands[1];
    return std::strcmp(destination, STANDARD_OUTPUT_OPERAND) == 0 ||
           names_standard_output(translate_operand(destination).c_str()) != 0;
}

// The modes that write nothing walk the same sources as a restore, and pass
// over directories among several alike.
int look_before_writing(const CommandLine& line, size_t source_count, const Destination& destination)
{
    std::vector<const char*> sources;
    for (size_t i = 0; i < source_count; ++i)
        if (source_count == 1 || !names_directory(line.operands[i]))
            sources.push_back(line.operands[i]);
    if (line.options & OPT_LIST)
        return list_sources(sources, destination, line.options);
    return test_sources(sources, line.options);
}

}  // namespace

int zmkxpand_main(int argc, char** argv)
{
    CommandLine line = read_command_line(argc, argv);
    forget_committed_outputs();
    // A listing is the run's data, as an output on standard output is.
    bool lists = line.ending == Ending::NONE && (line.options & OPT_LIST);
    console_select_channel(lists || output_is_standard_output(line));
    console_print("\nZEMRAK Expand Utility  Version %s\n", VERSION);
    console_print("Restores LZHUF-compressed files and copies plain ones.\n\n");
    if (line.ending != Ending::NONE)
        return end_by_command_line(line);
    for (const char* operand : line.operands)
        if (!fits_path_buffer(operand))
            return 1;

    // With three or more operands every one before the last is a source of
    // its own; with one or two, the first is.
    size_t source_count = line.operands.size() >= 3 ? line.operands.size() - 1 : 1;
    const char* destination_operand = line.operands.size() >= 2 ? line.operands.back() : nullptr;
    bool wildcard = false;
    for (size_t i = 0; i < source_count; ++i)
        wildcard = wildcard || std::strpbrk(line.operands[i], "?*") != nullptr;

    static Destination destination;
    int settled = settle_destination_operand(destination_operand, wildcard, &destination);
    if (settled >= 0)
        return settled;

    // Figures are for a person watching: a log or a pipe gets none, and a
    // listing has no status line to put them on.
    if (!(line.options & (OPT_QUIET | OPT_LIST)) && console_is_terminal())
        set_progress_sink(show_percent, PROGRESS_STEP);
    if (line.options & (OPT_LIST | OPT_TEST))
        return look_before_writing(line, source_count, destination);

    // One destination for the whole run, opened as the walk starts.
    open_destination(&destination);
    static WalkResult result;
    result = WalkResult{};
    result.status = ST_OK;
    for (size_t i = 0; i < source_count && result.status == ST_OK; ++i) {
        const char* source = line.operands[i];
        // A list the shell expanded holds the directories the pattern met,
        // the destination among them; a walk passes over directories too.
        if (source_count > 1 && names_directory(source))
            continue;
        walk_matches(source, destination, line.options, &result);
    }
    close_destination(&destination);
    print_final_message(result);
    return result.status == ST_OK ? 0 : 1;
}
