// list: a doubly linked list with an anchor node.
//
// Layout: the anchor (next, prev: both the anchor itself when empty) and the allocator. A node is
// next, prev, then the value. The list keeps no count: size() walks the nodes. Swapping exchanges
// the anchors' links and then points the first and last nodes back at their new anchor (an
// anchor left with no nodes is linked to itself).
//
// Entry points: list (anchor swap as listSwapAnchors, splice, remove, reverse, sort).
#pragma once

#include "External/Qv/qvstl/Allocator.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace qvstl
{

struct ListNodeBase
{
    ListNodeBase* m_next;
    ListNodeBase* m_prev;

    // Links this node in front of position.
    void insertBefore(ListNodeBase* position)
    {
        m_next = position;
        m_prev = position->m_prev;
        position->m_prev->m_next = this;
        position->m_prev = this;
    }
    void unlink()
    {
        m_prev->m_next = m_next;
        m_next->m_prev = m_prev;
    }
};

template <class T> struct ListNode : ListNodeBase
{
    T m_value;
};

template <class T, bool IsConst> class ListIterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<IsConst, const T*, T*>;
    using reference = std::conditional_t<IsConst, const T&, T&>;

    ListIterator() = default;
    explicit ListIterator(const ListNodeBase* node) : m_node(const_cast<ListNodeBase*>(node)) {}
    template <bool C = IsConst, class = std::enable_if_t<C>>
    ListIterator(const ListIterator<T, false>& other) : m_node(other.m_node)
    {
    }
    reference operator*() const { return static_cast<ListNode<T>*>(m_node)->m_value; }
    pointer operator->() const { return &static_cast<ListNode<T>*>(m_node)->m_value; }
    ListIterator& operator++()
    {
        m_node = m_node->m_next;
        return *this;
    }
    ListIterator operator++(int)
    {
        ListIterator old = *this;
        m_node = m_node->m_next;
        return old;
    }
    ListIterator& operator--()
    {
        m_node = m_node->m_prev;
        return *this;
    }
    ListIterator operator--(int)
    {
        ListIterator old = *this;
        m_node = m_node->m_prev;
        return old;
    }
    template <bool C> bool operator==(const ListIterator<T, C>& other) const
    {
        return m_node == other.m_node;
    }

    ListNodeBase* m_node = nullptr;
};

// Exchanges the nodes of two anchors.
void listSwapAnchors(ListNodeBase& a, ListNodeBase& b);

template <class T, class Allocator = DefaultAllocator> class list
{
public:
    using value_type = T;
    using allocator_type = Allocator;
    using size_type = size_t;
    using iterator = ListIterator<T, false>;
    using const_iterator = ListIterator<T, true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using node_type = ListNode<T>;

    list() { resetAnchor(); }
    explicit list(const Allocator& allocator) : m_allocator(allocator) { resetAnchor(); }
    list(std::initializer_list<T> values)
    {
        resetAnchor();
        for (const T& v : values)
            push_back(v);
    }
    // A copy takes a fresh allocator.
    list(const list& other)
    {
        resetAnchor();
        for (const T& v : other)
            push_back(v);
    }
    list(list&& other) : m_allocator(std::move(other.m_allocator))
    {
        resetAnchor();
        listSwapAnchors(m_anchor, other.m_anchor);
    }
    ~list() { clear(); }
    list& operator=(const list& other)
    {
        if (this != &other)
        {
            clear();
            for (const T& v : other)
                push_back(v);
        }
        return *this;
    }
    list& operator=(list&& other)
    {
        if (this != &other)
            swap(other);
        return *this;
    }
    void swap(list& other)
    {
        using std::swap;
        swap(m_allocator, other.m_allocator);
        listSwapAnchors(m_anchor, other.m_anchor);
    }

    iterator begin() { return iterator(m_anchor.m_next); }
    const_iterator begin() const { return const_iterator(m_anchor.m_next); }
    iterator end() { return iterator(&m_anchor); }
    const_iterator end() const { return const_iterator(&m_anchor); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    bool empty() const { return m_anchor.m_next == &m_anchor; }
    size_t size() const
    {
        size_t n = 0;
        for (const ListNodeBase* p = m_anchor.m_next; p != &m_anchor; p = p->m_next)
            ++n;
        return n;
    }
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }
    T& back() { return *std::prev(end()); }
    const T& back() const { return *std::prev(end()); }
    const ListNodeBase* anchor() const { return &m_anchor; }

    void push_back(const T& value) { emplace(end(), value); }
    void push_back(T&& value) { emplace(end(), std::move(value)); }
    void push_front(const T& value) { emplace(begin(), value); }
    void push_front(T&& value) { emplace(begin(), std::move(value)); }
    template <class... Args> T& emplace_back(Args&&... args)
    {
        return *emplace(end(), std::forward<Args>(args)...);
    }
    void pop_front() { erase(begin()); }
    void pop_back() { erase(std::prev(end())); }

    iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
    iterator insert(const_iterator position, T&& value)
    {
        return emplace(position, std::move(value));
    }
    template <class... Args> iterator emplace(const_iterator position, Args&&... args)
    {
        node_type* node = static_cast<node_type*>(
            detail::allocateBytes(m_allocator, sizeof(node_type), alignof(node_type)));
        ::new (static_cast<void*>(&node->m_value)) T(std::forward<Args>(args)...);
        node->insertBefore(position.m_node);
        return iterator(node);
    }

    iterator erase(const_iterator position)
    {
        ListNodeBase* node = position.m_node;
        ListNodeBase* next = node->m_next;
        node->unlink();
        freeNode(static_cast<node_type*>(node));
        return iterator(next);
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        while (first != last)
            first = erase(first);
        return iterator(last.m_node);
    }
    size_t remove(const T& value)
    {
        size_t n = 0;
        for (iterator it = begin(); it != end();)
        {
            if (*it == value)
            {
                it = erase(it);
                ++n;
            }
            else
                ++it;
        }
        return n;
    }

    // Frees every node, walking from the first to the anchor, then links the anchor to itself.
    void clear()
    {
        ListNodeBase* p = m_anchor.m_next;
        while (p != &m_anchor)
        {
            ListNodeBase* next = p->m_next;
            freeNode(static_cast<node_type*>(p));
            p = next;
        }
        resetAnchor();
    }

    // Moves the nodes [first, last) of other (which may be this list) in front of position.
    void splice(const_iterator position, list& other, const_iterator first, const_iterator last)
    {
        (void)other;
        if (first == last)
            return;
        ListNodeBase* f = first.m_node;
        ListNodeBase* l = last.m_node->m_prev;
        ListNodeBase* pos = position.m_node;
        f->m_prev->m_next = l->m_next;
        l->m_next->m_prev = f->m_prev;
        f->m_prev = pos->m_prev;
        l->m_next = pos;
        pos->m_prev->m_next = f;
        pos->m_prev = l;
    }
    void splice(const_iterator position, list& other)
    {
        splice(position, other, other.begin(), other.end());
    }

    void reverse()
    {
        ListNodeBase* p = &m_anchor;
        do
        {
            std::swap(p->m_next, p->m_prev);
            p = p->m_prev; // the old next
        } while (p != &m_anchor);
    }

    // Stable merge sort of the nodes by relinking.
    template <class Compare = std::less<T>> void sort(Compare compare = Compare())
    {
        if (m_anchor.m_next == &m_anchor || m_anchor.m_next->m_next == &m_anchor)
            return;
        ListNodeBase* head = m_anchor.m_next;
        m_anchor.m_prev->m_next = nullptr;
        head = mergeSort(head, compare);
        // Relink prev pointers and the anchor.
        ListNodeBase* prev = &m_anchor;
        for (ListNodeBase* p = head; p; p = p->m_next)
        {
            p->m_prev = prev;
            prev->m_next = p;
            prev = p;
        }
        prev->m_next = &m_anchor;
        m_anchor.m_prev = prev;
    }

private:
    void resetAnchor()
    {
        m_anchor.m_next = &m_anchor;
        m_anchor.m_prev = &m_anchor;
    }
    void freeNode(node_type* node)
    {
        node->m_value.~T();
        detail::freeBytes(m_allocator, node, sizeof(node_type), alignof(node_type));
    }
    static const T& valueOf(ListNodeBase* n) { return static_cast<node_type*>(n)->m_value; }
    template <class Compare> static ListNodeBase* mergeSort(ListNodeBase* head, Compare& compare)
    {
        if (!head || !head->m_next)
            return head;
        ListNodeBase* slow = head;
        ListNodeBase* fast = head->m_next;
        while (fast && fast->m_next)
        {
            slow = slow->m_next;
            fast = fast->m_next->m_next;
        }
        ListNodeBase* second = slow->m_next;
        slow->m_next = nullptr;
        ListNodeBase* a = mergeSort(head, compare);
        ListNodeBase* b = mergeSort(second, compare);
        ListNodeBase result;
        ListNodeBase* tail = &result;
        while (a && b)
        {
            if (compare(valueOf(b), valueOf(a)))
            {
                tail->m_next = b;
                b = b->m_next;
            }
            else
            {
                tail->m_next = a;
                a = a->m_next;
            }
            tail = tail->m_next;
        }
        tail->m_next = a ? a : b;
        return result.m_next;
    }

    ListNodeBase m_anchor;
    Allocator m_allocator;
};

} // namespace qvstl
