// Calendar services over the C library: civil-date arithmetic for the system and file times,
// gmtime_r / localtime_r for break-downs, tzset's zone values. The time zone is set up once
// per process before its values are read.
#include "Platform/System/Calendar.h"

#include "Platform/System/System.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Platform
{
namespace
{

constexpr int64_t kTicksPerSecond = 10000000; // 100 ns units
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int64_t y, int64_t m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool validSystemTime(const SystemTime& t)
{
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60 &&
           t.milliseconds < 1000;
}

std::once_flag s_zoneOnce;

void setUpZone()
{
    std::call_once(s_zoneOnce, [] { tzset(); });
}

const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

size_t finish(int written, size_t size)
{
    return written > 0 && size_t(written) < size ? size_t(written) : 0;
}

} // namespace

bool systemTimeToFileTime(const SystemTime& in, FileTime& out)
{
    if (!validSystemTime(in))
        return false;
    const int64_t days = daysFromCivil(in.year, in.month, in.day) + kDays1601To1970;
    const uint64_t ticks = uint64_t(days) * kTicksPerDay +
                           uint64_t(in.hour * 3600 + in.minute * 60 + in.second) * kTicksPerSecond +
                           uint64_t(in.milliseconds) * 10000;
    out.lowDateTime = uint32_t(ticks);
    out.highDateTime = uint32_t(ticks >> 32);
    return true;
}

bool fileTimeToSystemTime(const FileTime& in, SystemTime& out)
{
    const uint64_t ticks = (uint64_t(in.highDateTime) << 32) | in.lowDateTime;
    if (ticks >= 0x8000000000000000ull)
        return false;
    const int64_t days = int64_t(ticks / kTicksPerDay);
    const int64_t rest = int64_t(ticks % kTicksPerDay);
    int64_t y, m, d;
    civilFromDays(days - kDays1601To1970, y, m, d);
    out.year = uint16_t(y);
    out.month = uint16_t(m);
    out.day = uint16_t(d);
    out.dayOfWeek = uint16_t((days + 1) % 7); // 1601-01-01 was a Monday
    out.hour = uint16_t(rest / (kTicksPerSecond * 3600));
    out.minute = uint16_t(rest / (kTicksPerSecond * 60) % 60);
    out.second = uint16_t(rest / kTicksPerSecond % 60);
    out.milliseconds = uint16_t(rest / 10000 % 1000);
    return true;
}

int64_t currentTimeSeconds()
{
    constexpr uint64_t kEpochDelta = 116444736000000000ull;
    return int64_t((systemTimeAsFileTime() - kEpochDelta) / uint64_t(kTicksPerSecond));
}

bool timeToUtc(int64_t seconds, std::tm& out)
{
    const time_t t = time_t(seconds);
    return gmtime_r(&t, &out) != nullptr;
}

bool timeToLocal(int64_t seconds, std::tm& out)
{
    setUpZone();
    const time_t t = time_t(seconds);
    return localtime_r(&t, &out) != nullptr;
}

int32_t timeZoneBiasMinutes()
{
    setUpZone();
    return int32_t(timezone / 60);
}

bool timeZoneHasDaylight()
{
    setUpZone();
    return daylight != 0;
}

const char* timeZoneStandardName()
{
    setUpZone();
    return tzname[0] && tzname[0][0] ? tzname[0] : "UTC";
}

// The user's texts follow the English (United States) forms: "M/d/yyyy", "dddd, MMMM d, yyyy"
// and "h:mm:ss tt".
size_t formatLocaleDate(const SystemTime& time, bool longForm, char* out, size_t size)
{
    if (!validSystemTime(time) || !out || size == 0)
        return 0;
    int n;
    if (longForm)
    {
        const int64_t days = daysFromCivil(time.year, time.month, time.day);
        const int weekday = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
        n = snprintf(out, size, "%s, %s %u, %u", kDayNames[weekday], kMonthNames[time.month - 1],
                     unsigned(time.day), unsigned(time.year));
    }
    else
    {
        n = snprintf(out, size, "%u/%u/%u", unsigned(time.month), unsigned(time.day),
                     unsigned(time.year));
    }
    return finish(n, size);
}

size_t formatLocaleTime(const SystemTime& time, char* out, size_t size)
{
    if (!validSystemTime(time) || !out || size == 0)
        return 0;
    const unsigned hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    const int n = snprintf(out, size, "%u:%02u:%02u %s", hour12, unsigned(time.minute),
                           unsigned(time.second), time.hour < 12 ? "AM" : "PM");
    return finish(n, size);
}

} // namespace Platform
