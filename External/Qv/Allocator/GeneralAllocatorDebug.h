// GeneralAllocatorDebug: the general allocator with per-block debug records, fill patterns for
// new, freed, delayed-free and guard memory, a queue of delayed frees checked for writes after
// release, usage statistics and deeper validation.
//
// Record area of a block: the last 16-bit word of the usable area holds the length of the area
// (without that word); records are stacked downward in front of it, each as its data, a 16-bit id
// and a 16-bit data length, so a reader starts at the end and steps down by length + 4. Every
// read of an area is bounded by the block, so a block whose area was overwritten reads as having
// no records (and fails its guard check) instead of sending a reader out of the block. Records
// may instead live in a separate buffer (a 16-bit total length, then an area of the same form)
// found through a hash table keyed by the user pointer; the guard record is always in the block.
//
// A block waiting in the delayed-free queue keeps its records, carries the chunk's reserved bit
// 31 (so it never counts as an in-use block and a second release of it is caught), holds the
// queue links in its first 16 user bytes and the delayed-free fill after them (after a 4-byte
// time stamp under the time policy).
//
// Every operation runs under the base allocator's recursive lock. Failed fill checks and misuse
// (a block released twice, an unknown pointer) are reported through the assertion handler,
// whose default stops the program at a debug break; tests install their own.
//
// GeneralAllocatorDebug (GeneralAllocatorDebug.h) derives from GeneralAllocator and adds per- block
// debug records, fills (new 0xCD, free 0xDD, delayed-free 0xDE, guard 0xAB, unused 0xFE; 1 means no
// filling for the new, delayed-free and guard fills), a delayed-free queue, statistics (option
// 1000) and deeper checks. It answers type id 0x8843221A as well as the base id.
//
// Records: the last 16-bit word of a block's usable area is the record area's length; records are
// stacked below it (data, 16-bit id, 16-bit length). Ids 1 owner, 2 requested size (kept current by
// reallocation), 3 allocation flags, 4 alignment and offset, 5 name, 6 file pointer and line, 8
// mark, 9 serial, 10 time in seconds, 11 guard, 12 chunk slack, 13 context value; record flag bit i
// enables record i. Default record flags: size, flags, alignment, serial and guard
// (SetDefaultRecordFlags). The guard (ratio 0.25 of the request, 8 to 10000 bytes; SetGuardSize,
// maximum 32767) is the lowest record and swallows the gap up to the request's end, so every byte
// past the request is guard; VerifyGuardFill checks its first 64 bytes. With option 1001 records
// may live in separate buffers from the metadata allocator (itself by default, or another
// GeneralAllocator), found by a hash table keyed by the user pointer (4096 buckets at least, grows
// to 2n + 1); then only blocks in the table are released. Reallocation saves the area, rebuilds the
// guard for the new size and rewrites every other record in order.
//
// Delayed frees (SetDelayedFreePolicy: 1 count, 2 bytes, 3 seconds): a released block of at least
// 16 plain bytes is filled from byte 16 on (byte 20 under the time policy, after the stamp), linked
// at the newest end of the queue through its first 16 bytes and marked with the chunk's reserved
// bit 31, which keeps it out of FindBlock and in-use counts and makes a second release detectable.
// A release first releases queued blocks from the newest end while the policy's limit is exceeded;
// a failed allocation releases the whole queue and retries; walks and traces release it first.
//
// Entry points: the base operations, the naming forms AllocateDebug, AllocateAlignedDebug,
// AllocateZeroedDebug, ReallocateDebug (per-call record flags, name, file, line), SetFillValues
// (rewrites free chunks, queued blocks and guards), FlushDelayedFrees, ReadDebugRecord /
// WriteDebugRecord / DebugRecordBytes, GetStatistics (four 64-byte records: chunks, header,
// records, user), GetAllocationSerial, SetMetadataAllocator, VerifyGuardFill,
// VerifyDelayedFreeFill, ValidateChunk / ValidateBlock, ValidateHeap, FindBlock, IsDelayedFree,
// LocationText. DescribeBlock and TraceBlocks append "flags:", "name:" and "loc:" fields.
//
// Failures: a failed guard or delayed-free check, a block released twice, a pointer that is no
// block in use and a queue whose links were overwritten (the queue is dropped, its blocks stay
// allocated) are reported through the assertion handler (SetAssertHandler); its default writes the
// text to the debugger output and stops the program at a debug break. Check failures read
// "GeneralAllocatorDebug::VerifyGuardFill failure." or "...VerifyDelayedFreeFill failure.", a line
// feed and the block's description. Every record read is bounded by the block, so an overwritten
// area reads as no records and fails the guard check.
//
// Hooks in the base for the variant: a protected constructor that defers Init, and virtual
// FindBlock, WalkBegin and DescribeEntry.
#pragma once

#include "External/Qv/Allocator/GeneralAllocator.h"

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{

class GeneralAllocatorDebug : public GeneralAllocator
{
public:
    static constexpr uint32_t kDebugTypeId = 0x8843221Au;

    // Options of SetOption beyond the base allocator's.
    static constexpr int32_t kOptionStatistics = 1000;
    static constexpr int32_t kOptionSeparateRecords = 1001;

    // Record ids; record flag bit i enables record i (names, source locations, alignment and
    // flags are also written only when the call gives them).
    enum RecordId : uint16_t
    {
        kRecordOwner = 1,     // the owning allocator (a pointer)
        kRecordSize = 2,      // requested size, 32-bit; updated by reallocation
        kRecordFlags = 3,     // allocation flags, 32-bit, when non-zero
        kRecordAlignment = 4, // alignment, 32-bit, then the offset (32-bit) when non-zero
        kRecordName = 5,      // name text with its NUL
        kRecordLocation = 6,  // source file text pointer, then the line (32-bit)
        kRecordMark = 8,      // a 32-bit word set to 0 at allocation
        kRecordSerial = 9,    // allocation serial number, 64-bit
        kRecordTime = 10,     // allocation time in seconds (tick count / 1000), 32-bit
        kRecordGuard = 11,    // guard bytes; always in the block
        kRecordSlack = 12,    // chunk bytes beyond the request, 32-bit
        kRecordContext = 13,  // the context value, 32-bit
    };
    static constexpr uint32_t RecordFlag(uint16_t id) { return 1u << id; }
    static constexpr uint32_t kRecordFlagGuard = 1u << kRecordGuard;
    // Size, flags, alignment, serial number and guard.
    static constexpr uint32_t kDefaultRecordFlags = (1u << kRecordSize) | (1u << kRecordFlags) |
                                                    (1u << kRecordAlignment) |
                                                    (1u << kRecordSerial) | kRecordFlagGuard;

    // Where a record lives: in the block, in the block's separate buffer, or (reads and record
    // byte counts) in either.
    static constexpr int32_t kLocationInBlock = 0;
    static constexpr int32_t kLocationSeparate = 1;
    static constexpr int32_t kLocationAny = -1;

    enum DelayedFreePolicy : int32_t
    {
        kDelayedFreeNone = 0,
        kDelayedFreeCount = 1, // keep at most `limit` blocks queued
        kDelayedFreeBytes = 2, // keep at most `limit` usable bytes queued
        kDelayedFreeTime = 3,  // keep blocks for `limit` seconds
    };

    // Eight counters; record 0 counts whole chunks (a mapped chunk with its leading gap); records
    // 1 to 3 keep only the byte counters, for the header overhead, the record bytes and the user
    // bytes, and take the block counters from record 0 when read.
    struct Statistics
    {
        uint64_t currentBlocks;
        uint64_t allocations;
        uint64_t peakBlocks;
        uint64_t currentBytes;
        uint64_t bytesAllocated;
        uint64_t peakBytes;
        uint64_t releases;
        uint64_t bytesReleased;
    };
    static_assert(sizeof(Statistics) == 64, "statistics record");
    static constexpr int32_t kStatisticsChunks = 0;
    static constexpr int32_t kStatisticsHeader = 1;
    static constexpr int32_t kStatisticsRecords = 2;
    static constexpr int32_t kStatisticsUser = 3;

    // Bytes at the start of a queued block that hold the queue links, and the time stamp after
    // them under the time policy; the delayed-free fill starts after these.
    static constexpr size_t kQueueLinkBytes = 2 * sizeof(void*);
    static constexpr size_t kQueueStampBytes = 4;

    // Limits that keep a record area within its 16-bit length.
    static constexpr size_t kMaxNameBytes = 1024; // a longer name is cut (NUL included)
    static constexpr size_t kMaxGuardSize = 32767;

    explicit GeneralAllocatorDebug(void* coreAddress = nullptr, size_t coreSize = 0,
                                   bool releaseWhenEmpty = false, bool pageRounded = false,
                                   CoreReleaseFunction releaseFunction = nullptr,
                                   void* releaseContext = nullptr);
    ~GeneralAllocatorDebug() override;

    bool Init(void* coreAddress = nullptr, size_t coreSize = 0, bool releaseWhenEmpty = false,
              bool pageRounded = false, CoreReleaseFunction releaseFunction = nullptr,
              void* releaseContext = nullptr) override;
    // Releases the delayed-free queue, shuts the base down, then empties the hash table.
    bool Shutdown() override;

    // ---- Allocation -------------------------------------------------------------------------

    void* Allocate(size_t size, uint32_t flags = 0) override;
    void* AllocateAligned(size_t size, size_t alignment, size_t alignmentOffset = 0,
                          uint32_t flags = 0) override;
    void* Reallocate(void* pointer, size_t size, uint32_t flags = 0) override;
    void* AllocateZeroed(size_t count, size_t size, uint32_t flags = 0) override;
    // Blocks carry an empty record area (and a separate buffer when those are enabled), so each
    // may be released on its own.
    void** AllocateMultiple(size_t count, const size_t* sizes, bool sameSize, void** pointerArray,
                            uint32_t flags = 0) override;
    // Checks the guard, then queues the block or releases it. Null is ignored; an unknown
    // pointer (separate records) is ignored; a block released twice is reported and ignored.
    void Release(void* pointer) override;

    // The naming forms: recordFlags are OR'ed into the default record flags for this call; the
    // name is copied into the block, the file text is kept as a pointer (a literal).
    void* AllocateDebug(size_t size, uint32_t flags, uint32_t recordFlags, const char* name,
                        const char* file = nullptr, int32_t line = 0);
    void* AllocateAlignedDebug(size_t size, size_t alignment, size_t alignmentOffset,
                               uint32_t flags, uint32_t recordFlags, const char* name,
                               const char* file = nullptr, int32_t line = 0);
    void* AllocateZeroedDebug(size_t count, size_t size, uint32_t flags, uint32_t recordFlags,
                              const char* name, const char* file = nullptr, int32_t line = 0);
    void* ReallocateDebug(void* pointer, size_t size, uint32_t flags, uint32_t recordFlags,
                          const char* name, const char* file = nullptr, int32_t line = 0);

    // ---- Settings ---------------------------------------------------------------------------

    // 1000 statistics on/off; 1001 separate records on/off (off empties and frees the hash
    // table, and is refused while the default record location is separate); others as the base.
    void SetOption(int32_t option, int64_t value) override;
    // Changes the fills and rewrites existing memory: free chunks from their 25th byte (past the
    // header and links), queued blocks after their links, guard areas of in-use blocks. A
    // delayed-free fill of 1 switches the delayed frees off; a guard fill of 1 ends guard
    // checking; a new fill of 1 leaves new blocks unfilled.
    void SetFillValues(uint8_t freeFill, uint8_t delayedFreeFill, uint8_t newFill,
                       uint8_t guardFill, uint8_t unusedFill);
    // Guard size for n requested bytes: ratio x n, at least minimum, at most maximum. The ratio
    // is clamped to 0..8, the maximum to kMaxGuardSize and the minimum to the maximum; a ratio
    // or maximum of 0 ends guard checking.
    void SetGuardSize(float ratio, size_t minimum, size_t maximum);
    size_t GuardSizeFor(size_t requestedSize);
    // A change releases the whole queue first. False for an unknown policy, or a policy other
    // than none while the delayed-free fill is 1.
    bool SetDelayedFreePolicy(int32_t policy, uint64_t limit);
    void FlushDelayedFrees();
    void SetDefaultRecordFlags(uint32_t flags);
    uint32_t DefaultRecordFlags() const { return m_defaultRecordFlags; }
    // kLocationSeparate needs separate records enabled (option 1001); false otherwise.
    bool SetDefaultRecordLocation(int32_t location);
    void SetContextValue(uint32_t value);
    // The allocator serving separate record buffers and the hash table (null: this one). False
    // while the table holds anything: its memory belongs to the current one.
    bool SetMetadataAllocator(GeneralAllocator* allocator);

    // ---- Records ------------------------------------------------------------------------------

    // Copies up to bufferSize bytes of the record's data; answers the data length (0 when the
    // record or the block is missing) and, through dataAddress, where the data lies.
    size_t ReadDebugRecord(const void* pointer, uint16_t id, void* buffer, size_t bufferSize,
                           int32_t location = kLocationAny, const void** dataAddress = nullptr);
    // Adds or replaces a record (the guard always in the block; kLocationAny means the default
    // location). A block record never reaches into the requested bytes (known from record 2 or
    // the guard); a replacement shorter than the old data zero-fills the rest, a longer one
    // zero-fills the old data and fails.
    bool WriteDebugRecord(const void* pointer, uint16_t id, const void* data, size_t size,
                          int32_t location = kLocationAny);
    // Bytes taken by the records including the length word (0 for no separate buffer).
    size_t DebugRecordBytes(const void* pointer, int32_t location = kLocationInBlock);

    // ---- Statistics ---------------------------------------------------------------------------

    // Record 0 to 3, or null for another index. Read it only while no other thread allocates.
    const Statistics* GetStatistics(int32_t index);
    bool GetStatistics(int32_t index, Statistics& out);
    uint64_t GetAllocationSerial();
    size_t DelayedFreeCount();
    size_t DelayedFreeBytes();

    // ---- Checks -------------------------------------------------------------------------------

    // At most the first 64 guard bytes must hold the guard fill; runs when forced or while guard
    // checking is on. A block whose record area is unreadable fails. Failures are reported.
    bool VerifyGuardFill(const void* pointer, bool force = false);
    // A queued block's bytes after its links (and stamp), at most 256, must hold the
    // delayed-free fill. Failures are reported.
    bool VerifyDelayedFreeFill(const void* pointer);
    // The base chunk check, then the guard of an in-use user block (queued blocks included).
    bool ValidateChunk(const Chunk* chunk) override;
    bool ValidateBlock(const void* pointer);
    // The base count, plus the delayed-free fill of every queued block; at level 2 and above
    // every in-use block's hash entry (separate records) and guard, and every separate buffer's
    // chunk when this allocator serves them. 0 when everything passed.
    int32_t ValidateHeap(int32_t level) override;
    // Mode 1 answers only blocks in the hash table (separate records), never a queued block.
    void* FindBlock(const void* address, int32_t mode) override;
    bool IsDelayedFree(const void* pointer);
    // Releases the delayed-free queue, then begins the walk.
    WalkContext* WalkBegin(uint32_t flags, bool snapshot, void* buffer = nullptr,
                           size_t bufferSize = 0) override;

    void* AsInterface(uint32_t typeId) override;

    // "file, line[, extra]" with the file's directories dropped, cut to the buffer; answers the
    // length written.
    static size_t LocationText(const char* file, int32_t line, const char* extra, char* buffer,
                               size_t bufferSize);

protected:
    size_t DescribeEntry(const WalkEntry& entry, char* buffer, size_t bufferSize,
                         bool endOfLine) override;

private:
    struct CallInfo;
    struct HashEntry
    {
        const void* user;
        uint8_t* buffer;
        HashEntry* next;
    };
    // A chunk's bytes split for the statistics.
    struct Figures
    {
        uint64_t total;   // chunk (a mapped chunk with its leading gap)
        uint64_t header;  // 8 bytes plus the leading gap
        uint64_t records; // in-block record area with its length word
        uint64_t user;    // the rest
    };
    static constexpr size_t kRecordOrderCount = 11;
    // The order in which records are written (the guard comes last).
    static const uint16_t s_recordOrder[kRecordOrderCount];

    void SetDebugDefaults();

    // Heap membership and pointer checks.
    bool InHeap(const void* address, size_t bytes);
    bool IsUserBlock(const Chunk* chunk) const;
    Chunk* BlockOf(const void* pointer);
    bool PointerAcceptable(const void* pointer);

    // Allocation.
    size_t RecordDataSize(uint16_t id, uint32_t recordFlags, uint32_t allocationFlags,
                          const CallInfo& call);
    void RecordData(uint16_t id, const Chunk* chunk, size_t size, uint32_t flags,
                    const CallInfo& call, uint8_t* out, size_t dataSize);
    void* AllocateBlock(size_t size, uint32_t flags, const CallInfo& call);
    void* ReallocateBlock(void* pointer, size_t size, uint32_t flags, const CallInfo& call);
    Chunk* AllocateRaw(size_t size, uint32_t flags, const CallInfo& call);
    void AddGuard(Chunk* chunk, size_t size, size_t guardSize);

    // The delayed-free queue.
    size_t QueueFillStart() const;
    size_t PlainBytes(const Chunk* chunk) const;
    bool QueueLinksSound(const Chunk* chunk);
    void DropQueue();
    void QueueBlock(Chunk* chunk);
    void ReleaseQueued(Chunk* chunk);
    void ProcessQueue(bool flush);
    void ReleaseNow(Chunk* chunk);
    void SetDelayedFreePolicyLocked(int32_t policy, uint64_t limit);

    // Statistics.
    Figures FiguresOf(const Chunk* chunk) const;
    void Apply(const Figures& figures, bool allocation);
    void Count(const Chunk* chunk, bool allocation);

    // Separate buffers and the hash table.
    void* MetaAllocate(size_t size);
    void MetaFree(void* pointer);
    size_t BucketOf(const void* user) const;
    HashEntry* HashFind(const void* user);
    void HashLink(HashEntry* entry);
    bool HashInsert(const void* user, uint8_t* buffer);
    HashEntry* HashRemove(const void* user);
    bool HashGrow();
    void HashClear(bool freeMemory);
    uint8_t* NewSeparateBuffer(size_t areaBytes);
    void RemoveSeparate(const void* user);
    bool AddSeparateRecord(HashEntry* entry, uint16_t id, const void* data, size_t size);
    bool FindAnyRecord(const Chunk* chunk, uint16_t id, int32_t location, uint8_t*& data,
                       size_t& length);

    // Checks (lock held, chunk known to be sound).
    bool CheckGuard(const Chunk* chunk, bool force);
    bool CheckDelayedFill(const Chunk* chunk, bool report);

    // Walks every chunk of every core and every mapped chunk (bounded; stops at a chunk that
    // cannot be trusted). The function answers false to stop.
    template <typename Function> void ForEachChunk(Function&& function);
    void ReportFill(const char* message, const void* pointer);
    void ReportMisuse(const char* message, const void* pointer);

    bool m_debugInitialized = false;
    uint32_t m_defaultRecordFlags = kDefaultRecordFlags;
    uint32_t m_contextValue = 0;
    uint32_t m_reentry = 0;
    float m_guardRatio = 0.25f;
    size_t m_guardMinimum = 8;
    size_t m_guardMaximum = 10000;
    int32_t m_delayedPolicy = kDelayedFreeNone;
    uint64_t m_delayedLimit = 0;
    Chunk m_queue;
    size_t m_queuedCount = 0;
    size_t m_queuedBytes = 0;
    bool m_statisticsEnabled = false;
    uint64_t m_serial = 0;
    Statistics m_statistics[4];
    GeneralAllocator* m_metadataAllocator = nullptr; // null: this allocator
    int32_t m_defaultLocation = kLocationInBlock;
    bool m_separateRecords = false;
    HashEntry** m_buckets = nullptr;
    bool m_resizing = false;
    size_t m_bucketCount = 0;
    size_t m_minimumBuckets = 4096;
    size_t m_entryCount = 0;
};

} // namespace Allocator
} // namespace Qv
