// Round trips through the test compressor: sizes on each side of the
// boundaries that matter (the 60-byte lookahead, the 4096-byte window, the
// 64-byte and 65,520-byte buffers, several model rebuilds), over text-like,
// random, repetitive and code-like data, through both buffer sizes.
// Code-like data keeps a mature tree exchanging near its top, so that the
// expansion leaves the lookup of the tree's top aside for some rebuild
// periods and takes it up again; whichever way a period goes, the bytes are
// the same.
#include <gtest/gtest.h>

#include <string>

#include "support/decoder_harness.h"
#include "support/lzhuf_encoder.h"
#include "support/random.h"
#include "support/reference_decoder.h"
#include "support/sample_text.h"

namespace {

enum class Kind { TEXT, RANDOM, REPETITIVE, CODE_LIKE };

std::string make_data(Kind kind, size_t size, uint64_t seed)
{
    Random random{seed};
    // Text comes whole from the prose generator, the other kinds a draw at a time.
    if (kind == Kind::TEXT)
        return sample_prose(size, random);
    std::string data;
    data.reserve(size + 16);
    while (data.size() < size) {
        uint32_t draw = random.next();
        switch (kind) {
        case Kind::TEXT:  // made whole above
        case Kind::RANDOM:
            data.push_back(static_cast<char>(draw >> 24));
            break;
        case Kind::REPETITIVE:
            // Long runs and short cycles, with a rare odd byte between them.
            if (draw % 7 == 0)
                data.push_back(static_cast<char>(draw >> 24));
            else
                data += std::string(draw % 200, draw % 3 ? 'z' : '\0') + "abcabcabc";
            break;
        case Kind::CODE_LIKE: {
            // A broad, skewed spread of byte values whose favourites change
            // from one stretch to the next, as from one section of a program
            // to another.
            uint32_t rank = (draw % 160) * (random.next() % 160) / 160;
            data.push_back(static_cast<char>(rank * 37 + data.size() / 6000 * 101));
            break;
        }
        }
    }
    data.resize(size);
    return data;
}

const char* kind_name(Kind kind)
{
    return kind == Kind::TEXT         ? "text"
           : kind == Kind::RANDOM     ? "random"
           : kind == Kind::REPETITIVE ? "repetitive"
                                      : "code-like";
}

TEST(RoundTrip, compressed_data_expands_to_itself)
{
    const size_t sizes[] = {1, 59, 60, 61, 64, 65, 4095, 4096, 4097, 65520, 65521, 140000};
    for (Kind kind : {Kind::TEXT, Kind::RANDOM, Kind::REPETITIVE, Kind::CODE_LIKE}) {
        for (size_t size : sizes) {
            std::string data = make_data(kind, size, uint32_t(size * 31 + 7));
            std::string stream = compress_stream(data);
            SCOPED_TRACE(std::string(kind_name(kind)) + ", " + std::to_string(size) + " bytes");
            ASSERT_TRUE(reference_expand(stream, uint32_t(size)).output == data);
            for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE}) {
                Expansion result = expand_stream_bytes(stream, uint32_t(size), capacity);
                EXPECT_EQ(result.status, ST_OK) << capacity;
                EXPECT_TRUE(result.output == data) << capacity;
            }
        }
    }
}

// Every period from 1 to 60 continued for every length from 3 to 60, each
// pattern made of fresh bytes: the compressor sends the continuations as
// matches that overlap what they produce.
TEST(RoundTrip, repeated_patterns_of_every_period_and_length_expand_to_themselves)
{
    std::string data;
    uint32_t seed = 11;
    for (size_t period = 1; period <= 60; ++period) {
        for (size_t length = 3; length <= 60; ++length) {
            std::string pattern = make_data(Kind::RANDOM, period, seed++);
            for (size_t k = 0; k < period + length; ++k)
                data.push_back(pattern[k % period]);
        }
    }
    std::string stream = compress_stream(data);
    ASSERT_TRUE(reference_expand(stream, uint32_t(data.size())).output == data);
    for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE}) {
        Expansion result = expand_stream_bytes(stream, uint32_t(data.size()), capacity);
        EXPECT_EQ(result.status, ST_OK) << capacity;
        EXPECT_TRUE(result.output == data) << capacity;
    }
}

// Nothing but zeros makes a tree whose one leaf holds nearly all the weight,
// for more than a rebuild period; the text after it takes the tree back to
// many short codes. Periods of the one kind walk each update, those of the
// other raise rows whole, and the bytes come out the same.
TEST(RoundTrip, one_symbol_periods_then_text_expand_to_themselves)
{
    Random random{29};
    const std::string data = std::string(3000000, '\0') + sample_prose(400000, random);
    std::string stream = compress_stream(data);
    ASSERT_TRUE(reference_expand(stream, uint32_t(data.size())).output == data);
    for (uint16_t capacity : {FULL_BUFFER_SIZE, SMALL_BUFFER_SIZE}) {
        Expansion result = expand_stream_bytes(stream, uint32_t(data.size()), capacity);
        EXPECT_EQ(result.status, ST_OK) << capacity;
        EXPECT_TRUE(result.output == data) << capacity;
    }
}

// Random data takes one symbol per byte, so 140,000 bytes pass four
// rebuilds; the whole-file form goes through the header skip as well.
TEST(RoundTrip, whole_files_survive_several_rebuilds)
{
    const std::string data = make_data(Kind::RANDOM, 140000, 5);
    std::string path = unique_temp_path("ROUND.ZMK");
    write_file(path, compress_file(data, ZmkRecord{"ROUND.BIN", 0x21, 0x1234, 0x5678}));
    FileExpansion result = expand_zmk_file(path, SMALL_BUFFER_SIZE);
    EXPECT_EQ(result.status, ST_OK);
    EXPECT_EQ(result.record.name, "ROUND.BIN");
    EXPECT_EQ(result.record.attribute, 0x21);
    EXPECT_EQ(result.record.file_length, 140000u);
    EXPECT_TRUE(result.output == data);
    std::remove(path.c_str());
}

}  // namespace
