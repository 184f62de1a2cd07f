// Copying a plain file block by block into a new output. The output is
// created only where no file stands yet, so a copy never replaces anything;
// what a failed copy created, it deletes.
#include "front/progress.h"
#include "transfer/restore_stamp.h"

Status copy_file(const char* source_path, const char* output_path, Options options)
{
    block_bytes = 0;
    HFILE source = -1;
    uint16_t action = 0;
    if (DosOpen(source_path, &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return ST_READ_FAILED;

    HFILE output = -1;
    if (DosOpen(output_path, &output, &action, 0, 0, CREATE_NEW, MODE_WRITE_DENY_ALL) != 0) {
        DosClose(source);
        return ST_CREATE_FAILED;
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
            result = ST_READ_FAILED;
            break;
        }
        uint16_t written = 0;
        if (DosWrite(output, transfer_state.in_buffer, count, &written) != 0 || written != count) {
            result = ST_WRITE_FAILED;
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
    if (result == ST_OK && DosQFileInfo(source, FILE_INFO_LEVEL, &source_info, sizeof source_info) == 0)
        restore_stamp(output, source_info.write_date, source_info.write_time, source_info.attribute, options);
    DosClose(source);
    DosClose(output);
    if (result != ST_OK)
        delete_file(output_path);
    return result;
}
