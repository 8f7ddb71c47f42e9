// Calendar arithmetic, conversions and the time zone. Day numbers follow one formula,
// DaysBeforeYear, and every inverse (year of a day, leap table of a year) is derived from that
// same formula so that Set and Get agree for every representable value.
#include "External/Qv/StdC/DateTime.h"

#include "Platform/System/System.h"

namespace Qv::Support
{
namespace
{

const int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int32_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerWeek = 604800;

// Days of the years before year y: day number of y-01-01 is DaysBeforeYear(y) + 1.
int64_t DaysBeforeYear(int64_t y)
{
    const int64_t a = y - 1;
    return 365 * a + a / 4 - a / 100 + a / 400;
}

// The year length by the day-number formula (identical to IsLeapYear for years from 1 on).
bool FormulaLeap(int64_t y)
{
    return DaysBeforeYear(y + 1) - DaysBeforeYear(y) == 366;
}

// The year holding day number d: the y with DaysBeforeYear(y) < d <= DaysBeforeYear(y + 1).
int64_t YearOfDay(int64_t d)
{
    int64_t y = d / 146097 * 400 + (d % 146097) * 400 / 146097 + 1;
    while (DaysBeforeYear(y) >= d)
        --y;
    while (DaysBeforeYear(y + 1) < d)
        ++y;
    return y;
}

struct Fields
{
    int64_t year, month, day, dayOfYear, hour, minute, second, days;
};

Fields Split(int64_t seconds)
{
    Fields f;
    f.days = seconds / kSecondsPerDay;
    f.year = YearOfDay(f.days);
    f.dayOfYear = f.days - DaysBeforeYear(f.year);
    if (f.dayOfYear == 0)
        f.dayOfYear = 1;
    const int32_t* before = kDaysBeforeMonth[FormulaLeap(f.year) ? 1 : 0];
    f.month = 12;
    for (int m = 1; m <= 12; ++m)
    {
        if (before[m] >= f.dayOfYear)
        {
            f.month = m;
            break;
        }
    }
    f.day = f.dayOfYear - before[f.month - 1];
    f.hour = (seconds / 3600) % 24;
    f.minute = (seconds / 60) % 60;
    f.second = seconds % 60;
    return f;
}

// Wrapping addition: values near the ends of the range wrap instead of overflowing.
int64_t AddWrap(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) + uint64_t(b));
}

} // namespace

bool IsLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInYear(int32_t year)
{
    return IsLeapYear(year) ? 366 : 365;
}

int32_t DaysInMonth(int32_t month, int32_t year)
{
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kDaysInMonth[month - 1];
}

int32_t DayOfYear(int32_t month, int32_t day, int32_t year)
{
    if (month < 1 || month > 12)
        return 0;
    return kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day;
}

// ---- CalendarTime ----------------------------------------------------------------------------

CalendarTime::CalendarTime(NowKind kind)
{
    std::tm tm{};
    const int64_t now = GetTime64();
    const bool ok = kind == NowKind_Utc ? Time64ToUtc(now, tm) : Time64ToLocal(now, tm);
    if (ok)
        TmToCalendarTime(tm, *this);
}

CalendarTime::CalendarTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second)
{
    Set(year, month, day, hour, minute, second);
}

int32_t CalendarTime::Get(int32_t parameter) const
{
    if (parameter < CalendarParameter_Year || parameter > CalendarParameter_Second)
        return 0;
    const Fields f = Split(m_seconds);
    switch (parameter)
    {
    case CalendarParameter_Year:
        return int32_t(f.year);
    case CalendarParameter_Month:
        return int32_t(f.month);
    case CalendarParameter_WeekOfYear:
        return int32_t((f.dayOfYear - 1) / 7 + 1);
    case CalendarParameter_WeekOfMonth:
        return int32_t((f.day - 1) / 7 + 1);
    case CalendarParameter_DayOfYear:
        return int32_t(f.dayOfYear);
    case CalendarParameter_DayOfMonth:
        return int32_t(f.day);
    case CalendarParameter_DayOfWeek:
        return int32_t(f.days % 7 + 1);
    case CalendarParameter_Hour:
        return int32_t(f.hour);
    case CalendarParameter_Minute:
        return int32_t(f.minute);
    case CalendarParameter_Second:
        return int32_t(f.second);
    default:
        return 0;
    }
}

void CalendarTime::Set(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                       int32_t second)
{
    SetWide(year, month, day, hour, minute, second);
}

void CalendarTime::SetWide(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                           int64_t second)
{
    if (year == 0 || year == -1 || month == 0 || month == -1 || day == 0 || day == -1 ||
        hour == -1 || minute == -1 || second == -1)
    {
        const Fields f = Split(m_seconds);
        if (year == 0 || year == -1)
            year = f.year;
        if (month == 0 || month == -1)
            month = f.month;
        if (day == 0 || day == -1)
            day = f.day;
        if (hour == -1)
            hour = f.hour;
        if (minute == -1)
            minute = f.minute;
        if (second == -1)
            second = f.second;
    }
    // Months outside 1-12 carry into the year (below 1 they borrow from it, rounding down, so
    // the month table is never read outside its bounds).
    if (month > 12 || month < 1)
    {
        int64_t carry = (month - 1) / 12;
        int64_t rest = (month - 1) % 12;
        if (rest < 0)
        {
            rest += 12;
            --carry;
        }
        year += carry;
        month = rest + 1;
    }
    const int64_t dayNumber =
        day + kDaysBeforeMonth[FormulaLeap(year) ? 1 : 0][month - 1] + DaysBeforeYear(year);
    int64_t s = int64_t(uint64_t(dayNumber) * uint64_t(kSecondsPerDay));
    s = AddWrap(s, int64_t(uint64_t(hour) * 3600u));
    s = AddWrap(s, int64_t(uint64_t(minute) * 60u));
    m_seconds = AddWrap(s, second);
}

void CalendarTime::SetParameter(int32_t parameter, int32_t value)
{
    const Fields f = Split(m_seconds);
    switch (parameter)
    {
    case CalendarParameter_Year:
        SetWide(value, f.month, f.day, f.hour, f.minute, f.second);
        break;
    case CalendarParameter_Month:
        SetWide(f.year, value, f.day, f.hour, f.minute, f.second);
        break;
    case CalendarParameter_DayOfMonth:
        SetWide(f.year, f.month, value, f.hour, f.minute, f.second);
        break;
    case CalendarParameter_Hour:
        SetWide(f.year, f.month, f.day, value, f.minute, f.second);
        break;
    case CalendarParameter_Minute:
        SetWide(f.year, f.month, f.day, f.hour, value, f.second);
        break;
    case CalendarParameter_Second:
        SetWide(f.year, f.month, f.day, f.hour, f.minute, value);
        break;
    case CalendarParameter_WeekOfYear:
    case CalendarParameter_WeekOfMonth:
        m_seconds = AddWrap(m_seconds, (int64_t(value) - Get(parameter)) * kSecondsPerWeek);
        break;
    case CalendarParameter_DayOfYear:
        m_seconds = AddWrap(m_seconds, (int64_t(value) - f.dayOfYear) * kSecondsPerDay);
        break;
    case CalendarParameter_DayOfWeek:
        if (value >= 1 && value <= 7)
            m_seconds = AddWrap(m_seconds, (int64_t(value) - (f.days % 7 + 1)) * kSecondsPerDay);
        break;
    default:
        break;
    }
}

void CalendarTime::AddParameter(int32_t parameter, int32_t value)
{
    switch (parameter)
    {
    case CalendarParameter_Year:
    {
        const Fields f = Split(m_seconds);
        SetWide(f.year + value, f.month, f.day, f.hour, f.minute, f.second);
        break;
    }
    case CalendarParameter_Month:
    {
        const Fields f = Split(m_seconds);
        int64_t month = f.month + value % 12;
        int64_t year = f.year + value / 12;
        if (month <= 0)
        {
            month += 12;
            --year;
        }
        else if (month > 12)
        {
            month -= 12;
            ++year;
        }
        SetWide(year, month, f.day, f.hour, f.minute, f.second);
        break;
    }
    case CalendarParameter_WeekOfYear:
    case CalendarParameter_WeekOfMonth:
        m_seconds = AddWrap(m_seconds, int64_t(value) * kSecondsPerWeek);
        break;
    case CalendarParameter_DayOfYear:
    case CalendarParameter_DayOfMonth:
    case CalendarParameter_DayOfWeek:
        m_seconds = AddWrap(m_seconds, int64_t(value) * kSecondsPerDay);
        break;
    case CalendarParameter_Hour:
        m_seconds = AddWrap(m_seconds, int64_t(value) * 3600);
        break;
    case CalendarParameter_Minute:
        m_seconds = AddWrap(m_seconds, int64_t(value) * 60);
        break;
    case CalendarParameter_Second:
        m_seconds = AddWrap(m_seconds, value);
        break;
    default:
        break;
    }
}

int32_t CalendarTime::Compare(const CalendarTime& other, bool daysOnly, bool timeOfDayOnly) const
{
    int64_t a = m_seconds;
    int64_t b = other.m_seconds;
    if (daysOnly && !timeOfDayOnly)
    {
        a /= kSecondsPerDay;
        b /= kSecondsPerDay;
    }
    else if (timeOfDayOnly && !daysOnly)
    {
        a %= kSecondsPerDay;
        b %= kSecondsPerDay;
    }
    return a == b ? 0 : (a > b ? 1 : -1);
}

// ---- Conversions -----------------------------------------------------------------------------

void CalendarTimeToTm(const CalendarTime& time, std::tm& out)
{
    const Fields f = Split(time.GetSeconds());
    out = std::tm{};
    out.tm_sec = int(f.second);
    out.tm_min = int(f.minute);
    out.tm_hour = int(f.hour);
    out.tm_mday = int(f.day);
    out.tm_mon = int(f.month - 1);
    out.tm_year = int(f.year - 1900);
    out.tm_wday = int(f.days % 7);
    out.tm_yday = int(f.dayOfYear - 1);
    out.tm_isdst = 0;
}

void TmToCalendarTime(const std::tm& in, CalendarTime& out)
{
    out.SetWide(int64_t(in.tm_year) + 1900, int64_t(in.tm_mon) + 1, in.tm_mday, in.tm_hour,
                in.tm_min, in.tm_sec);
}

void CalendarTimeToSystemTime(const CalendarTime& time, SystemTime& out)
{
    const Fields f = Split(time.GetSeconds());
    out.year = uint16_t(f.year);
    out.month = uint16_t(f.month);
    out.dayOfWeek = uint16_t(f.days % 7);
    out.day = uint16_t(f.day);
    out.hour = uint16_t(f.hour);
    out.minute = uint16_t(f.minute);
    out.second = uint16_t(f.second);
    out.milliseconds = 0;
}

void SystemTimeToCalendarTime(const SystemTime& in, CalendarTime& out)
{
    out.Set(in.year, in.month, in.day, in.hour, in.minute, in.second);
}

bool CalendarTimeToFileTime(const CalendarTime& time, FileTime& out)
{
    SystemTime st;
    CalendarTimeToSystemTime(time, st);
    return Platform::systemTimeToFileTime(st, out);
}

bool FileTimeToCalendarTime(const FileTime& in, CalendarTime& out)
{
    SystemTime st;
    if (!Platform::fileTimeToSystemTime(in, st))
        return false;
    SystemTimeToCalendarTime(st, out);
    return true;
}

int32_t GetCurrentParameter(int32_t parameter)
{
    return CalendarTime(CalendarTime::NowKind_Local).Get(parameter);
}

// ---- Time zone and wall clock ----------------------------------------------------------------

bool IsDaylightSavingTime()
{
    std::tm tm{};
    return Time64ToLocal(GetTime64(), tm) && tm.tm_isdst > 0;
}

int64_t DaylightSavingBias()
{
    return 3600;
}

int64_t TimeZoneBias()
{
    return -int64_t(Platform::timeZoneBiasMinutes()) * 60;
}

int32_t GetTimeOfDay(TimeValue* time, TimeZoneValue* zone)
{
    if (time)
    {
        constexpr uint64_t kEpochDelta = 116444736000000000ull;
        const uint64_t us = (Platform::systemTimeAsFileTime() - kEpochDelta) / 10;
        time->seconds = int32_t(uint32_t(us / 1000000));
        time->microseconds = int32_t(us % 1000000);
    }
    if (zone)
    {
        zone->minutesWest = Platform::timeZoneBiasMinutes();
        zone->daylight = Platform::timeZoneHasDaylight() ? 1 : 0;
    }
    return 0;
}

int32_t TimeValueSubtract(const TimeValue& x, const TimeValue& y, TimeValue& out)
{
    // Worked in 64 bits on copies: y's microseconds are brought within a second of x's.
    int64_t ySeconds = y.seconds;
    int64_t yMicro = y.microseconds;
    if (x.microseconds < yMicro)
    {
        const int64_t n = (yMicro - x.microseconds) / 1000000 + 1;
        yMicro -= 1000000 * n;
        ySeconds += n;
    }
    if (x.microseconds - yMicro > 1000000)
    {
        const int64_t n = (x.microseconds - yMicro) / 1000000;
        yMicro += 1000000 * n;
        ySeconds -= n;
    }
    const int64_t seconds = int64_t(x.seconds) - ySeconds;
    const int64_t micro = int64_t(x.microseconds) - yMicro;
    out.seconds = int32_t(uint32_t(uint64_t(seconds)));
    out.microseconds = int32_t(micro);
    if (x.seconds != ySeconds)
        return x.seconds > ySeconds ? 1 : -1;
    if (x.microseconds != yMicro)
        return x.microseconds > yMicro ? 1 : -1;
    return 0;
}

// ---- The platform's time functions -----------------------------------------------------------

int64_t GetTime64()
{
    return Platform::currentTimeSeconds();
}

bool Time64ToUtc(int64_t seconds, std::tm& out)
{
    return Platform::timeToUtc(seconds, out);
}

bool Time64ToLocal(int64_t seconds, std::tm& out)
{
    return Platform::timeToLocal(seconds, out);
}

} // namespace Qv::Support
