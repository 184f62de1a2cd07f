// The run driver: banner, switches and operands, the destination, the walk
// over the matching files and the final message. Every text goes to standard
// output; the first failing file ends the walk.
#include <cstring>

#include "front/front.h"

namespace {

constexpr const char* VERSION = "1.01.02";

constexpr const char* USAGE_TEXT =
    "USAGE: ZMKXPAND file1 [path|file2] [/C] [/Q] [/?]\n"
    "Expand 'file1' into the directory 'path' or 'file2'.\n"
    "       /C    Do not copy non-compressed files\n"
    "       /Q    Quiet mode (no status messages)\n"
    "       /?    Show this help message\n"
    "\n";

// What the arguments asked for, or the exit status of a run they ended.
struct CommandLine {
    const char* source = nullptr;
    const char* destination = nullptr;
    Options options = 0;
    int exit_status = -1;  // 0 or 1 once an argument has ended the run
};

void print_usage_error(const char* format, const char* argument)
{
    console_print("%s", USAGE_TEXT);
    console_print(format, argument);
}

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
    return std::strchr(argument + 1, '/') == nullptr && !path_exists(argument);
}

CommandLine read_command_line(int argc, char** argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!is_switch(argument)) {
            if (line.source == nullptr) {
                line.source = argument;
            } else if (line.destination == nullptr) {
                line.destination = argument;
            } else {
                print_usage_error("Invalid parameter '%s'\n", argument);
                line.exit_status = 1;
                return line;
            }
            continue;
        }
        char letter = argument[1];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        switch (letter) {
        case 'A':
            line.options |= OPT_NO_ATTR;
            break;
        case 'C':
            line.options |= OPT_NO_COPY;
            break;
        case 'D':
            line.options |= OPT_NO_DATE;
            break;
        case 'Q':
            line.options |= OPT_QUIET;
            break;
        case '?':
        case 'H':
            console_print("%s", USAGE_TEXT);
            line.exit_status = 0;
            return line;
        default:
            print_usage_error("Unrecognized switch '%s'\n", argument);
            line.exit_status = 1;
            return line;
        }
    }
    if (line.source == nullptr) {
        print_usage_error("%s", "No files specified\n");
        line.exit_status = 1;
    }
    return line;
}

// Refuses an operand that the path buffers cannot hold.
bool fits_path_buffer(const char* operand)
{
    if (operand == nullptr || std::strlen(operand) < PATH_BUFFER_SIZE)
        return true;
    console_print("Path too long '%s'\n", operand);
    return false;
}

// Settles the destination path: a known directory ends in a separator, an
// empty destination stays empty, anything else names one output file.
// Returns -1 to go on, else the exit status of a run that ends here.
int settle_destination(const CommandLine& line, char* destination)
{
    bool wildcard = std::strpbrk(line.source, "?*") != nullptr;
    std::strcpy(destination, line.destination != nullptr ? line.destination : "./");
    size_t length = std::strlen(destination);

    bool directory = false;
    if (length == 2 && destination[1] == ':') {
        std::strcat(destination, "./");
        length += 2;
        directory = true;
    } else {
        directory = is_directory(destination) != 0;
    }

    bool ends_in_separator = length != 0 && is_path_separator(destination[length - 1]);
    if (wildcard && length != 0 && !ends_in_separator && !directory) {
        print_usage_error("%s", "Second parameter must be a directory if wildcards are used\n");
        return 1;
    }
    if (directory && length != 0 && !ends_in_separator) {
        if (length + 1 >= PATH_BUFFER_SIZE) {
            console_print("Path too long '%s'\n", destination);
            return 1;
        }
        std::strcat(destination, "/");
    }
    return -1;
}

// The state the final message is chosen from.
struct WalkResult {
    Status status = ST_OPEN_FAILED;
    bool plain_copy = false;  // the last file's kind chooses the wording
    const char* entry_name = "";
    char source_path[PATH_BUFFER_SIZE] = {};
};

void walk_matches(const char* source, const char* destination, Options options, WalkResult* result)
{
    bool quiet = options & OPT_QUIET;
    size_t prefix = directory_part_length(source, std::strlen(source));
    std::strcpy(result->source_path, source);

    static FILEFINDBUF entry;
    HDIR search = 0;
    uint16_t count = 1;
    if (DosFindFirst(source, &search, 0, &entry, sizeof entry, &count) != 0)
        return;
    do {
        result->entry_name = entry.name;
        if (prefix + entry.name_length >= PATH_BUFFER_SIZE) {
            result->status = ST_PATH_TOO_LONG;
            break;
        }
        std::memcpy(result->source_path, source, prefix);
        std::strcpy(result->source_path + prefix, entry.name);

        FileRecord record{};
        result->status = probe_file(result->source_path, &record);
        if (result->status != ST_OK && result->status != ST_NOT_COMPRESSED) {
            result->plain_copy = false;
            break;
        }
        percent_display.total = record.file_length;
        percent_display.done = 0;
        result->plain_copy = result->status == ST_NOT_COMPRESSED;

        if (result->plain_copy && (options & OPT_NO_COPY)) {
            if (!quiet)
                console_print("%-12s not a compressed file\n", entry.name);
        } else {
            if (!quiet)
                console_print(result->plain_copy ? "%-12s copying   " : "%-12s expanding ", entry.name);
            result->status = transfer_file(result->source_path, destination, options);
            if (result->status != ST_OK)
                break;
            if (!quiet)
                console_print("done\n");
        }
        // A skipped plain file is no failure.
        result->status = ST_OK;
        count = 1;
    } while (DosFindNext(search, &entry, sizeof entry, &count) == 0);
    DosFindClose(search);
}

void print_final_message(const WalkResult& result)
{
    const char* kind = result.plain_copy ? "copying" : "expanding";
    switch (result.status) {
    case ST_CREATE_FAILED:
    case ST_WRITE_FAILED:
        console_print("\nWrite error %s file '%s'\n", kind, result.entry_name);
        break;
    case ST_OPEN_FAILED:
    case ST_TRUNCATED:
    case ST_READ_FAILED:
        console_print("\nRead error %s file '%s'\n", kind, result.source_path);
        break;
    case ST_PATH_TOO_LONG:
        console_print("\nPath too long for file '%s'\n", result.entry_name);
        break;
    default:
        break;
    }
}

}  // namespace

int zmkxpand_main(int argc, char** argv)
{
    console_print("\nZEMRAK Expand Utility  Version %s\n", VERSION);
    console_print("Restores LZHUF-compressed files and copies plain ones.\n\n");

    CommandLine line = read_command_line(argc, argv);
    if (line.exit_status >= 0)
        return line.exit_status;
    if (!fits_path_buffer(line.source) || !fits_path_buffer(line.destination))
        return 1;

    char destination[PATH_BUFFER_SIZE];
    int settled = settle_destination(line, destination);
    if (settled >= 0)
        return settled;

    if (!(line.options & OPT_QUIET))
        set_progress_sink(show_percent, PROGRESS_STEP);

    static WalkResult result;
    result = WalkResult{};
    walk_matches(line.source, destination, line.options, &result);
    print_final_message(result);
    return result.status == ST_OK ? 0 : 1;
}
