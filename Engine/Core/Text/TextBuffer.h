// Text accumulators of 8-bit (TextBuffer) and 16-bit (WTextBuffer) characters over storage that
// their owner supplies. A fixed buffer cuts text at its end; a growable one moves to the heap and
// doubles when it needs room. Three words: the start of storage with two flags in its low bits
// (bit 0: the storage is on the heap and the buffer frees it; bit 1: the buffer may grow), the
// end of the text (where its terminator sits) and the limit (the last usable element). Between
// operations start <= end <= limit and *end == 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

template <class Char> class BasicTextBuffer
{
public:
    static constexpr uintptr_t kHeapFlag = 1;
    static constexpr uintptr_t kGrowableFlag = 2;

    // A fixed buffer over storage of size elements (size >= 1), holding an empty text.
    BasicTextBuffer(Char* storage, size_t size);
    ~BasicTextBuffer();
    BasicTextBuffer(const BasicTextBuffer&) = delete;
    BasicTextBuffer& operator=(const BasicTextBuffer&) = delete;

    void clear();
    // Makes room for a storage of size elements. A fixed buffer refuses: it moves the end back to
    // limit - 1 when the text reached the limit, terminates, and answers false.
    bool reserve(size_t size);
    // Doubles the storage: reserve(2 * capacity + 2).
    bool grow();
    // Sets the length to n, filling new characters with fill; a refused reserve ends it there.
    void resize(size_t n, Char fill);
    // Removes the last n characters (at most all of them).
    void popBack(size_t n);

    // The common append step: characters that do not fit a buffer that may not grow are dropped.
    BasicTextBuffer& appendRange(const Char* first, const Char* last);
    BasicTextBuffer& appendCString(const Char* text);
    BasicTextBuffer& appendN(const Char* text, size_t n);
    BasicTextBuffer& appendChar(Char c);
    // Appends one character without terminating after it.
    BasicTextBuffer& pushChar(Char c);
    BasicTextBuffer& operator<<(const Char* text) { return appendCString(text); }

    const Char* c_str() const { return begin(); }
    Char* data() { return begin(); }
    size_t length() const { return static_cast<size_t>(m_end - begin()); }
    size_t capacity() const { return static_cast<size_t>(m_limit - begin()); }
    bool empty() const { return m_end == begin(); }
    bool isOnHeap() const { return (m_start & kHeapFlag) != 0; }
    bool isGrowable() const { return (m_start & kGrowableFlag) != 0; }
    void setGrowable() { m_start |= kGrowableFlag; }

protected:
    Char* begin() const { return reinterpret_cast<Char*>(m_start & ~(kHeapFlag | kGrowableFlag)); }
    // Stores one character; answers false when it was dropped.
    bool put(Char c);

    uintptr_t m_start;
    Char* m_end;
    Char* m_limit;
};

using TextBuffer = BasicTextBuffer<char>;
using WTextBuffer = BasicTextBuffer<char16_t>;

// A buffer with its storage inside: N characters, fixed or growable.
template <class Char, size_t N, bool Growable = false>
class InlineTextBufferBase : public BasicTextBuffer<Char>
{
public:
    InlineTextBufferBase() : BasicTextBuffer<Char>(m_storage, N)
    {
        if (Growable)
            this->setGrowable();
    }

private:
    Char m_storage[N];
};

template <size_t N> using FixedTextBuffer = InlineTextBufferBase<char, N, false>;
template <size_t N> using GrowableTextBuffer = InlineTextBufferBase<char, N, true>;
template <size_t N> using FixedWTextBuffer = InlineTextBufferBase<char16_t, N, false>;
template <size_t N> using GrowableWTextBuffer = InlineTextBufferBase<char16_t, N, true>;

extern template class BasicTextBuffer<char>;
extern template class BasicTextBuffer<char16_t>;

// Bounded formatting into 512-, 1024-, 2048- and 16-byte caller buffers; text that does not fit is
// cut and stays terminated. Both answer the buffer.
char* formatLongString(char (&buffer)[1024], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
char* formatText512(char (&buffer)[512], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
char* formatText2048(char (&buffer)[2048], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
char* formatMicroString(char (&buffer)[16], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

} // namespace km
