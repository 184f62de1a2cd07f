// The parts of a host path as Windows reads them: either separator, and a
// drive letter with its colon, which ends a folder part of its own ("C:"
// is the current folder of drive C:, "C:\" its root). An operand is a
// host path as typed: the drives are real and both separators are read.
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

bool has_drive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':';
}

}  // namespace

std::string translate_operand(const char* operand, size_t* dropped)
{
    if (dropped != nullptr)
        *dropped = 0;
    return operand != nullptr ? operand : "";
}

size_t last_component_start(std::string_view path)
{
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string_view::npos)
        return has_drive(path) ? 2 : 0;
    return separator + 1;
}

HostPathParts split_host_path(const std::string& path)
{
    const size_t start = last_component_start(path);
    if (start == 0)
        return HostPathParts{".", path};
    const bool drive = has_drive(path);
    // A drive alone, and the root, keep their last character: "C:", "\", "C:\".
    const bool root = start == 1 || (drive && start <= 3);
    return HostPathParts{path.substr(0, root ? start : start - 1), path.substr(start)};
}
