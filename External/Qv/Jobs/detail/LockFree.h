// Lock-free building blocks of the job library: tagged list heads and the continuation-list
// protocol on top of them.
//
// A tagged head is two 64-bit words, {first node, tag}, changed only by a 16-byte
// compare-and-swap. The tag (kept at its full 32-bit width) changes on every push and pop, so a
// node popped and pushed back between another thread's read and swap makes that swap fail. A
// continuation list uses the tag as a generation instead: attaching keeps it, flushing advances
// it. Link words inside nodes are read and written atomically because a popper may read the link
// of a node that another thread has just taken (its value is then discarded by the failed swap).
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace Qv
{
namespace Jobs
{
namespace Detail
{

inline void CpuPause()
{
    __builtin_ia32_pause();
}

struct alignas(16) TaggedListHead
{
    uint64_t m_first = 0; // address of the first node, 0 when empty
    uint64_t m_tag = 0;   // change counter or generation (low 32 bits used)
};

struct HeadValue
{
    uint64_t first;
    uint64_t tag;
};

inline uint64_t AtomicLoad64(const uint64_t* word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}
inline void AtomicStore64(uint64_t* word, uint64_t value)
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

// A possibly torn read; every use validates it with a swap.
inline HeadValue LoadHead(const TaggedListHead& head)
{
    HeadValue v;
    v.tag = AtomicLoad64(&head.m_tag);
    v.first = AtomicLoad64(&head.m_first);
    return v;
}

inline bool SwapHead(TaggedListHead& head, HeadValue& expected, uint64_t first, uint64_t tag)
{
    return Platform::compareExchange128(&head, expected.first, expected.tag, first, tag);
}

// The tag, then an acquire of the head's first word: swaps are 16-byte operations at the head's
// address, so the acquire at that address is what orders later reads after the swap that set
// the tag (race detectors track the pair by its first word).
inline uint32_t HeadTag(const TaggedListHead& head)
{
    const uint32_t tag = static_cast<uint32_t>(AtomicLoad64(&head.m_tag));
    (void)AtomicLoad64(&head.m_first);
    return tag;
}
inline bool HeadEmpty(const TaggedListHead& head)
{
    return AtomicLoad64(&head.m_first) == 0;
}

inline uint64_t* LinkWord(void* node, int32_t linkOffset)
{
    return reinterpret_cast<uint64_t*>(static_cast<char*>(node) + linkOffset);
}

inline uint64_t NextTag(uint64_t tag)
{
    return static_cast<uint32_t>(tag + 1);
}

inline void ListPush(TaggedListHead& head, void* node, int32_t linkOffset)
{
    HeadValue v = LoadHead(head);
    for (;;)
    {
        AtomicStore64(LinkWord(node, linkOffset), v.first);
        if (SwapHead(head, v, reinterpret_cast<uint64_t>(node), NextTag(v.tag)))
            return;
        CpuPause();
    }
}

// Pushes a chain first..last (already linked through their link words) with one swap.
inline void ListPushChain(TaggedListHead& head, void* first, void* last, int32_t linkOffset)
{
    HeadValue v = LoadHead(head);
    for (;;)
    {
        AtomicStore64(LinkWord(last, linkOffset), v.first);
        if (SwapHead(head, v, reinterpret_cast<uint64_t>(first), NextTag(v.tag)))
            return;
        CpuPause();
    }
}

inline void* ListPop(TaggedListHead& head, int32_t linkOffset)
{
    HeadValue v = LoadHead(head);
    for (;;)
    {
        if (v.first == 0)
            return nullptr;
        void* node = reinterpret_cast<void*>(v.first);
        uint64_t next = AtomicLoad64(LinkWord(node, linkOffset));
        if (SwapHead(head, v, next, NextTag(v.tag)))
        {
            AtomicStore64(LinkWord(node, linkOffset), 0);
            return node;
        }
        CpuPause();
    }
}

// Detaches the whole chain; the tag advances even when the list was empty.
inline void* ListTakeAll(TaggedListHead& head)
{
    HeadValue v = LoadHead(head);
    while (!SwapHead(head, v, 0, NextTag(v.tag)))
        CpuPause();
    return reinterpret_cast<void*>(v.first);
}

// Pushes keeping the tag (continuation lists): answers the generation the node landed under.
inline uint32_t ListAttach(TaggedListHead& head, void* node, int32_t linkOffset)
{
    HeadValue v = LoadHead(head);
    for (;;)
    {
        AtomicStore64(LinkWord(node, linkOffset), v.first);
        if (SwapHead(head, v, reinterpret_cast<uint64_t>(node), v.tag))
            return static_cast<uint32_t>(v.tag);
        CpuPause();
    }
}

} // namespace Detail
} // namespace Jobs
} // namespace Qv
