// The program's arguments over Win32: the UTF-16 command line split as
// CommandLineToArgvW splits it, each argument made UTF-8, never the narrow
// argv, which the C runtime makes in the ANSI code page (CAFÉ.TXT would come
// as CAF?.TXT, or as a byte no UTF-8 reads). The C runtime's own expansion
// of wildcards stays off, so that a pattern reaches the program whole and
// is matched as the program matches patterns.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/windows_internal.h"

#include <shellapi.h>

// Read by the C runtime's start-up: 0 leaves the arguments unexpanded.
extern "C" {
int _dowildcard = 0;
}

char** program_arguments(int* argc, char** argv)
{
    // Kept for the whole run, as argv is.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return argv;
    arguments.clear();
    for (int i = 0; i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argc = count;
    return pointers.data();
}
