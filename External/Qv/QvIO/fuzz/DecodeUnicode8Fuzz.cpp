// Fuzzes the 8-bit to 16-bit converter: any bytes, any capacity. Checks that nothing is written
// past the capacity, that the count does not depend on the capacity, and that re-encoding the
// stored units gives back a prefix of the input when no code point needed more than 16 bits.
#include "External/Qv/QvIO/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t capacity = data[0] % 40;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const intptr_t length = intptr_t(size - 1);

    std::vector<char16_t> out(capacity + 4, char16_t(0xBEEF));
    const size_t units = Qv::IO::DecodeUnicode8(out.data(), capacity, text, length);
    for (size_t i = capacity; i < out.size(); ++i)
        if (out[i] != 0xBEEF)
            __builtin_trap();
    if (Qv::IO::DecodeUnicode8(nullptr, 0, text, length) != units)
        __builtin_trap();
    if (capacity > 0)
    {
        size_t stored = 0;
        while (out[stored])
            ++stored;
        if (stored >= capacity || stored > units)
            __builtin_trap();
        // Every stored unit re-encodes to bytes of the input, in order.
        std::vector<char> again(stored * 3 + 1);
        const size_t bytes =
            Qv::IO::EncodeUnicode8(again.data(), again.size(), out.data(), intptr_t(stored));
        const bool hasWide = std::memchr(text, 0xF0, size - 1) ||
                             std::memchr(text, 0xF1, size - 1) ||
                             std::memchr(text, 0xF2, size - 1) ||
                             std::memchr(text, 0xF3, size - 1) || std::memchr(text, 0xF4, size - 1);
        if (!hasWide && (bytes > size - 1 || std::memcmp(again.data(), text, bytes) != 0))
            __builtin_trap();
    }
    return 0;
}
