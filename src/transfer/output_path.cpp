// Where a transfer's output goes: the destination as main settles it once
// for the run, and, when that names a directory, the file's own name after
// it. A copy takes the source's base name, an expansion the stored name's
// last component made a host name. The output flags say how far the
// platform may follow a link at the path: only a path the user named as the
// output is followed.
#include <cstring>

#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

bool is_bare_drive(const char* path, size_t length)
{
    return length == 2 && path[1] == ':';
}

}  // namespace

Settled settle_destination(const char* operand, bool wildcard, char* destination)
{
    std::strcpy(destination, operand != nullptr ? operand : "./");
    bool directory = false;
    if (is_bare_drive(destination, std::strlen(destination))) {
        std::strcat(destination, "./");
        directory = true;
    } else if (std::strcmp(destination, STANDARD_OUTPUT_OPERAND) != 0) {
        char spelled[PATH_BUFFER_SIZE];
        directory = is_directory(destination, spelled) != 0;
        if (directory)
            std::strcpy(destination, spelled);
    }
    size_t length = std::strlen(destination);
    bool separator = length != 0 && is_path_separator(destination[length - 1]);
    if (wildcard && length != 0 && !separator && !directory)
        return Settled::NOT_A_DIRECTORY;
    if (directory && length != 0 && !separator) {
        if (length + 1 >= PATH_BUFFER_SIZE)
            return Settled::TOO_LONG;
        std::strcat(destination, "/");
    }
    return Settled::DONE;
}

void start_output_path(OutputPath* output, const char* destination)
{
    output->path[0] = '\0';
    output->names_directory = false;
    output->open_flags = OUTPUT_NAMED_BY_USER;
    output->joined = destination;
    if (std::strcmp(destination, STANDARD_OUTPUT_OPERAND) == 0) {
        output->open_flags = OUTPUT_STANDARD;
        return;
    }
    size_t length = std::strlen(destination);
    char spelled[PATH_BUFFER_SIZE];
    bool directory = length < PATH_BUFFER_SIZE && is_directory(destination, spelled);
    if (directory)
        output->joined = std::string(spelled) + "/";
    output->names_directory =
        directory || length == 0 || is_path_separator(destination[length - 1]) || is_bare_drive(destination, length);
    if (output->names_directory)
        output->open_flags = 0;
}

Status finish_output_path(OutputPath* output, const char* name, size_t length, bool stored)
{
    if (output->names_directory) {
        size_t part = directory_part_length(name, length);
        if (stored) {
            char host[HOST_NAME_SIZE];
            size_t host_length = host_name_of_stored(name + part, length - part, host);
            // Nothing, or a name of the directory itself, is no file to write.
            if (host_length == 0 || std::strcmp(host, ".") == 0 || std::strcmp(host, "..") == 0)
                return fail_for(ST_WRITE_FAILED, REASON_NOT_A_NAME);
            output->joined.append(host, host_length);
        } else {
            output->joined.append(name + part, length - part);
        }
    }
    if (output->joined.size() >= PATH_BUFFER_SIZE) {
        transfer_failure.long_path = output->joined;
        return fail_for(ST_PATH_TOO_LONG, REASON_NONE);
    }
    std::memcpy(output->path, output->joined.c_str(), output->joined.size() + 1);
    return ST_OK;
}
