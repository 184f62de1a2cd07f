// The recorder of progress deliveries.
#include "support/delivery_recorder.h"

#include "front/progress.h"

// Appends each delivered count to one global list, which starting a recording empties after
// registering the callback.
std::vector<uint32_t> recorded_deliveries;

void record_delivery(uint32_t count)
{
    recorded_deliveries.push_back(count);
}

void record_deliveries(uint32_t step)
{
    set_progress_sink(record_delivery, step);
    recorded_deliveries.clear();
}
