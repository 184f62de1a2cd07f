// Names as Windows reads them. Two names are one where they differ in case
// alone, as the file systems compare them (ordinal, case folded). The names
// that are devices wherever they stand: CON, PRN, AUX, NUL, COM1 to COM9
// and LPT1 to LPT9 (Win32 takes the superscripts ¹, ² and ³ as digits
// there too), in any case, alone or before an extension. Win32 also
// reads a device where spaces follow the name before its extension
// ("CON .TXT"), so those are dropped before the comparison.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr std::array<std::string_view, 4> PLAIN_DEVICES{"CON", "PRN", "AUX", "NUL"};
constexpr std::array<std::string_view, 2> NUMBERED_DEVICES{"COM", "LPT"};

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 'a' + 'A') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

std::string_view device_part(std::string_view name)
{
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    return base;
}

bool is_host_device_name(std::string_view name)
{
    const std::string_view base = device_part(name);
    for (std::string_view device : PLAIN_DEVICES)
        if (same_ignoring_case(base, device))
            return true;
    const bool digit = base.size() == 4 && base[3] >= '1' && base[3] <= '9';
    const std::string_view number = base.substr(std::min<size_t>(base.size(), 3));
    if (!digit && number != "\u00B9" && number != "\u00B2" && number != "\u00B3")
        return false;
    for (std::string_view device : NUMBERED_DEVICES)
        if (same_ignoring_case(base.substr(0, 3), device))
            return true;
    return false;
}

bool same_host_name(std::string_view a, std::string_view b)
{
    std::wstring wide_a;
    std::wstring wide_b;
    if (a == b)
        return true;
    if (!widen(a, &wide_a) || !widen(b, &wide_b))
        return false;
    return CompareStringOrdinal(wide_a.data(), int(wide_a.size()), wide_b.data(), int(wide_b.size()), TRUE) ==
           CSTR_EQUAL;
}
