// The command line: switches, one letter after "/" or "-" (any case) or a
// long name, and the operands, judged once the whole line is read, because
// the shell may have expanded a pattern into many. A lone "-" is the standard
// input as the first operand and the standard output as the last, after one
// source or several. The destination is looked up exactly as typed.
#include <cstring>

#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

constexpr const char* USAGE_TEXT =
    "USAGE: ZMKXPAND file1 [path|file2] [/C] [/Q] [/?]\n"
    "Expand 'file1' into the directory 'path' or 'file2'.\n"
    "       /C    Do not copy non-compressed files\n"
    "       /Q    Quiet mode (no status messages)\n"
    "       /?    Show this help message\n"
    "\n";

// After "Invalid parameter", when no operand holds a wildcard: the shell
// must have expanded a pattern.
constexpr const char* QUOTE_HINT = "Quote a pattern ('*.ZMK') or end the list with a directory.\n";

constexpr const char* TARGET_DIRECTORY = "--target-directory";

// The long names of the switches that have a letter.
struct LongName {
    const char* name;
    char letter;
};

constexpr LongName LONG_NAMES[] = {
    {"--no-copy", 'C'},    {"--quiet", 'Q'},      {"--no-date", 'D'}, {"--no-attribute", 'A'}, {"--recursive", 'S'},
    {"--keep-going", 'K'}, {"--no-clobber", 'N'}, {"--list", 'L'},    {"--test", 'T'},
};

// The option each switch letter sets.
struct SwitchLetter {
    char letter;
    Options option;
};

constexpr SwitchLetter SWITCH_LETTERS[] = {
    {'A', OPT_NO_ATTR},    {'C', OPT_NO_COPY},    {'D', OPT_NO_DATE}, {'Q', OPT_QUIET}, {'S', OPT_RECURSIVE},
    {'K', OPT_KEEP_GOING}, {'N', OPT_NO_CLOBBER}, {'L', OPT_LIST},    {'T', OPT_TEST},
};

// Where an absolute path begins with the switch character (POSIX), such an
// argument is an operand when it holds a second slash or names something.
// A lone slash stays a switch although it names the root.
bool is_switch(const char* argument)
{
    if (argument[0] == '-')
        return true;
    if (argument[0] != '/')
        return false;
    if (!SLASH_MAY_BEGIN_A_PATH || argument[1] == '\0')
        return true;
    return std::strchr(argument + 1, '/') == nullptr && !path_exists(translate_operand(argument).c_str());
}

bool ends_in_separator(const char* path)
{
    size_t length = std::strlen(path);
    return length != 0 && is_path_separator(path[length - 1]);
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
    if (std::strcmp(argument, "--json") == 0) {
        line->options |= OPT_JSON;
        return true;
    }
    char letter = argument[0] == '-' && argument[1] == '-' ? '\0' : argument[1];
    for (const LongName& long_name : LONG_NAMES)
        if (std::strcmp(argument, long_name.name) == 0)
            letter = long_name.letter;
    if (letter >= 'a' && letter <= 'z')
        letter = char(letter - 'a' + 'A');
    for (const SwitchLetter& known : SWITCH_LETTERS) {
        if (known.letter == letter) {
            line->options |= known.option;
            return true;
        }
    }
    if (letter == '?' || letter == 'H') {
        line->ending = Ending::HELP;
        return false;
    }
    line->ending = Ending::UNRECOGNIZED_SWITCH;
    line->culprit = argument;
    return false;
}

// --target-directory=DIR, or --target-directory and DIR as the next
// argument; *index moves past what it takes. False for no such switch.
bool take_target_directory(int argc, char** argv, int* index, CommandLine* line)
{
    const char* argument = argv[*index];
    const size_t length = std::strlen(TARGET_DIRECTORY);
    if (std::strncmp(argument, TARGET_DIRECTORY, length) != 0)
        return false;
    if (argument[length] == '=') {
        line->target_directory = argument + length + 1;
        return true;
    }
    if (argument[length] != '\0')
        return false;
    if (*index + 1 >= argc) {
        line->ending = Ending::UNRECOGNIZED_SWITCH;
        line->culprit = argument;
        return true;
    }
    line->target_directory = argv[++*index];
    return true;
}

bool folder_stands(std::string host, bool exact)
{
    while (host.size() > 1 && is_host_separator(host.back()))
        host.pop_back();
    // A drive alone ("B:") is looked up as its current folder, "B:.".
    if (!host.empty() && !is_host_separator(host.back()) && last_component_start(host) == host.size())
        host += '.';
    return host.size() < PATH_BUFFER_SIZE && is_directory(host.c_str(), nullptr, exact) != 0;
}

}  // namespace

bool holds_wildcard(const std::vector<const char*>& operands)
{
    for (const char* operand : operands)
        if (std::strpbrk(operand, "?*") != nullptr)
            return true;
    return false;
}

bool host_names_directory(std::string host)
{
    return folder_stands(std::move(host), false);
}

bool names_directory(const char* path)
{
    return host_names_directory(translate_operand(path));
}

bool names_destination_directory(const char* path)
{
    return folder_stands(translate_operand(path), true);
}

CommandLine read_command_line(int argc, char** argv)
{
    CommandLine line;
    bool switches_over = false;
    size_t first_dash = 0;  // the operand where the first "-" after a source stands
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool dash = std::strcmp(argument, STANDARD_OUTPUT_OPERAND) == 0;
        if (!switches_over && std::strcmp(argument, "--") == 0) {
            switches_over = true;
        } else if (!switches_over && dash && !line.operands.empty()) {
            if (!line.dash_taken)
                first_dash = line.operands.size();
            line.operands.push_back(argument);
            line.dash_taken = true;
        } else if (!switches_over && dash) {
            line.operands.push_back(STANDARD_INPUT_OPERAND);
        } else if (switches_over || !is_switch(argument)) {
            line.operands.push_back(argument);
        } else if (take_target_directory(argc, argv, &i, &line)) {
            if (line.ending != Ending::NONE)
                return line;
        } else if (!take_switch(argument, &line)) {
            return line;
        }
    }
    size_t count = line.operands.size();
    if ((line.options & OPT_JSON) && !(line.options & (OPT_LIST | OPT_TEST))) {
        line.ending = Ending::JSON_WITHOUT_MODE;
    } else if (count == 0) {
        line.ending = Ending::NO_FILES;
    } else if (line.dash_taken && (first_dash != count - 1 || line.target_directory != nullptr)) {
        // The standard output is the destination, the last operand alone.
        line.ending = Ending::UNRECOGNIZED_SWITCH;
        line.culprit = line.operands[first_dash];
    } else if (line.target_directory != nullptr) {
        if (!names_destination_directory(line.target_directory)) {
            line.ending = Ending::NOT_A_DIRECTORY;
            line.culprit = line.target_directory;
        }
    } else if (count >= 3 && !line.dash_taken && !ends_in_separator(line.operands.back()) &&
               !names_destination_directory(line.operands.back())) {
        line.ending = Ending::INVALID_PARAMETER;
        line.culprit = line.operands[2];
    }
    return line;
}

void print_usage_error(const char* format, const char* argument)
{
    console_error("%s", USAGE_TEXT);
    if (argument != nullptr)
        console_error(format, console_name(argument).c_str());
    else
        console_error("%s", format);
}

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
        if (!holds_wildcard(line.operands))
            console_error("%s", QUOTE_HINT);
        return 1;
    case Ending::NOT_A_DIRECTORY:
        print_usage_error("Not a directory '%s'\n", line.culprit);
        return 1;
    case Ending::JSON_WITHOUT_MODE:
        print_usage_error("Switch '--json' needs /L or /T\n");
        return 1;
    case Ending::NONE:
        break;
    }
    return 1;
}

RunOperands split_operands(const CommandLine& line)
{
    RunOperands run{line.operands, nullptr, false, false, {}, {}};
    if (line.target_directory != nullptr) {
        run.destination = line.target_directory;
    } else if (line.operands.size() >= 2) {
        // With three or more operands every one before the last is a source
        // of its own; with two, the first is.
        run.destination = line.operands.back();
        run.sources.pop_back();
    }
    run.from_list = run.sources.size() > 1;
    return run;
}
