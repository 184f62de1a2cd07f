// Turns a path written for a one-drive DOS machine into a host path. Both
// separators are accepted everywhere above this layer, so the host sees only
// slashes; a drive letter names the one drive there is and is dropped, which
// makes "B:*.*" the current directory and "C:\WORK" the root's WORK.
#include "platform/platform_internal.h"

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string translate_path(const char* path)
{
    if (path == nullptr)
        return {};
    std::string host(path);
    if (host.size() >= 2 && is_ascii_letter(host[0]) && host[1] == ':')
        host.erase(0, 2);
    for (char& c : host)
        if (c == '\\')
            c = '/';
    return host;
}
