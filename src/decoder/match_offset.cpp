// Match offsets read with the byte-wise top-up.
#include "decoder/match_offset.h"

unsigned decode_position_bytewise(Reader& reader)
{
    unsigned first = 0;
    if (!take_bits_bytewise(reader, 8, &first))
        return 0;
    // The bits of first behind its prefix code, then these, form the low six.
    int more = offset_code_bits[first] - 2;
    unsigned rest = 0;
    if (!take_bits_bytewise(reader, more, &rest))
        return 0;
    return (unsigned(offset_high_bits[first]) << OFFSET_LOW_BITS) | (((first << more) + rest) & OFFSET_LOW_MASK);
}
