// The decoder harness: stand-ins for the transfer's buffers and window, and
// the open, header skip, expand and close steps of one expanded file.
#include "support/decoder_harness.h"

#include <cstring>
#include <filesystem>

namespace {

uint8_t input_area[FULL_BUFFER_SIZE];
uint8_t output_area[FULL_BUFFER_SIZE];
uint8_t window_area[WINDOW_ALLOC_SIZE];
std::string input_path;

// Stands in for the heap's leftovers, so that a decoder that read an unset
// window position would not get spaces by luck.
constexpr uint8_t WINDOW_GARBAGE = 0xA5;

void use_buffers(uint16_t capacity)
{
    TransferState& state = transfer_state;
    state.in_buffer = input_area;
    state.in_capacity = capacity;
    state.out_buffer = output_area;
    state.out_capacity = capacity;
    prepare_expansion();
    std::memset(window_area, WINDOW_GARBAGE, sizeof window_area);
    state.window = window_area;
}

bool open_existing(const std::string& path, HFILE* handle)
{
    uint16_t action = 0;
    return DosOpen(path.c_str(), handle, &action, 0, 0, OPEN_EXISTING, MODE_READ_DENY_ALL) == 0;
}

bool create_output(const std::string& path, HFILE* handle)
{
    uint16_t action = 0;
    return DosOpen(path.c_str(), handle, &action, 0, 0, CREATE_NEW, MODE_WRITE_DENY_ALL) == 0;
}

}  // namespace

std::string pack_bits(std::string_view bits)
{
    std::string bytes;
    int used = 0;
    unsigned current = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        current = (current << 1) | unsigned(c == '1');
        if (++used == 8) {
            bytes.push_back(static_cast<char>(current));
            used = 0;
            current = 0;
        }
    }
    if (used > 0)
        bytes.push_back(static_cast<char>(current << (8 - used)));
    return bytes;
}

void open_input_bytes(std::string_view bytes, uint16_t capacity)
{
    input_path = unique_temp_path("input");
    write_file(input_path, bytes);
    use_buffers(capacity);
    if (!open_existing(input_path, &transfer_state.in_handle))
        transfer_state.in_handle = -1;
}

void append_input_bytes(std::string_view bytes)
{
    write_file(input_path, read_file(input_path) + std::string(bytes));
}

void close_input()
{
    DosClose(transfer_state.in_handle);
    std::filesystem::remove(input_path);
}

Expansion expand_stream_bytes(std::string_view stream, uint32_t text_size, uint16_t capacity)
{
    open_input_bytes(stream, capacity);
    std::string output_path = unique_temp_path("output");
    Expansion result{ST_WRITE_FAILED, {}};
    if (create_output(output_path, &transfer_state.out_handle)) {
        transfer_state.text_size = text_size;
        expand_stream();
        result.status = transfer_state.status;
        commit_output(transfer_state.out_handle);
        DosClose(transfer_state.out_handle);
        result.output = read_file(output_path);
    }
    close_input();
    std::filesystem::remove(output_path);
    return result;
}

FileExpansion expand_zmk_file(const std::string& path, uint16_t capacity)
{
    FileExpansion result{ST_READ_FAILED, {}, {}};
    use_buffers(capacity);
    TransferState& state = transfer_state;
    // The open locks its file, and the bundled vectors are shared by every
    // test process that runs at the same time: work on a private copy. It
    // goes once closed, as a host whose deny modes are share modes wants.
    std::string copy_path = unique_temp_path("vector");
    write_file(copy_path, read_file(path));
    if (!open_existing(copy_path, &state.in_handle)) {
        std::filesystem::remove(copy_path);
        return result;
    }

    std::string header;
    for (size_t i = 0; i < STREAM_AT; ++i) {
        int byte = get_byte();
        if (byte < 0) {
            DosClose(state.in_handle);
            std::filesystem::remove(copy_path);
            result.status = ST_TRUNCATED;
            return result;
        }
        header.push_back(static_cast<char>(byte));
    }
    result.record = read_stored_record(header);

    std::string output_path = unique_temp_path("output");
    result.status = ST_WRITE_FAILED;
    if (create_output(output_path, &state.out_handle)) {
        state.text_size = result.record.file_length;
        expand_stream();
        result.status = state.status;
        commit_output(state.out_handle);
        DosClose(state.out_handle);
        result.output = read_file(output_path);
    }
    DosClose(state.in_handle);
    std::filesystem::remove(copy_path);
    std::filesystem::remove(output_path);
    return result;
}
