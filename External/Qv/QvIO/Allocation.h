// Allocation in the I/O library: the library's default allocator, zone objects that remember the
// allocator they came from, the adapter the library's containers allocate through, and a small
// stack of (handler, context) pairs.
//
// A default allocator over the global operator new (the engine heap in engine programs) is
// installed before first use, so every operation that is given no allocator works.
// `SetAllocator` replaces it.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"

#include <cstddef>
#include <cstdint>

namespace Qv::IO
{

using Qv::Allocator::ICoreAllocator;

ICoreAllocator* GetAllocator();
void SetAllocator(ICoreAllocator* allocator);

// A zone object's memory carries an 8-byte header in front of the object whose first word names
// the allocator that supplied it; the deleting destructor gives the block back to that allocator.
class ZoneObject
{
public:
    static constexpr const char* kDefaultLabel = "QvIO/QvIOZoneObject";
    static constexpr size_t kHeaderSize = 8;

    virtual ~ZoneObject() = default;

    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, ICoreAllocator* allocator) noexcept;
    static void* operator new(size_t size, ICoreAllocator* allocator, const char* label) noexcept;
    static void* operator new(size_t size, const char* label, uint32_t flags) noexcept;
    static void* operator new(size_t size, ICoreAllocator* allocator, const char* label,
                              uint32_t flags) noexcept;
    static void operator delete(void* block);
    // Null answers make the new-expression skip the constructor (the forms are noexcept).
    // Matching forms, used only when a constructor fails part-way.
    static void operator delete(void* block, ICoreAllocator*);
    static void operator delete(void* block, ICoreAllocator*, const char*);
    static void operator delete(void* block, const char*, uint32_t);
    static void operator delete(void* block, ICoreAllocator*, const char*, uint32_t);

    // The raw forms behind the operators: null when the allocator answers none.
    static void* Allocate(size_t size, ICoreAllocator* allocator, const char* label,
                          uint32_t flags);
    static void Release(void* block);
};

// What the library's containers allocate through: plain requests go to the allocator's slot 2
// without a label, alignments above 8 to slot 1, releases to slot 3 with the size.
class AllocatorAdapter
{
public:
    explicit AllocatorAdapter(ICoreAllocator* allocator = nullptr, uint32_t flags = 0)
        : m_allocator(allocator ? allocator : GetAllocator()), m_flags(flags)
    {
    }
    void* allocate(size_t size, size_t alignment = 8) const
    {
        if (alignment > 8)
            return m_allocator->Alloc(size, nullptr, m_flags, uint32_t(alignment), 0);
        return m_allocator->Alloc(size, nullptr, m_flags);
    }
    void deallocate(void* block, size_t size) const
    {
        if (block)
            m_allocator->Free(block, size);
    }
    ICoreAllocator* allocator() const { return m_allocator; }
    bool operator==(const AllocatorAdapter& other) const
    {
        return m_allocator == other.m_allocator;
    }

private:
    ICoreAllocator* m_allocator;
    uint32_t m_flags;
};

// At most kCapacity (handler, context) pairs; the top is the most recently pushed pair, or a
// default handler that does nothing when the stack is empty.
class HandlerStack
{
public:
    using Handler = intptr_t (*)(void* context);
    static constexpr uint32_t kCapacity = 8;

    struct Entry
    {
        Handler handler;
        void* context;
    };

    bool Push(Handler handler, void* context);
    bool Remove(Handler handler, void* context);
    Entry Top() const;
    uint32_t Count() const { return m_count; }

    static intptr_t DefaultHandler(void*) { return 0; }

private:
    Entry m_entries[kCapacity] = {};
    uint32_t m_count = 0;
};

} // namespace Qv::IO
