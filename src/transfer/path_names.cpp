// Where a name begins in a path. Both separators count, as the user may
// write either, and a drive's colon ends a directory part too.
#include "transfer/transfer.h"

bool is_path_separator(char c)
{
    return c == '\\' || c == '/';
}

size_t directory_part_length(const char* path, size_t length)
{
    size_t part = 0;
    for (size_t i = 0; i < length; ++i)
        if (is_path_separator(path[i]) || path[i] == ':')
            part = i + 1;
    return part;
}
