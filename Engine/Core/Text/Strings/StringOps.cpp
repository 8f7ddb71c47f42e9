// Searching, replacing and formatting on the engine's growable 8-bit String.
#include "Engine/Core/Text/Strings/StringOps.h"

#include <cstdio>
#include <cstring>

namespace km
{

String& append(String& s, size_t count, char c)
{
    // The container's own fill-append (hidden in String by its text appends).
    static_cast<qvstl::basic_string<char, ContainerAllocator>&>(s).append(count, c);
    return s;
}

size_t find(const String& s, const char* text, size_t pos, size_t n)
{
    const size_t length = s.size();
    if (pos > length || n > length - pos)
        return kNoPosition;
    if (n == 0)
        return pos;
    const char* data = s.data();
    for (size_t i = pos; i + n <= length; ++i)
        if (data[i] == text[0] && std::memcmp(data + i, text, n) == 0)
            return i;
    return kNoPosition;
}

size_t find(const String& s, const char* text, size_t pos)
{
    return find(s, text ? text : "", pos, text ? std::strlen(text) : 0);
}

size_t find(const String& s, const String& other, size_t pos)
{
    return find(s, other.data(), pos, other.size());
}

size_t find(const String& s, char c, size_t pos)
{
    const size_t length = s.size();
    if (pos >= length)
        return kNoPosition;
    const void* hit = std::memchr(s.data() + pos, static_cast<unsigned char>(c), length - pos);
    return hit ? size_t(static_cast<const char*>(hit) - s.data()) : kNoPosition;
}

size_t findLastOf(const String& s, const char* set, size_t pos)
{
    const size_t length = s.size();
    if (length == 0 || !set || !*set)
        return kNoPosition;
    size_t i = pos < length - 1 ? pos : length - 1;
    const char* data = s.data();
    for (;; --i)
    {
        // A zero character is never a member of the set (strchr would find the terminator).
        if (data[i] != 0 && std::strchr(set, data[i]))
            return i;
        if (i == 0)
            return kNoPosition;
    }
}

size_t rfind(const String& s, const char* text, size_t pos, size_t n)
{
    const size_t length = s.size();
    if (n > length)
        return kNoPosition;
    if (n == 0)
        return pos < length ? pos : length;
    size_t i = length - n;
    if (pos < i)
        i = pos;
    const char* data = s.data();
    for (;; --i)
    {
        if (data[i] == text[0] && std::memcmp(data + i, text, n) == 0)
            return i;
        if (i == 0)
            return kNoPosition;
    }
}

size_t rfind(const String& s, const char* text, size_t pos)
{
    return rfind(s, text ? text : "", pos, text ? std::strlen(text) : 0);
}

size_t rfind(const String& s, char c, size_t pos)
{
    const size_t length = s.size();
    if (length == 0)
        return kNoPosition;
    size_t i = pos < length - 1 ? pos : length - 1;
    const char* data = s.data();
    for (;; --i)
    {
        if (data[i] == c)
            return i;
        if (i == 0)
            return kNoPosition;
    }
}

String& replace(String& s, const char* first, const char* last, const char* sourceFirst,
                const char* sourceLast)
{
    const char* begin = s.data();
    const size_t length = s.size();
    size_t pos = first >= begin && first <= begin + length ? size_t(first - begin) : length;
    size_t count = last > first ? size_t(last - first) : 0;
    if (count > length - pos)
        count = length - pos;
    const size_t sourceLength =
        sourceFirst && sourceLast > sourceFirst ? size_t(sourceLast - sourceFirst) : 0;

    // A source inside s would move (or be freed) while s changes: work from a copy of it.
    String copy(ContainerAllocator(s.get_allocator().bind()));
    if (sourceLength && sourceFirst < begin + s.capacity() + 1 && sourceLast > begin)
    {
        copy.assign(sourceFirst, sourceLength);
        sourceFirst = copy.data();
    }

    const size_t tail = length - pos - count;
    if (sourceLength > count)
    {
        s.resize(length + (sourceLength - count));
        char* data = s.data();
        std::memmove(data + pos + sourceLength, data + pos + count, tail);
        std::memcpy(data + pos, sourceFirst, sourceLength);
    }
    else
    {
        char* data = s.data();
        if (sourceLength)
            std::memcpy(data + pos, sourceFirst, sourceLength);
        if (sourceLength != count)
        {
            std::memmove(data + pos + sourceLength, data + pos + count, tail);
            s.resize(length - (count - sourceLength));
        }
    }
    return s;
}

namespace
{

// The characters [pos, pos + count) of s, both clipped to the text.
const char* clippedRange(String& s, size_t pos, size_t& count)
{
    const size_t length = s.size();
    if (pos > length)
        pos = length;
    if (count > length - pos)
        count = length - pos;
    return s.data() + pos;
}

} // namespace

String& replace(String& s, size_t pos, size_t count, const char* text)
{
    const char* first = clippedRange(s, pos, count);
    const char* end = text ? text + std::strlen(text) : nullptr;
    return replace(s, first, first + count, text, end);
}

String& replace(String& s, size_t pos, size_t count, const String& other)
{
    const char* first = clippedRange(s, pos, count);
    return replace(s, first, first + count, other.data(), other.data() + other.size());
}

bool appendFormatV(String& s, const char* format, va_list args)
{
    const size_t base = s.size();
    // Characters that fit after the text without growing (the terminator has its own slot).
    const size_t spare = s.usesSharedEmpty() ? 0 : s.capacity() - base;
    va_list first;
    va_copy(first, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n;
    if (spare)
    {
        s.resize(base + spare);
        n = std::vsnprintf(s.data() + base, spare + 1, format, first);
    }
    else
    {
        n = std::vsnprintf(nullptr, 0, format, first);
    }
    va_end(first);
    if (n < 0)
    {
        s.resize(base);
        return false;
    }
    if (size_t(n) <= spare)
    {
        s.resize(base + size_t(n));
        return true;
    }
    // The text did not fit: grow to the exact length it needs and render it again.
    s.resize(base + size_t(n));
    if (s.size() != base + size_t(n))
    {
        s.resize(base);
        return false;
    }
    va_list second;
    va_copy(second, args);
    const int again = std::vsnprintf(s.data() + base, size_t(n) + 1, format, second);
    va_end(second);
#pragma GCC diagnostic pop
    if (again != n)
    {
        s.resize(base);
        return false;
    }
    return true;
}

bool appendFormat(String& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = appendFormatV(s, format, args);
    va_end(args);
    return ok;
}

bool assignFormatV(String& s, const char* format, va_list args)
{
    s.resize(0);
    return appendFormatV(s, format, args);
}

} // namespace km
