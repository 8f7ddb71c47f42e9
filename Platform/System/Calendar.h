// Calendar services of the system layer: the broken-down system time and the 100 ns file time
// (both counted from 1601-01-01 UTC, the system's calendar origin), their conversions, the
// current calendar time in seconds since 1970-01-01 UTC, UTC and local break-downs, the time
// zone, and the user's date and time texts.
//
// The conversions accept only what the system accepts: years 1601-30827 and fields within
// their ranges; anything else answers false (or 0 characters) and leaves the output alone.
//
// Entry points: local time and the time zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace Platform
{

struct SystemTime
{
    uint16_t year;         // 1601-30827
    uint16_t month;        // 1-12
    uint16_t dayOfWeek;    // 0 Sunday - 6 Saturday (ignored on input)
    uint16_t day;          // 1-31
    uint16_t hour;         // 0-23
    uint16_t minute;       // 0-59
    uint16_t second;       // 0-59
    uint16_t milliseconds; // 0-999
};
static_assert(sizeof(SystemTime) == 16, "SystemTime is eight 16-bit words");

struct FileTime
{
    uint32_t lowDateTime; // 100 ns units since 1601-01-01 UTC, low and high halves
    uint32_t highDateTime;
};
static_assert(sizeof(FileTime) == 8, "FileTime is two 32-bit words");

bool systemTimeToFileTime(const SystemTime& in, FileTime& out);
// Fails for values of 2^63 and above.
bool fileTimeToSystemTime(const FileTime& in, SystemTime& out);

// Seconds since 1970-01-01 UTC (the system's calendar clock, not the injectable monotonic one).
int64_t currentTimeSeconds();
// Break a count of seconds since 1970-01-01 UTC down as UTC or as local time.
bool timeToUtc(int64_t seconds, std::tm& out);
bool timeToLocal(int64_t seconds, std::tm& out);

// Standard-time bias in minutes, with UTC = local time + bias (so minutes west of UTC).
int32_t timeZoneBiasMinutes();
// True when the time zone has daylight-saving rules.
bool timeZoneHasDaylight();
// Name of the standard time zone ("UTC" when unknown).
const char* timeZoneStandardName();

// The user's date text (short or long form) and time text, NUL-terminated in out. Answer the
// number of characters without the NUL, or 0 for an invalid time or a buffer that is too small.
size_t formatLocaleDate(const SystemTime& time, bool longForm, char* out, size_t size);
size_t formatLocaleTime(const SystemTime& time, char* out, size_t size);

} // namespace Platform
