// Fuzzes ParseTime with an outside text and format: the first byte splits the input into a
// format and a text (both NUL-terminated copies); a custom names table is tried as well. The
// parser must never read past either NUL.
#include "External/Qv/StdC/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t split = data[0] < size - 1 ? data[0] : size - 1;
    const std::string format(reinterpret_cast<const char*>(data + 1), split);
    const std::string text(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);

    std::tm tm{};
    const char* end = Qv::Support::ParseTime(text.c_str(), format.c_str(), tm);
    if (end && (end < text.c_str() || end > text.c_str() + text.size()))
        __builtin_trap();

    // The same text against fixed formats that outside callers use.
    static const char* const kFormats[] = {"%Y-%m-%d %H:%M:%S", "%a, %d %b %Y %T", "%C%y %j %p",
                                           "%c", "%r %D"};
    for (const char* f : kFormats)
    {
        std::tm t{};
        end = Qv::Support::ParseTime(text.c_str(), f, t);
        if (end && (end < text.c_str() || end > text.c_str() + text.size()))
            __builtin_trap();
    }

    // Short names (empty ones included) must not let matching run off the text.
    Qv::Support::TimeNames names = Qv::Support::DefaultTimeNames();
    names.text[0] = "";
    names.text[38] = "a";
    names.text[39] = nullptr;
    std::tm t{};
    (void)Qv::Support::ParseTime(text.c_str(), format.c_str(), t, &names);

    // Whatever was parsed formats within its bounds.
    char out[64];
    (void)Qv::Support::FormatTime(out, sizeof out, format.c_str(), tm);
    return 0;
}
