// Where a transfer's output goes: the destination as the run settles it
// once, opened once when the walk starts, and, when it names a directory,
// the file's own name in it. A copy takes the entry's name as the disk gives
// it, an expansion the stored name's last component made a host name. The
// output flags say how far the platform may follow a link at the name: only
// an output the user named is followed. A listing names its outputs by the
// same steps, stopped before anything is opened (plan_output_name).
//
// The destination is the folder exactly as typed: on this host a folder
// spelled in another case is another folder. Under /S the folders below it
// are made as outputs need them, and a destination that does not exist yet
// is made as the walk starts, as cp -r makes it; a folder this run made and
// left empty, because every output in it failed, is removed again at the end,
// relative to the open destination, and only while it holds nothing.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "transfer/transfer_internal.h"

// Both separators count, in what the user types and in a stored name, and a
// drive's colon ends a stored name's directory part too.
bool is_path_separator(char c)
{
    return c == '\\' || c == '/';
}

size_t directory_part_length(const char* path, size_t length)
{
    size_t part = 0;
    for (size_t i = 0; i < length; ++i)
        if (is_path_separator(path[i]) || path[i] == ':')
            part = i + 1;
    return part;
}

namespace {

bool is_bare_drive(const std::string& path)
{
    return path.size() == 2 && path[1] == ':';
}

// The part of a path up to and including its last separator, or its drive
// ("B:" of "B:X.TXT"); "./" when it has neither.
std::string folder_part(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && !is_path_separator(path[end - 1]))
        --end;
    end = std::max(end, last_component_start(path));
    return end == 0 ? std::string(CURRENT_FOLDER_PATH) : path.substr(0, end);
}

// The folder a destination names as a failure shows it: a drive alone as
// typed ("B:"), not as the "B:./" it is read as.
std::string missing_folder(const std::string& shown)
{
    const std::string drive = shown.substr(0, 2);
    return is_bare_drive(drive) && shown == drive + CURRENT_FOLDER_PATH ? drive : shown;
}

}  // namespace

Settled settle_destination(const char* operand, bool wildcard, Destination* destination, bool make_missing)
{
    *destination = Destination{};
    destination->top = -1;
    destination->directory = -1;
    destination->made_in = -1;
    std::string shown = operand != nullptr ? operand : CURRENT_FOLDER_PATH;
    if (shown == STANDARD_OUTPUT_OPERAND) {
        destination->shown = shown;
        destination->standard_output = true;
        return Settled::DONE;
    }
    bool directory = false;
    if (is_bare_drive(shown)) {
        shown += CURRENT_FOLDER_PATH;
        directory = true;
    }
    std::string host = translate_operand(shown.c_str());
    // Where names cannot end in a dot or space, a typed "X.TXT." names
    // X.TXT and "out." the folder out, as every other program there reads
    // them; made as typed through the folder's handle, "X.TXT." would be a
    // file that no other program opens.
    const size_t last = last_component_start(host);
    if (!HOST_NAME_MAY_END_IN_DOT_OR_SPACE && host.find_first_not_of(". ", last) != std::string::npos)
        while (host.back() == '.' || host.back() == ' ')
            host.pop_back();
    // The destination is the folder typed: on this host a folder spelled in
    // another case is another folder, whose files an expansion would replace.
    if (!directory && host.size() < PATH_BUFFER_SIZE)
        directory = is_directory(host.c_str(), nullptr, true) != 0;
    const bool separator = !shown.empty() && is_path_separator(shown.back());
    destination->shown = shown;
    if (!directory && make_missing && !shown.empty() && path_exists(host.c_str()) == 0) {
        destination->to_make = true;
        directory = true;
    }
    if (wildcard && !shown.empty() && !separator && !directory)
        return Settled::NOT_A_DIRECTORY;
    if (directory && !shown.empty() && !separator) {
        if (shown.size() + 1 >= PATH_BUFFER_SIZE)
            return Settled::TOO_LONG;
        destination->shown += HOST_SEPARATOR;
        host += HOST_SEPARATOR;
    }
    destination->names_directory = directory || shown.empty() || separator;
    if (destination->names_directory) {
        destination->folder = host.empty() ? "." : host;
        return Settled::DONE;
    }
    HostPathParts parts = split_host_path(host);
    destination->folder = std::move(parts.folder);
    destination->file_name = std::move(parts.name);
    return Settled::DONE;
}

namespace {

std::string without_trailing_separators(std::string path)
{
    while (path.size() > 1 && is_path_separator(path.back()))
        path.pop_back();
    return path;
}

// Why the destination's folder cannot be opened, as a failure says it.
Reason open_reason(Reason reason)
{
    return reason == ENOENT || reason == ENOTDIR ? REASON_NO_FOLDER : reason;
}

// Makes the destination in its parent, which must exist, and opens it; the
// parent stays open while the run goes on when this run made the folder.
void make_destination(Destination* destination)
{
    const HostPathParts parts = split_host_path(without_trailing_separators(destination->folder));
    HFILE parent_folder = -1;
    if (open_directory(parts.folder.c_str(), &parent_folder) != 0) {
        destination->open_failure = open_reason(last_failure());
        destination->missing = folder_part(without_trailing_separators(destination->shown));
        return;
    }
    bool made = false;
    if (open_subdirectory(parent_folder, parts.name.c_str(), true, &destination->top, &made) != 0) {
        destination->top = -1;
        destination->open_failure = open_reason(last_failure());
        DosClose(parent_folder);
        return;
    }
    destination->directory = destination->top;
    if (!made) {
        DosClose(parent_folder);
        return;
    }
    destination->made_in = parent_folder;
    destination->made_name = parts.name;
}

}  // namespace

void open_destination(Destination* destination)
{
    if (destination->standard_output || destination->top >= 0)
        return;
    destination->relative.clear();
    destination->missing = missing_folder(destination->shown);
    if (destination->to_make) {
        make_destination(destination);
        return;
    }
    if (open_directory(destination->folder.c_str(), &destination->top) == 0) {
        destination->directory = destination->top;
        return;
    }
    destination->top = -1;
    destination->directory = -1;
    destination->open_failure = open_reason(last_failure());
    if (!destination->names_directory)
        destination->missing = folder_part(destination->shown);
}

namespace {

void leave_output_folder(Destination* destination)
{
    if (destination->directory >= 0 && destination->directory != destination->top)
        DosClose(destination->directory);
    destination->directory = destination->top;
    destination->relative.clear();
}

// Opens the folder at relative below the open destination, part by part,
// each from its parent without following a link; made where missing when
// create is set, each folder made noted in the destination. The folder, or
// -1 with the failure's reason.
HFILE open_below_top(Destination* destination, const std::string& relative, bool create, Reason* reason)
{
    HFILE parent = destination->top;
    for (size_t start = 0; start < relative.size();) {
        const size_t slash = relative.find(HOST_SEPARATOR, start);
        const std::string part = relative.substr(start, slash - start);
        start = slash + 1;
        HFILE next = -1;
        bool made = false;
        const bool opened = open_subdirectory(parent, part.c_str(), create, &next, &made) == 0;
        *reason = last_failure();
        if (parent != destination->top)
            DosClose(parent);
        if (!opened)
            return -1;
        FileIdentity identity{};
        if (made && open_folder_identity(next, &identity) == 0)
            destination->made.push_back(MadeFolder{relative.substr(0, start), identity});
        parent = next;
    }
    return parent;
}

// Removes each folder the run made below the destination that is left
// empty, the deepest first: a folder is made after the one that holds it.
void remove_empty_made_folders(Destination* destination)
{
    for (auto made = destination->made.rbegin(); made != destination->made.rend(); ++made) {
        const std::string path = made->relative.substr(0, made->relative.size() - 1);
        const size_t slash = path.rfind(HOST_SEPARATOR);
        const std::string parent_path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        Reason reason = REASON_NONE;
        const HFILE parent = open_below_top(destination, parent_path, false, &reason);
        if (parent < 0)
            continue;
        remove_made_folder(parent, path.substr(slash + 1).c_str(), made->identity);
        if (parent != destination->top)
            DosClose(parent);
    }
    destination->made.clear();
}

}  // namespace

void close_destination(Destination* destination)
{
    leave_output_folder(destination);
    if (destination->top >= 0) {
        remove_empty_made_folders(destination);
        FileIdentity identity{};
        const bool made = destination->made_in >= 0 && open_folder_identity(destination->top, &identity) == 0;
        DosClose(destination->top);
        if (made)
            remove_made_folder(destination->made_in, destination->made_name.c_str(), identity);
    }
    if (destination->made_in >= 0)
        DosClose(destination->made_in);
    destination->made_in = -1;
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
    Reason reason = REASON_NONE;
    destination->directory = open_below_top(destination, relative, create, &reason);
    if (destination->directory >= 0 || (!create && reason == ENOENT))
        return ST_OK;
    failure_cause = FailureCause{};
    return fail_for(failure, reason);
}

namespace {

// The output as the destination shows it: the folder as typed, the folder
// below it, and the output's name.
std::string shown_output(const Destination& destination, const OutputTarget& output)
{
    return destination.names_directory ? destination.shown + destination.relative + output.name : destination.shown;
}

}  // namespace

Status name_output(const Destination& destination, const char* name, size_t length, bool stored, OutputTarget* output)
{
    output->directory = destination.directory;
    output->open_flags = destination.standard_output ? OUTPUT_STANDARD : OUTPUT_NAMED_BY_USER;
    output->name = destination.file_name;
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
            // A device's name reaches the device from any folder, never a file.
            if (is_host_device_name(std::string_view(host, host_length)))
                return fail_for(ST_WRITE_FAILED, REASON_DEVICE_STORED);
            output->name.assign(host, host_length);
        } else {
            output->name.assign(name, length);
        }
    }
    const std::string joined = shown_output(destination, *output);
    if (joined.size() >= PATH_BUFFER_SIZE) {
        failure_cause.path = joined;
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

Status keep_what_stands(const SourceFile& source, const FileRecord& record, bool compressed,
                        const Destination& destination)
{
    if (destination.standard_output || destination.directory < 0)
        return ST_OK;
    OutputTarget output{};
    if (name_output_of(source, record, compressed, destination, &output) != ST_OK ||
        name_stands(output.directory, output.name.c_str()) == 0)
        return ST_OK;
    // An output of this very run is no earlier file to keep: the transfer
    // refuses it as it would without /N.
    if (written_by_this_run_at(output.directory, output.name.c_str()) != 0)
        return ST_OK;
    // Kept for an earlier file of this run, it holds none of this one's bytes.
    if (kept_by_this_run_at(output.directory, output.name.c_str()) != 0) {
        failure_cause = FailureCause{};
        failure_cause.path = shown_output(destination, output);
        return fail_for(compressed ? ST_WRITE_FAILED : ST_CREATE_FAILED, REASON_KEPT_BY_THIS_RUN);
    }
    note_kept_output(output.directory, output.name.c_str());
    return ST_KEPT;
}

Status plan_output_name(const SourceFile& source, const FileRecord& record, bool compressed,
                        const Destination& destination, std::string* name)
{
    failure_cause = FailureCause{};
    OutputTarget output{};
    Status status = name_output_of(source, record, compressed, destination, &output);
    if (status != ST_OK)
        return status;
    *name = destination.names_directory ? output.name : destination.shown;
    return ST_OK;
}

Status create_output_file(const Destination& destination, const OutputTarget& output, uint16_t creation,
                          uint32_t permissions, Status failure, HFILE* handle)
{
    if (!destination.standard_output && output.directory < 0) {
        failure_cause.path = destination.missing;
        return fail_for(failure, destination.open_failure);
    }
    // A compressed file is most likely a source of this very run (a
    // shell-expanded *.ZMK, a record that stores another source's name): no
    // output ever replaces one.
    const std::string_view compressed(SIGNATURE, SIGNATURE_SIZE);
    if (create_output(output.directory, output.name.c_str(), creation | output.open_flags, MODE_WRITE_DENY_ALL,
                      permissions, compressed, handle) == 0)
        return ST_OK;
    // Two files of the run that meet at one output: the message says which.
    const Status status = fail_as_host_says(failure);
    if (failure_cause.reason == REASON_WRITTEN_BY_THIS_RUN)
        failure_cause.path = shown_output(destination, output);
    return status;
}
