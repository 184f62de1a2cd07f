// Buffered byte input and output over whole system reads and writes. The
// buffers are as large as the transfer could get (up to 65,520 bytes), so a
// typical file needs one read and one write. The common case of a byte step
// is one comparison, one indexed access and one increment; the system is
// called only when the input buffer is used up or the output buffer is full.
#include "decoder/byte_io.h"

int fill_input(HFILE handle)
{
    TransferState& state = transfer_state;
    state.in_pos = 0;
    uint16_t count = 0;
    uint16_t result = DosRead(handle, state.in_buffer, state.in_capacity, &count);
    // A failed read may leave the count unset; nothing of that read is used.
    state.in_filled = result == 0 ? count : 0;
    if (result != 0) {
        state.status = ST_READ_FAILED;
        return -1;
    }
    return count == 0 ? -1 : 0;
}

int get_byte()
{
    TransferState& state = transfer_state;
    // in_pos starts each file at IN_POS_START, so the first call refills.
    if (state.in_pos >= state.in_filled && fill_input(state.in_handle) != 0)
        return -1;
    return state.in_buffer[state.in_pos++];
}

int write_output(HFILE handle, const uint8_t* bytes, uint16_t count)
{
    uint16_t written = 0;
    if (DosWrite(handle, bytes, count, &written) != 0 || written != count) {
        transfer_state.status = ST_WRITE_FAILED;
        return -1;
    }
    return 0;
}

int flush_output(HFILE handle)
{
    TransferState& state = transfer_state;
    if (state.out_count == 0)
        return 0;
    if (write_output(handle, state.out_buffer, state.out_count) != 0)
        return -1;
    state.out_count = 0;
    return 0;
}
