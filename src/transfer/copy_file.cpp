// Copying a plain file block by block into a new output. The output is
// staged and put in place only where nothing stands yet, so a copy never
// replaces anything and a partial copy never stands under its final name.
// A copy is whole or it fails: a source that ends before the length its open
// saw was cut by someone else meanwhile, and is not put in place. It keeps
// the source's last-write time exactly, and its mode bits as far as the
// umask lets them through.
//
// The kernel moves the bytes where it can, so that they never pass through
// this process; wherever it will not, they go block by block through the
// transfer buffer, which then also meets and names any fault. While a
// percent display counts the blocks, the kernel's chunks are the buffer's
// size, so the figures fall where they always did; without one they are as
// large as the kernel takes, and the buffer is taken only if it stops.
//
// A copy keeps the holes of a sparse file: the data is copied extent by
// extent and each hole passed over in both files, since the kernel's own
// copy writes a hole out as zeros on most file systems. A hole counts as
// copied bytes, for the figures and for the check against the opened length.
#include <algorithm>

#include "decoder/decoder.h"
#include "front/progress.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

// What one call asks of the kernel when no display counts the blocks.
constexpr uint32_t KERNEL_CHUNK_SIZE = 1u << 30;

// The copy buffer: the heap's, or the fallback here when it gives none.
struct CopyBuffer {
    uint8_t fallback[COPY_FALLBACK_SIZE];
    bool taken;
    bool from_heap;
};

void take_copy_buffer(CopyBuffer* buffer)
{
    buffer->taken = true;
    buffer->from_heap = alloc_transfer_buffers(0) == ST_OK;
    if (!buffer->from_heap) {
        transfer_state.in_buffer = buffer->fallback;
        transfer_state.in_capacity = COPY_FALLBACK_SIZE;
    }
}

void give_back_copy_buffer(const CopyBuffer& buffer)
{
    if (buffer.taken && buffer.from_heap)
        heap_free(transfer_state.in_buffer);
    transfer_state.in_buffer = nullptr;
}

// Writes count bytes of the copy; false after a failed or short write.
bool write_block(HFILE output, const uint8_t* bytes, uint16_t count)
{
    uint16_t written = 0;
    return DosWrite(output, bytes, count, &written) == 0 && written == count;
}

// One copy in progress.
struct CopyRun {
    HFILE source;
    HFILE output;
    CopyBuffer buffer;
    uint32_t chunk_size;  // the most one kernel call, or one delivery of a hole, counts
    bool kernel;          // the kernel may still move the bytes
    uint64_t copied;      // bytes of the source the output holds, holes included
    uint16_t count;       // the count of the failing step, for the final delivery
};

// Counts count bytes of a hole passed over as the blocks it stands for.
void count_hole(CopyRun* run, uint64_t count)
{
    run->copied += count;
    while (count != 0) {
        const uint32_t block = uint32_t(std::min<uint64_t>(count, run->chunk_size));
        progress_add_block(block, false);
        count -= block;
    }
}

// Lets the kernel move up to limit bytes in chunks, each counted as a
// block; true once it met the source's end. It stops at a refusal, and
// also at a first chunk of nothing, which a file whose length the kernel
// cannot see gives as well, so that a read makes sure: the buffer then
// takes over for the rest of the copy.
bool copy_in_kernel(CopyRun* run, uint64_t* limit)
{
    for (bool first = true; *limit != 0; first = false) {
        uint32_t count = 0;
        if (kernel_copy(run->source, run->output, uint32_t(std::min<uint64_t>(run->chunk_size, *limit)), &count) != 0 ||
            (count == 0 && first)) {
            run->kernel = false;
            return false;
        }
        if (count == 0)
            return true;
        run->copied += count;
        *limit -= count;
        progress_add_block(count, false);
    }
    return false;
}

// Moves up to limit bytes through the transfer buffer, block by block, from
// wherever the kernel left the source; *ended when the source ended first.
Status copy_through_buffer(CopyRun* run, uint64_t limit, bool* ended)
{
    if (!run->buffer.taken)
        take_copy_buffer(&run->buffer);
    while (limit != 0) {
        const uint16_t wanted = uint16_t(std::min<uint64_t>(transfer_state.in_capacity, limit));
        if (DosRead(run->source, transfer_state.in_buffer, wanted, &run->count) != 0)
            return fail_as_host_says(ST_READ_FAILED);
        if (!write_block(run->output, transfer_state.in_buffer, run->count))
            return fail_as_host_says(ST_WRITE_FAILED);
        if (run->count == 0) {
            *ended = true;
            return ST_OK;
        }
        run->copied += run->count;
        limit -= run->count;
        progress_add_block(run->count, false);
        run->count = 0;
    }
    return ST_OK;
}

// Copies up to limit bytes of data (UINT64_MAX: to the source's end), by the
// kernel while it takes them; *ended when the source ended first.
Status copy_data(CopyRun* run, uint64_t limit, bool* ended)
{
    *ended = false;
    if (run->kernel && copy_in_kernel(run, &limit)) {
        *ended = true;
        return ST_OK;
    }
    return limit == 0 ? ST_OK : copy_through_buffer(run, limit, ended);
}

// The bytes of the open source after the head bytes, which a probe of the
// standard input has read already, into the open output. The holes of a
// sparse source are passed over where both files allow it, its data copied
// extent by extent; elsewhere every byte is copied.
Status copy_bytes(HFILE source, HFILE output, const uint8_t* head, uint16_t head_count)
{
    CopyRun run{source, output, {}, 0, true, head_count, 0};
    const bool displayed = progress_sink.callback != nullptr;
    if (displayed)
        take_copy_buffer(&run.buffer);
    run.chunk_size = displayed ? transfer_state.in_capacity : KERNEL_CHUNK_SIZE;

    Status result = ST_OK;
    if (head_count != 0) {
        if (write_block(output, head, head_count))
            progress_add_block(head_count, false);
        else
            result = fail_as_host_says(ST_WRITE_FAILED);
    }
    bool keeps_holes = true;
    for (bool ended = false; result == ST_OK && !ended;) {
        uint64_t hole = 0;
        uint64_t data = UINT64_MAX;
        if (keeps_holes) {
            const uint16_t passed = pass_hole(source, output, &hole, &data);
            if (passed == 2) {
                result = fail_as_host_says(ST_WRITE_FAILED);
                break;
            }
            keeps_holes = passed == 0;
            if (!keeps_holes)
                data = UINT64_MAX;
        }
        count_hole(&run, hole);
        if (keeps_holes && data == 0)
            break;
        result = copy_data(&run, data, &ended);
    }
    progress_add_block(run.count, true);
    if (result == ST_OK && run.copied < opened_length(source))
        result = fail_for(ST_READ_FAILED, REASON_CHANGED_WHILE_COPIED);

    give_back_copy_buffer(run.buffer);
    return result;
}

// Whether the open's look at a plain file shows it as its probe did: its
// whole length, not the record's 32 bits of it.
bool seen_as_probed(HFILE source, const ProbedFile& probed)
{
    FILESTATUS opened{};
    return opened_file_info(source, &opened) == 0 && opened_length(source) == probed.length &&
           opened.write_date == probed.record.write_date && opened.write_time == probed.record.write_time;
}

}  // namespace

Status copy_file(const SourceFile& file, const ProbedFile& probed, const Destination& destination,
                 const OutputTarget& target, Options options)
{
    block_bytes = 0;
    HFILE source = STANDARD_INPUT;
    if (!file.standard_input) {
        const Status opened = open_source_file(file, probed, &source);
        if (opened != ST_OK)
            return opened;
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
        return kept_or(result, options, target);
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
            result = kept_or(fail_as_host_says(ST_CREATE_FAILED), options, target);
    }
    if (!file.standard_input)
        DosClose(source);
    DosClose(output);
    return result;
}
