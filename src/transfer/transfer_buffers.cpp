// The transfer buffers: as large as the heap allows at the moment, taken
// largest first. An expansion's two buffers are tried as a pair, so that
// they always have the same size.
#include <cerrno>

#include "decoder/decoder.h"
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

namespace {

// With both zero, the output pointer is left alone, neither freed nor cleared.
void release_transfer_buffers(uint16_t both)
{
    heap_free(transfer_state.in_buffer);
    transfer_state.in_buffer = nullptr;
    if (both) {
        heap_free(transfer_state.out_buffer);
        transfer_state.out_buffer = nullptr;
    }
}

}  // namespace

Status alloc_transfer_buffers(uint16_t both)
{
    // The first pass releases before it allocates, so a pointer left from an earlier use must not
    // reach heap_free.
    transfer_state.in_buffer = nullptr;
    transfer_state.out_buffer = nullptr;
    for (uint16_t size : BUFFER_SIZES) {
        // When only one of a pair was got, it goes back before the next size is tried, so that its
        // memory can serve that pair.
        release_transfer_buffers(both);
        transfer_state.in_capacity = size;
        transfer_state.in_buffer = static_cast<uint8_t*>(heap_alloc(size));
        if (both) {
            transfer_state.out_capacity = size;
            transfer_state.out_buffer = static_cast<uint8_t*>(heap_alloc(size));
        }
        if (transfer_state.in_buffer != nullptr && (!both || transfer_state.out_buffer != nullptr))
            return ST_OK;
    }
    // The last size may have left half a pair, which take_expansion_buffers would lose by
    // overwriting the pointers.
    release_transfer_buffers(both);
    return ST_NO_MEMORY;
}

void take_expansion_buffers(ExpansionBuffers* buffers)
{
    TransferState& state = transfer_state;
    buffers->from_heap = alloc_transfer_buffers(1) == ST_OK;
    if (!buffers->from_heap) {
        // The state now borrows from buffers, which must outlive the expansion.
        state.in_buffer = buffers->fallback_input;
        state.out_buffer = buffers->fallback_output;
        state.in_capacity = FALLBACK_BUFFER_SIZE;
        state.out_capacity = FALLBACK_BUFFER_SIZE;
    }
    prepare_expansion();
}

void give_back_expansion_buffers(const ExpansionBuffers& buffers)
{
    TransferState& state = transfer_state;
    // Fallback buffers never came from the heap, so only the pointers to them are dropped.
    if (buffers.from_heap) {
        heap_free(state.in_buffer);
        heap_free(state.out_buffer);
    }
    state.in_buffer = nullptr;
    state.out_buffer = nullptr;
}

Status take_window()
{
    transfer_state.window = static_cast<uint8_t*>(heap_alloc(WINDOW_ALLOC_SIZE));
    // The window has no fallback: without it, test_file stops before open_input.
    return transfer_state.window != nullptr ? ST_OK : fail_for(ST_NO_MEMORY, ENOMEM);
}

void release_window()
{
    heap_free(transfer_state.window);
    transfer_state.window = nullptr;
}
