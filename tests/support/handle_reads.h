// The rest of a file open through the platform layer, read as the program
// reads it: DosRead in chunks until it gives nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Everything from the handle's position to the end; what came before a
// failing read when one fails.
inline std::string read_all(HFILE handle)
{
    std::string bytes;
    char chunk[4096];
    uint16_t got = 0;
    while (DosRead(handle, chunk, sizeof chunk, &got) == 0 && got > 0)
        bytes.append(chunk, got);
    return bytes;
}
