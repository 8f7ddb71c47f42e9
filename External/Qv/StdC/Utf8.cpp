// Conversions between 16-bit text and UTF-8.
//
// Surrogate pairs are one character: a high surrogate directly followed by a low one encodes as
// four bytes, and a four-byte sequence decodes to a pair that is stored whole or not at all.
// Lone surrogates pass through as three-byte forms. Invariant: nothing is stored at or beyond the
// destination size, one element of which always stays free for the terminating NUL.
#include "External/Qv/StdC/String.h"

namespace Qv::Support
{
namespace
{

// By sequence length 2, 3, 4: what accumulating the raw bytes adds, the smallest legal value and
// the first value beyond range.
constexpr uint32_t kSeqOffset[5] = {0, 0, 0x3080, 0xE2080, 0x3C82080};
constexpr uint32_t kSeqMin[5] = {0, 0, 0x80, 0x800, 0x10000};
constexpr uint32_t kSeqLimit[5] = {0, 0, 0x800, 0x10000, 0x110000};

inline bool IsHigh(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLow(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

int Utf8EncodeCodePoint(uint32_t cp, char* out)
{
    if (cp < 0x80)
    {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000)
    {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool Utf8DecodeSequence(const uint8_t* bytes, int len, uint32_t* value, bool* valid)
{
    if (len < 2 || len > 4)
        return false;
    uint32_t v = bytes[0];
    for (int k = 1; k < len; ++k)
    {
        if ((bytes[k] & 0xC0) != 0x80)
            return false;
        v = v * 64 + bytes[k];
    }
    v -= kSeqOffset[len];
    *value = v;
    *valid = v >= kSeqMin[len] && v < kSeqLimit[len];
    return true;
}

size_t Utf16ToUtf8(char* dst, const char16_t* src16, size_t dstSize, size_t srcCount)
{
    size_t total = 0;
    size_t stored = 0;
    bool full = false;
    for (size_t i = 0; i < srcCount && src16[i];)
    {
        uint32_t cp = src16[i];
        size_t step = 1;
        if (IsHigh(cp) && i + 1 < srcCount && IsLow(src16[i + 1]))
        {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src16[i + 1] - 0xDC00u);
            step = 2;
        }
        char bytes[4];
        int n = Utf8EncodeCodePoint(cp, bytes);
        if (dst && !full && total + n < dstSize)
        {
            for (int k = 0; k < n; ++k)
                dst[stored++] = bytes[k];
        }
        else
            full = true;
        total += static_cast<size_t>(n);
        i += step;
    }
    if (dst && dstSize != 0)
        dst[stored] = 0;
    return total;
}

int64_t Utf8ToUtf16(char16_t* dst16, const char* src, size_t dstSize, size_t srcCount)
{
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    size_t units = 0;
    size_t stored = 0;
    size_t i = 0;
    while (i < srcCount && s[i])
    {
        uint32_t cp = s[i];
        size_t len = 1;
        if (cp >= 0x80)
        {
            len = Utf8LeadLength[cp];
            if (len == 0 || len > srcCount - i)
                return -1;
            // Continuation bytes are checked in order, so a NUL inside the sequence stops the
            // reading before anything beyond it is touched.
            bool valid = false;
            if (!Utf8DecodeSequence(s + i, static_cast<int>(len), &cp, &valid))
                return -1;
            if (!valid)
                break;
        }
        size_t need = cp >= 0x10000 ? 2 : 1;
        if (dst16 && stored == units && units + need < dstSize)
        {
            if (need == 2)
            {
                dst16[stored++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                dst16[stored++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            else
                dst16[stored++] = static_cast<char16_t>(cp);
        }
        units += need;
        i += len;
    }
    if (dst16 && dstSize != 0)
        dst16[stored] = 0;
    return static_cast<int64_t>(units);
}

} // namespace Qv::Support
