// Copying a plain file block by block into a new output. The output is
// staged and put in place only where nothing stands yet, so a copy never
// replaces anything and a partial copy never stands under its final name.
// A copy is whole or it fails: a source that ends before the length its open
// saw was cut by someone else meanwhile, and is not put in place. It keeps
// the source's last-write time exactly, and its mode bits as far as the
// umask lets them through.
#include <cerrno>

#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

// Writes count bytes of the copy; false after a failed or short write.
bool write_block(HFILE output, const uint8_t* bytes, uint16_t count)
{
    uint16_t written = 0;
    return DosWrite(output, bytes, count, &written) == 0 && written == count;
}

// The bytes of the open source after the head bytes, which a probe of the
// standard input has read already, into the open output, block by block.
Status copy_bytes(HFILE source, HFILE output, const uint8_t* head, uint16_t head_count)
{
    uint8_t fallback[COPY_FALLBACK_SIZE];
    bool from_heap = alloc_transfer_buffers(0) == ST_OK;
    if (!from_heap) {
        transfer_state.in_buffer = fallback;
        transfer_state.in_capacity = COPY_FALLBACK_SIZE;
    }

    Status result = ST_OK;
    uint64_t copied = head_count;
    if (head_count != 0) {
        if (write_block(output, head, head_count))
            progress_add_block(head_count, false);
        else
            result = fail_as_host_says(ST_WRITE_FAILED);
    }
    uint16_t count = 0;
    while (result == ST_OK) {
        if (DosRead(source, transfer_state.in_buffer, transfer_state.in_capacity, &count) != 0) {
            result = fail_as_host_says(ST_READ_FAILED);
            break;
        }
        if (!write_block(output, transfer_state.in_buffer, count)) {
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
    return result;
}

// Under /N a path where something stands, found at the creation or at the
// commit, is kept and no failure.
Status kept_or(Status status, Options options)
{
    return (options & OPT_NO_CLOBBER) && transfer_failure.reason == EEXIST ? ST_KEPT : status;
}

// Whether the open's look at a plain file shows it as its probe did.
bool seen_as_probed(HFILE source, const FileRecord& probed)
{
    FILESTATUS opened{};
    return opened_file_info(source, &opened) == 0 && opened.file_size == probed.file_length &&
           opened.write_date == probed.write_date && opened.write_time == probed.write_time;
}

}  // namespace

Status copy_file(const SourceFile& file, const FileRecord& probed, const Destination& destination,
                 const OutputTarget& target, Options options)
{
    block_bytes = 0;
    HFILE source = STANDARD_INPUT;
    uint16_t action = 0;
    if (!file.standard_input) {
        if (DosOpen(file.path, &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
            return fail_as_host_says(ST_READ_FAILED);
        // A file that changed since its probe is not the one its status line announced.
        if (!seen_as_probed(source, probed)) {
            DosClose(source);
            return fail_for(ST_READ_FAILED, REASON_CHANGED_SINCE_PROBED);
        }
    }

    HFILE output = -1;
    Status result = create_output_file(destination, target, CREATE_NEW, output_permissions(source, true),
                                       ST_CREATE_FAILED, &output);
    if (result != ST_OK) {
        if (!file.standard_input)
            DosClose(source);
        return kept_or(result, options);
    }

    uint16_t head_count = 0;
    const uint8_t* head = file.standard_input ? standard_input_head(&head_count) : nullptr;
    result = copy_bytes(source, output, head, head_count);
    FILESTATUS source_info{};
    if (result == ST_OK) {
        if (!(options & OPT_NO_DATE))
            copy_write_time(source, output);
        // The attribute as the open saw it, like the last-write time.
        if (opened_file_info(source, &source_info) == 0)
            restore_stamp(output, 0, 0, source_info.attribute, options | OPT_NO_DATE);
        // A file that appeared at the output path meanwhile is not replaced either.
        if (commit_output(output) != 0)
            result = kept_or(fail_as_host_says(ST_CREATE_FAILED), options);
    }
    if (!file.standard_input)
        DosClose(source);
    DosClose(output);
    return result;
}
