// Sample contents for the tests and the benchmarks, the same bytes on every
// machine: readable lines, English-like prose, and bytes that do not
// compress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/random.h"

// Readable lines that the compressor squeezes well.
std::string sample_text(uint32_t length);

// Bytes that do not compress: the coded stream is longer than the text.
std::string sample_noise(uint32_t length, uint32_t seed = 1);

// Prose of size bytes from a word generator drawing on random: common words
// far more often than rare ones, sentences, commas and CRLF lines, which
// compress as ordinary text does.
std::string sample_prose(size_t size, Random& random);
