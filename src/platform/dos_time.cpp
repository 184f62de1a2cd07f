// The packed DOS date and time, which are local time: date = day | month << 5
// | (year - 1980) << 9, time = seconds / 2 | minutes << 5 | hours << 11.
// Host times outside what seven bits of years can say are clamped to the
// ends of the range rather than wrapped, and packed values that name no real
// moment are left to mktime to normalise.
#include "platform/platform_internal.h"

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

bool unpack_date_time(uint16_t date, uint16_t time, time_t* stamp)
{
    struct tm local {};
    local.tm_mday = date & 0x1F;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_year = (date >> 9) + 80;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_hour = time >> 11;
    local.tm_isdst = -1;
    const time_t result = mktime(&local);
    if (result == time_t(-1))
        return false;
    *stamp = result;
    return true;
}
