// Fuzzes wildcard matching: the first byte picks the flags, the second splits the rest into a
// pattern and a text. Both widths must answer alike (the 16-bit form folds case only for the
// units the 8-bit form folds). Patterns with many stars must finish quickly, which the fuzzer's
// time limit checks.
#include "External/Qv/QvIO/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t flags = data[0];
    const size_t rest = size - 2;
    const size_t split = data[1] < rest ? data[1] : rest;
    const std::string pattern(reinterpret_cast<const char*>(data + 2), split);
    const std::string text(reinterpret_cast<const char*>(data + 2 + split), rest - split);
    std::u16string widePattern, wideText;
    for (unsigned char c : pattern)
        widePattern.push_back(c);
    for (unsigned char c : text)
        wideText.push_back(c);
    const bool narrow = Qv::IO::WildcardMatch(pattern.c_str(), text.c_str(), flags);
    const bool wide = Qv::IO::WildcardMatch(widePattern.c_str(), wideText.c_str(), flags);
    if (narrow != wide)
        __builtin_trap();
    // A pattern matches itself when it holds no special characters.
    if (pattern.find_first_of("*?[\\") == std::string::npos &&
        !Qv::IO::WildcardMatch(pattern.c_str(), pattern.c_str(), flags))
        __builtin_trap();
    return 0;
}
