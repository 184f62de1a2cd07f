// The input side of an expansion, shared by the restore and the test: the
// source opened for reading by this run alone, its header taken through the
// same buffered input as the stream, so that one system read brings the
// header and the start of the stream together.
#include "decoder/decoder.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

Reason stream_failure_reason()
{
    return transfer_state.status == ST_READ_FAILED || transfer_state.status == ST_WRITE_FAILED ? last_failure()
                                                                                               : REASON_DATA_ENDS_EARLY;
}

Status open_stream(const char* source_path)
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
    return ST_OK;
}

Status open_input(const SourceFile& source)
{
    if (!source.standard_input)
        return open_stream(source.path);
    take_standard_input_head();
    return ST_OK;
}

void close_input(const SourceFile& source)
{
    if (!source.standard_input)
        DosClose(transfer_state.in_handle);
}
