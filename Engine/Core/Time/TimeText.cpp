// Date and time texts.
#include "Engine/Core/Time/TimeText.h"

namespace km
{

TextBuffer& appendDate(TextBuffer& buffer, const JulianTime& time)
{
    int32_t year, month, day;
    time.getDate(year, month, day);
    char text[16];
    return buffer.appendCString(formatMicroString(text, "%04d-%02d-%02d", year, month, day));
}

TextBuffer& appendTime(TextBuffer& buffer, const JulianTime& time)
{
    int32_t hour, minute, second;
    time.getTimeOfDay(hour, minute, second);
    char text[16];
    return buffer.appendCString(formatMicroString(text, "%02d:%02d:%02d", hour, minute, second));
}

TextBuffer& appendDateTime(TextBuffer& buffer, const JulianTime& time)
{
    appendDate(buffer, time).appendChar('T');
    return appendTime(buffer, time);
}

} // namespace km
