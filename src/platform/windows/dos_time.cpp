// The packed DOS date and time of a host time and back, which are local
// time: the local time of an instant is taken in the summer time rules of
// its own year (GetTimeZoneInformationForYear), not in today's, which
// FileTimeToLocalFileTime and LocalFileTimeToFileTime would apply to every
// date. The packing, its clamping to the range and the normalising of
// fields that name no real moment are ../dos_time.cpp's, as on every host:
// DosDateTimeToFileTime would refuse month 13 and the like outright.
// TzSpecificLocalTimeToSystemTimeEx would take the year's rules itself,
// but wine lacks it and ends the process.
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

// 100-nanosecond units between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr int64_t TICKS_BEFORE_1970 = 116444736000000000LL;
constexpr int64_t TICKS_PER_SECOND = 10000000;

FILETIME file_time_of_ticks(int64_t ticks)
{
    return FILETIME{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
}

}  // namespace

bool file_time_of_packed(uint16_t date, uint16_t time, FILETIME* stamp)
{
    // The normalised wall time, read as if it were UTC, gives the local
    // fields; the zone's rules of that year then place them.
    const FILETIME wall = file_time_of_ticks(TICKS_BEFORE_1970 + packed_wall_seconds(date, time) * TICKS_PER_SECOND);
    SYSTEMTIME local{};
    SYSTEMTIME universal{};
    TIME_ZONE_INFORMATION zone{};
    if (!FileTimeToSystemTime(&wall, &local))
        return false;
    const bool zone_of_year = GetTimeZoneInformationForYear(local.wYear, nullptr, &zone) != 0;
    return TzSpecificLocalTimeToSystemTime(zone_of_year ? &zone : nullptr, &local, &universal) &&
           SystemTimeToFileTime(&universal, stamp);
}

void pack_file_time(const FILETIME& stamp, uint16_t* date, uint16_t* time)
{
    // A stamp that cannot be read as local time is all zeros: the range's first.
    const SYSTEMTIME local = local_time_of(stamp);
    pack_local_time(LocalFields{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond}, date,
                    time);
}
