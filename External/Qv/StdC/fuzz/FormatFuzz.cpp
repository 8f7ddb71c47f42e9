// libFuzzer target for the format engines: the input is a format string (as a translated text
// would be) run through the plain and ordered engines of both widths into bounded buffers.
//
// Every argument is a pointer to a small zeroed-text buffer, so whatever a conversion reads it
// as (integer, pointer, string of either width) stays harmless; the number of conversions is
// capped so that no engine reads past the arguments given. '%n' is refused for such formats.
#include "External/Qv/StdC/Format.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qv::Support;

namespace
{

alignas(8) char s_text[16] = "ab";

template <typename C> int Plain(C* out, size_t size, const C* format)
{
    const void* p = s_text;
    double d = 2.5;
    // 6 register slots + 34 stack slots of pointers, 8 doubles in registers.
    return FormatToBuffer(out, size, format, d, d, d, d, d, d, d, d, p, p, p, p, p, p, p, p, p, p,
                          p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                          p, p, p, p, p);
}

template <typename C> int OrderedRun(C* out, size_t size, const C* format)
{
    const void* p = s_text;
    double d = 2.5;
    return FormatOrderedToBuffer(out, size, format, d, d, d, d, d, d, d, d, p, p, p, p, p, p, p, p,
                                 p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                                 p, p, p, p, p, p, p, p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    size_t percents = 0;
    for (size_t i = 0; i < size; ++i)
        percents += data[i] == '%';
    if (percents > 10)
        return 0;

    std::vector<char> format(data, data + size);
    format.push_back(0);
    char out8[300];
    size_t outSize = 1 + (size ? data[0] % sizeof out8 : 0);
    Plain(out8, outSize, format.data());
    OrderedRun(out8, outSize, format.data());

    std::vector<char16_t> format16(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        format16[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    char16_t out16[300];
    Plain(out16, outSize, format16.data());
    OrderedRun(out16, outSize, format16.data());
    return 0;
}
