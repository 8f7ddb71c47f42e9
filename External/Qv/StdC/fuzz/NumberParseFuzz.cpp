// Number texts from outside through ParseInt64, ParseUInt64 and ParseDoubleSimple in both
// widths. On ASCII text the integer parsers answer as the C library's strtoll and strtoull do
// (value, end and ERANGE; above 0x7F the library's own character table names more white space);
// the 16-bit forms answer as the 8-bit ones on the same characters. One difference is by design:
// after a bare "0x" (no hexadecimal digit follows) our end stays at the start of the text, where
// the C library's stops after the "0".
#include "External/Qv/StdC/NumberText.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Qv::Support;

namespace
{

// The C library read only the "0" of a "0x" without digits; ours then reads nothing.
bool bareHexPrefix(const char* text, const char* end, const char* libcEnd)
{
    return end == text && libcEnd > text && libcEnd[-1] == '0' &&
           (libcEnd[0] == 'x' || libcEnd[0] == 'X');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 512)
        return 0;
    // The first byte picks the base: 0 (detected) or 2..36.
    const int base = data[0] % 37 == 1 ? 0 : data[0] % 37;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* s = text.c_str();
    std::vector<char16_t> wide(text.size() + 1, 0);
    bool ascii = true;
    for (size_t i = 0; i < text.size(); ++i)
    {
        wide[i] = char16_t(uint8_t(text[i]));
        ascii &= uint8_t(text[i]) < 0x80;
    }

    const char* end = nullptr;
    char* libcEnd = nullptr;
    errno = 0;
    const int64_t value = ParseInt64(s, &end, base);
    const int ourErrno = errno;
    errno = 0;
    const long long expected = std::strtoll(s, &libcEnd, base);
    if (ascii && (value != expected || (end != libcEnd && !bareHexPrefix(s, end, libcEnd)) ||
                  (ourErrno == ERANGE) != (errno == ERANGE)))
        std::abort();
    const char16_t* wideEnd = nullptr;
    if (ParseInt64(wide.data(), &wideEnd, base) != value || wideEnd - wide.data() != end - s)
        std::abort();

    errno = 0;
    const uint64_t unsignedValue = ParseUInt64(s, &end, base);
    const int ourUnsignedErrno = errno;
    errno = 0;
    const unsigned long long unsignedExpected = std::strtoull(s, &libcEnd, base);
    if (ascii &&
        (unsignedValue != unsignedExpected || (end != libcEnd && !bareHexPrefix(s, end, libcEnd)) ||
         (ourUnsignedErrno == ERANGE) != (errno == ERANGE)))
        std::abort();
    if (ParseUInt64(wide.data(), &wideEnd, base) != unsignedValue ||
        wideEnd - wide.data() != end - s)
        std::abort();

    const double d = ParseDoubleSimple(s, &end);
    const double wideD = ParseDoubleSimple(wide.data(), &wideEnd);
    if (std::memcmp(&d, &wideD, sizeof d) != 0 || wideEnd - wide.data() != end - s)
        std::abort();
    return 0;
}
