// A straightforward, test-only decoder of a coded stream held in memory, the
// algorithms taken literally: zero bits for ever past the end of the input,
// and a final match produced whole even where it passes text_size. It is the
// yardstick for the real decoder's results and speed; nothing here is tuned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ReferenceExpansion {
    std::string output;  // at least text_size bytes; up to 59 more after a long final match
    uint64_t bits_used;  // bits handed out by the reader; above 8 * stream size for a truncated stream
};

ReferenceExpansion reference_expand(std::string_view stream, uint32_t text_size);

// A whole compressed file: skips the 29-byte header and takes text_size from
// its record.
ReferenceExpansion reference_expand_file(std::string_view file);
