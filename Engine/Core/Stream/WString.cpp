// WString storage, assignment and appending.
#include "Engine/Core/Stream/WString.h"

#include "Platform/System/System.h"

#include <cstring>

namespace km
{
namespace
{

// Shared by every empty WString; never written and never freed.
constinit char16_t s_emptyWide[1] = {0};

} // namespace

WString::WString() : m_begin(s_emptyWide), m_end(s_emptyWide), m_capacityEnd(s_emptyWide + 1) {}

WString::WString(const char16_t* first, const char16_t* last) : WString()
{
    const size_t n = first && last > first ? size_t(last - first) : 0;
    if (n == 0)
        return;
    m_begin = allocateUnits(n + 1);
    m_capacityEnd = m_begin + n + 1;
    std::memcpy(m_begin, first, n * sizeof(char16_t));
    m_end = m_begin + n;
    *m_end = 0;
}

WString::WString(const WString& other) : WString()
{
    m_allocator = other.m_allocator;
    const size_t n = other.size();
    if (n == 0)
        return;
    m_begin = allocateUnits(n + 1);
    m_capacityEnd = m_begin + n + 1;
    std::memcpy(m_begin, other.m_begin, n * sizeof(char16_t));
    m_end = m_begin + n;
    *m_end = 0;
}

WString& WString::operator=(const WString& other)
{
    if (this != &other)
        assign(other.m_begin, other.m_end);
    return *this;
}

WString::~WString()
{
    releaseBuffer();
}

bool WString::usesSharedEmpty() const
{
    return m_begin == s_emptyWide;
}

char16_t* WString::allocateUnits(size_t units)
{
    if (units > (size_t(0xFFFFFFF0u) / sizeof(char16_t)))
        Platform::fatal("WString: %zu characters exceed the allocator's range", units);
    void* block = m_allocator.allocate(units * sizeof(char16_t));
    if (!block)
        Platform::fatal("WString: out of memory allocating %zu characters", units);
    return static_cast<char16_t*>(block);
}

void WString::releaseBuffer()
{
    if (m_capacityEnd - m_begin > 1)
        m_allocator.deallocate(m_begin, 0);
}

WString& WString::assign(const char16_t* first, const char16_t* last)
{
    const size_t n = first && last > first ? size_t(last - first) : 0;
    const size_t m = size();
    if (n <= m)
    {
        if (n)
            std::memmove(m_begin, first, n * sizeof(char16_t));
        char16_t* newEnd = m_begin + n;
        if (newEnd != m_end)
        {
            *newEnd = 0;
            m_end = newEnd;
        }
        return *this;
    }
    if (m)
        std::memmove(m_begin, first, m * sizeof(char16_t));
    return append(first + m, last);
}

WString& WString::append(const char16_t* first, const char16_t* last)
{
    const size_t k = first && last > first ? size_t(last - first) : 0;
    if (k == 0)
        return *this;
    const size_t m = size();
    const size_t c = capacity();
    if (m + k <= c)
    {
        // The first character goes last, so a range starting at the terminator still reads
        // its own characters before they are overwritten.
        const char16_t head = *first;
        if (k > 1)
            std::memmove(m_end + 1, first + 1, (k - 1) * sizeof(char16_t));
        m_end[k] = 0;
        *m_end = head;
        m_end += k;
        return *this;
    }
    size_t newCapacity = c > 8 ? 2 * c : 8;
    if (newCapacity < m + k)
        newCapacity = m + k;
    char16_t* block = allocateUnits(newCapacity + 1);
    if (m)
        std::memcpy(block, m_begin, m * sizeof(char16_t));
    std::memcpy(block + m, first, k * sizeof(char16_t));
    block[m + k] = 0;
    releaseBuffer();
    m_begin = block;
    m_end = block + m + k;
    m_capacityEnd = block + newCapacity + 1;
    return *this;
}

} // namespace km
