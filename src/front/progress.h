// Progress counters: the one registered callback with its step, fed by the
// expansion one symbol's bytes at a time and by the copy one block at a
// time. This is the single header that the lower subsystems include from the
// front end.
#pragma once

#include <cstdint>

constexpr uint32_t PROGRESS_STEP = 4096;

using ProgressCallback = void (*)(uint32_t count);

struct ProgressSink {
    ProgressCallback callback;  // none until registered
    uint32_t step;              // 0 until registered, so every count reaches it
};

extern ProgressSink progress_sink;
extern uint32_t pending_bytes;  // expanded bytes not yet delivered
extern uint32_t block_bytes;    // copied bytes not yet delivered

void set_progress_sink(ProgressCallback callback, uint32_t step);

// Delivers pending_bytes to the callback, even a count of 0; without a
// callback the count stays pending.
void progress_flush();

// Counts one expanded byte; the call out happens only once per step.
inline void progress_count_byte()
{
    if (++pending_bytes >= progress_sink.step)
        progress_flush();
}

// Counts count expanded bytes at once, exactly as count calls of
// progress_count_byte would: a delivery at every step, none in between.
void progress_count_bytes_stepwise(uint32_t count);

inline void progress_count_bytes(uint32_t count)
{
    // Without a callback nothing is ever delivered, so the count just grows.
    if (progress_sink.callback == nullptr ||
        (pending_bytes < progress_sink.step && count < progress_sink.step - pending_bytes)) {
        pending_bytes += count;
        return;
    }
    progress_count_bytes_stepwise(count);
}

// Counts a block of copied bytes; final delivers whatever is left.
void progress_add_block(uint32_t count, bool final);
