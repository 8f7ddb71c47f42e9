// The engine's 8-bit strings.
//
// CString is one pointer to a NUL-terminated heap text of exactly length + 1 bytes, taken from
// the allocator that owns the memory the CString itself lives in; the empty value points at one
// shared empty byte that is never written or freed.
//
// String is the container library's string of char over a ContainerAllocator (begin, end,
// capacity end, allocator handle), so there is one string implementation. The handle binds on
// the first allocation to the allocator owning the String's own memory. A full String grows to
// 8 characters while its capacity is 8 or less, else to twice its capacity (at least what the
// operation needs): appending one character at a time gives capacities 8, 9, 18, 36. Building
// from a known text allocates exactly length + 1 bytes; an empty String points at the library's
// shared empty byte (distinct from CString's) and owns nothing. Unlike the library's plain
// string, a copy keeps the source's allocator handle.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/String.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class CString
{
public:
    CString();
    // length 0 gives the shared empty text; otherwise assign.
    CString(const char* text, uint32_t length);
    explicit CString(const char* text);
    CString(const CString& other);
    CString& operator=(const CString& other);
    ~CString();

    // Replaces the text with a copy of (text, length) in a new block of length + 1 bytes from the
    // allocator owning this CString (also for length 0). The old text is released after the
    // copy, so assigning a part of the current text is safe.
    CString& assign(const char* text, uint32_t length);
    CString& assign(const char* text);
    // Releases the text and returns to the shared empty buffer.
    void clear();

    const char* c_str() const { return m_text; }
    bool empty() const { return m_text[0] == 0; }
    uint32_t length() const;
    bool usesSharedEmpty() const;
    static const char* sharedEmpty();

private:
    void releaseText();

    char* m_text;
};

// Element-wise CString assignment over two runs of equal length; answers the destination end.
CString* copyCStringRange(const CString* first, const CString* last, CString* destination);
// Releases the texts of a run whose storage is about to be freed (the CStrings are not reset).
void destroyCStringRange(CString* first, CString* last);

// The reflection kind "file": stored exactly like a CString.
class FileRef : public CString
{
public:
    using CString::CString;
};

class String : public qvstl::basic_string<char, ContainerAllocator>
{
    using Base = qvstl::basic_string<char, ContainerAllocator>;

public:
    static constexpr size_t kShrinkToFit = size_t(-1);

    String() {}
    explicit String(const ContainerAllocator& allocator) : Base(allocator) {}
    explicit String(const char* text, const ContainerAllocator& allocator = ContainerAllocator());
    String(const char* text, size_t length,
           const ContainerAllocator& allocator = ContainerAllocator());
    // An empty text with room for n characters; 0 and -1 give the shared empty state.
    explicit String(size_t n, const ContainerAllocator& allocator = ContainerAllocator());
    // Keeps the source's allocator handle; exactly length + 1 bytes.
    String(const String& other);
    String(String&& other) = default;
    String& operator=(const String& other);
    String& operator=(String&& other) = default;
    String& operator=(const char* text);
    ~String() = default;

    // On a String whose fields are empty: the shared empty state for an empty range, else a
    // block of exactly length + 1 bytes.
    void initFromRange(const char* first, const char* last);
    // Replaces the text: in place when it fits, else by the growth rule. The handle is kept.
    void assignRange(const char* first, const char* last);
    String& assign(const char* text, size_t length);
    void assignCString(const char* text);
    void appendRange(const char* first, const char* last);
    void appendCString(const char* text);
    // Inserts [first, last) before position (a pointer into this String's text, clamped to it).
    // Too little room grows by the append rule; a range inside this String's own text is copied
    // into a fresh block of exactly the new length; otherwise the tail moves up in place.
    void insertRange(const char* position, const char* first, const char* last);
    void insertCString(size_t position, const char* text);
    String& append(const char* text)
    {
        appendCString(text);
        return *this;
    }
    String& append(const char* text, size_t length)
    {
        Base::append(text, length);
        return *this;
    }

    // Exactly n characters of room (see the .cpp): -1 shrinks to the length, n below the length
    // cuts the text, 0 returns to the shared empty state.
    void setCapacity(size_t n);
    // Nothing when n (at least the length) fits the block; else setCapacity(n).
    void reserve(size_t n);
    // Up to count characters from pos (clipped), with this String's allocator handle.
    String substr(size_t pos, size_t count = npos) const;

    // printf-style text replacing the current one.
    String& assignFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The decimal text of a number.
    static String format(int32_t value);
    static String format(int64_t value);
    static String formatAlt(uint32_t value);

    // -1, 0 or 1: bytes as unsigned values over the shorter length, then the shorter first.
    int compareString(const String& other) const;
    // -1, 0 or 1 over n bytes compared as unsigned values.
    static int compareChars(const char* a, const char* b, size_t n);

    static bool equals(const String& a, const String& b);
    static bool equalsCString(const String& a, const char* text);
    // Destroys the Strings of a run (each frees its block).
    static void destroyRange(String* first, String* last);

    const ContainerAllocator& getAllocator() const
    {
        return const_cast<String*>(this)->get_allocator();
    }
    bool usesSharedEmpty() const { return uses_shared_empty(); }
    size_t blockSize() const { return capacity() + 1; }

private:
    // Swaps in a fresh block of exactly capacity characters holding the current text.
    void moveToBlock(size_t capacity);
};

// A String of capacity exactly both lengths with the left String's allocator handle.
String operator+(const String& left, const char* right);
String operator+(const String& left, const String& right);

// Two Strings; a copy gives each member its own source's allocator handle. Destruction runs
// second, then first.
struct StringPair
{
    String first;
    String second;
};

// A vector of String: growth to twice the element count (1 when empty); a text inserted from the
// vector itself is inserted as it was before the insertion.
using StringVector = qvstl::vector<String, ContainerAllocator>;

} // namespace km
