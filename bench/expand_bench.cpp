// Expansion throughput of the decoder on two bundled vectors: TEXT (300,000
// bytes of text, matches most of the way) and RANDOM (70,000 incompressible
// bytes, one literal per symbol). Each iteration expands the whole file as a
// transfer does, reading it through DosRead with full-size buffers and
// writing to /dev/null, so the figure is decoding speed rather than disk
// speed. The reference decoder, working in memory, runs alongside as the
// yardstick. MB/s counts expanded bytes, 10^6 per MB.
#include <benchmark/benchmark.h>

#include <string>

#include "decoder/decoder.h"
#include "front/progress.h"
#include "support/reference_decoder.h"
#include "support/vectors.h"

namespace {

constexpr uint16_t BUFFER_SIZE = 65520;
uint8_t input_area[BUFFER_SIZE];
uint8_t output_area[BUFFER_SIZE];
uint8_t window_area[WINDOW_ALLOC_SIZE];

void report_rate(benchmark::State& state, uint32_t text_size)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * text_size);
    state.counters["expanded_MB"] = benchmark::Counter(text_size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Stands in for the percent display, without the console.
void ignore_progress(uint32_t) {}

// One file as the transfer expands it: open, header skip through get_byte,
// expand_stream with the progress counter delivering every PROGRESS_STEP.
Status expand_once(const std::string& path, HFILE sink)
{
    TransferState& ts = transfer_state;
    uint16_t action = 0;
    if (DosOpen(path.c_str(), &ts.in_handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return ST_READ_FAILED;
    ts.in_buffer = input_area;
    ts.in_capacity = BUFFER_SIZE;
    ts.in_pos = 0xFFFF;
    ts.out_buffer = output_area;
    ts.out_capacity = BUFFER_SIZE;
    ts.out_count = 0;
    ts.out_handle = sink;
    ts.window = window_area;
    uint8_t header[29];
    for (uint8_t& byte : header)
        byte = uint8_t(get_byte());
    ts.text_size = uint32_t(header[25]) | uint32_t(header[26]) << 8 | uint32_t(header[27]) << 16 |
                   uint32_t(header[28]) << 24;
    pending_bytes = 0;
    expand_stream();
    DosClose(ts.in_handle);
    return ts.status;
}

void BM_expand_stream(benchmark::State& state, const char* file)
{
    const std::string path = vector_path(file);
    HFILE sink = -1;
    uint16_t action = 0;
    if (DosOpen("/dev/null", &sink, &action, 0, 0, CREATE_OR_REPLACE, MODE_WRITE_DENY_ALL) != 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    ProgressSink saved = progress_sink;
    set_progress_sink(ignore_progress, PROGRESS_STEP);
    for (auto _ : state) {
        if (expand_once(path, sink) != ST_OK) {
            state.SkipWithError("expansion failed");
            break;
        }
    }
    DosClose(sink);
    progress_sink = saved;
    report_rate(state, transfer_state.text_size);
}

void BM_reference_expand(benchmark::State& state, const char* file)
{
    const std::string bytes = read_whole_file(vector_path(file));
    size_t size = 0;
    for (auto _ : state) {
        ReferenceExpansion result = reference_expand_file(bytes);
        size = result.output.size();
        benchmark::DoNotOptimize(result.output.data());
    }
    report_rate(state, uint32_t(size));
}

}  // namespace

BENCHMARK_CAPTURE(BM_expand_stream, TEXT, "TEXT.ZMK")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_expand_stream, RANDOM, "RANDOM.ZMK")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reference_expand, TEXT, "TEXT.ZMK")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reference_expand, RANDOM, "RANDOM.ZMK")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
