// The whole handling of one source file: the output's name, a fresh probe,
// then a copy or an expansion, the stored date, time and attribute, and the
// clean-up. Both write through a staged output that takes the output's
// place only once everything has succeeded, so a failure never costs the
// user a file that stood there before.
#include <cerrno>
#include <cstring>

#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

TransferFailure transfer_failure{};

namespace {

// Why the header skip or the expansion failed: the host's reason after a
// failed read or write, else the input simply ran out (a short header, a
// stream that ends before its text).
Reason stream_failure_reason()
{
    return transfer_state.status == ST_READ_FAILED || transfer_state.status == ST_WRITE_FAILED ? last_failure()
                                                                                               : REASON_DATA_ENDS_EARLY;
}

// A file that begins with the signature is compressed: most likely a source
// of this very run (a shell-expanded *.ZMK, a record that stores another
// source's name), and never to be replaced by an expansion.
bool replaces_compressed_file(HFILE output)
{
    char start[SIGNATURE_SIZE];
    uint16_t count = 0;
    return peek_replaced(output, start, SIGNATURE_SIZE, &count) == 0 && count == SIGNATURE_SIZE &&
           std::memcmp(start, SIGNATURE, SIGNATURE_SIZE) == 0;
}

// Opens the source, skips its header and creates the output, then expands.
// Returns the status with both files closed; an output that was not
// committed is discarded by its close.
Status expand_file(const char* source_path, const OutputPath& output, const FileRecord& record, Options options)
{
    TransferState& state = transfer_state;
    uint16_t action = 0;
    if (DosOpen(source_path, &state.in_handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return fail_as_host_says(ST_READ_FAILED);

    for (uint16_t i = 0; i < HEADER_SIZE; ++i) {
        if (get_byte() < 0) {
            Status status = fail_for(ST_TRUNCATED, stream_failure_reason());
            DosClose(state.in_handle);
            return status;
        }
    }

    if (DosOpen(output.path, &state.out_handle, &action, 0, 0, CREATE_OR_REPLACE | output.open_flags,
                MODE_WRITE_DENY_ALL) != 0) {
        Status status = fail_as_host_says(ST_WRITE_FAILED);
        DosClose(state.in_handle);
        return status;
    }
    if (replaces_compressed_file(state.out_handle)) {
        DosClose(state.out_handle);
        DosClose(state.in_handle);
        return fail_for(ST_WRITE_FAILED, REASON_COMPRESSED_OUTPUT);
    }

    state.text_size = record.file_length;
    expand_stream();
    if (state.status != ST_OK)
        transfer_failure.reason = stream_failure_reason();
    progress_flush();
    if (state.status == ST_OK) {
        restore_stamp(state.out_handle, record.write_date, record.write_time, record.attribute, options);
        if (commit_output(state.out_handle) != 0)
            state.status = fail_as_host_says(ST_WRITE_FAILED);
    }
    DosClose(state.in_handle);
    DosClose(state.out_handle);
    return state.status;
}

// Gives the window back; the pointer goes with it.
void release_window()
{
    heap_free(transfer_state.window);
    transfer_state.window = nullptr;
}

}  // namespace

Status transfer_file(const char* source_path, const char* destination, Options options)
{
    TransferState& state = transfer_state;
    pending_bytes = 0;
    transfer_failure = TransferFailure{};
    state.window = static_cast<uint8_t*>(heap_alloc(WINDOW_ALLOC_SIZE));
    if (state.window == nullptr)
        return fail_for(ST_NO_MEMORY, ENOMEM);

    OutputPath output;
    start_output_path(&output, destination);

    FileRecord record{};
    state.status = probe_file(source_path, &record);
    if (state.status == ST_NOT_COMPRESSED) {
        if (!(options & OPT_NO_COPY)) {
            state.status = finish_output_path(&output, source_path, std::strlen(source_path), false);
            if (state.status == ST_OK)
                state.status = copy_file(source_path, output.path, options, output.open_flags);
        }
        release_window();
        return state.status;
    }
    if (state.status != ST_OK) {
        release_window();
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
    prepare_expansion();

    // A stored name may lack its NUL; it never reaches beyond its field.
    state.status = finish_output_path(&output, record.name, strnlen(record.name, NAME_SIZE), true);
    if (state.status == ST_OK)
        state.status = expand_file(source_path, output, record, options);

    release_window();
    if (from_heap) {
        heap_free(state.in_buffer);
        heap_free(state.out_buffer);
    }
    state.in_buffer = nullptr;
    state.out_buffer = nullptr;
    return state.status;
}
