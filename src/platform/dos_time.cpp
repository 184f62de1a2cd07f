// The packed DOS date and time, which are local time: date = day | month << 5
// | (year - 1980) << 9, time = seconds / 2 | minutes << 5 | hours << 11.
// Each host turns its own stamps into local fields and back (the time zone
// is the host's); the packing, its clamping and the normalising of packed
// fields that name no real moment are the same on every host, and here.
// Times outside what seven bits of years can say are clamped to the ends of
// the range rather than wrapped.
#include "platform/platform_internal.h"

void pack_local_time(const LocalFields& local, uint16_t* date, uint16_t* time)
{
    LocalFields packed = local;
    if (local.year < 1980)
        packed = LocalFields{1980, 1, 1, 0, 0, 0};
    else if (local.year > 2107)
        packed = LocalFields{2107, 12, 31, 23, 59, 58};
    // A leap second (60) still fits five bits as 30.
    *date = uint16_t(packed.day | packed.month << 5 | (packed.year - 1980) << 9);
    *time = uint16_t(packed.second / 2 | packed.minute << 5 | packed.hour << 11);
}

namespace {

// Days from 1970-01-01 to the first of a month of the proleptic Gregorian
// calendar, March-based so that a leap day ends its year.
int64_t days_to_month(int64_t year, int month)
{
    if (month <= 2)
        --year;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

int64_t packed_wall_seconds(uint16_t date, uint16_t time)
{
    // Months 0 and 13 to 15 move into the years around; days, hours,
    // minutes and seconds past their ends carry on into the next.
    const int month_index = ((date >> 5) & 0x0F) - 1;
    const int year = (date >> 9) + 1980 + (month_index < 0 ? -1 : month_index / 12);
    const int month = (month_index + 12) % 12 + 1;
    const int64_t days = days_to_month(year, month) + (date & 0x1F) - 1;
    return days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
}
