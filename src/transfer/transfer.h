// File transfer: the compressed-file format and its probe, the transfer
// buffers, and the handling of one file from output naming to clean-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/decoder.h"

// Switches, as a bit set.
using Options = uint16_t;
constexpr Options OPT_NO_DATE = 0x01;  // /D
constexpr Options OPT_NO_ATTR = 0x02;  // /A
constexpr Options OPT_NO_COPY = 0x04;  // /C
constexpr Options OPT_QUIET = 0x08;    // /Q
constexpr Options OPT_LIST = 0x0100;   // /L: list what a restore would do
constexpr Options OPT_TEST = 0x0200;   // /T: decode every compressed file, write nothing

// Room for a path, NUL included.
constexpr uint16_t PATH_BUFFER_SIZE = 130;

// The destination operand that names the standard output.
constexpr char STANDARD_OUTPUT_OPERAND[] = "-";

// Why the latest probe_file or transfer_file that failed did, for the
// message that reports it; set before the failing status is returned.
struct TransferFailure {
    Reason reason;
    std::string long_path;        // ST_PATH_TOO_LONG: the joined path that does not fit
    uint64_t bytes_after_stream;  // REASON_BYTES_AFTER_STREAM: how many
};

extern TransferFailure transfer_failure;

// A compressed file: the signature, the record, then the coded stream.
constexpr char SIGNATURE[] = "ZMK_LZH";
constexpr uint16_t SIGNATURE_SIZE = 7;
constexpr uint16_t FILE_RECORD_SIZE = 22;
constexpr uint16_t HEADER_SIZE = SIGNATURE_SIZE + FILE_RECORD_SIZE;  // 29
constexpr uint16_t NAME_SIZE = 13;

// The file before compression, as the 22 little-endian bytes at offset 7
// give it; for a plain file, as its directory entry gives it.
struct FileRecord {
    char name[NAME_SIZE];  // NUL-terminated when it came from a directory entry; a stored one may lack the NUL
    uint8_t attribute;     // read-only 0x01, hidden 0x02, system 0x04, archive 0x20
    uint16_t write_time;   // packed: seconds/2, minutes << 5, hours << 11
    uint16_t write_date;   // packed: day, month << 5, (year - 1980) << 9
    uint32_t file_length;  // bytes that the transfer writes
};

// A backslash and a slash both separate directories.
bool is_path_separator(char c);
// Length of a path's directory part: up to and including its last backslash,
// slash or colon; 0 when it has none. The name begins there.
size_t directory_part_length(const char* path, size_t length);

// Settles the destination operand (none: the current directory) once for
// a run into destination, PATH_BUFFER_SIZE bytes: a bare drive becomes its
// current directory, an existing directory gains a separator and the disk's
// spelling, an empty destination stays empty, anything else names the one
// output file (or, "-", the standard output). NOT_A_DIRECTORY when a
// wildcard source meets a destination that is none; TOO_LONG when the
// separator does not fit.
enum class Settled { DONE, NOT_A_DIRECTORY, TOO_LONG };
Settled settle_destination(const char* operand, bool wildcard, char* destination);

// Decodes the 22 stored bytes of a record, whatever the host's byte order.
FileRecord decode_file_record(const uint8_t* bytes);

// ST_OK for a compressed file, ST_NOT_COMPRESSED for a plain one (the record
// filled in both cases), ST_OPEN_FAILED or ST_READ_FAILED otherwise.
Status probe_file(const char* path, FileRecord* record);
// 0x10 when path names an existing directory, 0 otherwise. The name is
// looked up literally, its case only when no entry has that very spelling;
// spelled, when given, receives path with its last component as the disk
// spells it (room for PATH_BUFFER_SIZE bytes).
uint16_t is_directory(const char* path, char* spelled = nullptr);

// Handles one source file completely: names the output, probes, copies or
// expands, restores date, time and attribute, cleans up after a failure.
Status transfer_file(const char* source_path, const char* destination, Options options);

// The name the output of source_path would take in destination, from the
// record its probe gave, made as transfer_file makes it but without opening
// anything: within a directory the stored name's last component made a host
// name (compressed) or the source's own name (plain); else the destination
// itself. ST_OK, or the status and transfer_failure's reason of a name that
// cannot be made.
Status plan_output_name(const char* source_path, const FileRecord& record, bool compressed, const char* destination,
                        std::string* name);

// Decodes a file's whole stream in memory and keeps none of it: ST_OK when
// the stream gives the record's length and the input ends with the byte
// that holds its last bits; ST_NOT_COMPRESSED for a plain file; otherwise
// the failure, its reason in transfer_failure (REASON_BYTES_AFTER_STREAM
// with the count when more input follows). Nothing is created or written.
Status test_file(const char* source_path);
