// The program's arguments over POSIX: argv as the process received it,
// bytes the shell passed, which are the names' own.
#include "platform/platform.h"

char** program_arguments(int* /*argc*/, char** argv)
{
    return argv;
}
