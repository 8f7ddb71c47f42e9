// A memory category: a named list of up to ten allocators tried in order, with its options (fill
// patterns, boundary guard, tracking, failure policy, budget, validation) and, per allocator, the
// counters that allocator keeps for the category. Allocation and release take no framework lock:
// the allocators and the current tracker are thread-safe themselves.
//
// Entry points: Category (alloc, allocAligned, free, shrink, sizeOf, addAllocator, setFlags,
// accessors, totals), CategoryCoreAllocator (the maker's ICoreAllocator over a category), the
// kFlags... category flags and kValidate... flags.
#pragma once

#include "Engine/Core/Memory/MemoryFramework/MemoryFrameworkAllocator.h"
#include "External/Qv/Allocator/ICoreAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

class MemoryFramework;
struct FrameworkError;

enum CategoryFlags : uint32_t
{
    kFlagsTracking = 1u << 0,
    kFlagsClearAlloc = 1u << 1,        // fill new blocks
    kFlagsClearFree = 1u << 2,         // fill released blocks
    kFlagsBoundary = 1u << 3,          // guard after each block (needs kFlagsTracking)
    kFlagsTrackingSnapshot = 1u << 4,  // record the allocation sequence number
    kFlagsTrackingCallstack = 1u << 5, // record 8 return addresses
    kFlagsAllowFail = 1u << 16,        // allocation failure answers null instead of stopping
};

// Validation flags of a category's auto-validation.
enum ValidateFlags : uint32_t
{
    kValidateBoundary = 1u << 0,
    kValidateAllocators = 1u << 1,
};

constexpr uint32_t kMaxCategoryAllocators = 10;
constexpr uint32_t kFrameworkNameSize = 32; // 31 characters and a NUL
constexpr uint32_t kMinBoundarySize = 5;

struct CategoryTotals
{
    uint64_t allocationCount;
    uint64_t allocationCountHighWater;
    uint64_t resettableCount0;
    uint64_t resettableCount1;
    uint64_t bytesAllocated;
    uint64_t bytesAllocatedHighWater;
    uint64_t localBytesHighWater;
};

class Category
{
public:
    void* alloc(size_t size, const char* name);
    // Bit 0 of flags: permanent (cleared for temporary entries); bit 1: the caller accepts null.
    void* allocAligned(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                       uint32_t alignmentOffset);
    void free(void* block);
    // Makes a block smaller; growing is not supported (nothing happens).
    void shrink(void* block, size_t newSize);
    // The caller's usable size (the requested size for guarded categories); 0 when not ours.
    size_t sizeOf(const void* block);

    // Appends a registered allocator; an unknown name stops the program.
    void addAllocator(const char* allocatorName, uint32_t alignment);
    bool tryAddAllocator(const char* allocatorName, uint32_t alignment, FrameworkError& error);
    void setAllocatorAlignment(const char* allocatorName, uint32_t alignment);
    void setAllocatorPersistent(const char* allocatorName, bool persistent);
    // kFlagsBoundary without kFlagsTracking stops the program.
    void setFlags(uint32_t flags);
    bool trySetFlags(uint32_t flags, FrameworkError& error);
    uint32_t flags() const { return m_flags; }

    const char* name() const { return m_name; }
    void setName(const char* name);
    uint32_t index() const { return m_index; }
    uint32_t budget() const { return m_budget; }
    void setBudget(uint32_t budget) { m_budget = budget; }
    void setClearAllocValue(uint32_t value) { m_clearAllocValue = value; }
    void setClearFreeValue(uint32_t value) { m_clearFreeValue = value; }
    uint32_t clearAllocValue() const { return m_clearAllocValue; }
    uint32_t clearFreeValue() const { return m_clearFreeValue; }
    // Values below 5 become 5 (room for one pattern byte and the distance word).
    void setBoundarySize(uint32_t size)
    {
        m_boundarySize = size < kMinBoundarySize ? kMinBoundarySize : size;
    }
    uint32_t boundarySize() const { return m_boundarySize; }
    void setValidation(uint32_t frequency, uint32_t flags);
    uint32_t validateFrequency() const { return m_validateFrequency; }
    uint32_t validateFlags() const { return m_validateFlags; }
    void setAllPersistent(bool persistent);
    void clearLocalHighWater();

    uint32_t allocatorCount() const { return m_allocatorCount; }
    MemoryFrameworkAllocator* allocator(uint32_t i) const { return m_allocators[i]; }
    CategoryAllocatorEntry& entry(uint32_t i) { return m_entries[i]; }
    // Position in the list, -1 when absent.
    int32_t allocatorPosition(const MemoryFrameworkAllocator* allocator) const;
    size_t largestFree() const;
    // Asks every allocator to validate; answers false at the first that fails (no stop).
    bool validateAllocators() const;
    // Summed counters; with reset the resettable ones are cleared after reading.
    CategoryTotals totals(bool reset);

private:
    friend class MemoryFramework;
    void init(MemoryFramework* framework, uint32_t index);
    // The first allocator that owns the block (sizeOf not 0), its slot and the block's usable size.
    int32_t owner(const void* block, size_t& usableSize) const;
    size_t requestFor(size_t size) const;
    void* finishAlloc(void* block, int32_t slot, size_t size, const char* name, uint32_t alignment,
                      uint32_t alignmentOffset, bool temporary);
    void* failAlloc(size_t size, const char* name, bool mayFail);
    void autoValidate();
    uint32_t trackerOverhead() const;

    MemoryFramework* m_framework = nullptr;
    uint32_t m_budget;
    uint32_t m_flags;
    uint32_t m_index;
    uint32_t m_allocatorCount;
    MemoryFrameworkAllocator* m_allocators[kMaxCategoryAllocators];
    CategoryAllocatorEntry m_entries[kMaxCategoryAllocators];
    uint32_t m_clearAllocValue;
    uint32_t m_clearFreeValue;
    uint32_t m_boundarySize;
    uint32_t m_validateFrequency;
    std::atomic<uint32_t> m_validateCounter;
    uint32_t m_validateFlags;
    char m_name[kFrameworkNameSize];
};

// The maker's allocator interface over one category.
class CategoryCoreAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void bind(Category* category) { m_category = category; }
    Category* category() const { return m_category; }

    void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset = 0) override
    {
        return m_category->allocAligned(size, name, flags, alignment, alignmentOffset);
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return flags == 1 ? m_category->alloc(size, name)
                          : m_category->allocAligned(size, name, flags, 0, 0);
    }
    void Free(void* block, size_t = 0) override { m_category->free(block); }

private:
    Category* m_category = nullptr;
};

} // namespace km
