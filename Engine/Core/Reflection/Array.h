// Reflected arrays: one pointer to the first element, with the element count (unsigned 32-bit)
// in the 4 bytes before it. Every empty array points at one shared sentinel (16-byte aligned,
// zero-filled, count 0) that is never written or freed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// The first element position of the shared empty array.
void* arraySentinel();

template <class T> class Array
{
public:
    Array() : m_data(static_cast<T*>(arraySentinel())) {}

    uint32_t size() const { return reinterpret_cast<const uint32_t*>(m_data)[-1]; }
    bool empty() const { return size() == 0; }
    bool usesSentinel() const { return m_data == arraySentinel(); }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + size(); }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + size(); }

protected:
    T* m_data;
};

} // namespace km
