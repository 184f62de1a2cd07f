// Copying a plain file block by block into a new output. The output is
// staged and put in place only where nothing stands yet, so a copy never
// replaces anything and a partial copy never stands under its final name.
// A copy is whole or it fails: a source that ends before the length its open
// saw was cut by someone else meanwhile, and is not put in place. It keeps
// the source's last-write time exactly, and its mode bits as far as the
// umask lets them through.
#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

Status copy_file(const char* source_path, const Destination& destination, const OutputTarget& target, Options options)
{
    block_bytes = 0;
    HFILE source = -1;
    uint16_t action = 0;
    if (DosOpen(source_path, &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return fail_as_host_says(ST_READ_FAILED);

    HFILE output = -1;
    Status created = create_output_file(destination, target, CREATE_NEW, output_permissions(source, true),
                                        ST_CREATE_FAILED, &output);
    if (created != ST_OK) {
        DosClose(source);
        return created;
    }

    uint8_t fallback[COPY_FALLBACK_SIZE];
    bool from_heap = alloc_transfer_buffers(0) == ST_OK;
    if (!from_heap) {
        transfer_state.in_buffer = fallback;
        transfer_state.in_capacity = COPY_FALLBACK_SIZE;
    }

    Status result = ST_OK;
    uint64_t copied = 0;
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
        copied += count;
        progress_add_block(count, false);
        count = 0;
    }
    progress_add_block(count, true);
    if (result == ST_OK && copied < opened_length(source))
        result = fail_for(ST_READ_FAILED, REASON_CHANGED_WHILE_COPIED);

    if (from_heap)
        heap_free(transfer_state.in_buffer);
    transfer_state.in_buffer = nullptr;

    FILESTATUS source_info{};
    if (result == ST_OK) {
        if (!(options & OPT_NO_DATE))
            copy_write_time(source, output);
        if (DosQFileInfo(source, FILE_INFO_LEVEL, &source_info, sizeof source_info) == 0)
            restore_stamp(output, 0, 0, source_info.attribute, options | OPT_NO_DATE);
        // A file that appeared at the output path meanwhile is not replaced either.
        if (commit_output(output) != 0)
            result = fail_as_host_says(ST_CREATE_FAILED);
    }
    DosClose(source);
    DosClose(output);
    return result;
}
