// The one process-wide state of the file being transferred. It is set up
// afresh for every file, so its start value here matters only before the
// first.
#include "decoder/decoder.h"

TransferState transfer_state{};
