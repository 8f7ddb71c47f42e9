// The engine's string of 16-bit code units (no encoding is interpreted). Four words: begin, end
// (always at a 0 terminator), capacity end (one past the terminator slot) and the allocator
// handle. The empty string points at a shared static zero and owns nothing. Construction and
// copying allocate exactly length + 1 units; appending grows to twice the capacity (at least 8
// and at least what is needed); shrinking never reallocates.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class WString
{
public:
    WString();
    WString(const char16_t* first, const char16_t* last);
    // Takes the other's allocator handle, then copies its characters.
    WString(const WString& other);
    WString& operator=(const WString& other);
    ~WString();

    WString& assign(const char16_t* first, const char16_t* last);
    WString& assign(const char16_t* text, size_t count) { return assign(text, text + count); }
    WString& append(const char16_t* first, const char16_t* last);

    const char16_t* c_str() const { return m_begin; }
    const char16_t* begin() const { return m_begin; }
    const char16_t* end() const { return m_end; }
    size_t size() const { return size_t(m_end - m_begin); }
    bool empty() const { return m_end == m_begin; }
    // Characters that fit without growing (the terminator slot not counted).
    size_t capacity() const { return size_t(m_capacityEnd - m_begin) - 1; }
    const ContainerAllocator& getAllocator() const { return m_allocator; }
    bool usesSharedEmpty() const;

private:
    char16_t* allocateUnits(size_t units);
    void releaseBuffer();

    char16_t* m_begin;
    char16_t* m_end;
    char16_t* m_capacityEnd;
    ContainerAllocator m_allocator;
};

} // namespace km
