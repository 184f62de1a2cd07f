// The yardstick of bench/run: the plain reference decoder of tests/support as
// a program of its own. It reads a compressed file whole with one read into a
// buffer of the file's size, expands it in memory into an output reserved at
// the record's length, and writes the expansion with one write, so that the
// comparison with zmkxpand sets one plain rendering of the method, with the
// least possible file work around it, against the real program's whole
// transfer.
//
//     zmk_reference FILE.ZMK OUTPUT
#include <cstdio>
#include <string>

#include "support/record_layout.h"
#include "support/reference_decoder.h"
#include "support/vectors.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: zmk_reference FILE.ZMK OUTPUT\n", stderr);
        return 2;
    }
    std::string file = read_file(argv[1]);
    if (file.size() < STREAM_AT) {
        std::fputs("zmk_reference: not a compressed file\n", stderr);
        return 1;
    }
    ReferenceExpansion expansion = reference_expand_file(file);
    // The reference produces a final match whole; the file ends at its length.
    uint32_t text_size = stored_length(file);
    if (expansion.output.size() > text_size)
        expansion.output.resize(text_size);
    write_file(argv[2], expansion.output);
    return 0;
}
