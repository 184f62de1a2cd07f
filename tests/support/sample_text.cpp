// Sample contents for the tests and the benchmarks.
#include "support/sample_text.h"

#include <array>
#include <string_view>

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

}  // namespace

std::string sample_text(uint32_t length)
{
    std::string text;
    for (uint32_t line = 0; text.size() < length; ++line)
        text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog " +
                std::to_string(line * 7919 % 1000) + "\r\n";
    text.resize(length);
    return text;
}

std::string sample_noise(uint32_t length, uint32_t seed)
{
    return random_bytes(length, seed);
}

std::string sample_prose(size_t size, Random& random)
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
