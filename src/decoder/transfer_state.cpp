// The one process-wide state of the file being transferred, and how it is
// made ready for each file. Its start value here matters only before the
// first file.
#include "decoder/bit_reader.h"

TransferState transfer_state{};

void prepare_expansion()
{
    TransferState& state = transfer_state;
    state.in_filled = 0;
    state.in_pos = IN_POS_START;
    state.out_count = 0;
    clear_reader();
    state.status = ST_OK;
}
