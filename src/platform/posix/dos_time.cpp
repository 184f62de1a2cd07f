// The packed DOS date and time, which are local time: date = day | month << 5
// | (year - 1980) << 9, time = seconds / 2 | minutes << 5 | hours << 11.
// Host times outside what seven bits of years can say are clamped to the
// ends of the range rather than wrapped, and packed values that name no real
// moment are normalised as mktime normalises them. The time zone is read
// once, at the first conversion, not again for every file.
#include <initializer_list>

#include "platform/posix/posix_internal.h"

void pack_date_time(time_t stamp, uint16_t* date, uint16_t* time)
{
    struct tm local {};
    if (localtime_r(&stamp, &local) == nullptr || local.tm_year < 80) {
        local = {};
        local.tm_year = 80;
        local.tm_mon = 0;
        local.tm_mday = 1;
    } else if (local.tm_year > 207) {
        local = {};
        local.tm_year = 207;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    // A leap second (tm_sec 60) still fits five bits as 30.
    *date = uint16_t(local.tm_mday | (local.tm_mon + 1) << 5 | (local.tm_year - 80) << 9);
    *time = uint16_t(local.tm_sec / 2 | local.tm_min << 5 | local.tm_hour << 11);
}

namespace {

// The local time's offset from UTC at an instant.
bool offset_at(time_t stamp, long* offset)
{
    struct tm local {};
    if (localtime_r(&stamp, &local) == nullptr)
        return false;
    *offset = local.tm_gmtoff;
    return true;
}

}  // namespace

bool unpack_date_time(uint16_t date, uint16_t time, time_t* stamp)
{
    struct tm local {};
    local.tm_mday = date & 0x1F;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_year = (date >> 9) + 80;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_hour = time >> 11;
    // The fields read as UTC, normalised as mktime normalises them; the
    // local offsets in force a day around them then give the instant. Where
    // the wall time occurs twice the earlier instant is taken, where a
    // change of offset skipped it the one the earlier offset names, as mktime
    // does, but without mktime's look at the time zone file for every call.
    const time_t wall = timegm(&local);
    if (wall == time_t(-1))
        return false;
    constexpr time_t DAY = 24 * 60 * 60;
    bool valid = false;
    bool any = false;
    time_t earliest_valid = 0;
    time_t latest = 0;
    for (time_t probe : {wall - DAY, wall, wall + DAY}) {
        long offset = 0;
        if (!offset_at(probe, &offset))
            continue;
        const time_t candidate = wall - offset;
        long offset_there = 0;
        if (!any || candidate > latest)
            latest = candidate;
        any = true;
        if (offset_at(candidate, &offset_there) && offset_there == offset && (!valid || candidate < earliest_valid)) {
            earliest_valid = candidate;
            valid = true;
        }
    }
    if (!any)
        return false;
    *stamp = valid ? earliest_valid : latest;
    return true;
}
