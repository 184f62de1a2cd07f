// The yardstick of bench/run: the plain reference decoder of tests/support as
// a program of its own. It reads a compressed file whole, expands it in
// memory and writes the expansion whole, so that the comparison with
// zmkxpand sets one plain rendering of the method, with the least possible
// file work around it, against the real program's whole transfer.
//
//     zmk_reference FILE.ZMK OUTPUT
#include <cstdio>
#include <string>

#include "support/reference_decoder.h"
#include "support/vectors.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: zmk_reference FILE.ZMK OUTPUT\n", stderr);
        return 2;
    }
    const std::string file = read_whole_file(argv[1]);
    if (file.size() < 29) {
        std::fputs("zmk_reference: not a compressed file\n", stderr);
        return 1;
    }
    ReferenceExpansion expansion = reference_expand_file(file);
    // The reference produces a final match whole; the file ends at its length.
    uint32_t text_size = decode_stored_record(std::string_view(file).substr(7, 22)).file_length;
    if (expansion.output.size() > text_size)
        expansion.output.resize(text_size);
    write_whole_file(argv[2], expansion.output);
    return 0;
}
