// The progress registry and its two counters. Counting is cheap (the per-byte
// counter is inline in progress.h); the one registered callback is called at
// most once per step, plus once with the remainder at the end of a file.
#include "front/progress.h"

ProgressSink progress_sink{nullptr, 0};
uint32_t pending_bytes = 0;
uint32_t block_bytes = 0;

void set_progress_sink(ProgressCallback callback, uint32_t step)
{
    progress_sink.callback = callback;
    progress_sink.step = step;
}

void progress_flush()
{
    if (progress_sink.callback == nullptr)
        return;
    progress_sink.callback(pending_bytes);
    pending_bytes = 0;
}

void progress_count_bytes_stepwise(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        progress_count_byte();
}

void progress_add_block(uint32_t count, bool final)
{
    block_bytes += count;
    if (block_bytes < progress_sink.step && !final)
        return;
    if (progress_sink.callback == nullptr)
        return;
    progress_sink.callback(block_bytes);
    block_bytes = 0;
}
