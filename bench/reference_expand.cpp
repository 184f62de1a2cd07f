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

#include "support/reference_decoder.h"
#include "support/vectors.h"

namespace {

bool read_file(const char* path, std::string* bytes)
{
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr)
        return false;
    bool read = std::fseek(in, 0, SEEK_END) == 0;
    long size = read ? std::ftell(in) : -1;
    read = size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
    if (read) {
        bytes->resize(size_t(size));
        read = std::fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
    }
    std::fclose(in);
    return read;
}

bool write_file(const char* path, std::string_view bytes)
{
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: zmk_reference FILE.ZMK OUTPUT\n", stderr);
        return 2;
    }
    std::string file;
    if (!read_file(argv[1], &file)) {
        std::fputs("zmk_reference: cannot read the input\n", stderr);
        return 1;
    }
    if (file.size() < 29) {
        std::fputs("zmk_reference: not a compressed file\n", stderr);
        return 1;
    }
    ReferenceExpansion expansion = reference_expand_file(file);
    // The reference produces a final match whole; the file ends at its length.
    uint32_t text_size = decode_stored_record(std::string_view(file).substr(7, 22)).file_length;
    if (expansion.output.size() > text_size)
        expansion.output.resize(text_size);
    if (!write_file(argv[2], expansion.output)) {
        std::fputs("zmk_reference: cannot write the output\n", stderr);
        return 1;
    }
    return 0;
}
