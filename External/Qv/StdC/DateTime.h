// Calendar arithmetic of the support library: `CalendarTime` is one signed 64-bit count of
// seconds on the proleptic Gregorian calendar, where day number d (0001-01-01 is day 1) and the
// time of day give d * 86400 + hour * 3600 + minute * 60 + second. The value carries no time
// zone; the caller decides whether it holds local time or UTC.
//
// Invariant: `Get` is the exact inverse of the day-number formula used by `Set`, so every date
// that `Set` writes reads back unchanged, for every year.
//
// Also here: conversions to and from `tm`, the system time and the file time, the time zone,
// a microsecond wall clock, and `FormatTime` / `ParseTime` in the manner of strftime and
// strptime with their own English name table (never the process locale).
//
// Entry points: CalendarTime (signed 64-bit seconds, 0001-01-01 is day 1; Get, Set, SetParameter,
// AddParameter, Compare), IsLeapYear, DaysInMonth, conversions to and from tm, the system time and
// the file time, TimeZoneBias, GetTimeOfDay, TimeValueSubtract, and FormatTime / ParseTime
// (strftime / strptime with the support library's own English TimeNames). Get is the exact inverse
// of the day-number formula for every year. %c, %x, %X give the English (United States) date and
// time forms; %V is the ISO 8601 week.
#pragma once

#include "Platform/System/Calendar.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace Qv::Support
{

using SystemTime = Platform::SystemTime;
using FileTime = Platform::FileTime;

// Parameter codes of `CalendarTime::Get`, `SetParameter` and `AddParameter`.
enum CalendarParameter : int32_t
{
    CalendarParameter_Year = 1,
    CalendarParameter_Month = 2, // 1-12
    CalendarParameter_WeekOfYear = 3,
    CalendarParameter_WeekOfMonth = 4,
    CalendarParameter_DayOfYear = 5, // 1-366
    CalendarParameter_DayOfMonth = 6,
    CalendarParameter_DayOfWeek = 7, // 1 Sunday - 7 Saturday
    CalendarParameter_Hour = 8,
    CalendarParameter_Minute = 9,
    CalendarParameter_Second = 10,
};

bool IsLeapYear(int32_t year);
int32_t DaysInYear(int32_t year);
// 0 for a month outside 1-12.
int32_t DaysInMonth(int32_t month, int32_t year);
// Day of the year (1-366) of a date; 0 for a month outside 1-12.
int32_t DayOfYear(int32_t month, int32_t day, int32_t year);

class CalendarTime
{
public:
    enum NowKind : int32_t
    {
        NowKind_Local = 0,
        NowKind_Utc = 1,
    };

    CalendarTime() = default;
    // The current time of the platform clock, as UTC for NowKind_Utc, else as local time.
    explicit CalendarTime(NowKind kind);
    // A 32-bit seconds count, zero-extended.
    explicit CalendarTime(uint32_t seconds) : m_seconds(int64_t(seconds)) {}
    // As `Set`, starting from 0.
    CalendarTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second);

    static CalendarTime FromSeconds(int64_t seconds)
    {
        CalendarTime t;
        t.m_seconds = seconds;
        return t;
    }
    int64_t GetSeconds() const { return m_seconds; }
    void SetSeconds(int64_t seconds) { m_seconds = seconds; }

    // The value of one parameter; 0 for an unknown code.
    int32_t Get(int32_t parameter) const;
    // A year, month or day of 0 or -1, and an hour, minute or second of -1, keep their current
    // value. Months outside 1-12 carry into the year; day, hour, minute and second are not
    // range-checked and carry into the next unit.
    void Set(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
             int32_t second);
    // Changes one parameter, keeping the others.
    void SetParameter(int32_t parameter, int32_t value);
    // Adds value (may be negative) in the parameter's unit; months keep the day of the month.
    void AddParameter(int32_t parameter, int32_t value);
    // 0 equal, 1 this later, -1 this earlier; as whole days, as seconds of the day, or (both or
    // neither flag) as they are.
    int32_t Compare(const CalendarTime& other, bool daysOnly = false,
                    bool timeOfDayOnly = false) const;

    bool operator==(const CalendarTime& other) const { return m_seconds == other.m_seconds; }

private:
    friend void TmToCalendarTime(const std::tm& in, CalendarTime& out);
    void SetWide(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                 int64_t second);

    int64_t m_seconds = 0;
};

void CalendarTimeToTm(const CalendarTime& time, std::tm& out);
void TmToCalendarTime(const std::tm& in, CalendarTime& out);
// Milliseconds are 0; the fields are cut to 16 bits.
void CalendarTimeToSystemTime(const CalendarTime& time, SystemTime& out);
void SystemTimeToCalendarTime(const SystemTime& in, CalendarTime& out);
// Through the system time; false for a date the system cannot represent (before 1601).
bool CalendarTimeToFileTime(const CalendarTime& time, FileTime& out);
bool FileTimeToCalendarTime(const FileTime& in, CalendarTime& out);
// `Get` on the current local time.
int32_t GetCurrentParameter(int32_t parameter);

// ---- Time zone and wall clock ----------------------------------------------------------------

struct TimeValue
{
    int32_t seconds;
    int32_t microseconds;
};

struct TimeZoneValue
{
    int32_t minutesWest; // minutes west of UTC (standard time)
    int32_t daylight;    // nonzero when the zone has daylight saving
};

// True when the current local time is daylight-saving time.
bool IsDaylightSavingTime();
// Always 3600 seconds.
int64_t DaylightSavingBias();
// Seconds east of UTC of standard time.
int64_t TimeZoneBias();
// Seconds and microseconds since 1970-01-01 UTC, and the time zone; either may be null.
// Returns 0. The seconds are 32-bit and wrap in 2038.
int32_t GetTimeOfDay(TimeValue* time, TimeZoneValue* zone);
// out = x - y with the microseconds normalised; 1 when x is later, -1 when earlier, 0 when
// equal. x and y are not changed.
int32_t TimeValueSubtract(const TimeValue& x, const TimeValue& y, TimeValue& out);

// ---- Formatting and parsing ------------------------------------------------------------------

// 0-6 "Sun".."Sat", 7-13 "Sunday".."Saturday", 14-25 "Jan".."Dec", 26-37 "January".."December",
// 38 "AM", 39 "PM", 40 "%a %b %d %H:%M:%S %Y", 41 "%m/%d/%y", 42 "%H:%M:%S",
// 43 "%I:%M:%S %p".
struct TimeNames
{
    const char* text[44];
};
const TimeNames& DefaultTimeNames();

// strftime-style formatting into buffer (size characters, NUL included). Returns the number of
// characters written without the NUL, or 0 when the text does not fit, a weekday or month is
// out of range, or a locale date or time cannot be made. Null names mean the built-in table.
size_t FormatTime(char* buffer, size_t size, const char* format, const std::tm& tm,
                  const TimeNames* names = nullptr);
// strptime-style parsing of a NUL-terminated text. Returns the position after the parsed text,
// or null on the first mismatch (fields set so far stay set).
const char* ParseTime(const char* text, const char* format, std::tm& tm,
                      const TimeNames* names = nullptr);

// ---- The platform's time functions -----------------------------------------------------------

// Seconds since 1970-01-01 UTC.
int64_t GetTime64();
bool Time64ToUtc(int64_t seconds, std::tm& out);
bool Time64ToLocal(int64_t seconds, std::tm& out);

} // namespace Qv::Support
