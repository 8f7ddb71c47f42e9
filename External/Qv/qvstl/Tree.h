// The ordered container engine behind map, multimap, set and multiset.
//
// Layout in order: the comparison object, the anchor (three words, the end position), the element
// count (unsigned 32-bit) and the allocator. The search, the choice of the insertion point and
// the node allocation live here, per instance; the linking, unlinking and stepping are the shared
// routines of RbTree.h, handed a node already allocated and filled. Only the less-than operation
// is used: keys are equal when neither is less than the other. Unique insertion refuses a key
// already present; equal-key insertion places a new key after the equal keys already present.
//
// Entry points: RbTree, the ordered container engine (unique, equal-key and hinted insertion,
// lower/upper bound, find, erase); TextLess (unsigned byte order of NUL-terminated texts).
#pragma once

#include "External/Qv/qvstl/Allocator.h"
#include "External/Qv/qvstl/RbTree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace qvstl
{

template <class Value> struct RbTreeNode : RbTreeNodeBase
{
    Value m_value;
};

template <class Value, bool IsConst> class RbTreeIterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<IsConst, const Value*, Value*>;
    using reference = std::conditional_t<IsConst, const Value&, Value&>;
    using Node = RbTreeNode<Value>;

    RbTreeIterator() = default;
    explicit RbTreeIterator(const RbTreeNodeBase* node) : m_node(const_cast<RbTreeNodeBase*>(node))
    {
    }
    template <bool C = IsConst, class = std::enable_if_t<C>>
    RbTreeIterator(const RbTreeIterator<Value, false>& other) : m_node(other.m_node)
    {
    }

    reference operator*() const { return static_cast<Node*>(m_node)->m_value; }
    pointer operator->() const { return &static_cast<Node*>(m_node)->m_value; }
    RbTreeIterator& operator++()
    {
        m_node = rbTreeSuccessor(m_node);
        return *this;
    }
    RbTreeIterator operator++(int)
    {
        RbTreeIterator old = *this;
        m_node = rbTreeSuccessor(m_node);
        return old;
    }
    RbTreeIterator& operator--()
    {
        m_node = rbTreePredecessor(m_node);
        return *this;
    }
    RbTreeIterator operator--(int)
    {
        RbTreeIterator old = *this;
        m_node = rbTreePredecessor(m_node);
        return old;
    }
    template <bool C> bool operator==(const RbTreeIterator<Value, C>& other) const
    {
        return m_node == other.m_node;
    }

    RbTreeNodeBase* m_node = nullptr;
};

template <class Key, class Value, class Compare, class Allocator, class ExtractKey, bool Unique>
class RbTree
{
public:
    using key_type = Key;
    using value_type = Value;
    using key_compare = Compare;
    using allocator_type = Allocator;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = value_type&;
    using const_reference = const value_type&;
    using node_type = RbTreeNode<Value>;
    using iterator = RbTreeIterator<Value, std::is_same_v<Key, Value>>; // set elements stay const
    using const_iterator = RbTreeIterator<Value, true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using insert_return_type = std::conditional_t<Unique, std::pair<iterator, bool>, iterator>;

    RbTree() { resetAnchor(); }
    explicit RbTree(const Compare& compare) : m_compare(compare) { resetAnchor(); }
    explicit RbTree(const Allocator& allocator) : m_allocator(allocator) { resetAnchor(); }
    RbTree(const Compare& compare, const Allocator& allocator)
        : m_compare(compare), m_allocator(allocator)
    {
        resetAnchor();
    }
    // A copy takes a fresh allocator: one that binds to its owner binds to the copy's owner.
    RbTree(const RbTree& other) : m_compare(other.m_compare)
    {
        resetAnchor();
        insertRangeAtEnd(other);
    }
    RbTree(RbTree&& other) : m_compare(other.m_compare), m_allocator(std::move(other.m_allocator))
    {
        resetAnchor();
        takeNodes(other);
    }
    ~RbTree() { destroySubtree(root()); }

    RbTree& operator=(const RbTree& other)
    {
        if (this != &other)
        {
            clear();
            m_compare = other.m_compare;
            insertRangeAtEnd(other);
        }
        return *this;
    }
    RbTree& operator=(RbTree&& other)
    {
        if (this != &other)
            swap(other);
        return *this;
    }

    void swap(RbTree& other)
    {
        using std::swap;
        swap(m_compare, other.m_compare);
        swap(m_allocator, other.m_allocator);
        std::swap(m_anchor, other.m_anchor);
        std::swap(m_size, other.m_size);
        fixAnchorLinks();
        other.fixAnchorLinks();
    }

    iterator begin() { return iterator(m_anchor.m_left); }
    const_iterator begin() const { return const_iterator(m_anchor.m_left); }
    const_iterator cbegin() const { return begin(); }
    iterator end() { return iterator(&m_anchor); }
    const_iterator end() const { return const_iterator(&m_anchor); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    bool empty() const { return m_size == 0; }
    size_type size() const { return m_size; }
    key_compare key_comp() const { return m_compare; }
    Allocator& get_allocator() { return m_allocator; }
    const Allocator& get_allocator() const { return m_allocator; }
    // The anchor, for validation and tests.
    const RbTreeNodeBase* anchor() const { return &m_anchor; }
    bool validate() const { return rbTreeValidate(&m_anchor, m_size) && isOrdered(); }

    insert_return_type insert(const value_type& value)
    {
        return insertValue(ExtractKey()(value), [&](void* p) { ::new (p) value_type(value); });
    }
    insert_return_type insert(value_type&& value)
    {
        return insertValue(ExtractKey()(value),
                           [&](void* p) { ::new (p) value_type(std::move(value)); });
    }
    template <class P, class = std::enable_if_t<std::is_constructible_v<value_type, P&&> &&
                                                !std::is_same_v<std::decay_t<P>, value_type>>>
    insert_return_type insert(P&& value)
    {
        return insert(value_type(std::forward<P>(value)));
    }
    template <class InputIt> void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first)
            insert(end(), *first);
    }
    void insert(std::initializer_list<value_type> values) { insert(values.begin(), values.end()); }

    // Insertion with a position hint: linked without a search when the key falls between the hint
    // and its successor, or after the last node when the hint is the last node or the end.
    iterator insert(const_iterator hint, const value_type& value)
    {
        return insertHinted(hint, ExtractKey()(value),
                            [&](void* p) { ::new (p) value_type(value); });
    }
    iterator insert(const_iterator hint, value_type&& value)
    {
        return insertHinted(hint, ExtractKey()(value),
                            [&](void* p) { ::new (p) value_type(std::move(value)); });
    }

    template <class... Args> insert_return_type emplace(Args&&... args)
    {
        return insert(value_type(std::forward<Args>(args)...));
    }
    template <class... Args> iterator emplace_hint(const_iterator hint, Args&&... args)
    {
        return insert(hint, value_type(std::forward<Args>(args)...));
    }

    iterator erase(const_iterator position)
    {
        RbTreeNodeBase* node = position.m_node;
        iterator next(rbTreeSuccessor(node));
        rbTreeEraseRebalance(node, &m_anchor);
        freeNode(static_cast<node_type*>(node));
        --m_size;
        return next;
    }
    iterator erase(iterator position) requires(!std::is_same_v<iterator, const_iterator>)
    {
        return erase(const_iterator(position));
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        if (first == begin() && last == end())
        {
            clear();
            return end();
        }
        while (first != last)
            first = erase(first);
        return iterator(last.m_node);
    }
    size_type erase(const key_type& key)
    {
        auto range = equal_range(key);
        size_type n = 0;
        for (const_iterator it = range.first; it != range.second; ++n)
            it = erase(it);
        return n;
    }

    void clear()
    {
        destroySubtree(root());
        resetAnchor();
        m_size = 0;
    }

    iterator find(const key_type& key) { return iterator(findNode(key)); }
    const_iterator find(const key_type& key) const { return const_iterator(findNode(key)); }
    iterator lower_bound(const key_type& key) { return iterator(lowerBoundNode(key)); }
    const_iterator lower_bound(const key_type& key) const
    {
        return const_iterator(lowerBoundNode(key));
    }
    iterator upper_bound(const key_type& key) { return iterator(upperBoundNode(key)); }
    const_iterator upper_bound(const key_type& key) const
    {
        return const_iterator(upperBoundNode(key));
    }
    std::pair<iterator, iterator> equal_range(const key_type& key)
    {
        if constexpr (Unique)
        {
            iterator it = lower_bound(key);
            if (it != end() && !m_compare(key, keyOf(it.m_node)))
                return {it, std::next(it)};
            return {it, it};
        }
        else
            return {lower_bound(key), upper_bound(key)};
    }
    std::pair<const_iterator, const_iterator> equal_range(const key_type& key) const
    {
        auto range = const_cast<RbTree*>(this)->equal_range(key);
        return {range.first, range.second};
    }
    size_type count(const key_type& key) const
    {
        auto range = equal_range(key);
        return size_type(std::distance(range.first, range.second));
    }
    bool contains(const key_type& key) const { return findNode(key) != &m_anchor; }

protected:
    RbTreeNodeBase* root() const { return m_anchor.parent(); }
    static const key_type& keyOf(const RbTreeNodeBase* node)
    {
        return ExtractKey()(static_cast<const node_type*>(node)->m_value);
    }

    void resetAnchor()
    {
        m_anchor.m_right = &m_anchor;
        m_anchor.m_left = &m_anchor;
        m_anchor.m_parent = 0;
    }

    // After the anchor was copied in: the root points back at this anchor, an empty tree at itself.
    void fixAnchorLinks()
    {
        if (RbTreeNodeBase* r = root())
            r->setParent(&m_anchor);
        else
            resetAnchor();
    }

    void takeNodes(RbTree& other)
    {
        m_anchor = other.m_anchor;
        m_size = other.m_size;
        fixAnchorLinks();
        other.resetAnchor();
        other.m_size = 0;
    }

    void insertRangeAtEnd(const RbTree& other)
    {
        for (const_iterator it = other.begin(); it != other.end(); ++it)
            insert(end(), *it);
    }

    node_type* allocateNode()
    {
        return static_cast<node_type*>(
            detail::allocateBytes(m_allocator, sizeof(node_type), alignof(node_type)));
    }
    void freeNode(node_type* node)
    {
        node->m_value.~value_type();
        detail::freeBytes(m_allocator, node, sizeof(node_type), alignof(node_type));
    }

    // Frees a subtree without rebalancing: right subtrees recursively, left children in a loop.
    void destroySubtree(RbTreeNodeBase* n)
    {
        while (n)
        {
            destroySubtree(n->m_right);
            RbTreeNodeBase* left = n->m_left;
            freeNode(static_cast<node_type*>(n));
            n = left;
        }
    }

    // Allocates, builds and links a node. The side is chosen before the value is built, since
    // building may move from the value the key refers to.
    template <class Build>
    RbTreeNodeBase* linkNew(RbTreeNodeBase* parent, bool forceLeft, const key_type& key,
                            Build& build)
    {
        const int side = (forceLeft || parent == &m_anchor || m_compare(key, keyOf(parent)))
                             ? kRbTreeSideLeft
                             : kRbTreeSideRight;
        node_type* node = allocateNode();
        build(&node->m_value);
        rbTreeInsertRebalance(node, parent, &m_anchor, side);
        ++m_size;
        return node;
    }

    template <class Build> insert_return_type insertValue(const key_type& key, Build&& build)
    {
        if constexpr (Unique)
            return insertUnique(key, build);
        else
            return iterator(insertEqual(key, build));
    }

    template <class Build> std::pair<iterator, bool> insertUnique(const key_type& key, Build& build)
    {
        RbTreeNodeBase* parent = &m_anchor;
        bool less = true;
        for (RbTreeNodeBase* cur = root(); cur;)
        {
            parent = cur;
            less = m_compare(key, keyOf(cur));
            cur = less ? cur->m_left : cur->m_right;
        }
        if (!(less && parent == m_anchor.m_left))
        {
            RbTreeNodeBase* candidate = less ? rbTreePredecessor(parent) : parent;
            if (!m_compare(keyOf(candidate), key))
                return {iterator(candidate), false};
        }
        return {iterator(linkNew(parent, false, key, build)), true};
    }

    template <class Build> RbTreeNodeBase* insertEqual(const key_type& key, Build& build)
    {
        RbTreeNodeBase* parent = &m_anchor;
        for (RbTreeNodeBase* cur = root(); cur;)
        {
            parent = cur;
            cur = m_compare(key, keyOf(cur)) ? cur->m_left : cur->m_right;
        }
        return linkNew(parent, false, key, build);
    }

    template <class Build>
    iterator insertHinted(const_iterator hintIt, const key_type& key, Build&& build)
    {
        if constexpr (!Unique)
        {
            (void)hintIt; // equal keys land after their equals wherever the hint points
            return iterator(insertEqual(key, build));
        }
        else
        {
            RbTreeNodeBase* hint = hintIt.m_node;
            if (hint != m_anchor.m_right && hint != &m_anchor)
            {
                RbTreeNodeBase* next = rbTreeSuccessor(hint);
                if (m_compare(keyOf(hint), key) && m_compare(key, keyOf(next)))
                {
                    if (hint->m_right)
                        return iterator(linkNew(next, true, key, build));
                    return iterator(linkNew(hint, false, key, build));
                }
            }
            else if (m_size != 0 && m_compare(keyOf(m_anchor.m_right), key))
                return iterator(linkNew(m_anchor.m_right, false, key, build));
            return insertUnique(key, build).first;
        }
    }

    RbTreeNodeBase* lowerBoundNode(const key_type& key) const
    {
        const RbTreeNodeBase* candidate = &m_anchor;
        for (const RbTreeNodeBase* cur = root(); cur;)
        {
            if (!m_compare(keyOf(cur), key))
            {
                candidate = cur;
                cur = cur->m_left;
            }
            else
                cur = cur->m_right;
        }
        return const_cast<RbTreeNodeBase*>(candidate);
    }

    RbTreeNodeBase* upperBoundNode(const key_type& key) const
    {
        const RbTreeNodeBase* candidate = &m_anchor;
        for (const RbTreeNodeBase* cur = root(); cur;)
        {
            if (m_compare(key, keyOf(cur)))
            {
                candidate = cur;
                cur = cur->m_left;
            }
            else
                cur = cur->m_right;
        }
        return const_cast<RbTreeNodeBase*>(candidate);
    }

    RbTreeNodeBase* findNode(const key_type& key) const
    {
        RbTreeNodeBase* candidate = lowerBoundNode(key);
        if (candidate != &m_anchor && !m_compare(key, keyOf(candidate)))
            return candidate;
        return const_cast<RbTreeNodeBase*>(&m_anchor);
    }

    bool isOrdered() const
    {
        const RbTreeNodeBase* prev = nullptr;
        for (const RbTreeNodeBase* n = m_anchor.m_left; n != &m_anchor; n = rbTreeSuccessor(n))
        {
            if (prev &&
                (Unique ? !m_compare(keyOf(prev), keyOf(n)) : m_compare(keyOf(n), keyOf(prev))))
                return false;
            prev = n;
        }
        return true;
    }

    [[no_unique_address]] Compare m_compare;
    RbTreeNodeBase m_anchor;
    uint32_t m_size = 0;
    Allocator m_allocator;
};

template <class K, class V, class C, class A, class E, bool U>
bool operator==(const RbTree<K, V, C, A, E, U>& a, const RbTree<K, V, C, A, E, U>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!(*i == *j))
            return false;
    return true;
}

// Key extractors: a set's value is its key; a map's key is the first of its pair.
struct UseSelf
{
    template <class T> const T& operator()(const T& value) const { return value; }
};
struct UseFirst
{
    template <class P> const typename P::first_type& operator()(const P& value) const
    {
        return value.first;
    }
};

// Orders NUL-terminated texts byte by byte, bytes unsigned; a prefix comes first.
struct TextLess
{
    bool operator()(const char* a, const char* b) const
    {
        const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
        const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
        while (*x && *x == *y)
        {
            ++x;
            ++y;
        }
        return *x < *y;
    }
};

} // namespace qvstl
