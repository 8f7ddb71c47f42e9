// CString and the engine operations of String. String's storage work is the container
// library's; what is added here is built from its public operations, with temporaries that
// carry this String's (bound) allocator handle so every block comes from the same allocator.
#include "Engine/Core/Container/String.h"

#include "Engine/Core/Memory/OwnerAllocation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace km
{
namespace
{

// Shared by every empty CString; never written and never freed.
constinit char s_emptyCString[1] = {0};

uint32_t clampLength(size_t length)
{
    return length >= 0xFFFFFFFFu ? 0xFFFFFFFEu : uint32_t(length);
}

} // namespace

// ---- CString ---------------------------------------------------------------------------------

CString::CString() : m_text(s_emptyCString) {}

CString::CString(const char* text, uint32_t length) : m_text(s_emptyCString)
{
    if (length)
        assign(text, length);
}

CString::CString(const char* text) : m_text(s_emptyCString)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length)
        assign(text, clampLength(length));
}

// Copy construction keeps empty texts on the shared buffer: array growth relies on appended
// and moved empty elements costing nothing.
CString::CString(const CString& other) : m_text(s_emptyCString)
{
    if (!other.empty())
        assign(other.m_text, other.length());
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        assign(other.m_text, other.length());
    return *this;
}

CString::~CString()
{
    releaseText();
}

CString& CString::assign(const char* text, uint32_t length)
{
    if (length == 0xFFFFFFFFu)
        length = 0xFFFFFFFEu;
    char* old = m_text;
    char* copy = static_cast<char*>(allocFromOwningAllocator(this, length + 1, 4));
    if (!copy)
        return *this; // the allocators stop the program before this happens
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    m_text = copy;
    if (old != s_emptyCString)
        engineFreeSized(old, 0);
    return *this;
}

CString& CString::assign(const char* text)
{
    return assign(text ? text : "", text ? clampLength(std::strlen(text)) : 0);
}

void CString::clear()
{
    releaseText();
}

uint32_t CString::length() const
{
    return uint32_t(std::strlen(m_text));
}

bool CString::usesSharedEmpty() const
{
    return m_text == s_emptyCString;
}

const char* CString::sharedEmpty()
{
    return s_emptyCString;
}

void CString::releaseText()
{
    if (m_text != s_emptyCString)
        engineFreeSized(m_text, 0);
    m_text = s_emptyCString;
}

CString* copyCStringRange(const CString* first, const CString* last, CString* destination)
{
    for (; first != last; ++first, ++destination)
        *destination = *first;
    return destination;
}

void destroyCStringRange(CString* first, CString* last)
{
    for (; first != last; ++first)
        if (!first->usesSharedEmpty())
            engineFreeSized(const_cast<char*>(first->c_str()), 0);
}

// ---- String ----------------------------------------------------------------------------------

String::String(const char* text, const ContainerAllocator& allocator) : Base(allocator)
{
    if (text)
        initFromRange(text, text + std::strlen(text));
}

String::String(const char* text, size_t length, const ContainerAllocator& allocator)
    : Base(allocator)
{
    if (text)
        initFromRange(text, text + length);
}

String::String(size_t n, const ContainerAllocator& allocator) : Base(allocator)
{
    if (n != 0 && n != kShrinkToFit)
        Base::reserve(n);
}

String::String(const String& other) : Base(other.getAllocator())
{
    initFromRange(other.data(), other.data() + other.size());
}

String& String::operator=(const String& other)
{
    if (this != &other)
        assignRange(other.data(), other.data() + other.size());
    return *this;
}

String& String::operator=(const char* text)
{
    assignCString(text);
    return *this;
}

void String::initFromRange(const char* first, const char* last)
{
    const size_t length = first && last > first ? size_t(last - first) : 0;
    if (!length)
        return;
    Base::reserve(length); // exactly length + 1 bytes
    Base::append(first, length);
}

void String::assignRange(const char* first, const char* last)
{
    const size_t length = first && last > first ? size_t(last - first) : 0;
    Base::assign(first, length);
}

String& String::assign(const char* text, size_t length)
{
    assignRange(text, text ? text + length : text);
    return *this;
}

void String::assignCString(const char* text)
{
    assignRange(text, text ? text + std::strlen(text) : text);
}

void String::appendRange(const char* first, const char* last)
{
    if (first && last > first)
        Base::append(first, size_t(last - first));
}

void String::appendCString(const char* text)
{
    if (text)
        Base::append(text, std::strlen(text));
}

void String::insertRange(const char* position, const char* first, const char* last)
{
    const size_t n = first && last > first ? size_t(last - first) : 0;
    if (!n)
        return;
    const size_t length = size();
    size_t at = position && position > data() ? size_t(position - data()) : 0;
    if (at > length)
        at = length;
    const size_t needed = length + n;
    const bool inside = first >= data() && first < data() + length;
    if (needed > capacity() || inside)
    {
        const size_t newCapacity =
            needed > capacity() ? std::max(qvstl::getStringGrowth(capacity()), needed) : needed;
        Base fresh(ContainerAllocator(get_allocator().bind()));
        fresh.reserve(newCapacity);
        fresh.append(data(), at);
        fresh.append(first, n);
        fresh.append(data() + at, length - at);
        swap(fresh);
        return;
    }
    Base::resize(needed); // within capacity: no new block, so first stays valid
    char* text = data();
    std::memmove(text + at + n, text + at, length - at);
    std::memcpy(text + at, first, n);
}

void String::insertCString(size_t position, const char* text)
{
    if (text)
        insertRange(data() + std::min(position, size()), text, text + std::strlen(text));
}

int String::compareChars(const char* a, const char* b, size_t n)
{
    size_t i = 0;
    // Whole words while they are equal; the first differing word is settled byte by byte.
    for (; i + 4 <= n; i += 4)
    {
        uint32_t wa, wb;
        std::memcpy(&wa, a + i, 4);
        std::memcpy(&wb, b + i, 4);
        if (wa != wb)
            break;
    }
    for (; i < n; ++i)
    {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int String::compareString(const String& other) const
{
    const size_t n = std::min(size(), other.size());
    const int head = compareChars(data(), other.data(), n);
    if (head != 0)
        return head;
    return size() < other.size() ? -1 : (size() > other.size() ? 1 : 0);
}

void String::moveToBlock(size_t newCapacity)
{
    Base fresh(ContainerAllocator(get_allocator().bind()));
    if (newCapacity)
    {
        fresh.reserve(newCapacity);
        fresh.append(data(), size());
    }
    swap(fresh); // both handles hold the same allocator; the old block leaves with fresh
}

void String::setCapacity(size_t n)
{
    if (n == kShrinkToFit)
        n = size();
    else if (n < size())
        Base::resize(n);
    if (n == capacity())
        return;
    moveToBlock(n);
}

void String::reserve(size_t n)
{
    if (n < size())
        n = size();
    if (n < blockSize())
        return;
    setCapacity(n);
}

String String::substr(size_t pos, size_t count) const
{
    const size_t length = size();
    if (pos > length)
        pos = length;
    if (count > length - pos)
        count = length - pos;
    return String(data() + pos, count, getAllocator());
}

String& String::assignFormat(const char* format, ...)
{
    char local[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(local, sizeof(local), format, args);
    va_end(args);
    if (n < 0)
        return *this;
    if (size_t(n) < sizeof(local))
    {
        assignRange(local, local + n);
        return *this;
    }
    // Too long for the stack: format again into a block of the right size.
    String wide(size_t(n), ContainerAllocator(get_allocator().bind()));
    wide.Base::resize(size_t(n));
    va_start(args, format);
    std::vsnprintf(wide.data(), size_t(n) + 1, format, args);
    va_end(args);
    assignRange(wide.data(), wide.data() + n);
    return *this;
}

String String::format(int32_t value)
{
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    return String(text, size_t(n));
}

String String::format(int64_t value)
{
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    return String(text, size_t(n));
}

String String::formatAlt(uint32_t value)
{
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
    return String(text, size_t(n));
}

bool String::equals(const String& a, const String& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool String::equalsCString(const String& a, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    return a.size() == length && std::memcmp(a.data(), text ? text : "", length) == 0;
}

void String::destroyRange(String* first, String* last)
{
    for (; first != last; ++first)
        first->~String();
}

String operator+(const String& left, const char* right)
{
    const size_t rightLength = right ? std::strlen(right) : 0;
    String result(left.size() + rightLength, left.getAllocator());
    result.appendRange(left.data(), left.data() + left.size());
    result.appendRange(right, right + rightLength);
    return result;
}

String operator+(const String& left, const String& right)
{
    String result(left.size() + right.size(), left.getAllocator());
    result.appendRange(left.data(), left.data() + left.size());
    result.appendRange(right.data(), right.data() + right.size());
    return result;
}

} // namespace km
