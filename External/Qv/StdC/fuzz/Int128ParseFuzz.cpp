// Fuzzes 128-bit integer text: the first byte is the base (as a signed byte, so bases outside
// 0..36 come up too), the rest a text read by both types in both widths. The end position must
// lie within the text (or be null for unsupported bases), and any value must format in bases
// 2, 10 and 16 and read back to itself, never writing past the size given.
#include "External/Qv/StdC/Int128.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using Qv::Support::Int128;
using Qv::Support::kInt128TextSize;
using Qv::Support::UInt128;

namespace
{

template <typename C> void CheckEnd(const C* end, const C* text, size_t length)
{
    if (end && (end < text || end > text + length))
        __builtin_trap();
}

template <typename V> void RoundTrip(const V& value)
{
    for (int32_t base : {2, 10, 16})
    {
        char text[kInt128TextSize];
        char* end = nullptr;
        if (value.Format(text, sizeof text, &end, base) != text || *end != 0 ||
            size_t(end - text) != std::strlen(text))
            __builtin_trap();
        const char* parsedEnd = nullptr;
        if (V::Parse(text, &parsedEnd, base) != value || parsedEnd != end)
            __builtin_trap();
        char16_t wide[kInt128TextSize];
        if (value.Format(wide, kInt128TextSize, nullptr, base) != wide || V(wide, base) != value)
            __builtin_trap();
        // A short buffer: nothing past its size.
        char small[6] = {1, 1, 1, 1, 1, 1};
        (void)value.Format(small, 5, nullptr, base);
        if (small[5] != 1)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t base = int8_t(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::u16string wide(text.begin(), text.end());

    const char* end = nullptr;
    const UInt128 u = UInt128::Parse(text.c_str(), &end, base);
    CheckEnd(end, text.c_str(), text.size());
    const Int128 s = Int128::Parse(text.c_str(), &end, base);
    CheckEnd(end, text.c_str(), text.size());
    if (UInt128(s) != u)
        __builtin_trap();

    const char16_t* wideEnd = nullptr;
    (void)UInt128::Parse(wide.c_str(), &wideEnd, base);
    CheckEnd(wideEnd, wide.c_str(), wide.size());
    (void)Int128::Parse(wide.c_str(), &wideEnd, base);
    CheckEnd(wideEnd, wide.c_str(), wide.size());

    RoundTrip(u);
    RoundTrip(s);
    return 0;
}
