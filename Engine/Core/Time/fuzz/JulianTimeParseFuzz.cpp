// Date-time texts from outside (timestamps in documents and server answers) through
// JulianTime::parse, whose fields are numbers of any size; the parsed time is then taken apart
// again. Under the sanitizers every overflow on the way ends the run.
#include "Engine/Core/Time/Time.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const km::JulianTime time = km::JulianTime::parse(text.c_str());
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    time.getDate(year, month, day);
    time.getTimeOfDay(hour, minute, second);
    return 0;
}
