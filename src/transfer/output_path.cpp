// Where a transfer's output goes: the destination as main settles it once
// for the run, opened once when the walk starts, and, when it names a
// directory, the file's own name in it. A copy takes the entry's name as the
// disk gives it, an expansion the stored name's last component made a host
// name. The output flags say how far the platform may follow a link at the
// name: only an output the user named is followed.
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

bool is_bare_drive(const std::string& path)
{
    return path.size() == 2 && path[1] == ':';
}

// The part of a path up to and including its last separator; "./" when it
// has none.
std::string folder_part(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && !is_path_separator(path[end - 1]))
        --end;
    return end == 0 ? std::string("./") : path.substr(0, end);
}

}  // namespace

Settled settle_destination(const char* operand, bool wildcard, Destination* destination)
{
    *destination = Destination{};
    destination->top = -1;
    destination->directory = -1;
    std::string shown = operand != nullptr ? operand : "./";
    if (shown == STANDARD_OUTPUT_OPERAND) {
        destination->shown = shown;
        destination->standard_output = true;
        return wildcard ? Settled::NOT_A_DIRECTORY : Settled::DONE;
    }
    bool directory = false;
    if (is_bare_drive(shown)) {
        shown += "./";
        directory = true;
    }
    std::string host = translate_operand(shown.c_str());
    if (!directory && host.size() < PATH_BUFFER_SIZE) {
        char spelled[PATH_BUFFER_SIZE];
        directory = is_directory(host.c_str(), spelled) != 0;
        if (directory)
            host = spelled;
    }
    const bool separator = !shown.empty() && is_path_separator(shown.back());
    destination->shown = shown;
    if (wildcard && !shown.empty() && !separator && !directory)
        return Settled::NOT_A_DIRECTORY;
    if (directory && !shown.empty() && !separator) {
        if (shown.size() + 1 >= PATH_BUFFER_SIZE)
            return Settled::TOO_LONG;
        destination->shown += "/";
        host += "/";
    }
    destination->names_directory = directory || shown.empty() || separator;
    if (destination->names_directory) {
        destination->folder = host.empty() ? "." : host;
        return Settled::DONE;
    }
    const size_t slash = host.rfind('/');
    destination->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    destination->file_name = slash == std::string::npos ? host : host.substr(slash + 1);
    return Settled::DONE;
}

void open_destination(Destination* destination)
{
    if (destination->standard_output || destination->top >= 0)
        return;
    destination->relative.clear();
    if (open_directory(destination->folder.c_str(), &destination->top) == 0) {
        destination->directory = destination->top;
        return;
    }
    destination->top = -1;
    destination->directory = -1;
    const Reason reason = last_failure();
    destination->open_failure = reason == ENOENT || reason == ENOTDIR ? REASON_NO_FOLDER : reason;
}

namespace {

void leave_output_folder(Destination* destination)
{
    if (destination->directory >= 0 && destination->directory != destination->top)
        DosClose(destination->directory);
    destination->directory = destination->top;
    destination->relative.clear();
}

}  // namespace

void close_destination(Destination* destination)
{
    leave_output_folder(destination);
    if (destination->top >= 0)
        DosClose(destination->top);
    destination->top = -1;
    destination->directory = -1;
}

Status enter_output_folder(Destination* destination, const std::string& relative, bool create, Status failure)
{
    if (destination->standard_output || destination->top < 0 ||
        (relative == destination->relative && (destination->directory >= 0 || !create)))
        return ST_OK;
    leave_output_folder(destination);
    destination->relative = relative;
    destination->directory = -1;
    HFILE parent = destination->top;
    for (size_t start = 0; start < relative.size();) {
        const size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash - start);
        start = slash + 1;
        HFILE next = -1;
        const bool opened = open_subdirectory(parent, part.c_str(), create, &next) == 0;
        const Reason reason = last_failure();
        if (parent != destination->top)
            DosClose(parent);
        if (!opened) {
            if (!create && reason == ENOENT)
                return ST_OK;
            transfer_failure = TransferFailure{};
            return fail_for(failure, reason);
        }
        parent = next;
    }
    destination->directory = parent;
    return ST_OK;
}

Status name_output(const Destination& destination, const char* name, size_t length, bool stored, OutputTarget* output)
{
    output->directory = destination.directory;
    output->open_flags = destination.standard_output ? OUTPUT_STANDARD : OUTPUT_NAMED_BY_USER;
    output->name = destination.file_name;
    std::string joined = destination.shown + destination.relative;
    if (destination.names_directory) {
        output->open_flags = 0;
        if (stored) {
            size_t part = directory_part_length(name, length);
            char host[HOST_NAME_SIZE];
            size_t host_length = host_name_of_stored(name + part, length - part, host);
            // Nothing, or a name of the directory itself, is no file to write.
            if (host_length == 0 || std::strcmp(host, ".") == 0 || std::strcmp(host, "..") == 0)
                return fail_for(ST_WRITE_FAILED, REASON_NOT_A_NAME);
            // No DOS name begins with a dot; a record that says so is crafted.
            if (host[0] == '.')
                return fail_for(ST_WRITE_FAILED, REASON_HIDDEN_STORED);
            output->name.assign(host, host_length);
        } else {
            output->name.assign(name, length);
        }
        joined += output->name;
    }
    if (joined.size() >= PATH_BUFFER_SIZE) {
        transfer_failure.path = joined;
        return fail_for(ST_PATH_TOO_LONG, REASON_NONE);
    }
    return ST_OK;
}

Status name_output_of(const SourceFile& source, const FileRecord& record, bool compressed,
                      const Destination& destination, OutputTarget* output)
{
    // A stored name may lack its NUL; it never reaches beyond its field.
    return compressed ? name_output(destination, record.name, strnlen(record.name, NAME_SIZE), true, output)
                      : name_output(destination, source.name, std::strlen(source.name), false, output);
}

bool output_stands(const SourceFile& source, const FileRecord& record, bool compressed, const Destination& destination)
{
    if (destination.standard_output || destination.directory < 0)
        return false;
    OutputTarget output{};
    return name_output_of(source, record, compressed, destination, &output) == ST_OK &&
           name_stands(output.directory, output.name.c_str()) != 0;
}

Status create_output_file(const Destination& destination, const OutputTarget& output, uint16_t creation,
                          uint32_t permissions, Status failure, HFILE* handle)
{
    if (!destination.standard_output && output.directory < 0) {
        transfer_failure.path = destination.names_directory ? destination.shown : folder_part(destination.shown);
        return fail_for(failure, destination.open_failure);
    }
    // A compressed file is most likely a source of this very run (a
    // shell-expanded *.ZMK, a record that stores another source's name): no
    // output ever replaces one.
    const std::string_view compressed(SIGNATURE, SIGNATURE_SIZE);
    if (create_output(output.directory, output.name.c_str(), creation | output.open_flags, MODE_WRITE_DENY_ALL,
                      permissions, compressed, handle) != 0)
        return fail_as_host_says(failure);
    return ST_OK;
}
