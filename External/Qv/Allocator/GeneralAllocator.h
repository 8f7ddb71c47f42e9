// GeneralAllocator: the maker's general-purpose heap. A boundary-tag allocator over cores (large
// blocks of virtual memory, or memory handed in by the caller) with size-segregated free lists,
// a top chunk carved from its start or its end, directly mapped chunks for large requests,
// placement toward the high or low end of a single-core heap, and release of whole empty cores.
//
// Invariants: every chunk starts on an 8-byte boundary with an 8-byte header (32-bit size of a
// free predecessor, 32-bit size and flags); no two free chunks are ever adjacent; every free
// chunk is either the top chunk or on exactly one list (the unsorted list or its bin); every core
// ends in a 16-byte fence that always reads as in use. Memory comes only from Platform's virtual
// memory calls or from the caller, never from the global operator new or malloc.
//
// 64-bit note: a free chunk holds two list pointers after its header, so the smallest chunk is
// 24 bytes (20 usable) and the mapped-chunk trailer is 24 bytes; all other sizes keep their form.
//
// Entry points: construct (optionally with a first core), Init, Shutdown, Allocate,
// AllocateAligned, Reallocate, AllocateZeroed, AllocateMultiple, Release, SetOption (numbered ids,
// kOption...), AddCore, ReleaseEmptyCores, queries (UsableSize, ChunkSizeOf, LargestFreeBlock,
// MappedBytes, GetUsage), handlers (failure, core listener, assert, trace) and process-wide hooks.
//
// For the process general heap (built by the engine): ProcessHeapInitialReservedSize() reads the
// executable's "__tessheapInitialReservedSize" export (default 100663168), ConfigureAsProcessHeap
// (toolProcess) applies the mapped-chunk settings chosen by the engine's tool-process test, and
// HeapAllocAligned / HeapAllocZeroed are the heap's entry forms (size adjustment near 64 KB
// multiples, high placement above 128 KB). g_virtualAddressSpaceCounter and g_virtualCommitCounter
// are the figures behind the two virtual-memory statistics listeners.
//
// 64-bit layout: chunk headers stay 8 bytes (two 32-bit words); a free chunk keeps two 64-bit list
// pointers, so the smallest chunk is 24 bytes (20 usable), the mapped trailer 24 bytes (a mapping
// is request + 38 rounded up to the mapped page size) and the core header 56 bytes.
#pragma once

#include "External/Qv/Allocator/detail/CountedLock.h"

#include <atomic>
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

class GeneralAllocator;

// Process-wide virtual-memory figures reported by the heap statistics listeners: the address
// space counter is set to 0 at memory start-up and never raised; the commit counter grows by
// 65536 for every 64 KB page commit attempt of the small-block allocators and is never lowered.
extern std::atomic<uint64_t> g_virtualAddressSpaceCounter;
extern std::atomic<uint64_t> g_virtualCommitCounter;

// Process-wide list of functions told when any general allocator is initialised (init = 1) or
// shut down (init = 0). The caller owns the node; it must stay alive while registered.
using GeneralAllocatorHookFunction = void (*)(GeneralAllocator* allocator, int init, void* context);
struct GeneralAllocatorHook
{
    GeneralAllocatorHook* next;
    GeneralAllocatorHookFunction function;
    void* context;
};

// The allocator library's version record.
struct AllocatorLibraryVersion
{
    int32_t major;
    int32_t minor;
    int32_t patch;
};
AllocatorLibraryVersion GetAllocatorLibraryVersion();
bool CheckAllocatorLibraryVersion(int32_t major, int32_t minor, int32_t patch);

class GeneralAllocator
{
public:
    // ---- Records ----------------------------------------------------------------------------

    struct Chunk
    {
        uint32_t prevSize;  // size of the previous chunk while it is free
        uint32_t sizeFlags; // size (bits 3..30) | flags
        Chunk* fd;          // list links, only while free
        Chunk* bk;
    };

    using CoreReleaseFunction = void (*)(GeneralAllocator* allocator, void* core,
                                         size_t reservedSize, void* context);

    struct CoreBlock
    {
        Chunk* firstChunk;
        uint32_t committedSize;
        uint32_t reservedSize;
        uint8_t madeInOnePiece;
        uint8_t releaseWhenEmpty;
        uint8_t freeAtShutdown;
        uint8_t pageRounded;
        CoreReleaseFunction releaseFunction;
        void* releaseContext;
        CoreBlock* next;
        CoreBlock* prev;
    };

    // The last bytes of a mapping: a fake in-use chunk linking the mapped chunks together.
    struct MappedTrailer
    {
        uint32_t chunkSize;
        uint32_t sizeFlags;
        MappedTrailer* fd;
        MappedTrailer* bk;
    };

    // ---- Constants --------------------------------------------------------------------------

    static constexpr uint32_t kPrevInUse = 1;
    static constexpr uint32_t kIsMapped = 2;
    static constexpr uint32_t kIsInternal = 4;
    static constexpr uint32_t kReservedBit = 0x80000000u;
    static constexpr uint32_t kSizeMask = 0x7FFFFFF8u;
    static constexpr size_t kChunkHeaderSize = 8;
    static constexpr size_t kMinChunkSize = sizeof(Chunk);
    static constexpr size_t kFenceSize = 16;
    static constexpr size_t kCoreHeaderSize = (sizeof(CoreBlock) + 7) & ~size_t(7);
    static constexpr size_t kMappedTrailerSize = sizeof(MappedTrailer);
    static constexpr uint32_t kBinCount = 128; // index 0 unused, 1 unsorted, 2..127 bins
    static constexpr uint32_t kSmallLimit = 512;
    static constexpr size_t kMaxRequest = 0x7FFE0000u; // larger requests fail
    static constexpr uint32_t kTypeId = 0x34AB224Bu;
    // Default size of the process general heap's first core when the executable exports no
    // "__tessheapInitialReservedSize".
    static constexpr size_t kProcessHeapDefaultReservedSize = 100663168;

    // Allocation flags.
    static constexpr uint32_t kFlagHigh = 1u << 0;
    static constexpr uint32_t kFlagEndFit = 1u << 1;
    static constexpr uint32_t kFlagAlignedSearch = 1u << 2;
    static constexpr uint32_t kFlagMapped = 1u << 3;
    static constexpr uint32_t kFlagAlignSteer = 1u << 8;
    static constexpr uint32_t kFlagTopFirst = 1u << 9;
    static constexpr uint32_t kFlagForceAligned = 1u << 10;
    static constexpr uint32_t kFlagSecondPass = 1u << 30;
    static constexpr uint32_t kFlagInternal = 1u << 31;

    // Option ids of SetOption.
    enum Option : int32_t
    {
        kOptionLock = 1,
        kOptionSystemCores = 3,
        kOptionCoreReserveSize = 4,
        kOptionCoreCommitIncrement = 5,
        kOptionLockBarrier = 6,
        kOptionTrimThreshold = 7,
        kOptionTopPad = 8,
        kOptionMappedThreshold = 9,
        kOptionMaxMappedCount = 10,
        kOptionMappedTopDown = 11,
        kOptionMappedPageSize = 12,
        kOptionTraceInternal = 13,
        kOptionMaxFailureRetries = 14,
        kOptionFreeToUnsorted = 15,
        kOptionCoresTopDown = 16,
    };

    // ---- Callbacks --------------------------------------------------------------------------

    // Asked to free memory elsewhere; answering true retries the allocation.
    using FailureHandler = bool (*)(GeneralAllocator* allocator, size_t requested,
                                    size_t requestedPlus64, void* context);
    // Told after memory is obtained from the system (added = 1) and before it is returned (0).
    using CoreListener = void (*)(void* context, void* address, size_t size, int added);
    using AssertHandler = void (*)(void* context, const char* message);
    using TraceOutput = void (*)(void* context, const char* text);

    // Figures from a walk of every core.
    struct Usage
    {
        size_t coreCount;
        size_t committedBytes;  // over all cores
        size_t reservedBytes;   // over all cores
        size_t inUseChunkBytes; // chunk bytes of in-use chunks in cores
        size_t inUseChunkCount;
        size_t freeChunkBytes; // chunk bytes of free chunks, the top included
        size_t freeChunkCount;
        size_t mappedBytes; // whole mappings
        size_t mappedCount;
    };

    // ---- Life ---------------------------------------------------------------------------------

    // Sets every default, then Init with the same arguments (no core when coreAddress is null
    // and coreSize is 0).
    explicit GeneralAllocator(void* coreAddress = nullptr, size_t coreSize = 0,
                              bool releaseWhenEmpty = false, bool pageRounded = false,
                              CoreReleaseFunction releaseFunction = nullptr,
                              void* releaseContext = nullptr);
    virtual ~GeneralAllocator();
    GeneralAllocator(const GeneralAllocator&) = delete;
    GeneralAllocator& operator=(const GeneralAllocator&) = delete;

    // With an address: adds that memory as a core. With only a size: makes a system core of that
    // chunk size, committed at once. Always true.
    virtual bool Init(void* coreAddress = nullptr, size_t coreSize = 0,
                      bool releaseWhenEmpty = false, bool pageRounded = false,
                      CoreReleaseFunction releaseFunction = nullptr,
                      void* releaseContext = nullptr);
    // Returns every mapped chunk and every releasable core; deletes the lock.
    virtual bool Shutdown();
    bool IsInitialized() const { return m_initialized; }

    // ---- Allocation -------------------------------------------------------------------------

    virtual void* Allocate(size_t size, uint32_t flags = 0);
    virtual void* AllocateAligned(size_t size, size_t alignment, size_t alignmentOffset = 0,
                                  uint32_t flags = 0);
    virtual void* Reallocate(void* pointer, size_t size, uint32_t flags = 0);
    virtual void* AllocateZeroed(size_t count, size_t size, uint32_t flags = 0);
    // Carves count blocks out of one chunk. sizes holds count entries, or one entry used for
    // every block when sameSize is set. The user pointers go to pointerArray, or to an array
    // carved after the blocks when it is null. Answers the array, or null on failure.
    virtual void** AllocateMultiple(size_t count, const size_t* sizes, bool sameSize,
                                    void** pointerArray, uint32_t flags = 0);
    virtual void Release(void* pointer);

    // The process heap's entry forms: sizes whose low 16 bits are 65400 or more grow by 256, and
    // requests above 128 KB are placed high; extraFlags is OR'ed in.
    void* HeapAllocAligned(size_t size, size_t alignment, uint32_t extraFlags = 0);
    void* HeapAllocZeroed(size_t size);
    static size_t AdjustHeapRequestSize(size_t size);

    // ---- Cores and options ------------------------------------------------------------------

    bool AddCore(void* address, size_t size, bool releaseWhenEmpty = false,
                 bool pageRounded = false, CoreReleaseFunction releaseFunction = nullptr,
                 void* releaseContext = nullptr);
    // Returns every empty releasable core to the system; answers the committed bytes returned.
    size_t ReleaseEmptyCores(size_t topPad = 0);
    virtual void SetOption(int32_t option, int64_t value);
    // Applies the process general heap's settings: a tool process maps chunks from 64 KB
    // top-down; any other maps from 1 MB and reserves new cores in 64 KB steps.
    void ConfigureAsProcessHeap(bool toolProcess);
    // The executable's "__tessheapInitialReservedSize" when it exports one, else the default.
    static size_t ProcessHeapInitialReservedSize();

    // ---- Queries ------------------------------------------------------------------------------

    // Usable bytes of an in-use block, -1 when its chunk is not in use.
    int64_t UsableSize(const void* pointer) const;
    size_t ChunkSizeOf(const void* pointer) const;
    size_t LargestFreeBlock();
    size_t MappedBytes() const { return m_mappedBytes; }
    uint32_t MappedCount() const { return m_mappedCount; }
    void GetUsage(Usage& usage);
    virtual void* AsInterface(uint32_t typeId);

    // ---- Handlers -----------------------------------------------------------------------------

    void SetFailureHandler(FailureHandler handler, void* context);
    void SetCoreListener(CoreListener listener, void* context);
    void SetAssertHandler(AssertHandler handler, void* context);
    void SetTraceOutput(TraceOutput output, void* context);
    void SetTraceDelimiters(char separator, char endOfLine);
    void LockBarrier();

    static void AddHook(GeneralAllocatorHook* hook);
    static void RemoveHook(GeneralAllocatorHook* hook);

    // ---- Inspection (GeneralAllocatorInspection.cpp) ------------------------------------------
    // Look-ups, validation, walks and block descriptions. Each takes the lock; a walk holds it
    // from WalkBegin to WalkEnd.

    // Walk flags, and the type byte of a walk entry.
    static constexpr uint32_t kWalkInUse = 2;
    static constexpr uint32_t kWalkFree = 4;
    static constexpr uint32_t kWalkCores = 8;
    static constexpr uint32_t kWalkInternal = 16;
    static constexpr uint32_t kWalkMagic = 0x534E4150u;

    struct WalkEntry
    {
        void* core;        // core start, or mapping start for a mapped chunk
        void* chunk;       // chunk address (first chunk for a core entry)
        size_t size;       // chunk size; whole mapping for a mapped chunk; committed for a core
        void* userAddress; // chunk + 8 for blocks, past the list links for free chunks
        size_t usableSize; // bytes from the user address
        uint8_t type;      // kWalkInUse, kWalkFree, kWalkCores or kWalkInternal
        uint8_t mapped;    // 1 for a mapped chunk
    };

    // A walk in progress: live (one entry, reading the heap at each step) or a snapshot (every
    // matching entry copied under the lock at WalkBegin).
    struct WalkContext
    {
        uint32_t magic;
        uint32_t length;
        uint32_t flags;
        uint8_t callerBuffer;
        uint8_t begun;
        uint8_t live;
        uint8_t coreReported;
        CoreBlock* core;
        Chunk* chunk;
        MappedTrailer* mapped;
        uint32_t entryCount;
        uint32_t nextIndex;
        WalkEntry entries[1];
    };
    static constexpr size_t WalkContextSize(size_t entryCount)
    {
        return sizeof(WalkContext) + (entryCount ? entryCount - 1 : 0) * sizeof(WalkEntry);
    }

    using BlockFunction = bool (*)(const WalkEntry& entry, void* context);

    // mode -1: the address when it lies in a core's committed range or a mapped chunk;
    // 1: the address when it is exactly the user pointer of an in-use block; 0: the user pointer
    // of the in-use block holding the address. Otherwise, and when nothing matches, null.
    virtual void* FindBlock(const void* address, int32_t mode);
    bool IsHighBlock(const void* address);
    // 3 for the top chunk, 2 for a chunk linked in a bin or the unsorted list, else 0.
    int32_t ChunkState(const Chunk* chunk);
    virtual bool ValidateChunk(const Chunk* chunk);
    // Number of faults found at the level (1 to 3); 0 for a sound heap. Never repairs.
    virtual int32_t ValidateHeap(int32_t level);
    // Null when no context could be had (buffer too small and no memory for one).
    virtual WalkContext* WalkBegin(uint32_t flags, bool snapshot, void* buffer = nullptr,
                                   size_t bufferSize = 0);
    const WalkEntry* WalkNext(WalkContext* context);
    bool WalkEnd(WalkContext* context);
    void ForEachBlock(BlockFunction function, void* context, uint32_t flags);
    // One line on the block whose user pointer is given; answers the length written (0 for a
    // pointer that is no block of this heap).
    virtual size_t DescribeBlock(const void* pointer, char* buffer, size_t bufferSize,
                                 bool endOfLine = false);
    // Describes every walked block to the output (the trace output when null).
    void TraceBlocks(TraceOutput output, void* context, uint32_t flags);

protected:
    // For a derived allocator that sets its own defaults before Init: sets every default and
    // clears the bins without calling Init; the derived constructor calls Init itself.
    struct DeferInit
    {
    };
    explicit GeneralAllocator(DeferInit);

    void Lock();
    void Unlock();
    void ReportAssert(const char* message);
    void Trace(const char* text);

    // Unlocked workers; the public forms take the lock around them.
    Chunk* AllocateChunk(size_t size, uint32_t flags, bool mappedAllowed);
    Chunk* AllocateAlignedChunk(size_t size, size_t alignment, size_t offset, uint32_t flags);
    void ReleaseChunk(Chunk* chunk);
    Chunk* ReallocateChunk(Chunk* chunk, size_t size, uint32_t flags);

    // The one-line description of a walked block or core (DescribeBlock and TraceBlocks); a
    // derived allocator may append fields of its own. Called with the lock held.
    virtual size_t DescribeEntry(const WalkEntry& entry, char* buffer, size_t bufferSize,
                                 bool endOfLine);

    // ---- Fields ---------------------------------------------------------------------------

    bool m_initialized = false;
    Chunk m_bins[kBinCount];
    uint32_t m_binMap[4];
    Chunk* m_top;
    Chunk* m_lastRemainder;
    CoreBlock m_cores; // sentinel of the circular core list
    uintptr_t m_boundary = 0;
    bool m_boundaryDisabled = false;
    bool m_systemCoresAllowed = true;
    bool m_freeToUnsorted = true;
    char m_traceSeparator = '\t';
    char m_traceEndOfLine = '\n';
    uint32_t m_mappedCount = 0;
    size_t m_mappedBytes = 0;
    uint32_t m_maxMappedCount = 65536;
    size_t m_mappedThreshold = 128 * 1024;
    bool m_mappedTopDown = true;
    MappedTrailer m_mapped; // sentinel of the circular mapped list
    FailureHandler m_failureHandler = nullptr;
    void* m_failureContext = nullptr;
    uint32_t m_maxFailureRetries = 256;
    AssertHandler m_assertHandler = nullptr;
    void* m_assertContext = nullptr;
    TraceOutput m_traceOutput = nullptr;
    void* m_traceContext = nullptr;
    size_t m_trimThreshold = 256 * 1024;
    size_t m_topPad = 64 * 1024;
    size_t m_corePageSize = 4096;
    size_t m_mappedPageSize = 4096;
    size_t m_coreReserveSize = 1024 * 1024;
    size_t m_coreCommitIncrement = 256 * 1024;
    bool m_traceInternal = false;
    bool m_coresTopDown = true;
    detail::CountedLock m_lock; // the recursive lock with its entry count
    // Fill bytes of the debug variant.
    uint8_t m_fillFree = 0xDD;
    uint8_t m_fillDelayed = 0xDE;
    uint8_t m_fillNew = 0xCD;
    uint8_t m_fillGuard = 0xAB;
    uint8_t m_fillUnused = 0xFE;
    bool m_hooksNotified = false;
    CoreListener m_coreListener = nullptr;
    void* m_coreListenerContext = nullptr;

private:
    void SetDefaults();
    void ClearBins();
    void CreateLock();
    void DeleteLock();

    // Bins and chunks.
    static uint32_t BinIndex(size_t size);
    Chunk* Bin(uint32_t index) { return &m_bins[index]; }
    Chunk* Unsorted() { return &m_bins[1]; }
    void InsertIntoBin(Chunk* chunk);
    void AppendUnsorted(Chunk* chunk);
    void Unlink(Chunk* chunk);
    void SetTop(Chunk* chunk);
    void ClearTop();
    void ReplaceTop(Chunk* chunk);
    bool HasTop() const { return m_top != &m_bins[1]; }
    bool Allows(const Chunk* chunk, size_t size, bool high) const;
    Chunk* SplitFront(Chunk* chunk, size_t size, bool asLastRemainder);
    Chunk* SearchBins(size_t size, bool high);
    Chunk* CarveTop(size_t size, bool high);
    void GiveBackTail(Chunk* chunk, size_t keep);

    // Cores and mappings.
    CoreBlock* NewSystemCore(size_t chunkSize, bool commitAll);
    Chunk* GrowHeap(size_t chunkSize);
    Chunk* FinishGrowth(Chunk* chunk, size_t chunkSize, bool wasTop, bool newCore);
    void LinkCore(CoreBlock* core);
    void FormatCore(CoreBlock* core, size_t committed);
    Chunk* ChooseNewTop();
    Chunk* AllocateMapped(size_t size);
    void ReleaseMapped(Chunk* chunk);
    void ReleaseCoreMemory(CoreBlock* core);
    void Notify(void* address, size_t size, int added);
    Chunk* AlignedSearch(size_t chunkSize, size_t alignment, size_t offset, size_t overAllocation,
                         uint32_t flags);
    Chunk* CarveAligned(Chunk* chunk, uintptr_t position, size_t chunkSize, bool fromTop);

    // Inspection helpers.
    CoreBlock* CoreHolding(const void* address);
    bool IsLink(const void* address);
    bool IsSentinel(const void* address) const;
    bool InUseBlock(const Chunk* chunk) const;
    bool ValidateChunkAt(const Chunk* chunk, int depth);
    bool StepLiveWalk(WalkContext* context, WalkEntry& entry);
    void StartLiveWalk(WalkContext* context, uint32_t flags);
    bool FillChunkEntry(CoreBlock* core, Chunk* chunk, uint32_t flags, WalkEntry& entry);
    Chunk* LocateChunk(const void* pointer);
};

} // namespace Allocator
} // namespace Qv
