// The host file name that a stored name's last component becomes, worked out
// apart from the program: code page 437 turned into UTF-8 by the C library's
// own converter, each control character made '_'. Header-only, so that a fuzz
// harness can use it too.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

// The part of a stored name after its last slash, backslash or colon, the
// part an expansion into a directory is named by.
inline std::string last_component(std::string_view name)
{
    size_t cut = name.find_last_of("/\\:");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

inline std::string host_name_of_stored(std::string_view stored)
{
    std::string printable(stored);
    for (char& c : printable)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    iconv_t converter = iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no code page 437 converter");
    std::string converted(4 * printable.size(), '\0');
    char* in = printable.data();
    size_t in_left = printable.size();
    char* out = converted.data();
    size_t out_left = converted.size();
    size_t done = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    if (done == static_cast<size_t>(-1))
        throw std::runtime_error("code page 437 conversion failed");
    converted.resize(converted.size() - out_left);
    return converted;
}
