// The hash-table engine behind hash_map and hash_set, its rehash policy and its key hashes.
//
// Layout in order: the hash and equality objects, the bucket array, the bucket count, the element
// count, the PrimeRehashPolicy and the allocator. The bucket array holds bucketCount chain heads
// and then an end marker word with all bits set, so a scan past the last bucket stops on a
// non-null word without a bounds test. An empty table runs on one shared, read-only array
// {null, marker} with bucketCount 1, so lookups need no emptiness test; that array is never
// written or freed. Bucket counts are primes from the prime table; with the default policy
// (maximum load factor 1.0, growth factor 2.0) a table that starts empty grows to 2 buckets at its
// 1st insertion, 5 at its 3rd, 11 at its 6th, 23 at its 12th, 47 at its 24th, and so on. An
// insertion searches its chain once; its node is allocated before the rehash and linked after.
// Nodes of text and composite keys keep their hash: lookups compare it before the keys, and a
// rehash moves nodes without hashing their keys again.
//
// Entry points: PrimeRehashPolicy (getBucketCount, getPrevBucketCount, getBucketCountForElements,
// getRehashRequired; load factor 1.0, growth 2.0), the engine Hashtable, the shared read-only empty
// bucket array, textHash, nameHash, guidHash, hash<T>, TextEqual, NameHash, NameEqual.
#pragma once

#include "External/Qv/qvstl/Allocator.h"
#include "External/Qv/qvstl/FixedPool.h"
#include "External/Qv/qvstl/PrimeTable.h"
#include "External/Qv/qvstl/Tree.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qvstl
{

// ---- Rehash policy ------------------------------------------------------------------------------

// Float products and quotients are taken in single precision; conversions to unsigned truncate
// and saturate at the largest 32-bit value (the last prime times 1.0 rounds above 2^32 - 1).
struct PrimeRehashPolicy
{
    float m_maxLoadFactor = 1.0f;
    float m_growthFactor = 2.0f;
    uint32_t m_nextResize = 0;

    constexpr PrimeRehashPolicy() = default;
    constexpr explicit PrimeRehashPolicy(float maxLoadFactor, float growthFactor = 2.0f,
                                         uint32_t nextResize = 0)
        : m_maxLoadFactor(maxLoadFactor), m_growthFactor(growthFactor), m_nextResize(nextResize)
    {
    }

    // The first table entry not less than n (the sentinel past the end).
    static constexpr uint32_t lowerBoundPrime(uint32_t n)
    {
        uint32_t first = 0, count = kPrimeCount;
        while (count > 0)
        {
            const uint32_t half = count / 2;
            if (kPrimeNumberArray[first + half] < n)
            {
                first += half + 1;
                count -= half + 1;
            }
            else
                count = half;
        }
        return kPrimeNumberArray[first];
    }

    // The largest table prime not above n; below 2 (no such prime) the smallest, 2.
    static constexpr uint32_t getPrevBucketCount(uint32_t n)
    {
        uint32_t first = 0, count = kPrimeCount;
        while (count > 0)
        {
            const uint32_t half = count / 2;
            if (!(n < kPrimeNumberArray[first + half]))
            {
                first += half + 1;
                count -= half + 1;
            }
            else
                count = half;
        }
        return first == 0 ? kPrimeNumberArray[0] : kPrimeNumberArray[first - 1];
    }

    // The smallest table prime not below n; sets nextResize.
    uint32_t getBucketCount(uint32_t n)
    {
        const uint32_t prime = lowerBoundPrime(n);
        m_nextResize = resizeLimit(prime);
        return prime;
    }

    // The bucket count for n elements; sets nextResize.
    uint32_t getBucketCountForElements(uint32_t n)
    {
        return getBucketCount(toUnsigned(float(n) / m_maxLoadFactor));
    }

    // Whether adding elementsToAdd to elementCount elements in bucketCount buckets needs a rehash,
    // and to how many buckets.
    std::pair<bool, uint32_t> getRehashRequired(uint32_t bucketCount, uint32_t elementCount,
                                                uint32_t elementsToAdd)
    {
        const uint32_t total = elementCount + elementsToAdd;
        if (!(total > m_nextResize))
            return {false, 0};
        if (bucketCount == 1) // the shared empty array
            bucketCount = 0;
        const float minBuckets = float(total) / m_maxLoadFactor;
        if (minBuckets > float(bucketCount))
        {
            const float grown = m_growthFactor * float(bucketCount);
            const float target = minBuckets >= grown ? minBuckets : grown;
            const uint32_t prime = lowerBoundPrime(toUnsigned(target));
            m_nextResize = resizeLimit(prime);
            return {true, prime};
        }
        m_nextResize = resizeLimit(bucketCount);
        return {false, 0};
    }

    static uint32_t toUnsigned(float value)
    {
        if (!(value > 0.0f))
            return 0;
        if (value >= 4294967296.0f)
            return UINT32_MAX;
        return uint32_t(value);
    }

private:
    uint32_t resizeLimit(uint32_t buckets) const
    {
        const float product = float(buckets) * m_maxLoadFactor;
        return toUnsigned(std::ceil(product));
    }
};

// ---- Buckets ------------------------------------------------------------------------------------

// The bucket of hash h among n buckets is h modulo n, taken without a division: with the divisor
// M = floor((2^64 - 1) / n) + 1, the remainder of a 32-bit h is the high 64 bits of
// (M * h mod 2^64) * n. Exact for every 32-bit h and n (n = 1 gives M = 0 and remainder 0).
constexpr uint64_t hashBucketDivisor(uint32_t n)
{
    return UINT64_MAX / n + 1;
}
constexpr uint32_t hashBucketOf(uint32_t h, uint64_t divisor, uint32_t n)
{
    return uint32_t((static_cast<unsigned __int128>(divisor * h) * n) >> 64);
}

// ---- Key hashes ---------------------------------------------------------------------------------

// Text hash: 5381, then for each byte (unsigned) multiply by 33 and exclusive-or the byte.
constexpr uint32_t textHash(const char* text)
{
    uint32_t h = 5381;
    for (; *text; ++text)
        h = (h * 33u) ^ uint32_t(static_cast<unsigned char>(*text));
    return h;
}
constexpr uint32_t textHash(const char* text, size_t length)
{
    uint32_t h = 5381;
    for (size_t i = 0; i < length; ++i)
        h = (h * 33u) ^ uint32_t(static_cast<unsigned char>(text[i]));
    return h;
}
// The name hash: the text hash with A to Z taken as a to z.
constexpr uint32_t nameHash(const char* text)
{
    uint32_t h = 5381;
    for (; *text; ++text)
    {
        uint32_t c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h = (h * 33u) ^ c;
    }
    return h;
}
// Guid keys: the first 32-bit word plus the two 16-bit words.
constexpr uint32_t guidHash(uint32_t data1, uint16_t data2, uint16_t data3)
{
    return data1 + data2 + data3;
}

template <class T, class = void> struct hash;

template <class T> struct hash<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
{
    uint32_t operator()(T value) const
    {
        const uint64_t v = uint64_t(value);
        return uint32_t(v ^ (v >> 32));
    }
};
template <class T> struct hash<T*>
{
    uint32_t operator()(const T* p) const
    {
        const uint64_t v = reinterpret_cast<uintptr_t>(p);
        return uint32_t(v ^ (v >> 32));
    }
};
template <> struct hash<const char*>
{
    uint32_t operator()(const char* text) const { return text ? textHash(text) : 5381u; }
};
template <> struct hash<char*> : hash<const char*>
{
};

// Text equality: both present and equal byte for byte; a null text matches nothing.
struct TextEqual
{
    bool operator()(const char* a, const char* b) const { return a && b && std::strcmp(a, b) == 0; }
};
// Case-insensitive name keys (A to Z only): NameHash with NameEqual.
struct NameHash
{
    uint32_t operator()(const char* text) const { return text ? nameHash(text) : 5381u; }
};
struct NameEqual
{
    bool operator()(const char* a, const char* b) const
    {
        if (!a || !b)
            return false;
        for (;; ++a, ++b)
        {
            unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
            x = (x >= 'A' && x <= 'Z') ? x + 32 : x;
            y = (y >= 'A' && y <= 'Z') ? y + 32 : y;
            if (x != y)
                return false;
            if (!x)
                return true;
        }
    }
};

// ---- Table engine -------------------------------------------------------------------------------

// The key of a node's value: the first member of a map's pair, a set's value itself.
template <class Value> struct HashNodeKey
{
    using type = Value;
};
template <class Key, class T> struct HashNodeKey<std::pair<const Key, T>>
{
    using type = Key;
};

// Nodes keep their key's hash unless the key is a number, an enumeration or a pointer to
// something other than text: those hash in a step or two, while text and composite keys are
// costly to hash again on a rehash and costly to compare. A lookup compares the kept hash
// before it compares keys.
template <class Key>
constexpr bool kHashNodeKeepsHash =
    !(std::is_arithmetic_v<Key> || std::is_enum_v<Key> ||
      (std::is_pointer_v<Key> &&
       !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Key>>, char> &&
       !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Key>>, char16_t>));

template <class Value, bool KeepsHash = kHashNodeKeepsHash<typename HashNodeKey<Value>::type>>
struct HashNode
{
    Value m_value;
    HashNode* m_next;
};
template <class Value> struct HashNode<Value, true>
{
    Value m_value;
    HashNode* m_next;
    uint32_t m_hash;
};

// The end marker word after the last bucket.
template <class Node> inline Node* hashEndMarker()
{
    return reinterpret_cast<Node*>(~uintptr_t(0));
}

// The shared empty bucket array: {null, end marker}, in read-only storage.
void* const* sharedEmptyBucketArray();

template <class Value, bool IsConst> class HashtableIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<IsConst, const Value*, Value*>;
    using reference = std::conditional_t<IsConst, const Value&, Value&>;
    using Node = HashNode<Value>;

    HashtableIterator() = default;
    HashtableIterator(Node* node, Node** bucket) : m_node(node), m_bucket(bucket) {}
    template <bool C = IsConst, class = std::enable_if_t<C>>
    HashtableIterator(const HashtableIterator<Value, false>& other)
        : m_node(other.m_node), m_bucket(other.m_bucket)
    {
    }

    reference operator*() const { return m_node->m_value; }
    pointer operator->() const { return &m_node->m_value; }
    HashtableIterator& operator++()
    {
        m_node = m_node->m_next;
        if (!m_node)
        {
            // The end marker stops the scan.
            do
                ++m_bucket;
            while (!*m_bucket);
            m_node = *m_bucket;
        }
        return *this;
    }
    HashtableIterator operator++(int)
    {
        HashtableIterator old = *this;
        ++*this;
        return old;
    }
    template <bool C> bool operator==(const HashtableIterator<Value, C>& other) const
    {
        return m_node == other.m_node;
    }

    Node* m_node = nullptr;
    Node** m_bucket = nullptr;
};

template <class Key, class Value, class Hash, class Equal, class ExtractKey, class Allocator>
class Hashtable
{
public:
    using key_type = Key;
    using value_type = Value;
    using hasher = Hash;
    using key_equal = Equal;
    using allocator_type = Allocator;
    using size_type = size_t;
    using node_type = HashNode<Value>;
    using iterator = HashtableIterator<Value, std::is_same_v<Key, Value>>;
    using const_iterator = HashtableIterator<Value, true>;

    Hashtable() { resetToEmpty(); }
    explicit Hashtable(size_t bucketHint, const Hash& hash = Hash(), const Equal& equal = Equal())
        : m_hash(hash), m_equal(equal)
    {
        initBuckets(bucketHint);
    }
    Hashtable(size_t bucketHint, const Hash& hash, const Equal& equal, const Allocator& allocator)
        : m_hash(hash), m_equal(equal), m_allocator(allocator)
    {
        initBuckets(bucketHint);
    }
    explicit Hashtable(const Allocator& allocator) : m_allocator(allocator) { resetToEmpty(); }
    // A copy takes a fresh allocator and the source's policy, then inserts every element.
    Hashtable(const Hashtable& other) : m_hash(other.m_hash), m_equal(other.m_equal)
    {
        resetToEmpty();
        copyFrom(other);
    }
    Hashtable(Hashtable&& other)
        : m_hash(other.m_hash), m_equal(other.m_equal), m_allocator(std::move(other.m_allocator))
    {
        resetToEmpty();
        swapStorage(other);
    }
    ~Hashtable()
    {
        clear();
        freeBuckets(m_buckets, m_bucketCount);
    }
    Hashtable& operator=(const Hashtable& other)
    {
        if (this != &other)
        {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    Hashtable& operator=(Hashtable&& other)
    {
        if (this != &other)
            swap(other);
        return *this;
    }
    void swap(Hashtable& other)
    {
        using std::swap;
        swap(m_hash, other.m_hash);
        swap(m_equal, other.m_equal);
        swap(m_allocator, other.m_allocator);
        swapStorage(other);
    }

    iterator begin()
    {
        node_type** bucket = m_buckets;
        while (!*bucket)
            ++bucket;
        return iterator(*bucket, bucket);
    }
    const_iterator begin() const { return const_cast<Hashtable*>(this)->begin(); }
    const_iterator cbegin() const { return begin(); }
    iterator end() { return iterator(hashEndMarker<node_type>(), m_buckets + m_bucketCount); }
    const_iterator end() const { return const_cast<Hashtable*>(this)->end(); }
    const_iterator cend() const { return end(); }

    bool empty() const { return m_elementCount == 0; }
    size_type size() const { return m_elementCount; }
    uint32_t bucket_count() const { return m_bucketCount; }
    float load_factor() const { return float(m_elementCount) / float(m_bucketCount); }
    const PrimeRehashPolicy& rehash_policy() const { return m_policy; }
    Allocator& get_allocator() { return m_allocator; }
    const Allocator& get_allocator() const { return m_allocator; }
    // The bucket array itself, for tests: bucket_count() heads then the end marker.
    node_type* const* bucket_array() const { return m_buckets; }

    // Replaces the policy and grows (never shrinks) to what the new policy asks for.
    void rehash_policy(const PrimeRehashPolicy& policy)
    {
        m_policy = policy;
        const uint32_t wanted = m_policy.getBucketCountForElements(m_elementCount);
        if (wanted > m_bucketCount)
            rehashTo(wanted);
    }
    void set_max_load_factor(float factor) { rehash_policy(PrimeRehashPolicy(factor)); }
    // Grows to hold n elements without a further rehash.
    void reserve(size_t n)
    {
        const uint32_t wanted = m_policy.getBucketCountForElements(uint32_t(n));
        if (wanted > m_bucketCount)
            rehashTo(wanted);
    }

    std::pair<iterator, bool> insert(const value_type& value)
    {
        return insertUnique(ExtractKey()(value), [&](void* p) { ::new (p) value_type(value); });
    }
    std::pair<iterator, bool> insert(value_type&& value)
    {
        return insertUnique(ExtractKey()(value),
                            [&](void* p) { ::new (p) value_type(std::move(value)); });
    }
    template <class P, class = std::enable_if_t<std::is_constructible_v<value_type, P&&> &&
                                                !std::is_same_v<std::decay_t<P>, value_type>>>
    std::pair<iterator, bool> insert(P&& value)
    {
        return insert(value_type(std::forward<P>(value)));
    }
    template <class InputIt> void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first)
            insert(*first);
    }
    void insert(std::initializer_list<value_type> values) { insert(values.begin(), values.end()); }
    template <class... Args> std::pair<iterator, bool> emplace(Args&&... args)
    {
        return insert(value_type(std::forward<Args>(args)...));
    }

    iterator find(const key_type& key)
    {
        const uint32_t h = uint32_t(m_hash(key));
        const uint32_t b = bucketOfHash(h);
        for (node_type* n = m_buckets[b]; n; n = n->m_next)
            if (matches(n, h, key))
                return iterator(n, m_buckets + b);
        return end();
    }
    const_iterator find(const key_type& key) const
    {
        return const_cast<Hashtable*>(this)->find(key);
    }
    size_type count(const key_type& key) const { return find(key) != end() ? 1 : 0; }
    bool contains(const key_type& key) const { return find(key) != end(); }

    iterator erase(const_iterator position)
    {
        node_type* node = position.m_node;
        iterator next(node, position.m_bucket);
        ++next;
        unlink(node, position.m_bucket);
        return next;
    }
    iterator erase(iterator position) requires(!std::is_same_v<iterator, const_iterator>)
    {
        return erase(const_iterator(position));
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        while (first != last)
            first = erase(first);
        return iterator(last.m_node, last.m_bucket);
    }
    size_type erase(const key_type& key)
    {
        const uint32_t h = uint32_t(m_hash(key));
        const uint32_t b = bucketOfHash(h);
        for (node_type* n = m_buckets[b]; n; n = n->m_next)
        {
            if (matches(n, h, key))
            {
                unlink(n, m_buckets + b);
                return 1;
            }
        }
        return 0;
    }

    // Frees every node; the bucket array and its count stay. The shared empty array is never
    // written: only non-null heads are reset.
    void clear()
    {
        for (uint32_t i = 0; i < m_bucketCount; ++i)
        {
            node_type* n = m_buckets[i];
            if (!n)
                continue;
            while (n)
            {
                node_type* next = n->m_next;
                freeNode(n);
                n = next;
            }
            m_buckets[i] = nullptr;
        }
        m_elementCount = 0;
    }

    // Rehashes to the smallest table prime not below n and takes that count's resize threshold,
    // so the load factor holds again from the next insertion on.
    void rehash(uint32_t n)
    {
        if (n > 1)
            rehashTo(m_policy.getBucketCount(n));
    }

protected:
    static constexpr bool kKeepsHash = kHashNodeKeepsHash<Key>;
    static_assert(kKeepsHash == kHashNodeKeepsHash<typename HashNodeKey<Value>::type>,
                  "the node and the table agree on the kept hash");

    // Whether node holds key, whose hash is h: the kept hash first, then the keys.
    bool matches(const node_type* node, uint32_t h, const key_type& key) const
    {
        if constexpr (kKeepsHash)
        {
            if (node->m_hash != h)
                return false;
        }
        return m_equal(key, ExtractKey()(node->m_value));
    }
    uint32_t bucketOfHash(uint32_t h) const
    {
        return hashBucketOf(h, m_bucketDivisor, m_bucketCount);
    }
    void setBucketCount(uint32_t n)
    {
        m_bucketCount = n;
        m_bucketDivisor = hashBucketDivisor(n);
    }

    uint32_t hashOf(const node_type* node) const
    {
        if constexpr (kKeepsHash)
            return node->m_hash;
        else
            return uint32_t(m_hash(ExtractKey()(node->m_value)));
    }

    void resetToEmpty()
    {
        setBucketCount(1);
        m_buckets =
            const_cast<node_type**>(reinterpret_cast<node_type* const*>(sharedEmptyBucketArray()));
        m_elementCount = 0;
        m_policy.m_nextResize = 0;
    }

    void initBuckets(size_t hint)
    {
        if (hint > 1)
        {
            m_elementCount = 0;
            setBucketCount(
                m_policy.getBucketCount(hint > UINT32_MAX ? UINT32_MAX : uint32_t(hint)));
            m_buckets = allocateBuckets(m_bucketCount);
        }
        else
            resetToEmpty();
    }

    node_type** allocateBuckets(uint32_t n)
    {
        const size_t bytes = (size_t(n) + 1) * sizeof(node_type*);
        node_type** buckets = static_cast<node_type**>(
            detail::allocateBytes(m_allocator, bytes, alignof(node_type*), kAllocFlagBucketArray));
        std::memset(static_cast<void*>(buckets), 0, size_t(n) * sizeof(node_type*));
        buckets[n] = hashEndMarker<node_type>();
        return buckets;
    }
    void freeBuckets(node_type** buckets, uint32_t n)
    {
        if (n > 1)
            detail::freeBytes(m_allocator, buckets, (size_t(n) + 1) * sizeof(node_type*),
                              alignof(node_type*));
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

    template <class Build>
    std::pair<iterator, bool> insertUnique(const key_type& key, Build&& build)
    {
        const uint32_t h = uint32_t(m_hash(key));
        uint32_t b = bucketOfHash(h);
        for (node_type* n = m_buckets[b]; n; n = n->m_next)
            if (matches(n, h, key))
                return {iterator(n, m_buckets + b), false};

        const std::pair<bool, uint32_t> rehash =
            m_policy.getRehashRequired(m_bucketCount, m_elementCount, 1);
        node_type* node = allocateNode();
        build(&node->m_value); // may move from the value the key refers to: the hash is taken
        if constexpr (kKeepsHash)
            node->m_hash = h;
        if (rehash.first)
        {
            rehashTo(rehash.second);
            b = bucketOfHash(h);
        }
        node->m_next = m_buckets[b];
        m_buckets[b] = node;
        ++m_elementCount;
        return {iterator(node, m_buckets + b), true};
    }

    // Moves every node to a new array of n buckets; nodes landing in the same bucket come out in
    // reverse order of their old chain.
    void rehashTo(uint32_t n)
    {
        node_type** buckets = allocateBuckets(n);
        const uint64_t divisor = hashBucketDivisor(n);
        for (uint32_t i = 0; i < m_bucketCount; ++i)
        {
            while (node_type* node = m_buckets[i])
            {
                m_buckets[i] = node->m_next;
                const uint32_t b = hashBucketOf(hashOf(node), divisor, n);
                node->m_next = buckets[b];
                buckets[b] = node;
            }
        }
        freeBuckets(m_buckets, m_bucketCount);
        m_buckets = buckets;
        setBucketCount(n);
    }

    void unlink(node_type* node, node_type** bucket)
    {
        if (*bucket == node)
            *bucket = node->m_next;
        else
        {
            node_type* prev = *bucket;
            while (prev->m_next != node)
                prev = prev->m_next;
            prev->m_next = node->m_next;
        }
        freeNode(node);
        --m_elementCount;
    }

    void copyFrom(const Hashtable& other)
    {
        m_policy.m_maxLoadFactor = other.m_policy.m_maxLoadFactor;
        m_policy.m_growthFactor = other.m_policy.m_growthFactor;
        for (const_iterator it = other.begin(); it != other.end(); ++it)
            insert(*it);
    }

    void swapStorage(Hashtable& other)
    {
        std::swap(m_buckets, other.m_buckets);
        std::swap(m_bucketCount, other.m_bucketCount);
        std::swap(m_bucketDivisor, other.m_bucketDivisor);
        std::swap(m_elementCount, other.m_elementCount);
        std::swap(m_policy, other.m_policy);
    }

    [[no_unique_address]] Hash m_hash;
    [[no_unique_address]] Equal m_equal;
    node_type** m_buckets;
    uint32_t m_bucketCount;
    uint64_t m_bucketDivisor; // bucketDivisor(m_bucketCount)
    uint32_t m_elementCount;
    PrimeRehashPolicy m_policy;
    Allocator m_allocator;
};

} // namespace qvstl
