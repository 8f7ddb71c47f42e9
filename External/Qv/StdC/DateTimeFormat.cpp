// FormatTime and ParseTime: strftime / strptime in the support library's own terms, with an
// English name table and no dependence on the process locale. Output is bounded by the
// caller's size (the NUL always fits or the call answers 0); input is read only up to its NUL,
// and nested formats ('D', 'r', ...) nest at most a few levels even with a caller's table.
#include "External/Qv/StdC/DateTime.h"

#include "External/Qv/StdC/String.h"
#include "Platform/System/Calendar.h"

namespace Qv::Support
{
namespace
{

const TimeNames kDefaultNames = {{
    "Sun",
    "Mon",
    "Tue",
    "Wed",
    "Thu",
    "Fri",
    "Sat",
    "Sunday",
    "Monday",
    "Tuesday",
    "Wednesday",
    "Thursday",
    "Friday",
    "Saturday",
    "Jan",
    "Feb",
    "Mar",
    "Apr",
    "May",
    "Jun",
    "Jul",
    "Aug",
    "Sep",
    "Oct",
    "Nov",
    "Dec",
    "January",
    "February",
    "March",
    "April",
    "May",
    "June",
    "July",
    "August",
    "September",
    "October",
    "November",
    "December",
    "AM",
    "PM",
    "%a %b %d %H:%M:%S %Y",
    "%m/%d/%y",
    "%H:%M:%S",
    "%I:%M:%S %p",
}};

enum : int
{
    kAbbrevDay = 0,
    kFullDay = 7,
    kAbbrevMonth = 14,
    kFullMonth = 26,
    kAm = 38,
    kPm = 39,
    kTime12 = 43,
};

constexpr int kMaxNesting = 4;

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* Entry(const TimeNames& names, int index)
{
    const char* text = names.text[index];
    return text ? text : "";
}

bool IsLeap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// ---- Formatting ------------------------------------------------------------------------------

struct Output
{
    char* buffer;
    size_t size;
    size_t length;
    bool ok;

    void Put(char c)
    {
        // Keep room for the NUL.
        if (!ok || length + 1 >= size)
        {
            ok = false;
            return;
        }
        buffer[length++] = c;
    }
    void Put(const char* text)
    {
        while (ok && *text)
            Put(*text++);
    }
};

// A number right-aligned in width with pad (zeros or blanks); noPad drops the padding and
// writes nothing for 0.
void PutNumber(Output& out, int64_t value, int width, char pad, bool noPad)
{
    if (noPad && value == 0)
        return;
    char digits[24];
    int n = 0;
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do
    {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    const bool negative = value < 0;
    const int used = n + (negative ? 1 : 0);
    const int fill = noPad || used >= width ? 0 : width - used;
    if (pad == ' ')
        for (int i = 0; i < fill; ++i)
            out.Put(' ');
    if (negative)
        out.Put('-');
    if (pad != ' ')
        for (int i = 0; i < fill; ++i)
            out.Put(pad);
    while (n)
        out.Put(digits[--n]);
}

// ISO 8601 week number: the week of this date's Thursday, counted in that Thursday's year.
int64_t IsoWeek(const std::tm& tm)
{
    const int64_t year = int64_t(tm.tm_year) + 1900;
    const int64_t isoDay = tm.tm_wday == 0 ? 7 : tm.tm_wday; // Monday 1 - Sunday 7
    int64_t thursday = int64_t(tm.tm_yday) + 4 - isoDay;
    if (thursday < 0)
        thursday += IsLeap(year - 1) ? 366 : 365;
    else if (thursday >= (IsLeap(year) ? 366 : 365))
        thursday -= IsLeap(year) ? 366 : 365;
    return thursday / 7 + 1;
}

bool MakeSystemTime(const std::tm& tm, Platform::SystemTime& st)
{
    const int64_t year = int64_t(tm.tm_year) + 1900;
    const int64_t month = int64_t(tm.tm_mon) + 1;
    if (year < 0 || year > 65535 || month < 0 || month > 65535 || tm.tm_mday < 0 ||
        tm.tm_mday > 65535 || tm.tm_hour < 0 || tm.tm_hour > 65535 || tm.tm_min < 0 ||
        tm.tm_min > 65535 || tm.tm_sec < 0 || tm.tm_sec > 65535 || tm.tm_wday < 0 ||
        tm.tm_wday > 65535)
        return false;
    st.year = uint16_t(year);
    st.month = uint16_t(month);
    st.dayOfWeek = uint16_t(tm.tm_wday);
    st.day = uint16_t(tm.tm_mday);
    st.hour = uint16_t(tm.tm_hour);
    st.minute = uint16_t(tm.tm_min);
    st.second = uint16_t(tm.tm_sec);
    st.milliseconds = 0;
    return true;
}

void PutLocale(Output& out, const std::tm& tm, bool date, bool time, bool longDate)
{
    Platform::SystemTime st;
    if (!MakeSystemTime(tm, st))
    {
        out.ok = false;
        return;
    }
    char text[256];
    if (date)
    {
        if (!Platform::formatLocaleDate(st, longDate, text, sizeof text))
        {
            out.ok = false;
            return;
        }
        out.Put(text);
        if (time)
            out.Put(' ');
    }
    if (time)
    {
        if (!Platform::formatLocaleTime(st, text, sizeof text))
        {
            out.ok = false;
            return;
        }
        out.Put(text);
    }
}

void Format(Output& out, const char* format, const std::tm& tm, const TimeNames& names, int depth)
{
    if (depth > kMaxNesting)
    {
        out.ok = false;
        return;
    }
    const int64_t year = int64_t(tm.tm_year) + 1900;
    const bool wdayOk = tm.tm_wday >= 0 && tm.tm_wday <= 6;
    const bool monOk = tm.tm_mon >= 0 && tm.tm_mon <= 11;
    const int64_t mondayDay = (tm.tm_wday == 0 ? 7 : int64_t(tm.tm_wday)) - 1;

    for (const char* f = format; out.ok && *f; ++f)
    {
        if (*f != '%')
        {
            out.Put(*f);
            continue;
        }
        bool alternate = false;
        if (f[1] == '#' || f[1] == 'E' || f[1] == 'O')
        {
            alternate = f[1] == '#';
            ++f;
        }
        const char c = f[1];
        if (c == '\0')
        {
            out.Put('%');
            break;
        }
        ++f;
        switch (c)
        {
        case 'a':
        case 'A':
            if (!wdayOk)
                out.ok = false;
            else
                out.Put(Entry(names, (c == 'a' ? kAbbrevDay : kFullDay) + tm.tm_wday));
            break;
        case 'b':
        case 'h':
        case 'B':
            if (!monOk)
                out.ok = false;
            else
                out.Put(Entry(names, (c == 'B' ? kFullMonth : kAbbrevMonth) + tm.tm_mon));
            break;
        case 'C':
            PutNumber(out, year / 100, 2, '0', alternate);
            break;
        case 'd':
            PutNumber(out, tm.tm_mday, 2, '0', alternate);
            break;
        case 'e':
            PutNumber(out, tm.tm_mday, 2, ' ', alternate);
            break;
        case 'D':
            Format(out, "%m/%d/%y", tm, names, depth + 1);
            break;
        case 'H':
            PutNumber(out, tm.tm_hour, 2, '0', alternate);
            break;
        case 'I':
        {
            const int64_t h = tm.tm_hour % 12;
            PutNumber(out, h == 0 ? 12 : h, 2, '0', alternate);
            break;
        }
        case 'j':
            PutNumber(out, int64_t(tm.tm_yday) + 1, 3, '0', alternate);
            break;
        case 'm':
            PutNumber(out, int64_t(tm.tm_mon) + 1, 2, '0', alternate);
            break;
        case 'M':
            PutNumber(out, tm.tm_min, 2, '0', alternate);
            break;
        case 'S':
            PutNumber(out, tm.tm_sec, 2, '0', alternate);
            break;
        case 'n':
            out.Put('\n');
            break;
        case 't':
            out.Put('\t');
            break;
        case 'p':
            out.Put(Entry(names, tm.tm_hour < 12 ? kAm : kPm));
            break;
        case 'r':
            Format(out, Entry(names, kTime12), tm, names, depth + 1);
            break;
        case 'R':
            Format(out, "%H:%M", tm, names, depth + 1);
            break;
        case 'T':
            Format(out, "%H:%M:%S", tm, names, depth + 1);
            break;
        case 'u':
            PutNumber(out, tm.tm_wday == 0 ? 7 : tm.tm_wday, 1, '0', alternate);
            break;
        case 'w':
            PutNumber(out, tm.tm_wday, 1, '0', alternate);
            break;
        case 'U':
            PutNumber(out, (int64_t(tm.tm_yday) - tm.tm_wday + 7) / 7, 2, '0', alternate);
            break;
        case 'W':
            PutNumber(out, (int64_t(tm.tm_yday) - mondayDay + 7) / 7, 2, '0', alternate);
            break;
        case 'V':
            PutNumber(out, IsoWeek(tm), 2, '0', alternate);
            break;
        case 'y':
            PutNumber(out, year % 100, 2, '0', alternate);
            break;
        case 'Y':
            PutNumber(out, year, 4, '0', alternate);
            break;
        case 'Z':
            out.Put(Platform::timeZoneStandardName());
            break;
        case 'c':
            PutLocale(out, tm, true, true, alternate);
            break;
        case 'x':
            PutLocale(out, tm, true, false, alternate);
            break;
        case 'X':
            PutLocale(out, tm, false, true, false);
            break;
        default:
            out.Put(c);
            break; // "%%" writes '%'
        }
    }
}

// ---- Parsing ---------------------------------------------------------------------------------

struct ParseState
{
    bool hasCentury = false;
    bool hasYear = false;
    int64_t century = 0;
    int64_t year = 0;
};

// A number of at most as many digits as max has, stopping before a digit that would pass max.
const char* ReadTimeNumber(const char* text, int64_t min, int64_t max, int64_t& value)
{
    if (!IsAsciiDigit(*text))
        return nullptr;
    int maxDigits = 0;
    for (int64_t m = max; m > 0; m /= 10)
        ++maxDigits;
    int64_t v = 0;
    for (int n = 0; n < maxDigits && IsAsciiDigit(*text); ++n)
    {
        const int64_t next = v * 10 + (*text - '0');
        if (n > 0 && next > max)
            break;
        v = next;
        ++text;
    }
    if (v < min || v > max)
        return nullptr;
    value = v;
    return text;
}

// Length of name when text starts with it (ASCII case ignored), else 0.
size_t MatchName(const char* text, const char* name)
{
    if (!name || !*name)
        return 0;
    size_t i = 0;
    for (; name[i]; ++i)
        if (ToLower(text[i]) != ToLower(name[i]))
            return 0;
    return i;
}

void ApplyYear(std::tm& tm, const ParseState& s)
{
    if (s.hasCentury && s.hasYear)
        tm.tm_year = int(s.century * 100 + s.year - 1900);
    else if (s.hasYear)
        tm.tm_year = int(s.year >= 69 ? s.year : s.year + 100);
    else if (s.hasCentury)
        tm.tm_year = int(s.century * 100 - 1900);
}

const char* Parse(const char* t, const char* format, std::tm& tm, const TimeNames& names,
                  ParseState& state)
{
    const char* f = format;
    while (*f)
    {
        if (IsSpace(*f))
        {
            while (IsSpace(*t))
                ++t;
            ++f;
            continue;
        }
        if (*f != '%')
        {
            if (*t != *f)
                return nullptr;
            ++t;
            ++f;
            continue;
        }
        ++f;
        while (*f == '#' || *f == 'E' || *f == 'O')
            ++f;
        const char c = *f;
        if (c == '\0')
            return nullptr;
        ++f;
        int64_t v = 0;
        switch (c)
        {
        case 'a':
        case 'A':
        {
            size_t n = 0;
            int day = 0;
            for (; day < 7 && !n; ++day)
            {
                n = MatchName(t, Entry(names, kFullDay + day));
                if (!n)
                    n = MatchName(t, Entry(names, kAbbrevDay + day));
            }
            if (!n)
                return nullptr;
            tm.tm_wday = day - 1;
            t += n;
            break;
        }
        case 'b':
        case 'B':
        case 'h':
        {
            size_t n = 0;
            int month = 0;
            for (; month < 12 && !n; ++month)
            {
                n = MatchName(t, Entry(names, kFullMonth + month));
                if (!n)
                    n = MatchName(t, Entry(names, kAbbrevMonth + month));
            }
            if (!n)
                return nullptr;
            tm.tm_mon = month - 1;
            t += n;
            break;
        }
        case 'C':
            if (!(t = ReadTimeNumber(t, 0, 99, v)))
                return nullptr;
            state.hasCentury = true;
            state.century = v;
            ApplyYear(tm, state);
            break;
        case 'y':
            if (!(t = ReadTimeNumber(t, 0, 99, v)))
                return nullptr;
            state.hasYear = true;
            state.year = v;
            ApplyYear(tm, state);
            break;
        case 'Y':
            if (!(t = ReadTimeNumber(t, 0, 9999, v)))
                return nullptr;
            tm.tm_year = int(v - 1900);
            break;
        case 'd':
        case 'e':
            if (!(t = ReadTimeNumber(t, 1, 31, v)))
                return nullptr;
            tm.tm_mday = int(v);
            break;
        case 'H':
            if (!(t = ReadTimeNumber(t, 0, 23, v)))
                return nullptr;
            tm.tm_hour = int(v);
            break;
        case 'I':
            if (!(t = ReadTimeNumber(t, 1, 12, v)))
                return nullptr;
            tm.tm_hour = int(v == 12 ? 0 : v);
            break;
        case 'j':
            if (!(t = ReadTimeNumber(t, 1, 366, v)))
                return nullptr;
            tm.tm_yday = int(v - 1);
            break;
        case 'm':
            if (!(t = ReadTimeNumber(t, 1, 12, v)))
                return nullptr;
            tm.tm_mon = int(v - 1);
            break;
        case 'M':
            if (!(t = ReadTimeNumber(t, 0, 59, v)))
                return nullptr;
            tm.tm_min = int(v);
            break;
        case 'S':
            if (!(t = ReadTimeNumber(t, 0, 61, v)))
                return nullptr;
            tm.tm_sec = int(v);
            break;
        case 'U':
        case 'W':
            if (!(t = ReadTimeNumber(t, 0, 53, v)))
                return nullptr;
            break;
        case 'w':
            if (!(t = ReadTimeNumber(t, 0, 6, v)))
                return nullptr;
            tm.tm_wday = int(v);
            break;
        case 'n':
        case 't':
            while (IsSpace(*t))
                ++t;
            break;
        case '%':
            if (*t != '%')
                return nullptr;
            ++t;
            break;
        case 'p':
        {
            size_t n = MatchName(t, Entry(names, kAm));
            if (n)
            {
                if (tm.tm_hour < 0 || tm.tm_hour > 11)
                    return nullptr;
            }
            else if ((n = MatchName(t, Entry(names, kPm))) != 0)
            {
                if (tm.tm_hour < 0 || tm.tm_hour > 11)
                    return nullptr;
                tm.tm_hour += 12;
            }
            else
                return nullptr;
            t += n;
            break;
        }
        case 'D':
        case 'x':
            t = Parse(t, "%m/%d/%y", tm, kDefaultNames, state);
            break;
        case 'R':
            t = Parse(t, "%H:%M", tm, kDefaultNames, state);
            break;
        case 'T':
        case 'X':
            t = Parse(t, "%H:%M:%S", tm, kDefaultNames, state);
            break;
        case 'c':
            t = Parse(t, "%m/%d/%y %H:%M:%S", tm, kDefaultNames, state);
            break;
        case 'r':
            t = Parse(t, "%I:%M:%S %p", tm, kDefaultNames, state);
            break;
        default:
            return nullptr;
        }
        if (!t)
            return nullptr;
    }
    return t;
}

} // namespace

const TimeNames& DefaultTimeNames()
{
    return kDefaultNames;
}

size_t FormatTime(char* buffer, size_t size, const char* format, const std::tm& tm,
                  const TimeNames* names)
{
    if (!buffer || size == 0 || !format)
        return 0;
    Output out{buffer, size, 0, true};
    Format(out, format, tm, names ? *names : kDefaultNames, 0);
    if (!out.ok)
    {
        buffer[0] = '\0';
        return 0;
    }
    buffer[out.length] = '\0';
    return out.length;
}

const char* ParseTime(const char* text, const char* format, std::tm& tm, const TimeNames* names)
{
    if (!text || !format)
        return nullptr;
    ParseState state;
    return Parse(text, format, tm, names ? *names : kDefaultNames, state);
}

} // namespace Qv::Support
