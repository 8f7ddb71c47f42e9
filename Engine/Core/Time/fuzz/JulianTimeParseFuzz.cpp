// Fuzzes the date-and-time text reader: any text either gives the default time or a time whose
// fields read back inside their ranges, with the seconds dropped.
#include "Engine/Core/Time/Time.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const km::JulianTime time = km::JulianTime::parse(text.data());
    if (time == km::JulianTime())
        return 0;
    int32_t year, month, day, hour, minute, second;
    time.getDate(year, month, day);
    time.getTimeOfDay(hour, minute, second);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second != 0)
        __builtin_trap();
    if (month < 1 || month > 12 || day < 1 || day > 31)
        __builtin_trap();
    return 0;
}
