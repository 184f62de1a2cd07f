// The one process-wide state of the file being transferred and the one
// adaptive model of the file being expanded. Both are set up afresh for every
// file, so their start values here matter only before the first file.
#include "decoder/decoder.h"

TransferState transfer_state{};
HuffmanModel huffman_model{};
