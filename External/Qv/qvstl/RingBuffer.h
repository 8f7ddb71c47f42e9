// ring_buffer: a queue of fixed capacity over a vector of capacity + 1 slots.
//
// Its iterators hold the underlying vector (by address) and the current element; stepping past
// the vector's last slot continues at its first. One slot always stays free, so begin == end
// means empty. Pushing onto a full ring drops the element at the other end.
//
// Entry points: ring_buffer and its wrapping iterator.
#pragma once

#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <iterator>

namespace qvstl
{

template <class T, class Container> class RingBufferIterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    RingBufferIterator() = default;
    RingBufferIterator(Container* container, T* element)
        : m_container(container), m_element(element)
    {
    }

    T& operator*() const { return *m_element; }
    T* operator->() const { return m_element; }
    RingBufferIterator& operator++()
    {
        if (++m_element == m_container->data() + m_container->size())
            m_element = m_container->data();
        return *this;
    }
    RingBufferIterator operator++(int)
    {
        RingBufferIterator old = *this;
        ++*this;
        return old;
    }
    RingBufferIterator& operator--()
    {
        if (m_element == m_container->data())
            m_element = m_container->data() + m_container->size();
        --m_element;
        return *this;
    }
    RingBufferIterator operator--(int)
    {
        RingBufferIterator old = *this;
        --*this;
        return old;
    }
    bool operator==(const RingBufferIterator& other) const { return m_element == other.m_element; }

    Container* m_container = nullptr;
    T* m_element = nullptr;
};

template <class T, class Container = vector<T>> class ring_buffer
{
public:
    using value_type = T;
    using iterator = RingBufferIterator<T, Container>;

    explicit ring_buffer(size_t capacity = 0) { set_capacity(capacity); }
    ring_buffer(const ring_buffer& other) : m_container(other.m_container)
    {
        m_begin = iterator(&m_container, m_container.data() +
                                             (other.m_begin.m_element - other.m_container.data()));
        m_end = iterator(&m_container,
                         m_container.data() + (other.m_end.m_element - other.m_container.data()));
    }
    ring_buffer& operator=(const ring_buffer& other)
    {
        if (this != &other)
        {
            ring_buffer copy(other);
            swap(copy);
        }
        return *this;
    }
    void swap(ring_buffer& other)
    {
        const size_t b = size_t(m_begin.m_element - m_container.data());
        const size_t e = size_t(m_end.m_element - m_container.data());
        const size_t ob = size_t(other.m_begin.m_element - other.m_container.data());
        const size_t oe = size_t(other.m_end.m_element - other.m_container.data());
        m_container.swap(other.m_container);
        m_begin = iterator(&m_container, m_container.data() + ob);
        m_end = iterator(&m_container, m_container.data() + oe);
        other.m_begin = iterator(&other.m_container, other.m_container.data() + b);
        other.m_end = iterator(&other.m_container, other.m_container.data() + e);
    }

    // Empties the ring and makes room for capacity elements.
    void set_capacity(size_t capacity)
    {
        m_container.clear();
        m_container.resize(capacity + 1);
        m_begin = m_end = iterator(&m_container, m_container.data());
    }

    iterator begin() { return m_begin; }
    iterator end() { return m_end; }
    bool empty() const { return m_begin == m_end; }
    size_t capacity() const { return m_container.size() - 1; }
    size_t size() const
    {
        const ptrdiff_t d = m_end.m_element - m_begin.m_element;
        return size_t(d >= 0 ? d : d + ptrdiff_t(m_container.size()));
    }
    bool full() const { return size() == capacity(); }
    T& front() { return *m_begin; }
    T& back()
    {
        iterator last = m_end;
        return *--last;
    }

    void push_back(const T& value)
    {
        if (capacity() == 0)
            return;
        *m_end = value;
        ++m_end;
        if (m_end == m_begin)
            ++m_begin; // full: the oldest element goes
    }
    void push_front(const T& value)
    {
        if (capacity() == 0)
            return;
        --m_begin;
        *m_begin = value;
        if (m_begin == m_end)
            --m_end;
    }
    void pop_front() { ++m_begin; }
    void pop_back() { --m_end; }
    void clear() { m_begin = m_end; }

private:
    Container m_container;
    iterator m_begin;
    iterator m_end;
};

} // namespace qvstl
