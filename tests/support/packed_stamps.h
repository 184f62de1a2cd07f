// The packed local date and time of a record and a directory entry, written
// out here once for the tests, apart from the platform's own conversion, so
// that a test catches the program packing a field wrongly: date = day |
// month << 5 | (year - 1980) << 9, time = seconds / 2 | minutes << 5 | hours
// << 11. Fields out of their range are packed as they come (a month 13, 60
// seconds), for the tests of what the program makes of them.
#pragma once

#include <cstdint>
#include <ctime>

constexpr uint16_t pack_date(int year, int month, int day)
{
    return uint16_t(day | month << 5 | (year - 1980) << 9);
}

constexpr uint16_t pack_time(int hours, int minutes, int seconds)
{
    return uint16_t(seconds / 2 | minutes << 5 | hours << 11);
}

// The local-time fields that a packed date and time name, for mktime, which
// also decides whether summer time is in force.
inline std::tm unpack_stamp(uint16_t date, uint16_t time)
{
    std::tm fields{};
    fields.tm_year = (date >> 9) + 1980 - 1900;
    fields.tm_mon = (date >> 5 & 0x0F) - 1;
    fields.tm_mday = date & 0x1F;
    fields.tm_hour = time >> 11;
    fields.tm_min = time >> 5 & 0x3F;
    fields.tm_sec = 2 * (time & 0x1F);
    fields.tm_isdst = -1;
    return fields;
}
