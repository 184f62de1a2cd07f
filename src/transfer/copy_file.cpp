// Copying a plain file block by block into a new output. The output is
// staged and put in place only where nothing stands yet, so a copy never
// replaces anything and a partial copy never stands under its final name.
#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

Status copy_file(const char* source_path, const char* output_path, Options options, uint16_t open_flags)
{
    block_bytes = 0;
    HFILE source = -1;
    uint16_t action = 0;
    if (DosOpen(source_path, &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return fail_as_host_says(ST_READ_FAILED);

    HFILE output = -1;
    if (DosOpen(output_path, &output, &action, 0, 0, CREATE_NEW | open_flags, MODE_WRITE_DENY_ALL) != 0) {
        Status status = fail_as_host_says(ST_CREATE_FAILED);
        DosClose(source);
        return status;
    }

    uint8_t fallback[COPY_FALLBACK_SIZE];
    bool from_heap = alloc_transfer_buffers(0) == ST_OK;
    if (!from_heap) {
        transfer_state.in_buffer = fallback;
        transfer_state.in_capacity = COPY_FALLBACK_SIZE;
    }

    Status result = ST_OK;
    uint16_t count = 0;
    while (result == ST_OK) {
        if (DosRead(source, transfer_state.in_buffer, transfer_state.in_capacity, &count) != 0) {
            result = fail_as_host_says(ST_READ_FAILED);
            break;
        }
        uint16_t written = 0;
        if (DosWrite(output, transfer_state.in_buffer, count, &written) != 0 || written != count) {
            result = fail_as_host_says(ST_WRITE_FAILED);
            break;
        }
        if (count == 0)
            break;
        progress_add_block(count, false);
        count = 0;
    }
    progress_add_block(count, true);

    if (from_heap)
        heap_free(transfer_state.in_buffer);
    transfer_state.in_buffer = nullptr;

    FILESTATUS source_info{};
    if (result == ST_OK) {
        if (DosQFileInfo(source, FILE_INFO_LEVEL, &source_info, sizeof source_info) == 0)
            restore_stamp(output, source_info.write_date, source_info.write_time, source_info.attribute, options);
        // A file that appeared at the output path meanwhile is not replaced either.
        if (commit_output(output) != 0)
            result = fail_as_host_says(ST_CREATE_FAILED);
    }
    DosClose(source);
    DosClose(output);
    return result;
}
