// Internal to the transfer: the steps transfer_file is made of, shared by
// its files and by nobody above.
#pragma once

#include <array>
#include <cerrno>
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

// The two buffers of one expansion: the heap's, or the fallbacks here when
// it gives none, which is no failure.
struct ExpansionBuffers {
    uint8_t fallback_input[FALLBACK_BUFFER_SIZE];
    uint8_t fallback_output[FALLBACK_BUFFER_SIZE];
    bool from_heap;
};

// Takes the window of a transfer or a test into transfer_state: ST_OK, or
// ST_NO_MEMORY; release_window gives it back and clears the pointer.
Status take_window();
void release_window();

// The probe of a transfer or a test: the walk's when it made one, else a
// fresh one of a file, or the one already made of the standard input.
ProbedFile probe_source(const SourceFile& source);

// Puts an expansion's buffers into transfer_state, empty and ready for the
// first refill; give_back_expansion_buffers releases what came from the heap.
void take_expansion_buffers(ExpansionBuffers* buffers);
void give_back_expansion_buffers(const ExpansionBuffers& buffers);

// Opens a file source for its transfer, as its probe found it: ST_OK with
// handle open, or ST_READ_FAILED with the reason (REASON_CHANGED_SINCE_PROBED
// for another file than the probe read, or one that is no regular file now).
Status open_source_file(const SourceFile& source, const ProbedFile& probed, HFILE* handle);

// Opens the source of an expansion and takes its header, so that the stream
// waits in the input buffer: ST_OK with in_handle open when the header holds
// the signature and the record probed found, otherwise the failure with the
// source closed again (REASON_CHANGED_SINCE_PROBED for a file that no longer
// holds them).
Status open_stream(const SourceFile& source, const ProbedFile& probed);

// Opens the input of an expansion or a test: a file by open_stream, or the
// standard input with its header, which its probe read, waiting in the input
// buffer; close_input closes it again (the standard input stays open).
Status open_input(const SourceFile& source, const ProbedFile& probed);
void close_input(const SourceFile& source);

// Whether two records hold the same name, attribute, stamp and length.
bool same_record(const FileRecord& a, const FileRecord& b);

// What the standard input's probe found of it, and the bytes the probe
// read of it, which a copy writes first.
const ProbedFile& standard_input_probe();
void take_standard_input_head();
const uint8_t* standard_input_head(uint16_t* count);

// Why reading a header or expanding a stream failed: the host's reason after
// a failed read or write, else the input simply ran out.
Reason stream_failure_reason();

// Puts a last-write stamp and an attribute on an open output, as far as /D
// and /A allow: under /D the stamp the system gave the output stays exactly
// as it is. Every other field goes back as the output's own query gave it; a
// failed query leaves the output as it is. Nothing here changes a
// transfer's status.
void restore_stamp(HFILE output, uint16_t write_date, uint16_t write_time, uint16_t attribute, Options options);

// Where one transfer's output goes: the folder it is made in, its name
// there, and the output flags its creation takes.
struct OutputTarget {
    HFILE directory;
    std::string name;
    uint16_t open_flags;
};

// Names the output of a file in the destination: the length bytes at name
// are the entry's own name for a copy, or a stored name (stored), whose last
// component is made a host name. ST_OK; ST_PATH_TOO_LONG with the joined
// path recorded in failure_cause; ST_WRITE_FAILED for a stored name that
// leaves no file name or would make a hidden file.
Status name_output(const Destination& destination, const char* name, size_t length, bool stored, OutputTarget* output);
// The same for a file as its probe found it: by the record's stored name
// when it is compressed, by the entry's own name when it is plain.
Status name_output_of(const SourceFile& source, const FileRecord& record, bool compressed,
                      const Destination& destination, OutputTarget* output);
// Creates the output with the creation flag given, its mode at most
// permissions. A destination whose folder could not be opened fails here,
// with its reason: failure is the status either way.
Status create_output_file(const Destination& destination, const OutputTarget& output, uint16_t creation,
                          uint32_t permissions, Status failure, HFILE* handle);

// Copies a plain file, or the standard input, to a new output; never
// replaces an existing file. ST_KEPT under /N where something stands. A file
// whose open finds another file, length or stamp than probed is a read
// failure with REASON_CHANGED_SINCE_PROBED, and nothing is made.
Status copy_file(const SourceFile& source, const ProbedFile& probed, const Destination& destination,
                 const OutputTarget& output, Options options);

// Room for a stored name made a host name: every character of code page 437
// lies below 0x10000, so its UTF-8 form takes three bytes at most.
constexpr size_t HOST_NAME_SIZE = 3 * NAME_SIZE + 1;
// Writes the host form of length stored bytes to host, NUL-terminated, and
// returns its length.
size_t host_name_of_stored(const char* stored, size_t length, char* host);

// Records why the transfer now failing failed and returns its status.
inline Status fail_for(Status status, Reason reason)
{
    failure_cause.reason = reason;
    return status;
}

// The same, for a failure whose reason the platform's latest failed call gives.
inline Status fail_as_host_says(Status status)
{
    return fail_for(status, last_failure());
}

// Under /N a path where something stands, found at the creation or at the
// commit, is kept and no failure; it is noted as kept, so that a later file
// of the run with the same output fails.
inline Status kept_or(Status status, Options options, const OutputTarget& output)
{
    if (!(options & OPT_NO_CLOBBER) || failure_cause.reason != EEXIST)
        return status;
    note_kept_output(output.directory, output.name.c_str());
    return ST_KEPT;
}
