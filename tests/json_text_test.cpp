// The JSON strings, names and base64 that the listing and the test write
// under --json, over tables of cases: what must be escaped for JSON and for
// a terminal, U+FFFD for each byte that is no UTF-8, and the exact bytes in
// base64 beside such a name.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "front/front_internal.h"

namespace {

TEST(JsonText, strings_escape_what_json_and_a_terminal_need_and_replace_bytes_that_are_no_utf8)
{
    struct StringCase {
        const char* what;
        std::string text;
        std::string json;
    };
    const std::vector<StringCase> cases = {
        {"nothing", "", "\"\""},
        {"a name as it is", "A -> B.ZMK", "\"A -> B.ZMK\""},
        {"the quote and the backslash", "say \"a\\b\"", "\"say \\\"a\\\\b\\\"\""},
        {"the slash stays", "DOCS/READ.ME", "\"DOCS/READ.ME\""},
        {"C0 controls", std::string("\x01\n\t\x1B\x1F", 5), "\"\\u0001\\u000a\\u0009\\u001b\\u001f\""},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"DEL", "\x7F", "\"\\u007f\""},
        {"a C1 control as UTF-8", "\xC2\x85\xC2\x9B", "\"\\u0085\\u009b\""},
        {"format characters", "\xE2\x80\x8B\xE2\x80\xAE\xE2\x81\xA6\xEF\xBB\xBF", "\"\\u200b\\u202e\\u2066\\ufeff\""},
        {"accented, wide and astral characters as they are", "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "\"Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
        {"a byte that is no UTF-8", "BAD\xFF", "\"BAD\xEF\xBF\xBD\""},
        {"a C1 control as a lone byte", "\x9B", "\"\xEF\xBF\xBD\""},
        {"a lead byte without its continuation", "\xC3.", "\"\xEF\xBF\xBD.\""},
        {"a lead byte at the end", "a\xE6\x97", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"an overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"a surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(json_string(c.text), c.json);
        EXPECT_EQ(is_valid_utf8(c.text), c.json.find("\xEF\xBF\xBD") == std::string::npos);
    }
}

TEST(JsonText, base64_gives_the_exact_bytes_and_a_name_that_is_no_utf8_carries_them)
{
    // The examples of RFC 4648, then bytes of every kind.
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
        {"BAD\xFF.DAT", "QkFE/y5EQVQ="},
    };
    for (const auto& [bytes, base64] : encodings)
        EXPECT_EQ(base64_of(bytes), base64) << base64;

    EXPECT_EQ(json_name_members("source", "A -> B.ZMK"), "\"source\":\"A -> B.ZMK\"");
    EXPECT_EQ(json_name_members("source", "CTL\x1B.DAT"), "\"source\":\"CTL\\u001b.DAT\"");
    EXPECT_EQ(json_name_members("output", "BAD\xFF.DAT"),
              "\"output\":\"BAD\xEF\xBF\xBD.DAT\",\"output_base64\":\"QkFE/y5EQVQ=\"");
}

}  // namespace
