// Internal to the transfer: the steps transfer_file is made of, shared by
// its files and by nobody above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/transfer.h"

// The transfer buffers: as large as the heap gives, tried largest first;
// the fallbacks on the stack when it gives none.
constexpr uint16_t FALLBACK_BUFFER_SIZE = 64;  // an expansion's input and output
constexpr uint16_t COPY_FALLBACK_SIZE = 128;   // a copy's one buffer
constexpr std::array<uint16_t, 10> BUFFER_SIZES{
    HEAP_BLOCK_LIMIT, 0xC000, 0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0080,
};

// Takes the largest input (and, when both is non-zero, output) buffers the
// heap allows into transfer_state; ST_NO_MEMORY leaves both pointers null.
Status alloc_transfer_buffers(uint16_t both);

// Puts a last-write stamp and an attribute on an open output, as far as /D
// and /A allow. Every other field goes back as the output's own query gave
// it; a failed query leaves the output as it is. Nothing here changes a
// transfer's status.
void restore_stamp(HFILE output, uint16_t write_date, uint16_t write_time, uint16_t attribute, Options options);

// Copies a plain file to a new output, opened with open_flags' output
// flags; never replaces an existing file.
Status copy_file(const char* source_path, const char* output_path, Options options, uint16_t open_flags);

// The output path of one transfer while it is built: the destination first,
// the file's own name after it when the destination names a directory.
struct OutputPath {
    char path[PATH_BUFFER_SIZE];  // the finished path
    std::string joined;           // the path as joined so far, whatever its length
    bool names_directory;         // the file's own name must follow
    uint16_t open_flags;          // the output flags its creation takes
};

void start_output_path(OutputPath* output, const char* destination);
// Completes the path with the name part of the length bytes at name (a
// stored name is made a host name first). ST_OK; ST_PATH_TOO_LONG with the
// path recorded in transfer_failure; ST_WRITE_FAILED for a stored name that
// leaves no file name.
Status finish_output_path(OutputPath* output, const char* name, size_t length, bool stored);

// Room for a stored name made a host name: up to three bytes a character.
constexpr size_t HOST_NAME_SIZE = 3 * NAME_SIZE + 1;
// Writes the host form of length stored bytes to host, NUL-terminated, and
// returns its length.
size_t host_name_of_stored(const char* stored, size_t length, char* host);

// Records why the transfer now failing failed and returns its status.
inline Status fail_for(Status status, Reason reason)
{
    transfer_failure.reason = reason;
    return status;
}

// The same, for a failure whose reason the platform's latest failed call gives.
inline Status fail_as_host_says(Status status)
{
    return fail_for(status, last_failure());
}
