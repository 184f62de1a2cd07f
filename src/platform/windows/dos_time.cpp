// The packed DOS date and time of a host time, which are local time: the
// local time of an instant is taken in the summer time rules of its own
// year (GetTimeZoneInformationForYear), not in today's, which
// FileTimeToLocalFileTime would apply to every date. Times outside what
// seven bits of years can say are clamped to the ends of the range rather
// than wrapped.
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
    SYSTEMTIME local = local_time_of(stamp);
    if (local.wYear < 1980)
        local = SYSTEMTIME{1980, 1, 0, 1, 0, 0, 0, 0};
    else if (local.wYear > 2107)
        local = SYSTEMTIME{2107, 12, 0, 31, 23, 59, 58, 0};
    *date = uint16_t(local.wDay | local.wMonth << 5 | (local.wYear - 1980) << 9);
    *time = uint16_t(local.wSecond / 2 | local.wMinute << 5 | local.wHour << 11);
}
