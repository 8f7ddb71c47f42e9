// Allocation, release, shrink and size queries of a category, and its settings.
#include "Engine/Core/Memory/MemoryFramework/Category.h"

#include "Engine/Core/Memory/MemoryFramework/BoundaryGuard.h"
#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"

#include <cstdio>
#include <cstring>

namespace km
{

void Category::init(MemoryFramework* framework, uint32_t index)
{
    m_framework = framework;
    m_budget = 0;
    m_flags = 0;
    m_index = index;
    m_allocatorCount = 0;
    memset(m_allocators, 0, sizeof(m_allocators));
    memset(static_cast<void*>(m_entries), 0, sizeof(m_entries));
    m_clearAllocValue = 0xDB;
    m_clearFreeValue = 0xFE;
    m_boundarySize = kMinBoundarySize;
    m_validateFrequency = 0;
    m_validateCounter.store(0, std::memory_order_relaxed);
    m_validateFlags = 0;
    setName("Unnamed");
}

void Category::setName(const char* name)
{
    snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

bool Category::tryAddAllocator(const char* allocatorName, uint32_t alignment, FrameworkError& error)
{
    MemoryFrameworkAllocator* allocator = m_framework->findAllocator(allocatorName);
    if (!allocator)
    {
        error.set("AddAllocator(), category %s, could not find registered allocator of name %s\n",
                  m_name, allocatorName ? allocatorName : "");
        return false;
    }
    if (m_allocatorCount >= kMaxCategoryAllocators)
    {
        error.set("AddAllocator(), category %s, has no room for allocator %s (at most %u)\n",
                  m_name, allocatorName ? allocatorName : "", kMaxCategoryAllocators);
        return false;
    }
    m_allocators[m_allocatorCount] = allocator;
    m_entries[m_allocatorCount].clear(alignment);
    ++m_allocatorCount;
    return true;
}

void Category::addAllocator(const char* allocatorName, uint32_t alignment)
{
    FrameworkError error;
    if (!tryAddAllocator(allocatorName, alignment, error))
        MemoryFramework::stop(error.text);
}

void Category::setAllocatorAlignment(const char* allocatorName, uint32_t alignment)
{
    int32_t slot = allocatorPosition(m_framework->findAllocator(allocatorName));
    if (slot < 0)
        return;
    m_entries[slot].alignmentMinusOne = alignment ? alignment - 1 : 0;
    m_entries[slot].defaultAlignment = alignment;
}

void Category::setAllocatorPersistent(const char* allocatorName, bool persistent)
{
    int32_t slot = allocatorPosition(m_framework->findAllocator(allocatorName));
    if (slot >= 0)
        m_entries[slot].persistent = persistent ? 1 : 0;
}

bool Category::trySetFlags(uint32_t flags, FrameworkError& error)
{
    if ((flags & kFlagsBoundary) && !(flags & kFlagsTracking))
    {
        error.set("%s:%d: kFlagsTracking has to be enabled for kFlagsBoundary too work!\n",
                  "Engine/Core/Memory/MemoryFramework/category", 125);
        return false;
    }
    m_flags = flags;
    return true;
}

void Category::setFlags(uint32_t flags)
{
    FrameworkError error;
    if (!trySetFlags(flags, error))
        MemoryFramework::stop(error.text);
}

void Category::setValidation(uint32_t frequency, uint32_t flags)
{
    m_validateFrequency = frequency;
    m_validateFlags = flags;
    m_validateCounter.store(0, std::memory_order_relaxed);
}

void Category::setAllPersistent(bool persistent)
{
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        m_entries[i].persistent = persistent ? 1 : 0;
}

void Category::clearLocalHighWater()
{
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        counterStore(m_entries[i].localBytesHighWater, 0);
}

int32_t Category::allocatorPosition(const MemoryFrameworkAllocator* allocator) const
{
    if (!allocator)
        return -1;
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (m_allocators[i] == allocator)
            return int32_t(i);
    return -1;
}

size_t Category::largestFree() const
{
    size_t largest = 0;
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
    {
        size_t free = m_allocators[i]->largestFree();
        largest = free > largest ? free : largest;
    }
    return largest;
}

bool Category::validateAllocators() const
{
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (!m_allocators[i]->validate())
            return false;
    return true;
}

CategoryTotals Category::totals(bool reset)
{
    CategoryTotals t = {};
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
    {
        const CategoryAllocatorEntry e = m_entries[i].snapshot();
        t.allocationCount += e.allocationCount;
        t.allocationCountHighWater += e.allocationCountHighWater;
        t.resettableCount0 += e.resettableCount0;
        t.resettableCount1 += e.resettableCount1;
        t.bytesAllocated += e.bytesAllocated;
        t.bytesAllocatedHighWater += e.bytesAllocatedHighWater;
        t.localBytesHighWater += e.localBytesHighWater;
        if (reset)
            m_entries[i].resetCounters();
    }
    return t;
}

// ---- Allocation paths
// ------------------------------------------------------------------------------

uint32_t Category::trackerOverhead() const
{
    if (!(m_flags & kFlagsTracking))
        return 0;
    const Tracker* tracker = m_framework->currentTracker();
    return tracker ? tracker->overhead() : 0;
}

size_t Category::requestFor(size_t size) const
{
    size_t extra = trackerOverhead();
    if (m_flags & kFlagsBoundary)
        extra += m_boundarySize;
    // An impossible request: every allocator declines it.
    return size > SIZE_MAX - extra ? SIZE_MAX : size + extra;
}

int32_t Category::owner(const void* block, size_t& usableSize) const
{
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
        if (size_t size = m_allocators[i]->sizeOf(block))
        {
            usableSize = size;
            return int32_t(i);
        }
    usableSize = 0;
    return -1;
}

void Category::autoValidate()
{
    const uint32_t count = m_validateCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count <= m_validateFrequency)
        return;
    m_validateCounter.store(0, std::memory_order_relaxed);
    if (m_validateFlags & kValidateBoundary)
        m_framework->validateTrackedBlocks();
    if (m_validateFlags & kValidateAllocators)
        for (uint32_t i = 0; i < m_allocatorCount; ++i)
            if (!m_allocators[i]->validate())
            {
                char text[128];
                snprintf(text, sizeof(text), "AutoValidate failed in allocator %s\n",
                         m_framework->allocatorNameOf(m_allocators[i]));
                MemoryFramework::stop(text);
            }
}

void* Category::alloc(size_t size, const char* name)
{
    if (m_validateFrequency)
        autoValidate();
    const size_t request = requestFor(size);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
    {
        CategoryAllocatorEntry& entry = m_entries[i];
        void* block = entry.persistent ? m_allocators[i]->alloc(entry, request)
                                       : m_allocators[i]->allocAligned(entry, request, 0,
                                                                       entry.defaultAlignment, 0);
        if (block)
            return finishAlloc(block, int32_t(i), size, name, entry.defaultAlignment, 0,
                               entry.persistent == 0);
    }
    return failAlloc(size, name, false);
}

void* Category::allocAligned(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                             uint32_t alignmentOffset)
{
    if (m_validateFrequency)
        autoValidate();
    const size_t request = requestFor(size);
    for (uint32_t i = 0; i < m_allocatorCount; ++i)
    {
        CategoryAllocatorEntry& entry = m_entries[i];
        const uint32_t f = entry.persistent ? flags : flags & ~1u;
        const uint32_t a = alignment ? alignment : entry.defaultAlignment;
        if (void* block = m_allocators[i]->allocAligned(entry, request, f, a, alignmentOffset))
            return finishAlloc(block, int32_t(i), size, name, a, alignmentOffset, (f & 1) == 0);
    }
    return failAlloc(size, name, (flags & 2) != 0);
}

void* Category::failAlloc(size_t size, const char* name, bool mayFail)
{
    if ((m_flags & kFlagsAllowFail) || mayFail)
        return nullptr;
    m_framework->outOfMemory(m_name, name, size);
    return nullptr;
}

void* Category::finishAlloc(void* block, int32_t slot, size_t size, const char* name,
                            uint32_t alignment, uint32_t alignmentOffset, bool temporary)
{
    MemoryFramework& framework = *m_framework;
    MemoryFrameworkAllocator* allocator = m_allocators[slot];
    if (m_flags & kFlagsClearAlloc)
        allocator->fill(block, m_clearAllocValue, size);
    size_t usable = 0;
    if (m_flags & kFlagsTracking)
    {
        usable = allocator->sizeOf(block);
        Tracker* tracker = framework.currentTracker();
        const uint32_t overhead = tracker ? tracker->overhead() : 0;
        if (m_flags & kFlagsBoundary)
            writeBoundaryGuard(block, usable >= overhead ? usable - overhead : 0, size);
        if (tracker)
            tracker->add(block, usable, size, name, m_index, alignment, temporary, m_flags);
        if (framework.loggingOn() && framework.loggedCategory(m_index))
            framework.logAllocation(*this, block, name, size, usable, temporary, alignment);
        if (OverBudgetCallback overBudget = framework.overBudgetCallback())
            if (totals(false).bytesAllocated >= m_budget)
            {
                OverBudgetEvent event = {m_name, name, block,     usable,
                                         size,   -1,   alignment, uint8_t(temporary ? 0 : 1),
                                         this};
                overBudget(&event);
            }
    }
    else if (framework.loggingOn() && framework.loggedCategory(m_index))
    {
        usable = allocator->sizeOf(block);
        framework.logAllocation(*this, block, name, size, usable, temporary, alignment);
    }
    AllocationEvent event = {
        m_name,          name,      block,  usable ? usable : allocator->sizeOf(block), size,
        alignmentOffset, alignment, m_flags};
    framework.fireAllocation(event);
    return block;
}

void Category::free(void* block)
{
    MemoryFramework& framework = *m_framework;
    if (!block || framework.shuttingDown())
        return;
    size_t usable;
    const int32_t slot = owner(block, usable);
    if (slot < 0)
        framework.invalidFree(block, m_name);
    Tracker* tracker = (m_flags & kFlagsTracking) ? framework.currentTracker() : nullptr;
    const uint32_t overhead = tracker ? tracker->overhead() : 0;
    if (m_flags & kFlagsBoundary)
        framework.checkGuard(block, usable, overhead, false, nullptr);
    if (tracker)
    {
        size_t recordedUsable = 0;
        uint32_t recordedCategory = 0;
        char text[512];
        if (!tracker->remove(block, recordedUsable, recordedCategory))
        {
            snprintf(text, sizeof(text),
                     "Freeing invalid block at address 0x%llx, we do not recognize it as belonging "
                     "to us",
                     (unsigned long long)reinterpret_cast<uintptr_t>(block));
            framework.invalidRelease(text);
        }
        else
        {
            if (framework.loggingOn() && framework.loggedCategory(recordedCategory))
                framework.logRelease(recordedCategory, block);
            if (recordedCategory != m_index)
            {
                snprintf(text, sizeof(text),
                         "Freeing invalid block!, 0x%llx this did not come from this category "
                         "(%s)!, it came from %s",
                         (unsigned long long)reinterpret_cast<uintptr_t>(block), m_name,
                         framework.categoryName(recordedCategory));
                framework.invalidRelease(text);
            }
        }
    }
    else if (framework.loggingOn() && framework.loggedCategory(m_index))
        framework.logRelease(m_index, block);
    ReleaseEvent event = {m_name, usable, block};
    framework.fireRelease(event);
    if (m_flags & kFlagsClearFree)
        m_allocators[slot]->fill(block, m_clearFreeValue, usable);
    m_allocators[slot]->free(m_entries[slot], block);
}

void Category::shrink(void* block, size_t newSize)
{
    MemoryFramework& framework = *m_framework;
    size_t usable;
    const int32_t slot = owner(block, usable);
    if (slot < 0)
        return;
    Tracker* tracker = (m_flags & kFlagsTracking) ? framework.currentTracker() : nullptr;
    const uint32_t overhead = tracker ? tracker->overhead() : 0;
    if (m_flags & kFlagsBoundary)
        framework.checkGuard(block, usable, overhead, false, nullptr);
    const size_t request = requestFor(newSize);
    if (request >= usable)
        return;
    MemoryFrameworkAllocator* allocator = m_allocators[slot];
    allocator->shrink(m_entries[slot], block, request);
    const size_t newUsable = allocator->sizeOf(block);
    if (newUsable != usable)
    {
        ShrinkEvent event = {m_name, block, usable, newUsable};
        framework.fireShrink(event);
    }
    if (tracker)
    {
        size_t oldUsable;
        uint32_t categoryIndex;
        tracker->update(block, newUsable, newSize, m_index, oldUsable, categoryIndex);
    }
    if (m_flags & kFlagsBoundary)
        writeBoundaryGuard(block, newUsable >= overhead ? newUsable - overhead : 0, newSize);
}

size_t Category::sizeOf(const void* block)
{
    size_t usable;
    if (owner(block, usable) < 0)
        return 0;
    const uint32_t overhead = trackerOverhead();
    const size_t end = usable >= overhead ? usable - overhead : 0;
    if (!(m_flags & kFlagsBoundary))
        return end;
    size_t requested = 0;
    if (!m_framework->checkGuard(const_cast<void*>(block), usable, overhead, true, &requested))
        return 0;
    return requested;
}

} // namespace km
