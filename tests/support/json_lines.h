// JSON Lines read back by a real parser: Python's json module, run on the
// text, so that the tests never judge the program's JSON by the program's
// own idea of it.
#pragma once

#include <string>

struct ParsedLines {
    bool parsed;          // every line was one JSON object, in valid UTF-8, each member named once
    std::string members;  // each object on a line of its own, as below
    std::string errors;   // what the parser said when it refused
};

// Parses text, one JSON object a line, every line ended. Each object comes
// back as its members in their order, "name=value" joined by " | ": a string
// as its characters in UTF-8, a member whose name ends in _base64 as the
// bytes it decodes to, null, true and false as written, a number in decimal.
ParsedLines parse_json_lines(const std::string& text);
