// Names as the console shows them. A file name can hold any byte but the
// separator, and a control character printed as it is would move the
// cursor, change colours or split a listing's line.
#include "front/front_internal.h"

std::string shown(const char* name)
{
    std::string text = name;
    for (char& c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}
