// The texts of host error numbers: the C library's own, which the program's
// messages and tests were worded against.
#include <cstring>

#include "platform/platform_internal.h"

const char* host_error_text(Reason reason)
{
    return std::strerror(reason);
}
