#include "External/Qv/QvIO/Allocation.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Qv::IO
{
namespace
{

// The default allocator: the global operator new, which engine programs route to the engine
// heap. Every block keeps its real start in the word before the returned pointer, so aligned
// and plain blocks free alike.
class GlobalHeapAllocator final : public ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment,
                uint32_t alignmentOffset) override
    {
        if (alignment <= 16 && (alignmentOffset % (alignment ? alignment : 1)) == 0)
            return Alloc(size, nullptr, 0);
        const size_t align = alignment ? alignment : 16;
        const size_t total = size + align + alignmentOffset + sizeof(void*) * 2;
        char* raw = static_cast<char*>(::operator new(total, std::nothrow));
        if (!raw)
            return nullptr;
        uintptr_t p = reinterpret_cast<uintptr_t>(raw) + sizeof(void*) * 2 + alignmentOffset;
        p = (p + align - 1) & ~uintptr_t(align - 1);
        p -= alignmentOffset;
        reinterpret_cast<void**>(p)[-1] = raw;
        return reinterpret_cast<void*>(p);
    }
    void* Alloc(size_t size, const char*, uint32_t) override
    {
        char* raw = static_cast<char*>(::operator new(size + 16, std::nothrow));
        if (!raw)
            return nullptr;
        reinterpret_cast<void**>(raw + 16)[-1] = raw;
        return raw + 16;
    }
    void Free(void* block, size_t) override
    {
        if (!block)
            return;
        ::operator delete(reinterpret_cast<void**>(block)[-1]);
    }
};

GlobalHeapAllocator& defaultAllocator()
{
    // Never destroyed: zone objects may be released during static destruction.
    static GlobalHeapAllocator* s_allocator = new (std::nothrow) GlobalHeapAllocator;
    return *s_allocator;
}

std::atomic<ICoreAllocator*> s_allocator{nullptr};

} // namespace

ICoreAllocator* GetAllocator()
{
    ICoreAllocator* allocator = s_allocator.load(std::memory_order_acquire);
    if (allocator)
        return allocator;
    ICoreAllocator* expected = nullptr;
    s_allocator.compare_exchange_strong(expected, &defaultAllocator(), std::memory_order_acq_rel);
    return s_allocator.load(std::memory_order_acquire);
}

void SetAllocator(ICoreAllocator* allocator)
{
    s_allocator.store(allocator ? allocator : &defaultAllocator(), std::memory_order_release);
}

void* ZoneObject::Allocate(size_t size, ICoreAllocator* allocator, const char* label,
                           uint32_t flags)
{
    if (!allocator)
        allocator = GetAllocator();
    if (!label)
        label = kDefaultLabel;
    char* block = static_cast<char*>(
        allocator->Alloc(size + kHeaderSize, label, flags, 4, uint32_t(kHeaderSize)));
    if (!block)
        return nullptr;
    std::memcpy(block, &allocator, sizeof(allocator));
    return block + kHeaderSize;
}

void ZoneObject::Release(void* object)
{
    if (!object)
        return;
    char* block = static_cast<char*>(object) - kHeaderSize;
    ICoreAllocator* allocator;
    std::memcpy(&allocator, block, sizeof(allocator));
    allocator->Free(block, 0);
}

void* ZoneObject::operator new(size_t size) noexcept
{
    return Allocate(size, nullptr, nullptr, 0);
}
void* ZoneObject::operator new(size_t size, ICoreAllocator* allocator) noexcept
{
    return Allocate(size, allocator, nullptr, 0);
}
void* ZoneObject::operator new(size_t size, ICoreAllocator* allocator, const char* label) noexcept
{
    return Allocate(size, allocator, label, 0);
}
void* ZoneObject::operator new(size_t size, const char* label, uint32_t flags) noexcept
{
    return Allocate(size, nullptr, label, flags);
}
void* ZoneObject::operator new(size_t size, ICoreAllocator* allocator, const char* label,
                               uint32_t flags) noexcept
{
    return Allocate(size, allocator, label, flags);
}
void ZoneObject::operator delete(void* block)
{
    Release(block);
}
void ZoneObject::operator delete(void* block, ICoreAllocator*)
{
    Release(block);
}
void ZoneObject::operator delete(void* block, ICoreAllocator*, const char*)
{
    Release(block);
}
void ZoneObject::operator delete(void* block, const char*, uint32_t)
{
    Release(block);
}
void ZoneObject::operator delete(void* block, ICoreAllocator*, const char*, uint32_t)
{
    Release(block);
}

bool HandlerStack::Push(Handler handler, void* context)
{
    if (m_count >= kCapacity)
        return false;
    m_entries[m_count++] = {handler, context};
    return true;
}

bool HandlerStack::Remove(Handler handler, void* context)
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        if (m_entries[i].handler == handler && m_entries[i].context == context)
        {
            for (uint32_t j = i + 1; j < m_count; ++j)
                m_entries[j - 1] = m_entries[j];
            --m_count;
            return true;
        }
    }
    return false;
}

HandlerStack::Entry HandlerStack::Top() const
{
    if (m_count == 0)
        return {&DefaultHandler, nullptr};
    return m_entries[m_count - 1];
}

} // namespace Qv::IO
