// Expansion throughput of the decoder on two bundled vectors: TEXT (300,000
// bytes of text, matches most of the way) and RANDOM (70,000 incompressible
// bytes, one literal per symbol). BM_expand_stream expands the whole file as
// a transfer does, reading it through DosRead with full-size buffers and
// writing to /dev/null, so the figure is decoding speed rather than disk
// speed. BM_expand_in_memory times expand_stream alone: the whole stream
// already waits in the input buffer (a stream of at most 65,520 bytes: the
// first 180,000 bytes of TEXT and the first 60,000 of RANDOM, compressed
// with the test compressor), the reader's only system read is the one that
// finds the end of an empty input, and the output buffer, as large as the
// input's, goes to /dev/null once per 65,520 bytes. The reference decoder,
// working in memory, runs alongside as the yardstick. MB/s counts expanded
// bytes, 10^6 per MB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "decoder/decoder.h"
#include "front/progress.h"
#include "support/lzhuf_encoder.h"
#include "support/reference_decoder.h"
#include "support/vectors.h"

namespace {

constexpr uint16_t BUFFER_SIZE = HEAP_BLOCK_LIMIT;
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

// The benchmark's own buffers and window, made ready for a file as the
// transfer makes them.
void use_bench_buffers(HFILE input, HFILE sink)
{
    TransferState& ts = transfer_state;
    ts.in_handle = input;
    ts.in_buffer = input_area;
    ts.in_capacity = BUFFER_SIZE;
    ts.out_buffer = output_area;
    ts.out_capacity = BUFFER_SIZE;
    ts.out_handle = sink;
    ts.window = window_area;
    prepare_expansion();
}

// One file as the transfer expands it: open, header skip through get_byte,
// expand_stream with the progress counter delivering every PROGRESS_STEP.
Status expand_once(const std::string& path, HFILE sink)
{
    TransferState& ts = transfer_state;
    HFILE source = -1;
    uint16_t action = 0;
    if (DosOpen(path.c_str(), &source, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0)
        return ST_READ_FAILED;
    use_bench_buffers(source, sink);
    uint8_t header[29];
    for (uint8_t& byte : header)
        byte = uint8_t(get_byte());
    ts.text_size =
        uint32_t(header[25]) | uint32_t(header[26]) << 8 | uint32_t(header[27]) << 16 | uint32_t(header[28]) << 24;
    pending_bytes = 0;
    expand_stream();
    DosClose(ts.in_handle);
    return ts.status;
}

// /dev/null as the output, named as a user names it, so that it is written
// straight into (a device under any other name is refused).
bool open_null_sink(HFILE* sink)
{
    uint16_t action = 0;
    return DosOpen("/dev/null", sink, &action, 0, 0, CREATE_OR_REPLACE | OUTPUT_NAMED_BY_USER, MODE_WRITE_DENY_ALL) ==
           0;
}

void BM_expand_stream(benchmark::State& state, const char* file)
{
    const std::string path = vector_path(file);
    HFILE sink = -1;
    if (!open_null_sink(&sink)) {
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

// The stream of the first size bytes of a vector's expansion.
std::string stream_of_prefix(const char* file, size_t size)
{
    std::string data = read_file(expected_path(file));
    return compress_stream(data.substr(0, size));
}

void BM_expand_in_memory(benchmark::State& state, const char* file, size_t size)
{
    const std::string stream = stream_of_prefix(file, size);
    if (stream.size() > BUFFER_SIZE) {
        state.SkipWithError("stream does not fit the input buffer");
        return;
    }
    HFILE empty = -1;
    HFILE sink = -1;
    uint16_t action = 0;
    if (DosOpen("/dev/null", &empty, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) != 0 || !open_null_sink(&sink)) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    ProgressSink saved = progress_sink;
    set_progress_sink(ignore_progress, PROGRESS_STEP);
    TransferState& ts = transfer_state;
    for (auto _ : state) {
        std::memcpy(input_area, stream.data(), stream.size());
        use_bench_buffers(empty, sink);
        // The stream already waits in the input buffer.
        ts.in_filled = uint16_t(stream.size());
        ts.in_pos = 0;
        ts.text_size = uint32_t(size);
        pending_bytes = 0;
        expand_stream();
        if (ts.status != ST_OK) {
            state.SkipWithError("expansion failed");
            break;
        }
    }
    DosClose(empty);
    DosClose(sink);
    progress_sink = saved;
    report_rate(state, uint32_t(size));
}

void BM_reference_expand(benchmark::State& state, const char* file)
{
    const std::string bytes = read_file(vector_path(file));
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
BENCHMARK_CAPTURE(BM_expand_in_memory, TEXT, "TEXT.ZMK", 180000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_expand_in_memory, RANDOM, "RANDOM.ZMK", 60000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reference_expand, TEXT, "TEXT.ZMK")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_reference_expand, RANDOM, "RANDOM.ZMK")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
