// Trackers of live blocks in tracked categories. The ExternalTracker keeps one record per block in
// a TrackingTable keyed by the block's address (record layout below); the InternalTracker keeps
// no records and marks the last byte of every tracked block with its category instead.
//
// ExternalTracker record (little-endian, packed; built and read only by this module):
//   compact form (usable <= 32767, usable - requested <= 63, alignment <= 4, 8, 16 or 128):
//     word 0: bit 0 = 0, bits 1-7 category, bit 8 temporary, bits 9-10 alignment code
//             (0: <= 4, 1: 8, 2: 16, 3: 128), bits 11-25 usable size, bits 26-31 usable -
//             requested;
//     bytes 4-11: 0 when the name follows inline, else the address of a static name text;
//     from byte 12: the name and its NUL when inline.
//   full form: word 0 = 1 | usable << 1; word 1 = temporary | requested << 1; byte 8 category;
//     byte 9 log2 alignment (at least 2); from byte 10 the name and its NUL.
//   then, with kFlagsTrackingSnapshot, the sequence number: one word 0x80000000 | n below 2^31,
//   else the high word (bit 31 clear) and the low word; then, with kFlagsTrackingCallstack, 8
//   return addresses. Whether those parts are present is read from the category's flags.
//
// Entry points: Tracker, ExternalTracker (records in a TrackingTable), InternalTracker (a mark in
// each block's last byte), BlockInfo, encodeTrackerRecord/decodeTrackerRecord, TrackerItemPool.
#pragma once

#include "Engine/Core/Memory/MemoryFramework/TrackingTable.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class MemoryFramework;

constexpr uint32_t kTrackedCallStackDepth = 8;
// Names are kept to this many characters in records (the allocation log cuts them likewise).
constexpr uint32_t kTrackedNameLimit = 255;
constexpr size_t kMaxTrackerRecord =
    12 + kTrackedNameLimit + 1 + 8 + kTrackedCallStackDepth * sizeof(void*);
// The static default name, kept by address in compact records.
extern const char g_unnamedBlockName[];

struct BlockInfo
{
    const char* name;
    uintptr_t block;
    size_t usableSize;
    size_t requestedSize;
    uint32_t alignment;
    uint8_t categoryIndex;
    uint8_t temporary;
    uint64_t sequence;
    void* callStack[kTrackedCallStackDepth];
};

struct TrackerRecordFields
{
    size_t usableSize;
    size_t requestedSize; // cut to usableSize when larger
    const char* name;     // g_unnamedBlockName is kept by address in the compact form
    uint32_t categoryIndex;
    uint32_t alignment;
    bool temporary;
    bool withSequence;
    uint64_t sequence;
    bool withCallStack;
    void* const* callStack; // kTrackedCallStackDepth entries
};

// Builds a record into out (kMaxTrackerRecord bytes); answers its length.
size_t encodeTrackerRecord(const TrackerRecordFields& fields, uint8_t* out);
uint32_t trackerRecordCategory(const uint8_t* record);
// Reads a record; the optional parts are read as the category flags say.
void decodeTrackerRecord(const uint8_t* record, uint32_t categoryFlags, BlockInfo& out);

class Tracker
{
public:
    using Check = bool (*)(void* context, void* block, uint32_t categoryIndex, size_t usableSize);

    Tracker(bool external, uint32_t overhead) : m_external(external ? 1 : 0), m_overhead(overhead)
    {
    }
    virtual ~Tracker() = default;

    void setFramework(MemoryFramework* framework) { m_framework = framework; }
    bool isExternal() const { return m_external != 0; }
    // Bytes the tracker keeps inside every tracked block.
    uint32_t overhead() const { return m_overhead; }

    virtual void init(NodeAllocator* nodeAllocator) = 0;
    virtual void clear() = 0;
    virtual bool lookup(const void* block, BlockInfo& out) = 0;
    virtual void lock(const void* block) = 0;
    virtual void unlock(const void* block) = 0;
    // False when the block could not be recorded (the tracker-out-of-memory path has run).
    virtual bool add(void* block, size_t usableSize, size_t requestedSize, const char* name,
                     uint32_t categoryIndex, uint32_t alignment, bool temporary,
                     uint32_t categoryFlags) = 0;
    virtual bool remove(void* block, size_t& outUsableSize, uint32_t& outCategoryIndex) = 0;
    // Rewrites the sizes of a block of categoryIndex after it shrank.
    virtual bool update(void* block, size_t newUsableSize, size_t newRequestedSize,
                        uint32_t categoryIndex, size_t& outUsableSize,
                        uint32_t& outCategoryIndex) = 0;
    virtual bool beginIteration(bool ordered) = 0;
    virtual bool next(BlockInfo& out) = 0;
    virtual void endIteration() = 0;
    virtual bool validatePointer(const void* block, const void* pointer) = 0;
    virtual void validateAll(Check check, void* context) = 0;

protected:
    MemoryFramework* m_framework = nullptr;
    uint8_t m_external;
    uint32_t m_overhead;
};

class ExternalTracker final : public Tracker
{
public:
    ExternalTracker() : Tracker(true, 0) {}

    void init(NodeAllocator* nodeAllocator) override { m_table.setNodeAllocator(nodeAllocator); }
    void clear() override { m_table.clear(); }
    bool lookup(const void* block, BlockInfo& out) override;
    void lock(const void* block) override { m_table.lockKey(keyOf(block)); }
    void unlock(const void* block) override { m_table.unlockKey(keyOf(block)); }
    bool add(void* block, size_t usableSize, size_t requestedSize, const char* name,
             uint32_t categoryIndex, uint32_t alignment, bool temporary,
             uint32_t categoryFlags) override;
    bool remove(void* block, size_t& outUsableSize, uint32_t& outCategoryIndex) override;
    bool update(void* block, size_t newUsableSize, size_t newRequestedSize, uint32_t categoryIndex,
                size_t& outUsableSize, uint32_t& outCategoryIndex) override;
    bool beginIteration(bool ordered) override { return m_table.beginIteration(ordered); }
    bool next(BlockInfo& out) override;
    void endIteration() override { m_table.endIteration(); }
    bool validatePointer(const void* block, const void* pointer) override;
    void validateAll(Check check, void* context) override;

private:
    static uint64_t keyOf(const void* block) { return reinterpret_cast<uintptr_t>(block); }
    uint32_t flagsOf(uint32_t categoryIndex) const;
    void decode(uint64_t key, const uint8_t* record, BlockInfo& out) const;

    TrackingTable m_table;
};

class InternalTracker final : public Tracker
{
public:
    static constexpr uint8_t kMark = 0xC0;
    static constexpr uint32_t kMaxCategoryIndex = 63;

    InternalTracker() : Tracker(false, 1) {}

    void init(NodeAllocator*) override {}
    void clear() override {}
    bool lookup(const void* block, BlockInfo& out) override;
    void lock(const void*) override {}
    void unlock(const void*) override {}
    bool add(void* block, size_t usableSize, size_t requestedSize, const char* name,
             uint32_t categoryIndex, uint32_t alignment, bool temporary,
             uint32_t categoryFlags) override;
    bool remove(void* block, size_t& outUsableSize, uint32_t& outCategoryIndex) override;
    bool update(void* block, size_t newUsableSize, size_t newRequestedSize, uint32_t categoryIndex,
                size_t& outUsableSize, uint32_t& outCategoryIndex) override;
    bool beginIteration(bool) override { return false; }
    bool next(BlockInfo&) override { return false; }
    void endIteration() override {}
    bool validatePointer(const void* block, const void* pointer) override;
    void validateAll(Check, void*) override {}

private:
    // The usable size and marked category of a tracked block; false when it carries no mark.
    bool read(const void* block, size_t& usableSize, uint32_t& categoryIndex) const;
};

// A pool of equal items over a tracker node allocator (kept for trackers that want fixed-size
// nodes). Each chunk links to the previous one through its first word.
class TrackerItemPool
{
public:
    void init(NodeAllocator* allocator, size_t itemSize, size_t alignment);
    // Adds count items in one chunk; false when the node allocator has no memory.
    bool grow(uint32_t count);
    void* take();
    void give(void* item);
    // Returns every chunk to the node allocator.
    void releaseAll();

private:
    NodeAllocator* m_allocator = nullptr;
    void* m_freeList = nullptr;
    void* m_chunks = nullptr;
    size_t m_alignment = alignof(void*);
    size_t m_itemSize = sizeof(void*);
};

} // namespace km
