// Jenkins' lookup2 (1996) and lookup8 (1997) exactly as published, and the key helpers over them.
#include "Engine/Core/Attrib/Key.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace km::Attrib
{

namespace
{

inline void mix32(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
}

inline void mix64(uint64_t& a, uint64_t& b, uint64_t& c)
{
    a -= b;
    a -= c;
    a ^= (c >> 43);
    b -= c;
    b -= a;
    b ^= (a << 9);
    c -= a;
    c -= b;
    c ^= (b >> 8);
    a -= b;
    a -= c;
    a ^= (c >> 38);
    b -= c;
    b -= a;
    b ^= (a << 23);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 35);
    b -= c;
    b -= a;
    b ^= (a << 49);
    c -= a;
    c -= b;
    c ^= (b >> 11);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 18);
    c -= a;
    c -= b;
    c ^= (b >> 22);
}

inline uint32_t le32(const uint8_t* k)
{
    return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
}

inline uint64_t le64(const uint8_t* k)
{
    return uint64_t(le32(k)) | uint64_t(le32(k + 4)) << 32;
}

std::atomic<WarningListener> g_warningListener{nullptr};
uint32_t g_uniqueKeyCounter = 1; // advanced without a lock, as the callers run on one thread

} // namespace

uint32_t lookup2(const void* data, size_t length, uint32_t initial)
{
    const uint8_t* k = static_cast<const uint8_t*>(data);
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = initial;
    size_t len = length;
    while (len >= 12)
    {
        a += le32(k);
        b += le32(k + 4);
        c += le32(k + 8);
        mix32(a, b, c);
        k += 12;
        len -= 12;
    }
    c += uint32_t(length);
    // The lowest byte of c is reserved for the length.
    switch (len)
    {
    case 11:
        c += uint32_t(k[10]) << 24;
        [[fallthrough]];
    case 10:
        c += uint32_t(k[9]) << 16;
        [[fallthrough]];
    case 9:
        c += uint32_t(k[8]) << 8;
        [[fallthrough]];
    case 8:
        b += uint32_t(k[7]) << 24;
        [[fallthrough]];
    case 7:
        b += uint32_t(k[6]) << 16;
        [[fallthrough]];
    case 6:
        b += uint32_t(k[5]) << 8;
        [[fallthrough]];
    case 5:
        b += k[4];
        [[fallthrough]];
    case 4:
        a += uint32_t(k[3]) << 24;
        [[fallthrough]];
    case 3:
        a += uint32_t(k[2]) << 16;
        [[fallthrough]];
    case 2:
        a += uint32_t(k[1]) << 8;
        [[fallthrough]];
    case 1:
        a += k[0];
        [[fallthrough]];
    default:
        break;
    }
    mix32(a, b, c);
    return c;
}

uint64_t lookup8(const void* data, size_t length, uint64_t initial)
{
    const uint8_t* k = static_cast<const uint8_t*>(data);
    uint64_t a = initial, b = initial, c = 0x9e3779b97f4a7c13ull;
    size_t len = length;
    while (len >= 24)
    {
        a += le64(k);
        b += le64(k + 8);
        c += le64(k + 16);
        mix64(a, b, c);
        k += 24;
        len -= 24;
    }
    c += uint64_t(length);
    switch (len)
    {
    case 23:
        c += uint64_t(k[22]) << 56;
        [[fallthrough]];
    case 22:
        c += uint64_t(k[21]) << 48;
        [[fallthrough]];
    case 21:
        c += uint64_t(k[20]) << 40;
        [[fallthrough]];
    case 20:
        c += uint64_t(k[19]) << 32;
        [[fallthrough]];
    case 19:
        c += uint64_t(k[18]) << 24;
        [[fallthrough]];
    case 18:
        c += uint64_t(k[17]) << 16;
        [[fallthrough]];
    case 17:
        c += uint64_t(k[16]) << 8;
        [[fallthrough]];
    case 16:
        b += uint64_t(k[15]) << 56;
        [[fallthrough]];
    case 15:
        b += uint64_t(k[14]) << 48;
        [[fallthrough]];
    case 14:
        b += uint64_t(k[13]) << 40;
        [[fallthrough]];
    case 13:
        b += uint64_t(k[12]) << 32;
        [[fallthrough]];
    case 12:
        b += uint64_t(k[11]) << 24;
        [[fallthrough]];
    case 11:
        b += uint64_t(k[10]) << 16;
        [[fallthrough]];
    case 10:
        b += uint64_t(k[9]) << 8;
        [[fallthrough]];
    case 9:
        b += uint64_t(k[8]);
        [[fallthrough]];
    case 8:
        a += uint64_t(k[7]) << 56;
        [[fallthrough]];
    case 7:
        a += uint64_t(k[6]) << 48;
        [[fallthrough]];
    case 6:
        a += uint64_t(k[5]) << 40;
        [[fallthrough]];
    case 5:
        a += uint64_t(k[4]) << 32;
        [[fallthrough]];
    case 4:
        a += uint64_t(k[3]) << 24;
        [[fallthrough]];
    case 3:
        a += uint64_t(k[2]) << 16;
        [[fallthrough]];
    case 2:
        a += uint64_t(k[1]) << 8;
        [[fallthrough]];
    case 1:
        a += uint64_t(k[0]);
        [[fallthrough]];
    default:
        break;
    }
    mix64(a, b, c);
    return c;
}

Key hash32(const char* text)
{
    return text ? hash32(static_cast<const void*>(text), std::strlen(text)) : 0;
}

Key hash32(const void* data, size_t length)
{
    return data && length ? lookup2(data, length, kHash32Initial) : 0;
}

Key hash32(const char* text, Key previous)
{
    return text ? hash32(static_cast<const void*>(text), std::strlen(text), previous) : previous;
}

Key hash32(const void* data, size_t length, Key previous)
{
    return data && length ? lookup2(data, length, previous) : previous;
}

uint64_t hash64(const char* text)
{
    return text ? hash64(static_cast<const void*>(text), std::strlen(text)) : 0;
}

uint64_t hash64(const void* data, size_t length)
{
    return data && length ? lookup8(data, length, kHash64Initial) : 0;
}

uint64_t hash64(const char* text, uint64_t previous)
{
    return text ? hash64(static_cast<const void*>(text), std::strlen(text), previous) : previous;
}

uint64_t hash64(const void* data, size_t length, uint64_t previous)
{
    return data && length ? lookup8(data, length, previous) : previous;
}

Key StringToLowerCaseKey(const char* name)
{
    if (!name)
        return 0;
    size_t length = std::strlen(name);
    if (length >= kLowerCaseKeyLimit)
        warning("StringToLowerCaseKey has length limit of %d chars", int(kLowerCaseKeyLimit));
    char buffer[kLowerCaseKeyLimit + 1];
    size_t n = length < kLowerCaseKeyLimit ? length : kLowerCaseKeyLimit;
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char ch = static_cast<unsigned char>(name[i]);
        buffer[i] = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : char(ch);
    }
    buffer[n] = 0;
    return n ? hash32(static_cast<const void*>(buffer), n) : 0;
}

void warning(const char* format, ...)
{
    char buffer[kWarningBufferSize];
    va_list args;
    va_start(args, format);
    // Bounded: a long message is cut to the buffer instead of running past it.
    int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0)
        buffer[0] = 0;
    if (WarningListener listener = g_warningListener.load(std::memory_order_acquire))
        listener(buffer);
}

void setWarningListener(WarningListener listener)
{
    g_warningListener.store(listener, std::memory_order_release);
}

uint32_t takeUniqueKeyCounter()
{
    return g_uniqueKeyCounter++;
}

Key generateUniqueKey(const char* name, bool (*isUsed)(void* context, Key key), void* context)
{
    if (!name)
        name = "";
    size_t length = std::strlen(name);
    if (length >= kUniqueKeyNameLimit)
        warning("Instance::GenerateUniqueKey may not be passed a string longer than %d characters.",
                int(kUniqueKeyNameLimit));
    size_t n = length < kUniqueKeyNameLimit ? length : kUniqueKeyNameLimit;
    char text[kUniqueKeyNameLimit + 1 + 8 + 1];
    std::memcpy(text, name, n);
    for (;;)
    {
        uint32_t counter = takeUniqueKeyCounter();
        std::snprintf(text + n, sizeof(text) - n, "_%08x", counter);
        Key key = hash32(text);
        if (key != 0 && !(isUsed && isUsed(context, key)))
            return key;
    }
}

} // namespace km::Attrib
