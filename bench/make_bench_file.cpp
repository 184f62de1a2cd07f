// Makes the inputs of bench/run with the test compressor, all from fixed
// seeds so that every run measures the same files: English-like text from a
// word generator, incompressible bytes, or zeros, each written as plain data
// and as its compressed file; a file of the machine's own (a shared library,
// whose code compresses unlike text or noise), copied and compressed; or a
// corpus of COUNT small compressed texts of 3 to 45 KB, each with a stored
// name of its own, in CORPUS_DIR, with the same bytes as one compressed file
// for comparison.
//
//     zmk_make_bench text|random|zeros SIZE PLAIN_OUTPUT ZMK_OUTPUT
//     zmk_make_bench file SOURCE PLAIN_OUTPUT ZMK_OUTPUT
//     zmk_make_bench corpus COUNT CORPUS_DIR ZMK_OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/lzhuf_encoder.h"
#include "support/random.h"
#include "support/sample_text.h"
#include "support/vectors.h"

namespace {

std::string make_random(size_t size, Random& random)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.next() >> 16);
    return bytes;
}

// COUNT small files and, as the yardstick, their bytes as one file.
void make_corpus(size_t count, const std::string& directory, const char* single_output)
{
    Random random{1066u};
    std::string all;
    for (size_t i = 0; i < count; ++i) {
        size_t size = 3000 + random.next() % 42001;
        std::string text = sample_prose(size, random);
        char name[32];
        std::snprintf(name, sizeof name, "F%04zu", i);
        ZmkRecord record;
        record.name = std::string(name) + ".TXT";
        write_file(directory + "/" + name + ".ZMK", compress_file(text, record));
        all += text;
    }
    ZmkRecord record;
    record.name = "CORPUS.TXT";
    write_file(single_output, compress_file(all, record));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 5 ? argv[1] : "";
    if (kind != "text" && kind != "random" && kind != "zeros" && kind != "file" && kind != "corpus") {
        std::fputs(
            "usage: zmk_make_bench text|random|zeros SIZE PLAIN_OUTPUT ZMK_OUTPUT\n"
            "       zmk_make_bench file SOURCE PLAIN_OUTPUT ZMK_OUTPUT\n"
            "       zmk_make_bench corpus COUNT CORPUS_DIR ZMK_OUTPUT\n",
            stderr);
        return 2;
    }
    if (kind == "file") {
        std::string data = read_file(argv[2]);
        ZmkRecord record;
        record.name = "SHLIB.BIN";
        write_file(argv[3], data);
        write_file(argv[4], compress_file(data, record));
        return 0;
    }
    size_t size = std::strtoull(argv[2], nullptr, 10);
    if (kind == "corpus") {
        make_corpus(size, argv[3], argv[4]);
        return 0;
    }
    Random random{kind == "text" ? 1989u : 2024u};
    std::string data = kind == "text"     ? sample_prose(size, random)
                       : kind == "random" ? make_random(size, random)
                                          : std::string(size, '\0');
    ZmkRecord record;
    record.name = kind == "text" ? "BIGTEXT.TXT" : kind == "random" ? "BIGRAND.BIN" : "ZEROS4M.BIN";
    write_file(argv[3], data);
    write_file(argv[4], compress_file(data, record));
    return 0;
}
