// Reflected arrays: one pointer to the first element, with the element count (unsigned 32-bit)
// in the word just before it. Every empty array points at one shared sentinel (16-byte aligned,
// zero-filled, count 0) that is never written or freed.
//
// A non-empty array owns exactly one block of header + count * sizeof(T) bytes: no spare
// capacity, so every insertion reallocates and copies. The header is the element alignment, at
// least 4 bytes, with the count in its last word. Blocks come from the allocator that owns the
// memory of the array's own pointer word (an array inside an object allocates from the object's
// allocator) and go back through the global release by address. Removal never reallocates: an
// array erased to 0 keeps its block (count 0) until it is destroyed or grows.
#pragma once

#include "Engine/Core/Memory/OwnerAllocation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace km
{

// The first element position of the shared empty array.
void* arraySentinel();
// Stops the program: an array would pass the 32-bit count or size.
[[noreturn]] void arrayTooLarge(uint64_t count);

template <class T> class Array
{
public:
    using value_type = T;
    static constexpr uint32_t kHeaderSize = alignof(T) > 4 ? uint32_t(alignof(T)) : 4u;
    static constexpr uint32_t kBlockAlignment = uint32_t(alignof(T));

    Array() : m_data(sentinel()) {}
    // An exact block of the source's count (the sentinel for 0), elements copy-constructed.
    Array(const Array& other) : m_data(sentinel())
    {
        if (other.size())
            insertRange(end(), other.begin(), other.end());
    }
    Array& operator=(const Array& other)
    {
        assign(other);
        return *this;
    }
    ~Array()
    {
        destroyElements(begin(), end());
        freeStorage();
    }

    uint32_t size() const { return reinterpret_cast<const uint32_t*>(m_data)[-1]; }
    uint32_t count() const { return size(); }
    bool empty() const { return size() == 0; }
    bool usesSentinel() const { return m_data == sentinel(); }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + size(); }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + size(); }
    // The block start (the header), for diagnostics and tests.
    const void* blockStart() const { return reinterpret_cast<const char*>(m_data) - kHeaderSize; }

    // Writes the count word unless the array is the sentinel.
    void setCount(uint32_t n)
    {
        if (!usesSentinel())
            reinterpret_cast<uint32_t*>(m_data)[-1] = n;
    }

    // Resizes to the source's count, then assigns element by element.
    void assign(const Array& other)
    {
        if (this == &other)
            return;
        resize(other.size());
        for (uint32_t i = 0; i < other.size(); ++i)
            m_data[i] = other.m_data[i];
    }

    T* insertOne(T* position, const T& value) { return insertFill(position, 1, value); }
    // count copies of value before position; value may lie inside this array.
    T* insertFill(T* position, uint32_t count, const T& value)
    {
        if (!count)
            return position;
        return insertWith(position, count,
                          [&](T* dst)
                          {
                              for (uint32_t i = 0; i < count; ++i)
                                  ::new (static_cast<void*>(dst + i)) T(value);
                          });
    }
    T* insertCopies(T* position, uint32_t count, const T& value)
    {
        return insertFill(position, count, value);
    }
    // The elements of [first, last) before position; an empty range does nothing.
    T* insertRange(T* position, const T* first, const T* last)
    {
        if (first == last)
            return position;
        const uint64_t count = uint64_t(last - first);
        if (count > 0xFFFFFFFFu)
            arrayTooLarge(count);
        return insertWith(position, uint32_t(count),
                          [&](T* dst)
                          {
                              for (const T* p = first; p != last; ++p, ++dst)
                                  ::new (static_cast<void*>(dst)) T(*p);
                          });
    }
    void pushBack(const T& value) { insertOne(end(), value); }

    // Moves the elements after last down to first and lowers the count; no reallocation.
    T* eraseRange(T* first, T* last)
    {
        if (first == last)
            return first;
        T* oldEnd = end();
        const uint32_t removed = uint32_t(last - first);
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            std::memmove(static_cast<void*>(first), static_cast<const void*>(last),
                         size_t(oldEnd - last) * sizeof(T));
        }
        else
        {
            T* dst = first;
            for (T* src = last; src != oldEnd; ++src, ++dst)
                *dst = *src;
            destroyElements(oldEnd - removed, oldEnd);
        }
        setCount(size() - removed);
        return first;
    }

    // Grows with copies of value, or erases from index n to the end.
    void resize(uint32_t n, const T& value)
    {
        const uint32_t current = size();
        if (n > current)
            insertFill(end(), n - current, value);
        else
            eraseRange(begin() + n, end());
    }
    // The same with the element type's initial value (value-initialised: zeros, empty texts).
    void resize(uint32_t n)
    {
        if (n > size())
        {
            const T initial{};
            resize(n, initial);
        }
        else
            eraseRange(begin() + n, end());
    }

protected:
    static T* sentinel() { return static_cast<T*>(arraySentinel()); }

    static void destroyElements(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (; first != last; ++first)
                first->~T();
    }

    // A block for n elements from the owner of this array object; the sentinel for 0.
    T* allocateStorage(uint32_t n)
    {
        if (!n)
            return sentinel();
        const uint64_t bytes = uint64_t(kHeaderSize) + uint64_t(n) * sizeof(T);
        if (bytes > 0xFFFFFFF0u)
            arrayTooLarge(n);
        char* block =
            static_cast<char*>(allocFromOwningAllocator(this, uint32_t(bytes), kBlockAlignment));
        if (!block)
            arrayTooLarge(n);
        T* first = reinterpret_cast<T*>(block + kHeaderSize);
        reinterpret_cast<uint32_t*>(first)[-1] = n;
        return first;
    }
    void freeStorage()
    {
        if (!usesSentinel())
            engineFreeSized(reinterpret_cast<char*>(m_data) - kHeaderSize,
                            kHeaderSize + size_t(size()) * sizeof(T));
    }

    // The common insertion: a block for exactly the new count, the elements before position,
    // the new ones (written by fill, while the old block still exists), the rest; then the old
    // elements are destroyed and the old block freed.
    template <class Fill> T* insertWith(T* position, uint32_t count, Fill&& fill)
    {
        const uint32_t oldCount = size();
        const uint64_t newCount = uint64_t(oldCount) + count;
        if (newCount > 0xFFFFFFFFu)
            arrayTooLarge(newCount);
        const size_t offset = size_t(position - m_data);
        T* fresh = allocateStorage(uint32_t(newCount));
        copyConstruct(m_data, m_data + offset, fresh);
        fill(fresh + offset);
        copyConstruct(m_data + offset, m_data + oldCount, fresh + offset + count);
        destroyElements(m_data, m_data + oldCount);
        freeStorage();
        m_data = fresh;
        return fresh + offset;
    }
    static void copyConstruct(const T* first, const T* last, T* dst)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            if (first != last)
                std::memcpy(static_cast<void*>(dst), static_cast<const void*>(first),
                            size_t(last - first) * sizeof(T));
        }
        else
        {
            for (; first != last; ++first, ++dst)
                ::new (static_cast<void*>(dst)) T(*first);
        }
    }

    T* m_data;
};

// The array handlers' resize of 32-bit unsigned arrays.
void resizeUint32Array(Array<uint32_t>& array, uint32_t n, const uint32_t* fill);

} // namespace km
