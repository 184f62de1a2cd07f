// A progress callback that keeps every count it is handed, for the tests of
// when the progress counters deliver.
#pragma once

#include <cstdint>
#include <vector>

// The counts record_delivery was handed since record_deliveries, in order.
extern std::vector<uint32_t> recorded_deliveries;

void record_delivery(uint32_t count);

// Registers record_delivery as the progress callback with step, the record
// emptied.
void record_deliveries(uint32_t step);
