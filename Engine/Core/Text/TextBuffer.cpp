// Text buffers: growth, trimming and the common append step.
#include "Engine/Core/Text/TextBuffer.h"

#include "Engine/Core/Text/TextUtil.h"

#include <cstdarg>
#include <cstring>

namespace km
{

template <class Char> BasicTextBuffer<Char>::BasicTextBuffer(Char* storage, size_t size)
{
    m_start = reinterpret_cast<uintptr_t>(storage);
    m_end = storage;
    m_limit = storage + (size ? size - 1 : 0);
    storage[0] = 0;
}

template <class Char> BasicTextBuffer<Char>::~BasicTextBuffer()
{
    if (isOnHeap())
        delete[] begin();
}

template <class Char> void BasicTextBuffer<Char>::clear()
{
    m_end = begin();
    *m_end = 0;
}

template <class Char> bool BasicTextBuffer<Char>::reserve(size_t size)
{
    Char* start = begin();
    if (size <= static_cast<size_t>(m_limit - start))
        return true;
    if (!isGrowable())
    {
        if (m_end > m_limit - 1 && m_limit > start)
            m_end = m_limit - 1;
        *m_end = 0;
        return false;
    }
    size_t length = static_cast<size_t>(m_end - start);
    Char* storage = new Char[size];
    memcpy(storage, start, length * sizeof(Char));
    if (isOnHeap())
        delete[] start;
    m_start = reinterpret_cast<uintptr_t>(storage) | kHeapFlag | kGrowableFlag;
    m_end = storage + length;
    m_limit = storage + size - 1;
    return true;
}

template <class Char> bool BasicTextBuffer<Char>::grow()
{
    return reserve(2 * capacity() + 2);
}

template <class Char> void BasicTextBuffer<Char>::resize(size_t n, Char fill)
{
    size_t length = this->length();
    if (n > length)
    {
        // Room for n characters and the terminator.
        if (n > capacity() && !reserve(n + 1))
            return;
        Char* start = begin();
        for (size_t i = length; i < n; ++i)
            start[i] = fill;
    }
    m_end = begin() + n;
    *m_end = 0;
}

template <class Char> void BasicTextBuffer<Char>::popBack(size_t n)
{
    size_t length = this->length();
    m_end = begin() + (n < length ? length - n : 0);
    *m_end = 0;
}

template <class Char> bool BasicTextBuffer<Char>::put(Char c)
{
    // A full fixed buffer drops the character without asking reserve, whose refusal would trim
    // the last character kept and let later characters land out of order.
    if (m_end >= m_limit && (!isGrowable() || !grow()))
        return false;
    *m_end++ = c;
    return true;
}

template <class Char>
BasicTextBuffer<Char>& BasicTextBuffer<Char>::appendRange(const Char* first, const Char* last)
{
    for (; first < last; ++first)
        if (!put(*first))
            break;
    *m_end = 0;
    return *this;
}

template <class Char> BasicTextBuffer<Char>& BasicTextBuffer<Char>::appendCString(const Char* text)
{
    if (text)
        for (; *text; ++text)
            if (!put(*text))
                break;
    *m_end = 0;
    return *this;
}

template <class Char>
BasicTextBuffer<Char>& BasicTextBuffer<Char>::appendN(const Char* text, size_t n)
{
    if (text)
        for (size_t i = 0; i < n && text[i]; ++i)
            if (!put(text[i]))
                break;
    *m_end = 0;
    return *this;
}

template <class Char> BasicTextBuffer<Char>& BasicTextBuffer<Char>::appendChar(Char c)
{
    put(c);
    *m_end = 0;
    return *this;
}

template <class Char> BasicTextBuffer<Char>& BasicTextBuffer<Char>::pushChar(Char c)
{
    put(c);
    return *this;
}

template class BasicTextBuffer<char>;
template class BasicTextBuffer<char16_t>;

char* formatLongString(char (&buffer)[1024], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

char* formatText512(char (&buffer)[512], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

char* formatText2048(char (&buffer)[2048], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

char* formatMicroString(char (&buffer)[16], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

} // namespace km
