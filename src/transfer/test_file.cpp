// Testing one file: its stream decoded exactly as an expansion decodes it,
// through the same buffers and counters, into the platform's discard handle,
// which takes each full buffer without a system call; no output, not even a
// temporary one, is ever made. A stream that gives its whole text must also
// end the input: bytes after the one that holds its last bits mean that the
// stored length is too short and the restore would drop them.
#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

// Counts the input that follows the stream's last bits, reading it to its
// end; ST_OK when there is none.
Status check_stream_end()
{
    TransferState& state = transfer_state;
    uint64_t following = state.unused_bits / 8u;
    if (state.in_pos < state.in_filled)
        following += state.in_filled - state.in_pos;
    for (;;) {
        uint16_t count = 0;
        if (DosRead(state.in_handle, state.in_buffer, state.in_capacity, &count) != 0)
            return fail_as_host_says(ST_READ_FAILED);
        if (count == 0)
            break;
        following += count;
    }
    if (following == 0)
        return ST_OK;
    failure_cause.bytes_after_stream = following;
    return fail_for(ST_READ_FAILED, REASON_BYTES_AFTER_STREAM);
}

// Decodes the stream that waits in the input buffer into nothing.
Status decode_to_nowhere(uint32_t text_size)
{
    TransferState& state = transfer_state;
    state.out_handle = DISCARD_HANDLE;
    state.text_size = text_size;
    expand_stream();
    if (state.status != ST_OK)
        failure_cause.reason = stream_failure_reason();
    progress_flush();
    return state.status == ST_OK ? check_stream_end() : state.status;
}

}  // namespace

Status test_file(const SourceFile& source)
{
    TransferState& state = transfer_state;
    pending_bytes = 0;
    failure_cause = FailureCause{};
    const ProbedFile probed = probe_source(source);
    state.status = probed.status;
    if (state.status != ST_OK)
        return state.status;
    if (take_window() != ST_OK)
        return ST_NO_MEMORY;

    ExpansionBuffers buffers;
    take_expansion_buffers(&buffers);
    state.status = open_input(source, probed);
    if (state.status == ST_OK) {
        state.status = decode_to_nowhere(probed.record.file_length);
        close_input(source);
    }
    give_back_expansion_buffers(buffers);
    release_window();
    return state.status;
}
