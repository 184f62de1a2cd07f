// The whole handling of one source file: the output's name, a fresh probe,
// then a copy or an expansion, the stored date, time and attribute, and the
// clean-up. An expansion writes through a staged output that only replaces
// the file at the output path once everything has succeeded, so a failure
// never costs the user a file that stood there before.
#include <cstring>

#include "front/progress.h"
#include "transfer/restore_stamp.h"

namespace {

// Appends length bytes of name; false when the path buffer has no room.
bool append(char* path, const char* name, size_t length)
{
    size_t used = std::strlen(path);
    if (used + length >= PATH_BUFFER_SIZE)
        return false;
    std::memcpy(path + used, name, length);
    path[used + length] = '\0';
    return true;
}

// Fills output_path with the destination and tells whether the file's own
// name must follow; false when the destination does not fit.
bool start_output_path(char* output_path, const char* destination, bool* names_directory)
{
    output_path[0] = '\0';
    size_t length = std::strlen(destination);
    if (!append(output_path, destination, length))
        return false;
    if (is_directory(destination)) {
        if (!append(output_path, "/", 1))
            return false;
        ++length;
    }
    *names_directory =
        length == 0 || is_path_separator(output_path[length - 1]) || (length == 2 && output_path[1] == ':');
    return true;
}

// Completes output_path with the name part of the length bytes at name when
// the destination names a directory; false when the path does not fit.
bool finish_output_path(char* output_path, bool path_fits, bool names_directory, const char* name, size_t length)
{
    size_t part = directory_part_length(name, length);
    return path_fits && (!names_directory || append(output_path, name + part, length - part));
}

// Opens the source, skips its header and creates the output, then expands.
// Returns the status with both files closed; a staged output that was not
// committed is discarded by its close.
Status expand_file(const char* source_path, const char* output_path, const FileRecord& record, Options options)
{
    TransferState& state = transfer_state;
    uint16_t action = 0;
    if (DosOpen(source_path, &state.in_handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return ST_READ_FAILED;

    for (uint16_t i = 0; i < HEADER_SIZE; ++i) {
        if (get_byte() < 0) {
            DosClose(state.in_handle);
            return ST_TRUNCATED;
        }
    }

    // Replacing the source by its own expansion would lose the only copy.
    if (same_file(state.in_handle, output_path) ||
        DosOpen(output_path, &state.out_handle, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL) != 0) {
        DosClose(state.in_handle);
        return ST_WRITE_FAILED;
    }

    state.text_size = record.file_length;
    expand_stream();
    progress_flush();
    if (state.status == ST_OK) {
        restore_stamp(state.out_handle, record.write_date, record.write_time, record.attribute, options);
        if (commit_output(state.out_handle) != 0)
            state.status = ST_WRITE_FAILED;
    }
    DosClose(state.in_handle);
    DosClose(state.out_handle);
    return state.status;
}

}  // namespace

Status transfer_file(const char* source_path, const char* destination, Options options)
{
    TransferState& state = transfer_state;
    pending_bytes = 0;
    state.window = static_cast<uint8_t*>(heap_alloc(WINDOW_ALLOC_SIZE));
    if (state.window == nullptr)
        return ST_NO_MEMORY;

    char output_path[PATH_BUFFER_SIZE];
    bool names_directory = false;
    bool path_fits = start_output_path(output_path, destination, &names_directory);

    FileRecord record{};
    state.status = probe_file(source_path, &record);
    if (state.status == ST_NOT_COMPRESSED) {
        if (!(options & OPT_NO_COPY)) {
            if (!finish_output_path(output_path, path_fits, names_directory, source_path, std::strlen(source_path)))
                state.status = ST_PATH_TOO_LONG;
            else
                state.status = copy_file(source_path, output_path, options);
        }
        heap_free(state.window);
        return state.status;
    }
    if (state.status != ST_OK) {
        heap_free(state.window);
        return state.status;
    }

    uint8_t fallback_input[FALLBACK_BUFFER_SIZE];
    uint8_t fallback_output[FALLBACK_BUFFER_SIZE];
    bool from_heap = alloc_transfer_buffers(1) == ST_OK;
    if (!from_heap) {
        state.in_buffer = fallback_input;
        state.out_buffer = fallback_output;
        state.in_capacity = FALLBACK_BUFFER_SIZE;
        state.out_capacity = FALLBACK_BUFFER_SIZE;
    }
    state.in_pos = 0xFFFF;
    state.out_count = 0;

    // A stored name may lack its NUL; it never reaches beyond its field.
    if (!finish_output_path(output_path, path_fits, names_directory, record.name, strnlen(record.name, NAME_SIZE)))
        state.status = ST_PATH_TOO_LONG;
    else
        state.status = expand_file(source_path, output_path, record, options);

    heap_free(state.window);
    if (from_heap) {
        heap_free(state.in_buffer);
        heap_free(state.out_buffer);
    }
    state.window = nullptr;
    state.in_buffer = nullptr;
    state.out_buffer = nullptr;
    return state.status;
}
