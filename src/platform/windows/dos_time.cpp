// The packed DOS date and time of a host time, which are local time: the
// local time of an instant is taken in the summer time rules of its own
// year (GetTimeZoneInformationForYear), not in today's, which
// FileTimeToLocalFileTime would apply to every date. The packing and its
// clamping to the range are ../dos_time.cpp's, as on every host.
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

SYSTEMTIME local_time_of(const FILETIME& stamp)
{
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&stamp, &universal))
        return local;
    TIME_ZONE_INFORMATION zone{};
    const bool zone_of_year = GetTimeZoneInformationForYear(universal.wYear, nullptr, &zone) != 0;
    if (!SystemTimeToTzSpecificLocalTime(zone_of_year ? &zone : nullptr, &universal, &local))
        local = SYSTEMTIME{};
    return local;
}

}  // namespace

void pack_file_time(const FILETIME& stamp, uint16_t* date, uint16_t* time)
{
    // A stamp that cannot be read as local time is all zeros: the range's first.
    const SYSTEMTIME local = local_time_of(stamp);
    pack_local_time(LocalFields{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond}, date,
                    time);
}
