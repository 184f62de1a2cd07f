// The text of JSON Lines: strings, names and base64, as the listing and the
// test write them under --json. A JSON string must be valid UTF-8, and a
// file name need not be; such a name is written with U+FFFD for each byte
// that belongs to no character, and its exact bytes once more in base64, so
// that a script can always open the very file. The characters that the
// console masks are escaped rather than written as they are: the string
// keeps them exactly, and printing a listing cannot move the cursor or
// reorder a line. No library is taken for so little.
#include <algorithm>
#include <cstdio>

#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string json_string(std::string_view text)
{
    std::string json = "\"";
    json.reserve(text.size() + 2);
    while (!text.empty()) {
        const Utf8Character character = next_utf8_character(text);
        if (character.length == 0) {
            json += REPLACEMENT_CHARACTER;
            text.remove_prefix(1);
            continue;
        }
        if (character.code_point == '"' || character.code_point == '\\') {
            json += '\\';
            json += char(character.code_point);
        } else if (is_masked_character(character.code_point)) {
            // Every masked character lies in the Basic Multilingual Plane.
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(character.code_point));
            json += escape;
        } else {
            json.append(text.substr(0, character.length));
        }
        text.remove_prefix(character.length);
    }
    json += '"';
    return json;
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        const size_t length = next_utf8_character(text).length;
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string base64_of(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i)
            group = group << 8 | (i < count ? uint8_t(bytes[at + i]) : 0u);
        for (size_t i = 0; i < 4; ++i)
            text += i <= count ? BASE64_DIGITS[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
    return text;
}

std::string json_name_members(const char* member, std::string_view name)
{
    std::string json = json_string(member);
    json += ':';
    json += json_string(name);
    if (!is_valid_utf8(name)) {
        json += ',';
        json += json_string(std::string(member) + "_base64");
        json += ':';
        json += json_string(base64_of(name));
    }
    return json;
}
