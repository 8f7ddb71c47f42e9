// DetachedHeaderAllocator: manages address ranges whose contents it never touches. Every block
// and every core is described by a record kept outside the managed memory (records come from
// the owner's functions); in-use blocks are found by their user address through a hash table.
// Addresses are plain numbers: a range may start at 0 (option 8 moves the null value away).
//
// Invariants: the blocks of a core tile it without gaps, in address order, each a multiple of
// 16 bytes; no two free neighbours (they merge on release); every free block is on exactly one
// of 8 size lists, sorted ascending; exactly the in-use blocks are in the hash table, chained
// through their free-list links (unused while a block is in use).
//
// DetachedHeaderAllocator (DetachedHeaderAllocator.h): ranges of plain addresses (uintptr_t, may
// start at 0) whose memory it never touches; block and core records come from the owner's record
// functions (default: the library heap), in-use blocks are found through a hash table (minimum 4096
// buckets, grows to 2n + 1 at half load, chained through the free-list links). Entry points: Init,
// Shutdown, AddCore / ExtendCore / RemoveCore, Allocate (bit 0 high), AllocateAligned,
// AllocateMultiple, Reallocate, Release, UsableSize, LargestFreeBlock, FindBlock, SetOption /
// GetOption (1 lock, 2 read-only 1, 3 retries, 4 describe data, 5 second flag, 7 minimum split, 8
// null address value), walks, DescribeBlock, TraceBlocks, handlers and memory functions. Reallocate
// to a size that fits answers the same address.
#pragma once

#include "External/Qv/Allocator/BlockFunctions.h"
#include "External/Qv/Allocator/detail/CountedLock.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{
class CriticalSection;
}

namespace Qv
{
namespace Allocator
{

class DetachedHeaderAllocator
{
public:
    using Address = uintptr_t;

    struct Block
    {
        Address start;
        size_t sizeFlags; // size | 1 while in use
        Address user;     // hash key; may lie above start for an aligned block
        Block* lower;     // neighbours in the same core (null at the ends)
        Block* higher;
        Block* prevFree; // size list while free; hash chain while in use
        Block* nextFree;
        uintptr_t tag; // the caller's word, moved along by reallocation
    };

    using CoreReleaseFunction = void (*)(DetachedHeaderAllocator* allocator, Address base,
                                         size_t size, void* context);
    struct Core
    {
        size_t sizeFlags; // size | 1
        Address base;
        Block* lowest;
        Block* highest;
        Core* prev;
        Core* next;
        CoreReleaseFunction release;
        void* releaseContext;
    };

    // Records come from these (sizes of Block or Core, or a bucket array).
    using RecordAllocateFunction = void* (*)(size_t size, void* context);
    using RecordReleaseFunction = void (*)(void* record, size_t size, void* context);
    using FailureHandler = bool (*)(DetachedHeaderAllocator* allocator, size_t requested,
                                    size_t blockSize, void* context);
    using AssertHandler = void (*)(void* context, const char* message);
    using TraceOutput = void (*)(void* context, const char* text);
    using CopyFunction = void (*)(Address destination, Address source, size_t size, void* context);
    using FillFunction = void (*)(Address destination, uint8_t value, size_t size, void* context);
    using FillCheckFunction = bool (*)(Address source, uint8_t value, size_t size, void* context);

    static constexpr uint32_t kFlagHigh = 1;
    static constexpr size_t kMinBuckets = 4096;
    static constexpr uint32_t kSizeLists = 8;
    static constexpr size_t kMaxRequest = 0xFFFFFFEFu; // this size and above are refused

    enum Option : int32_t
    {
        kOptionLock = 1,
        kOptionReadOnlyOne = 2,
        kOptionMaxFailureRetries = 3,
        kOptionDescribeData = 4,
        kOptionSecondFlag = 5,
        kOptionMinimumSplit = 7,
        kOptionNullAddress = 8,
    };

    // Walk flags and entry types.
    static constexpr uint32_t kWalkInUse = 2;
    static constexpr uint32_t kWalkFree = 4;

    struct WalkEntry
    {
        Address core;
        const Block* record;
        size_t size;
        Address userAddress;
        size_t usableSize; // bytes from the user address to the block end
        uint8_t type;      // kWalkInUse or kWalkFree
    };

    struct WalkContext
    {
        uint32_t flags;
        bool begun;
        Core* core;
        Block* block;
        WalkEntry entry;
    };

    using BlockFunction = bool (*)(const WalkEntry& entry, void* context);

    DetachedHeaderAllocator();
    DetachedHeaderAllocator(RecordAllocateFunction allocate, RecordReleaseFunction release,
                            void* context, Address coreBase, size_t coreSize,
                            CoreReleaseFunction coreRelease, void* coreReleaseContext,
                            size_t initialBuckets = 0);
    ~DetachedHeaderAllocator();
    DetachedHeaderAllocator(const DetachedHeaderAllocator&) = delete;
    DetachedHeaderAllocator& operator=(const DetachedHeaderAllocator&) = delete;

    // Null record functions use the library heap. A core size of 0 adds no core. Answers true
    // when the first core was added.
    bool Init(RecordAllocateFunction allocate, RecordReleaseFunction release, void* context,
              Address coreBase, size_t coreSize, CoreReleaseFunction coreRelease = nullptr,
              void* coreReleaseContext = nullptr, size_t initialBuckets = 0);
    // Releases every record and core (core release functions called), the buckets and the lock.
    void Shutdown();
    bool IsInitialized() const { return m_initialized; }

    // The size is rounded down to 16; a range overlapping a core, or no record, fails.
    bool AddCore(Address base, size_t size, CoreReleaseFunction release = nullptr,
                 void* context = nullptr);
    bool ExtendCore(Address base, size_t extraSize);
    // 1 when the core was wholly free and is removed, else 0; base 0 removes every wholly free
    // core and answers how many.
    int32_t RemoveCore(Address base);

    Address Allocate(size_t size, uint32_t flags = 0);
    Address AllocateAligned(size_t size, size_t alignment, size_t offset = 0, uint32_t flags = 0);
    // alignments and offsets may be null (0 each). Answers results, or null after releasing
    // what was obtained.
    Address* AllocateMultiple(size_t count, const size_t* sizes, const size_t* alignments,
                              const size_t* offsets, Address* results, uint32_t flags = 0);
    Address Reallocate(Address address, size_t size, uint32_t flags = 0);
    void Release(Address address);
    int64_t UsableSize(Address address);
    size_t LargestFreeBlock();
    // The tag word of an in-use block (0 for an unknown address); SetTag answers whether it
    // found the block.
    uintptr_t Tag(Address address);
    bool SetTag(Address address, uintptr_t tag);

    // An allocated user address answers itself; otherwise mode 1 answers the null value, and
    // for an address inside a core mode -1 the address, mode 0 the user address of the in-use
    // block holding it, other modes that of the block holding it in use or not.
    Address FindBlock(Address address, int32_t mode);

    void SetOption(int32_t option, int64_t value);
    int64_t GetOption(int32_t option);

    // A walk holds the lock from WalkBegin to WalkEnd.
    void WalkBegin(WalkContext& context, uint32_t flags);
    const WalkEntry* WalkNext(WalkContext& context);
    void WalkEnd(WalkContext& context);
    void ForEachBlock(BlockFunction function, void* context, uint32_t flags);
    // One line on the in-use block with this user address, or the block holding the address.
    size_t DescribeBlock(Address address, char* buffer, size_t bufferSize, bool endOfLine = false);
    void TraceBlocks(TraceOutput output, void* context, uint32_t flags);

    void SetFailureHandler(FailureHandler handler, void* context);
    void SetAssertHandler(AssertHandler handler, void* context);
    void SetTraceOutput(TraceOutput output, void* context);
    void SetMemoryFunctions(CopyFunction copy, FillFunction fill, FillCheckFunction fillCheck,
                            void* context);
    void LockBarrier();

    size_t HashBucketCount() const { return m_bucketCount; }
    size_t HashEntryCount() const { return m_hashEntries; }
    size_t CoreCount();
    // Size class of the free lists: clamp(floor(log2(size)) - 6, 0, 7).
    static uint32_t SizeClass(size_t size);

private:
    void Lock();
    void Unlock();
    void CreateLock();
    void DeleteLock();
    void SetDefaults();
    void ReportAssert(const char* message);

    Block* NewBlock();
    void FreeBlockRecord(Block* block);
    static size_t SizeOf(const Block* b) { return b->sizeFlags & ~size_t(15); }
    static bool InUse(const Block* b) { return (b->sizeFlags & 1) != 0; }
    static Address EndOf(const Block* b) { return b->start + SizeOf(b); }
    void InsertFree(Block* block);
    void RemoveFree(Block* block);
    bool EnsureHashRoom();
    void HashInsert(Block* block);
    void HashRemove(Block* block);
    Block* HashFind(Address user) const;
    Core* CoreHolding(Address address);
    Core* CoreAt(Address base);
    Block* BlockHolding(Core* core, Address address);
    void LinkAfter(Core* core, Block* lower, Block* block);
    void UnlinkBlock(Core* core, Block* block);
    Core* CoreOf(Block* block);
    Block* Carve(Block* block, Address from, size_t size, Address user);
    Address Commit(Block* block);
    Address AllocateLocked(size_t size, uint32_t flags);
    Address AllocateAlignedLocked(size_t size, size_t alignment, size_t offset, uint32_t flags);
    void ReleaseLocked(Block* block);
    bool RemoveCoreLocked(Core* core);
    // Takes a core whose block records are gone out of the list, hands its memory to its
    // release function and frees (or resets, for the built-in one) its record.
    void UnlinkCore(Core* core);
    bool CallFailureHandler(uint32_t& calls, size_t requested, size_t blockSize);
    size_t DescribeRecord(const Block* block, Address user, char* buffer, size_t bufferSize,
                          bool endOfLine);
    bool StepWalk(WalkContext& context);

    bool m_initialized = false;
    bool m_describeData = false;
    bool m_secondFlag = false;
    Core m_cores{};       // sentinel of the circular core list (oldest after it)
    Core m_builtInCore{}; // the record of the first core
    bool m_builtInUsed = false;
    Block** m_buckets = nullptr;
    size_t m_bucketCount = 0;
    size_t m_hashEntries = 0;
    Block m_sizeLists[kSizeLists]{};
    size_t m_minimumSplit = 16;
    Address m_null = 0;
    CopyFunction m_copy = nullptr;
    FillFunction m_fill = nullptr;
    FillCheckFunction m_fillCheck = nullptr;
    void* m_memoryContext = nullptr;
    RecordAllocateFunction m_recordAllocate = nullptr;
    RecordReleaseFunction m_recordRelease = nullptr;
    void* m_recordContext = nullptr;
    FailureHandler m_failureHandler = nullptr;
    void* m_failureContext = nullptr;
    uint32_t m_maxFailureRetries = 4;
    AssertHandler m_assertHandler = nullptr;
    void* m_assertContext = nullptr;
    TraceOutput m_traceOutput = nullptr;
    void* m_traceContext = nullptr;
    char m_traceSeparator = '\t';
    char m_traceEndOfLine = '\n';
    detail::CountedLock m_lock;
    bool m_relockOnInit = false; // Shutdown deleted the lock; Init makes it again
};

} // namespace Allocator
} // namespace Qv
