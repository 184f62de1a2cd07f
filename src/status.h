// The result of every per-file operation, shared by the decoder, the
// transfer and the front end, in one list so that no two layers give one
// number two meanings. The platform below them answers 0 or non-zero and
// notes a Reason; a Status says which step of a file failed, its Reason why.
#pragma once

#include <cstdint>

using Status = uint16_t;
constexpr Status ST_OK = 0;
constexpr Status ST_CREATE_FAILED = 1;    // a copy's output cannot be created
constexpr Status ST_OPEN_FAILED = 2;      // a source cannot be opened or found
constexpr Status ST_TRUNCATED = 3;        // the input ends inside the header or the stream
constexpr Status ST_WRITE_FAILED = 4;     // a write fails or writes short; an expansion's output cannot be created
constexpr Status ST_READ_FAILED = 5;      // a read fails, or a source cannot be opened for its transfer
constexpr Status ST_NO_MEMORY = 6;        // the window cannot be allocated
constexpr Status ST_NOT_COMPRESSED = 10;  // a source without the signature
constexpr Status ST_PATH_TOO_LONG = 11;   // a joined path does not fit PATH_BUFFER_SIZE
constexpr Status ST_KEPT = 12;            // under /N: something stands at the output path, which is kept
