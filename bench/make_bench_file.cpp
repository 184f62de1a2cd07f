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
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/lzhuf_encoder.h"
#include "support/random.h"
#include "support/vectors.h"

namespace {

// Common words first: the generator draws low indices far more often, which
// gives the skewed letter and word frequencies of ordinary prose.
constexpr std::array<std::string_view, 96> WORDS{
    "the",  "of",    "and",   "to",     "a",      "in",   "is",    "that",  "it",     "was",   "for",   "on",
    "are",  "as",    "with",  "his",    "they",   "at",   "be",    "this",  "from",   "have",  "or",    "by",
    "one",  "had",   "not",   "but",    "what",   "all",  "were",  "when",  "we",     "there", "can",   "an",
    "your", "which", "their", "said",   "if",     "do",   "will",  "each",  "about",  "how",   "up",    "out",
    "them", "then",  "she",   "many",   "some",   "so",   "these", "would", "other",  "into",  "has",   "more",
    "her",  "two",   "like",  "him",    "see",    "time", "could", "no",    "make",   "than",  "first", "been",
    "its",  "who",   "now",   "people", "my",     "made", "over",  "did",   "down",   "only",  "way",   "find",
    "use",  "may",   "water", "long",   "little", "very", "after", "words", "called", "just",  "where", "most"};

std::string make_text(size_t size, Random& random)
{
    std::string text;
    text.reserve(size + 64);
    size_t line_start = 0;
    bool sentence_start = true;
    while (text.size() < size) {
        // Two draws multiplied skew the choice towards the front of the list.
        uint32_t pick = (random.next() % WORDS.size()) * (random.next() % WORDS.size()) / WORDS.size();
        std::string word(WORDS[pick]);
        // Now and then a rarer word: a common one with a made-up ending.
        if (random.next() % 7 == 0) {
            static constexpr std::array<std::string_view, 6> ENDINGS{"s", "ed", "ing", "ly", "er", "ness"};
            word += ENDINGS[random.next() % ENDINGS.size()];
        }
        if (sentence_start)
            word[0] = char(word[0] - 'a' + 'A');
        text += word;
        sentence_start = false;
        uint32_t mark = random.next() % 100;
        if (mark < 6) {
            text += '.';
            sentence_start = true;
        } else if (mark < 11) {
            text += ',';
        }
        if (text.size() - line_start > 64) {
            text += "\r\n";
            line_start = text.size();
            if (random.next() % 8 == 0)
                text += "\r\n";
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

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
        std::string text = make_text(size, random);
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
    std::string data = kind == "text"     ? make_text(size, random)
                       : kind == "random" ? make_random(size, random)
                                          : std::string(size, '\0');
    ZmkRecord record;
    record.name = kind == "text" ? "BIGTEXT.TXT" : kind == "random" ? "BIGRAND.BIN" : "ZEROS4M.BIN";
    write_file(argv[3], data);
    write_file(argv[4], compress_file(data, record));
    return 0;
}
