// Names on status lines, padded to twelve columns of the terminal rather
// than twelve bytes, so that an accented or a wide name lines up with the
// 8.3 names around it. A longer name is printed whole.
#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

constexpr size_t STATUS_NAME_COLUMNS = 12;

}  // namespace

std::string status_name(const std::string& shown_name)
{
    const size_t columns = console_columns(shown_name);
    std::string padded = shown_name;
    if (columns < STATUS_NAME_COLUMNS)
        padded.append(STATUS_NAME_COLUMNS - columns, ' ');
    return padded;
}
