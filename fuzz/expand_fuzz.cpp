// Fuzz target: an arbitrary byte string, written as a source file and handed
// to transfer_file with an output directory, exactly as the walk hands over a
// file from an old disk. The input is the whole file, header included, so
// damaged signatures, records and names are explored along with the stream.
//
// To keep one input fast, the copy written to disk has its record's
// file_length lowered to at most LENGTH_CAP (1 MiB); nothing else is changed.
// The expansion is then judged against the test-only reference decoder: a
// stream that never needs a bit past its end must give exactly the
// reference's bytes, cut at file_length; one that does must fail as
// truncated; either way whatever the size of the transfer buffers. Whatever
// the outcome, the run must leave no temporary file, no file outside the
// output directory, no open descriptor and no heap block, and a file that
// stood at the output path is replaced only by a success. The output takes
// the host name the stored name becomes (code page 437 as UTF-8, control
// characters as '_').
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "platform/fault_seam.h"
#include "support/host_names.h"
#include "support/record_layout.h"
#include "support/reference_decoder.h"
#include "transfer/transfer.h"
#include "transfer/transfer_internal.h"

namespace {

constexpr uint32_t LENGTH_CAP = 1u << 20;
constexpr char SOURCE_NAME[] = "SOURCE.ZMK";
constexpr char PREVIOUS_TEXT[] = "a file that stood at the output path\n";

// Buffer sizes, chosen by the input's length: the largest the heap gives, or,
// through the fault seam, the 64-byte fallbacks or the 128- or 512-byte
// blocks, so that refills and flushes fall at every kind of boundary.
uint32_t buffer_limit = 0;  // 0: no limit

bool refuse_above_limit(uint32_t size)
{
    return size != WINDOW_ALLOC_SIZE && size > buffer_limit;
}

void limit_buffers(size_t input_size)
{
    static constexpr uint32_t LIMITS[] = {0, FALLBACK_BUFFER_SIZE - 1, 128, 512};
    buffer_limit = LIMITS[input_size % 4];
    if (buffer_limit == 0) {
        reset_fault_plan();
        return;
    }
    FaultPlan plan;
    plan.heap_refuses = refuse_above_limit;
    set_fault_plan(plan);
}

// A literal costs at least one bit and a match (at most 60 bytes) at least
// ten, so no stream gives more than this many bytes per bit it holds.
constexpr uint64_t MAX_BYTES_PER_BIT = 6;

struct Scratch {
    std::string root;     // holds only in/ and out/
    std::string in_dir;   // holds only the source
    std::string out_dir;  // the destination, with its trailing slash
    std::string source_path;
};

const Scratch& scratch()
{
    static const Scratch made = [] {
        Scratch s;
        s.root = fuzz_make_scratch("zmk-expand-fuzz");
        s.in_dir = s.root + "/in";
        s.out_dir = s.root + "/out/";
        s.source_path = s.in_dir + "/" + SOURCE_NAME;
        make_dir(s.in_dir, 0700);
        make_dir(s.out_dir, 0700);
        return s;
    }();
    return made;
}

// What the transfer must do with this file.
enum class Expect { COPY, PROBE_FAILS, CREATE_FAILS, EXPANSION };

Expect classify(const std::string& file, std::string* output_name)
{
    bool signed_file = file.size() >= SIGNATURE_SIZE && std::memcmp(file.data(), SIGNATURE, SIGNATURE_SIZE) == 0;
    if (!signed_file) {
        *output_name = SOURCE_NAME;
        return Expect::COPY;
    }
    if (file.size() < HEADER_SIZE)
        return Expect::PROBE_FAILS;
    const char* name = file.data() + SIGNATURE_SIZE;
    *output_name = host_name_of_stored(last_component(std::string_view(name, strnlen(name, NAME_SIZE))));
    // The output path then names the output directory or its parent ("."
    // and ".."), or a hidden file, which no stored name may make.
    if (output_name->empty() || (*output_name)[0] == '.')
        return Expect::CREATE_FAILS;
    return Expect::EXPANSION;
}

void check_tree(const Scratch& s, const std::string& file, const std::string& output_name)
{
    std::vector<std::string> top = list_dir(s.root);
    fuzz_check(top == std::vector<std::string>{"in", "out"}, "the scratch root holds something new");
    fuzz_check(list_dir(s.in_dir) == std::vector<std::string>{SOURCE_NAME}, "the source directory changed");
    fuzz_check(file_exists(s.source_path) && read_file(s.source_path) == file, "the source was changed");
    for (const std::string& name : list_dir(s.out_dir))
        fuzz_check(name == output_name, "an unexpected file in the output directory", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Scratch& s = scratch();
    std::string file(reinterpret_cast<const char*>(data), size);
    if (file.size() >= HEADER_SIZE && stored_length(file) > LENGTH_CAP)
        file = with_length(file, LENGTH_CAP);

    remove_tree(s.out_dir, true);
    write_file(s.source_path, file);
    std::string output_name;
    Expect expect = classify(file, &output_name);
    std::string output_path = s.out_dir + output_name;
    // Half of the expansions meet a file already standing at their output path.
    bool previous = expect == Expect::EXPANSION && (size & 1) == 0;
    if (previous)
        write_file(output_path, PREVIOUS_TEXT);

    int free_descriptor = fuzz_lowest_free_descriptor();
    // Each input is a run of its own: the last one's output is no concern of this one.
    forget_committed_outputs();
    limit_buffers(size);
    Destination destination;
    settle_destination(s.out_dir.c_str(), false, &destination);
    open_destination(&destination);
    const std::string source_name = s.source_path.substr(s.source_path.rfind('/') + 1);
    Status status = transfer_file(SourceFile{s.source_path.c_str(), source_name.c_str()}, destination, 0);
    close_destination(&destination);
    reset_fault_plan();
    fuzz_check(heap_blocks_in_use() == 0, "a heap block outlived the transfer");
    fuzz_check(fuzz_lowest_free_descriptor() == free_descriptor, "a descriptor outlived the transfer");
    check_tree(s, file, output_name);

    bool output_exists = file_exists(output_path);
    std::string output = read_file(output_path);
    switch (expect) {
    case Expect::COPY:
        fuzz_check(status == ST_OK && output_exists && output == file, "a plain file was not copied whole");
        break;
    case Expect::PROBE_FAILS:
        fuzz_check(status == ST_READ_FAILED, "a record cut short was not a read failure");
        fuzz_check(list_dir(s.out_dir).empty(), "a failed probe left an output");
        break;
    case Expect::CREATE_FAILS:
        fuzz_check(status == ST_WRITE_FAILED,
                   "an output path naming a directory or a hidden file was not a write failure");
        fuzz_check(list_dir(s.out_dir).empty(), "a failed creation left an output");
        break;
    case Expect::EXPANSION: {
        uint16_t capacity = buffer_limit == 0                     ? BUFFER_SIZES[0]
                            : buffer_limit < FALLBACK_BUFFER_SIZE ? FALLBACK_BUFFER_SIZE
                                                                  : uint16_t(buffer_limit);
        fuzz_check(transfer_state.in_capacity == capacity && transfer_state.out_capacity == capacity,
                   "the expansion did not get the buffers the heap allowed");
        uint32_t text_size = stored_length(file);
        std::string_view stream = std::string_view(file).substr(HEADER_SIZE);
        uint64_t stream_bits = 8 * uint64_t(stream.size());
        // Beyond this length the stream must run out, and the reference need
        // not be run all the way to a length it cannot reach.
        uint64_t reachable = MAX_BYTES_PER_BIT * (stream_bits + 1) + 1;
        uint32_t judged_size = text_size < reachable ? text_size : uint32_t(reachable);
        ReferenceExpansion reference = reference_expand(stream, judged_size);
        bool runs_out = reference.bits_used > stream_bits;
        fuzz_check(runs_out || judged_size == text_size, "the length bound on a stream is wrong");
        if (runs_out) {
            fuzz_check(status == ST_TRUNCATED, "a stream that runs out was not reported as truncated");
            fuzz_check(previous ? output == PREVIOUS_TEXT : !output_exists,
                       "a failed expansion touched the output path");
        } else {
            fuzz_check(status == ST_OK, "a complete stream failed to expand");
            fuzz_check(output_exists && output.size() == text_size, "the output length differs from file_length");
            fuzz_check(output == std::string_view(reference.output).substr(0, text_size),
                       "the output differs from the reference decoder's");
        }
        break;
    }
    }
    return 0;
}
