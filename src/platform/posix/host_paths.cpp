// Turns an operand written for a one-drive DOS machine into a host path, once,
// where the user's text enters the program; everything below takes host
// paths, so a name read from the disk (a\b.txt, backup 12:30.txt) is never
// translated. An operand that names something as typed is taken as typed.
// Otherwise both separators become slashes, and a drive letter names the one
// drive there is and is dropped, which makes "B:*.*" the current directory
// and "C:\WORK" the root's WORK; a colon anywhere else is an ordinary
// character (restore-2026-12-24T10:00). A host path's one separator is the
// slash.
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string translate_operand(const char* operand, size_t* dropped)
{
    if (dropped != nullptr)
        *dropped = 0;
    if (operand == nullptr)
        return {};
    std::string host(operand);
    struct stat status {};
    if (host.empty() || lstat(operand, &status) == 0)
        return host;
    if (host.size() >= 2 && is_ascii_letter(host[0]) && host[1] == ':') {
        host.erase(0, 2);
        if (dropped != nullptr)
            *dropped = 2;
    }
    for (char& c : host)
        if (c == '\\')
            c = '/';
    return host;
}

size_t last_component_start(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

HostPathParts split_host_path(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return HostPathParts{".", path};
    return HostPathParts{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}
