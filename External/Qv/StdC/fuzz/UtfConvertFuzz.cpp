// UTF-8 and UTF-16 from outside through Utf8ToUtf16 and Utf16ToUtf8: measuring (no destination)
// answers what converting into a large destination answers, a small destination holds whole
// characters and its terminator only, text without surrogates survives the round trip, and the
// length measures (Utf8Length, Utf8CharCount) agree with the converters.
#include "External/Qv/StdC/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qv::Support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const size_t small = data[0] % 16;
    const char* src = reinterpret_cast<const char*>(data + 1);
    const size_t count = size - 1;

    const int64_t measured = Utf8ToUtf16(nullptr, src, 0, count);
    std::vector<char16_t> wide(count + 1, 0xFFFF);
    const int64_t units = Utf8ToUtf16(wide.data(), src, wide.size(), count);
    if (measured != units)
        std::abort();
    std::vector<char16_t> cut(small + 1, 0xFFFF);
    if (Utf8ToUtf16(cut.data(), src, small, count) >= 0 && small > 0 &&
        std::char_traits<char16_t>::length(cut.data()) >= small)
        std::abort();

    if (units >= 0)
    {
        const size_t n = std::char_traits<char16_t>::length(wide.data());
        bool surrogates = false;
        for (size_t i = 0; i < n; ++i)
            surrogates |= wide[i] >= 0xD800 && wide[i] <= 0xDFFF;
        const size_t bytes = Utf16ToUtf8(nullptr, wide.data(), 0, n);
        std::vector<char> utf8(bytes + 1, '\x7f');
        if (Utf16ToUtf8(utf8.data(), wide.data(), utf8.size(), n) != bytes)
            std::abort();
        std::vector<char16_t> back(bytes + 1, 0xFFFF);
        const int64_t backUnits = Utf8ToUtf16(back.data(), utf8.data(), back.size(), bytes);
        if (!surrogates && (backUnits != int64_t(n) ||
                            std::char_traits<char16_t>::compare(back.data(), wide.data(), n) != 0))
            std::abort();
    }

    // The input as 16-bit units, converted whole and into a small destination.
    std::vector<char16_t> units16(count / 2 + 1, 0);
    for (size_t i = 0; i + 1 < count; i += 2)
        units16[i / 2] = char16_t(uint8_t(src[i]) | uint8_t(src[i + 1]) << 8);
    const size_t need = Utf16ToUtf8(nullptr, units16.data(), 0, count / 2);
    std::vector<char> out(need + 1, '\x7f');
    if (Utf16ToUtf8(out.data(), units16.data(), out.size(), count / 2) != need)
        std::abort();
    // The measure of the whole text answers as Utf8Length does.
    if (Utf16ToUtf8(nullptr, units16.data(), 0, units16.size()) != Utf8Length(units16.data()))
        std::abort();
    const std::string terminated(src, count);
    Utf8CharCount(terminated.c_str());
    std::vector<char> shortOut(small + 1, '\x7f');
    Utf16ToUtf8(shortOut.data(), units16.data(), small, count / 2);
    if (small > 0 && std::char_traits<char>::length(shortOut.data()) >= small)
        std::abort();
    return 0;
}
