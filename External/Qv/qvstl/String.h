// basic_string of 8-bit and 16-bit characters (string, string16).
//
// A string is begin, end, capacity end and its allocator, with a NUL kept after the last
// character. An empty string that owns nothing points begin and end at one shared empty buffer
// of its character type and capacity end one character past it; that buffer is never written or
// freed. Capacity counts characters without the terminator. When a string runs out of room it
// grows to twice its capacity when that is above 8, else to 8 characters, or to what the
// operation needs when that is more. Storage never shrinks.
//
// Entry points: basic_string, string, string16, getStringGrowth (2 x capacity above 8, else 8), the
// shared empty buffers, hash<basic_string>.
#pragma once

#include "External/Qv/qvstl/Allocator.h"
#include "External/Qv/qvstl/Hashtable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace qvstl
{

// The capacity a full string of the given capacity grows to.
constexpr size_t getStringGrowth(size_t capacity)
{
    return capacity > 8 ? 2 * capacity : 8;
}

// The shared empty buffers (one terminator each).
const char* sharedEmptyString8();
const char16_t* sharedEmptyString16();

template <class CharT> const CharT* sharedEmptyString()
{
    if constexpr (sizeof(CharT) == 1)
        return reinterpret_cast<const CharT*>(sharedEmptyString8());
    else
        return reinterpret_cast<const CharT*>(sharedEmptyString16());
}

template <class CharT> size_t textLength(const CharT* text)
{
    if constexpr (std::is_same_v<CharT, char>)
        return std::strlen(text);
    else
    {
        const CharT* p = text;
        while (*p)
            ++p;
        return size_t(p - text);
    }
}

template <class CharT, class Allocator = DefaultAllocator> class basic_string
{
public:
    using value_type = CharT;
    using allocator_type = Allocator;
    using size_type = size_t;
    using iterator = CharT*;
    using const_iterator = const CharT*;
    static constexpr size_t npos = size_t(-1);

    basic_string() { resetToEmpty(); }
    explicit basic_string(const Allocator& allocator) : m_allocator(allocator) { resetToEmpty(); }
    basic_string(const CharT* text)
    {
        resetToEmpty();
        append(text, textLength(text));
    }
    basic_string(const CharT* text, size_t length)
    {
        resetToEmpty();
        append(text, length);
    }
    basic_string(const CharT* first, const CharT* last)
    {
        resetToEmpty();
        append(first, size_t(last - first));
    }
    basic_string(size_t n, CharT c)
    {
        resetToEmpty();
        append(n, c);
    }
    // A copy takes a fresh allocator: one that binds to its owner binds to the copy's owner.
    basic_string(const basic_string& other)
    {
        resetToEmpty();
        append(other.data(), other.size());
    }
    basic_string(basic_string&& other) : m_allocator(std::move(other.m_allocator))
    {
        resetToEmpty();
        swapStorage(other);
    }
    ~basic_string() { freeStorage(); }

    basic_string& operator=(const basic_string& other)
    {
        if (this != &other)
            assign(other.data(), other.size());
        return *this;
    }
    basic_string& operator=(basic_string&& other)
    {
        if (this != &other)
            swap(other);
        return *this;
    }
    basic_string& operator=(const CharT* text) { return assign(text, textLength(text)); }
    void swap(basic_string& other)
    {
        using std::swap;
        swap(m_allocator, other.m_allocator);
        swapStorage(other);
    }

    const CharT* c_str() const { return m_begin; }
    const CharT* data() const { return m_begin; }
    CharT* data() { return m_begin; }
    size_t size() const { return size_t(m_end - m_begin); }
    size_t length() const { return size(); }
    size_t capacity() const { return size_t(m_capacityEnd - m_begin) - 1; }
    bool empty() const { return m_begin == m_end; }
    bool uses_shared_empty() const { return m_begin == sharedEmptyString<CharT>(); }
    CharT& operator[](size_t i) { return m_begin[i]; }
    const CharT& operator[](size_t i) const { return m_begin[i]; }
    CharT& front() { return *m_begin; }
    CharT& back() { return m_end[-1]; }
    iterator begin() { return m_begin; }
    const_iterator begin() const { return m_begin; }
    iterator end() { return m_end; }
    const_iterator end() const { return m_end; }
    Allocator& get_allocator() { return m_allocator; }

    basic_string& assign(const CharT* text, size_t length)
    {
        if (length > capacity())
        {
            // The text may lie inside this string: copy before the old storage goes.
            const size_t cap = std::max(getStringGrowth(capacity()), length);
            CharT* storage = allocateStorage(cap);
            std::memcpy(storage, text, length * sizeof(CharT));
            storage[length] = 0;
            freeStorage();
            setStorage(storage, length, cap);
        }
        else
        {
            std::memmove(m_begin, text, length * sizeof(CharT));
            m_end = m_begin + length;
            terminate();
        }
        return *this;
    }
    basic_string& assign(const CharT* text) { return assign(text, textLength(text)); }

    basic_string& append(const CharT* text, size_t length)
    {
        if (length == 0)
            return *this;
        const size_t n = size();
        if (n + length > capacity())
        {
            const size_t cap = std::max(getStringGrowth(capacity()), n + length);
            CharT* storage = allocateStorage(cap);
            std::memcpy(storage, m_begin, n * sizeof(CharT));
            std::memcpy(storage + n, text,
                        length * sizeof(CharT)); // text may lie in the old storage
            freeStorage();
            setStorage(storage, n + length, cap);
            terminate();
        }
        else
        {
            std::memmove(m_end, text, length * sizeof(CharT));
            m_end += length;
            terminate();
        }
        return *this;
    }
    basic_string& append(const CharT* text) { return append(text, textLength(text)); }
    basic_string& append(const basic_string& other) { return append(other.data(), other.size()); }
    basic_string& append(size_t n, CharT c)
    {
        if (n == 0)
            return *this;
        reserveFor(size() + n);
        std::fill_n(m_end, n, c);
        m_end += n;
        terminate();
        return *this;
    }
    basic_string& operator+=(const basic_string& other) { return append(other); }
    basic_string& operator+=(const CharT* text) { return append(text); }
    basic_string& operator+=(CharT c)
    {
        push_back(c);
        return *this;
    }
    void push_back(CharT c)
    {
        if (m_end + 1 == m_capacityEnd)
            reserveFor(size() + 1);
        *m_end++ = c;
        terminate();
    }
    void pop_back()
    {
        --m_end;
        terminate();
    }

    basic_string& insert(size_t pos, const CharT* text, size_t length)
    {
        if (pos >= size())
            return append(text, length);
        basic_string tail(m_begin + pos, m_end);
        // Cut to pos, append the text and the old tail; the text may lie inside this string.
        basic_string piece(text, length);
        m_end = m_begin + pos;
        terminate();
        append(piece.data(), piece.size());
        return append(tail.data(), tail.size());
    }
    basic_string& erase(size_t pos = 0, size_t count = npos)
    {
        if (pos >= size())
            return *this;
        count = std::min(count, size() - pos);
        std::memmove(m_begin + pos, m_begin + pos + count, (size() - pos - count) * sizeof(CharT));
        m_end -= count;
        terminate();
        return *this;
    }
    void clear()
    {
        m_end = m_begin;
        terminate();
    }
    void reserve(size_t n)
    {
        if (n > capacity())
            reallocate(n);
    }
    void resize(size_t n, CharT c = CharT())
    {
        if (n <= size())
        {
            m_end = m_begin + n;
            terminate();
        }
        else
            append(n - size(), c);
    }

    // Up to count characters from pos (clamped to the text), with a fresh allocator.
    basic_string substr(size_t pos, size_t count = npos) const
    {
        if (pos > size())
            pos = size();
        count = std::min(count, size() - pos);
        return basic_string(m_begin + pos, count);
    }
    size_t find(CharT c, size_t pos = 0) const
    {
        for (size_t i = pos; i < size(); ++i)
            if (m_begin[i] == c)
                return i;
        return npos;
    }
    size_t find(const CharT* text, size_t pos = 0) const
    {
        const size_t length = textLength(text);
        if (length > size())
            return npos;
        for (size_t i = pos; i + length <= size(); ++i)
            if (std::equal(text, text + length, m_begin + i))
                return i;
        return npos;
    }
    size_t rfind(CharT c) const
    {
        for (size_t i = size(); i-- > 0;)
            if (m_begin[i] == c)
                return i;
        return npos;
    }
    // Compares code units as unsigned values; a prefix comes first.
    int compare(const CharT* text, size_t length) const
    {
        using U = std::make_unsigned_t<CharT>;
        const size_t n = std::min(size(), length);
        for (size_t i = 0; i < n; ++i)
            if (m_begin[i] != text[i])
                return U(m_begin[i]) < U(text[i]) ? -1 : 1;
        return size() < length ? -1 : (size() > length ? 1 : 0);
    }
    int compare(const basic_string& other) const { return compare(other.data(), other.size()); }
    int compare(const CharT* text) const { return compare(text, textLength(text)); }

    friend bool operator==(const basic_string& a, const basic_string& b)
    {
        // Lengths first; equal lengths compare as bytes, a word at a time.
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(CharT)) == 0;
    }
    friend bool operator==(const basic_string& a, const CharT* b) { return a.compare(b) == 0; }
    friend bool operator<(const basic_string& a, const basic_string& b) { return a.compare(b) < 0; }
    friend basic_string operator+(const basic_string& a, const basic_string& b)
    {
        basic_string r(a);
        r.append(b);
        return r;
    }

private:
    void resetToEmpty()
    {
        m_begin = m_end = const_cast<CharT*>(sharedEmptyString<CharT>());
        m_capacityEnd = m_begin + 1;
    }
    void terminate()
    {
        if (!uses_shared_empty())
            *m_end = 0;
    }
    CharT* allocateStorage(size_t capacity)
    {
        return static_cast<CharT*>(
            detail::allocateBytes(m_allocator, (capacity + 1) * sizeof(CharT), alignof(CharT)));
    }
    void freeStorage()
    {
        if (!uses_shared_empty())
            detail::freeBytes(m_allocator, m_begin, size_t(m_capacityEnd - m_begin) * sizeof(CharT),
                              alignof(CharT));
    }
    void setStorage(CharT* storage, size_t size, size_t capacity)
    {
        m_begin = storage;
        m_end = storage + size;
        m_capacityEnd = storage + capacity + 1;
    }
    void reallocate(size_t capacity)
    {
        CharT* storage = allocateStorage(capacity);
        const size_t n = size();
        std::memcpy(storage, m_begin, n * sizeof(CharT));
        storage[n] = 0;
        freeStorage();
        setStorage(storage, n, capacity);
    }
    void reserveFor(size_t n)
    {
        if (n > capacity())
            reallocate(std::max(getStringGrowth(capacity()), n));
    }
    void swapStorage(basic_string& other)
    {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_capacityEnd, other.m_capacityEnd);
    }

    CharT* m_begin;
    CharT* m_end;
    CharT* m_capacityEnd;
    Allocator m_allocator;
};

using string = basic_string<char>;
using string16 = basic_string<char16_t>;

// Strings hash with the text hash over their code units.
template <class CharT, class A> struct hash<basic_string<CharT, A>>
{
    uint32_t operator()(const basic_string<CharT, A>& s) const
    {
        uint32_t h = 5381;
        for (CharT c : s)
            h = (h * 33u) ^ uint32_t(std::make_unsigned_t<CharT>(c));
        return h;
    }
};

} // namespace qvstl
