// A vector of pointers that starts on inline storage and moves to the global heap, doubling,
// only when it outgrows it. The registry is built during memory start-up, before the heaps can
// serve, so its first entries must not allocate. Not thread-safe: owners lock around it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace km::detail
{

template <class T, size_t InlineCapacity> class InlinePtrVector
{
public:
    InlinePtrVector() = default;
    InlinePtrVector(const InlinePtrVector&) = delete;
    InlinePtrVector& operator=(const InlinePtrVector&) = delete;
    ~InlinePtrVector() { releaseStorage(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    T* operator[](size_t i) const { return m_data[i]; }

    void pushBack(T* value)
    {
        if (m_size == m_capacity)
            grow();
        m_data[m_size++] = value;
    }

    // Removes the first entry equal to value; the rest close up. Answers whether it was there.
    bool removeFirst(const T* value)
    {
        for (size_t i = 0; i < m_size; ++i)
            if (m_data[i] == value)
            {
                eraseAt(i);
                return true;
            }
        return false;
    }

    void eraseAt(size_t index)
    {
        std::memmove(m_data + index, m_data + index + 1, (m_size - index - 1) * sizeof(T*));
        --m_size;
    }

    bool contains(const T* value) const
    {
        for (size_t i = 0; i < m_size; ++i)
            if (m_data[i] == value)
                return true;
        return false;
    }

    void clear() { m_size = 0; }

    // Empties the vector and gives heap storage back, returning to the inline storage.
    void releaseStorage()
    {
        if (m_data != m_inline)
            ::operator delete(m_data);
        m_data = m_inline;
        m_capacity = InlineCapacity;
        m_size = 0;
    }

private:
    void grow()
    {
        size_t capacity = m_capacity * 2;
        T** data = static_cast<T**>(::operator new(capacity * sizeof(T*)));
        std::memcpy(data, m_data, m_size * sizeof(T*));
        if (m_data != m_inline)
            ::operator delete(m_data);
        m_data = data;
        m_capacity = capacity;
    }

    T* m_inline[InlineCapacity] = {};
    T** m_data = m_inline;
    size_t m_size = 0;
    size_t m_capacity = InlineCapacity;
};

} // namespace km::detail
