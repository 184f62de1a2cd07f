// Host times as the packed DOS date and time, which are local time: the
// fields of a stamp in the host's time zone (localtime_r), packed and
// clamped by ../dos_time.cpp, and back. The time zone is read once, at the
// first conversion, not again for every file.
#include <initializer_list>

#include "platform/posix/posix_internal.h"

void pack_date_time(time_t stamp, uint16_t* date, uint16_t* time)
{
    struct tm local {};
    // A stamp the host cannot show as local time packs as the range's first.
    if (localtime_r(&stamp, &local) == nullptr)
        local = {};
    pack_local_time(
        LocalFields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec},
        date, time);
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
    // The fields read as UTC, normalised as mktime normalises them; the
    // local offsets in force a day around them then give the instant. Where
    // the wall time occurs twice the earlier instant is taken, where a
    // change of offset skipped it the one the earlier offset names, as mktime
    // does, but without mktime's look at the time zone file for every call.
    const time_t wall = time_t(packed_wall_seconds(date, time));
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
