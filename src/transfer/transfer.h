// File transfer: the compressed-file format and its probe, the destination
// and the names of outputs, the handling of one file from its probe to its
// clean-up (an expansion, a copy or a test), and why a file failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder.h"

// Switches, as a bit set.
using Options = uint16_t;
constexpr Options OPT_NO_DATE = 0x01;     // /D
constexpr Options OPT_NO_ATTR = 0x02;     // /A
constexpr Options OPT_NO_COPY = 0x04;     // /C
constexpr Options OPT_QUIET = 0x08;       // /Q
constexpr Options OPT_RECURSIVE = 0x10;   // /S: the subdirectories too
constexpr Options OPT_KEEP_GOING = 0x20;  // /K: a failed file does not end the run
constexpr Options OPT_NO_CLOBBER = 0x40;  // /N: an output path where anything stands is left alone
constexpr Options OPT_LIST = 0x0100;      // /L: list what a restore would do
constexpr Options OPT_TEST = 0x0200;      // /T: decode every compressed file, write nothing
constexpr Options OPT_JSON = 0x0400;      // --json: the listing or the test as JSON Lines

// Room for a path, NUL included: as long as the host allows, so that an
// ordinary absolute path is never refused.
constexpr uint16_t PATH_BUFFER_SIZE = HOST_PATH_SIZE;

// The destination operand that names the standard output.
constexpr char STANDARD_OUTPUT_OPERAND[] = "-";

// The transfer's own reasons, for failures that no platform call gives.
constexpr Reason REASON_DATA_ENDS_EARLY = -100;
constexpr Reason REASON_NOT_A_NAME = -101;  // a stored name that leaves no file name
constexpr Reason REASON_HIDDEN_STORED = -102;
constexpr Reason REASON_CHANGED_WHILE_COPIED = -103;
constexpr Reason REASON_NO_FOLDER = -104;           // its text is followed by the folder
constexpr Reason REASON_BYTES_AFTER_STREAM = -105;  // its text follows the count of the bytes
constexpr Reason REASON_NO_NAME_OF_ITS_OWN = -106;
constexpr Reason REASON_KEPT_BY_THIS_RUN = -107;  // its text is followed by the output kept
constexpr Reason REASON_DEVICE_STORED = -108;     // a stored name that is a device of the host

// The text of one of the transfer's own reasons, or of any reason below.
const char* transfer_reason_text(Reason reason);

// Why the latest probe_file, transfer_file or test_file that failed did, for
// the message that reports it: set before the failing status is returned,
// and read before the next of them, which may clear or overwrite it.
struct FailureCause {
    Reason reason;
    // ST_PATH_TOO_LONG: the joined path that does not fit; REASON_NO_FOLDER:
    // the folder that does not exist; REASON_WRITTEN_BY_THIS_RUN: the output.
    std::string path;
    uint64_t bytes_after_stream;  // REASON_BYTES_AFTER_STREAM: how many
};

extern FailureCause failure_cause;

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

// A backslash and a slash both separate directories in what the user types
// and in a stored name.
bool is_path_separator(char c);
// Length of a stored name's directory part: up to and including its last
// backslash, slash or colon; 0 when it has none. The name begins there.
size_t directory_part_length(const char* path, size_t length);

// What the walk's probe found of a file: ST_OK with its stored record, or
// ST_NOT_COMPRESSED with its directory entry's; and the file the probe read,
// which the transfer must open again. The record's file_length is 32 bits,
// as the format fixes it for a compressed file; a plain file's length is the
// host's, 64 bits, and length holds it, so that a file of 4 GiB or more is
// shown and counted at its true length.
struct ProbedFile {
    Status status;
    FileRecord record;
    FileIdentity identity;
    bool opened;      // the probe opened a file of its own: identity and size are that file's
    uint64_t size;    // the file's bytes, as the probe's open saw it
    uint64_t length;  // the bytes its transfer writes: the record's file_length, or a plain file's own length
};

// One source as the walk found it: the file to open, path in the open
// folder that the walk holds (CURRENT_FOLDER: path is any path), and the
// entry's own name, which names its copy and is never searched for
// separators; or the standard input, which probe_standard_input has begun to
// read. A link at path is followed only when follow says so: where the user
// named the file exactly. probed, when given, is the walk's probe of the
// file: the transfer then checks it against what its own open reads instead
// of probing the file again.
struct SourceFile {
    const char* path;
    const char* name;
    bool standard_input = false;
    const ProbedFile* probed = nullptr;
    HFILE folder = CURRENT_FOLDER;
    bool follow = true;
};

// The source operand that names the standard input.
constexpr char STANDARD_INPUT_OPERAND[] = "-";

// A folder below the destination that the run made for outputs: its path
// below the destination (ending in a separator) and the folder made there.
struct MadeFolder {
    std::string relative;
    FileIdentity identity;
};

// Where a run's outputs go, settled once: a directory that each file goes
// into under its own name, the one output file the user named, or the
// standard output. The folder is opened when the walk starts and every
// output is made relative to it, so that a destination renamed or swapped
// for a link while the run goes on can never send an output elsewhere.
struct Destination {
    std::string shown;      // as the user spelled it; a directory ends in a separator
    std::string folder;     // the host path of the folder the outputs go into
    std::string file_name;  // the output's name in it, when the user named the file
    bool names_directory;   // each file goes in under its own name
    bool standard_output;   // the output is the standard output itself
    bool to_make;           // a folder that does not exist yet, made when the walk starts
    HFILE top;              // the open folder; -1 until opened, or when it cannot be
    Reason open_failure;    // why the folder could not be opened
    std::string missing;    // the folder the failure names, as shown
    // Under /S, the folder below top that outputs go into now, opened from
    // top part by part: its path below top ("" for top itself, else ending
    // in a separator) and its open directory, -1 while it does not exist yet.
    std::string relative;
    HFILE directory;
    // What this run made, so that a folder left empty, every output in it
    // failed, goes again when the run ends: the folders below top in the
    // order made, and the destination itself with its parent held open
    // (made_in, -1 when the folder stood before).
    std::vector<MadeFolder> made;
    HFILE made_in;
    std::string made_name;
};

// Settles the destination operand (none: the current directory) once for
// a run: a bare drive becomes its current directory, an existing directory
// (exactly as typed: one that differs only in case is another folder) gains
// a separator, an empty destination stays empty, "-" is the standard
// output, anything else names the one output file. With make_missing (a
// tree), a destination where nothing stands is a folder to make.
// NOT_A_DIRECTORY when a wildcard source meets a destination that is none;
// TOO_LONG when the separator does not fit.
enum class Settled { DONE, NOT_A_DIRECTORY, TOO_LONG };
Settled settle_destination(const char* operand, bool wildcard, Destination* destination, bool make_missing = false);
// Opens the settled destination's folder, made first when it is to be made
// (its parent must exist), or notes why it cannot be; the first output that
// needs it fails then. close_destination gives it back, and removes the
// folders the run made that are left empty.
void open_destination(Destination* destination);
void close_destination(Destination* destination);
// Under /S: makes the folder below the destination for the files of
// relative (a folder below a source's directory: "" or ending in a
// separator) the one outputs are made in, each part opened from its parent
// without following a link, and made where it is missing when create is
// set (without it, a missing folder leaves no directory open, and nothing
// stands in it). ST_OK, or failure with failure_cause's reason.
Status enter_output_folder(Destination* destination, const std::string& relative, bool create, Status failure);

// Decodes the 22 stored bytes of a record, whatever the host's byte order.
FileRecord decode_file_record(const uint8_t* bytes);

// ST_OK for a compressed file, ST_NOT_COMPRESSED for a plain one (the record
// filled in both cases), ST_OPEN_FAILED or ST_READ_FAILED otherwise. The file
// is source's, opened as a transfer would open it; only a regular file is
// read. The probe's probed gets the status, the record and the file read.
ProbedFile probe_file(const SourceFile& source);
// The same for a file named by its path, a link there followed.
Status probe_file(const char* path, FileRecord* record);
// 0x10 when the host path names an existing directory, 0 otherwise. The
// name is looked up literally, its case only when no entry has that very
// spelling (never when exact: a destination is the folder typed); spelled,
// when given, receives path with its last component as the disk spells it
// (room for PATH_BUFFER_SIZE bytes).
uint16_t is_directory(const char* path, char* spelled = nullptr, bool exact = false);

// Handles one source file completely: names the output, probes, copies or
// expands, restores date, time and attribute, cleans up after a failure.
Status transfer_file(const SourceFile& source, const Destination& destination, Options options);

// Under /N, before anything is opened, at the name transfer_file would
// take: ST_KEPT when a file stands there, which is kept and noted; the
// failure, with its reason in failure_cause, when this run has kept that
// very output for another file already, so that no second file of one
// output name is passed over without a word; ST_OK otherwise, and the
// transfer goes ahead (and refuses an output this run wrote, as without
// /N, or says why no name can be made).
Status keep_what_stands(const SourceFile& source, const FileRecord& record, bool compressed,
                        const Destination& destination);

// Standard input as a source: read once, front to back, never seeked. The
// probe reads the header, which the transfer or the test that follows then
// takes as the start of its input: ST_OK, ST_NOT_COMPRESSED (the record
// from the input's own stamp, named "-", the length the input's open saw)
// or the failure. The standard input is no file of the walk's: its probe
// has opened none.
ProbedFile probe_standard_input();

// The name the output of source would take in destination, from the record
// its probe gave, made as transfer_file makes it but without opening
// anything: within a directory the stored name's last component made a host
// name (compressed) or the entry's own name (plain); else the destination as
// the user named it. ST_OK, or the status and failure_cause's reason of a
// name that cannot be made.
Status plan_output_name(const SourceFile& source, const FileRecord& record, bool compressed,
                        const Destination& destination, std::string* name);

// Decodes a file's whole stream in memory and keeps none of it: ST_OK when
// the stream gives the record's length and the input ends with the byte
// that holds its last bits; ST_NOT_COMPRESSED for a plain file; otherwise
// the failure, its reason in failure_cause (REASON_BYTES_AFTER_STREAM
// with the count when more input follows). Nothing is created or written.
Status test_file(const SourceFile& source);
