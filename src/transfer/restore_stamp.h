// Internal to the transfer: puts a last-write stamp and an attribute on an
// open output, as far as /D and /A allow.
#pragma once

#include "transfer/transfer.h"

// Every other field goes back as the output's own query gave it; a failed
// query leaves the output as it is. Nothing here changes a transfer's status.
void restore_stamp(HFILE output, uint16_t write_date, uint16_t write_time, uint16_t attribute, Options options);
