// Resource requests and their bookkeeping per loader pipeline: request records, the two class
// FIFOs (blocks of 64 entries), the status map from class << 20 | id to the record (pending) or
// the result (0 success, 1 failed or cancelled), the 16-bit request ids, and the bundle-chunk
// read index and range list of the bundle being loaded.
//
// Handles (32 bits): id in bits 0-15, pipeline in 16-19, class in 20-23, family in 24-27 (1 load
// or unload, 2 read, 4 bundle-chunk read). 0 names no request; 0x0F000000 is a refused
// bundle-chunk read.
//
// Every operation of a pipeline's bookkeeping runs under its lock; the state machine that carries
// requests out runs on one thread at a time and takes the lock only to pick and complete.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/HashMap.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;

constexpr uint32_t kRefusedChunkReadHandle = 0x0F000000u;
constexpr uint32_t kFirstRequestCounter = 0xF800u;
constexpr uint32_t kRequestFifoBlockSize = 64;
constexpr uint32_t kMaxChunkRanges = 16384;
// A pipeline's read list holds at most this many items; a bundle chunk's reads must fit in one
// (blocks that lie one after the other in source and destination count once).
constexpr uint32_t kMaxReadItems = 5600;

enum RequestKind : uint32_t
{
    RequestKind_Load = 0,
    RequestKind_Read = 1,
    RequestKind_Unload = 3,
};

enum RequestFlags : uint8_t
{
    RequestFlag_InProgress = 1u << 0,
    RequestFlag_Cancelled = 1u << 1,
    // A bundle or chunk of the request could not be loaded; its other names still are.
    RequestFlag_Failed = 1u << 2,
};

// A read of blockCount blocks of blockSize bytes from sourceOffset on; block i goes to
// destination + i * stride.
struct ReadRange
{
    void* destination;
    uint32_t sourceOffset;
    uint32_t blockSize;
    uint32_t blockCount;
    uint32_t stride;
};

struct ResourceRequest
{
    uint16_t id = 0;
    uint8_t priorityClass = 0;
    uint8_t flags = 0;
    uint32_t kind = RequestKind_Load;
    uint32_t namesOpened = 0;
    uint32_t namesFinished = 0;
    uint32_t count = 0;
    int32_t compartment = 216;
    char** names = nullptr;    // load: copies (a null name stays null)
    ChunkId* chunk = nullptr;  // read: a copy of the descriptor
    uint32_t* extra = nullptr; // load: the caller's words
    uint32_t extraCount = 0;
    ReadRange* ranges = nullptr; // read: copies of the ranges
    uint32_t rangeCount = 0;
};

inline uint32_t handleFamily(uint32_t handle)
{
    return (handle >> 24) & 0xF;
}
inline uint32_t handlePipeline(uint32_t handle)
{
    return (handle >> 16) & 0xF;
}
inline uint32_t handleClass(uint32_t handle)
{
    return (handle >> 20) & 0xF;
}

// The request bookkeeping of one pipeline.
class RequestQueue
{
public:
    explicit RequestQueue(Allocator* allocator);
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // A new record of the kind (names, extra words and ranges copied), queued in its class with
    // the next id (the counter starts at 0xF800, so the first id is 0xF801 and ids wrap to 0
    // after 2,047 requests); null without memory.
    ResourceRequest* queueLoad(int32_t slot, const char* const* names, uint32_t count,
                               const uint32_t* extra, uint32_t extraCount, uint32_t cls);
    ResourceRequest* queueUnload(int32_t slot);
    ResourceRequest* queueRead(const ChunkId& chunk, const ReadRange* ranges, uint32_t count,
                               uint32_t cls);

    // Completes the request at the front of its class FIFO with the result its flags give and
    // frees it; false (nothing done) when it is not at the front.
    bool complete(ResourceRequest* request);
    // Whether the request of the class and id is done (see the file comment).
    bool isDone(uint32_t cls, uint16_t id);
    // Takes the result: false when absent or failed; erases the entry.
    bool collect(uint32_t cls, uint16_t id);
    // Marks a queued request that has not started as cancelled; false when none was found.
    bool cancel(uint32_t cls, uint16_t id);
    // The state machine's pick: a cancelled request at a front (high class first), else the
    // handover request, else the front of the high then the normal FIFO, marked in progress and
    // left as the handover request.
    ResourceRequest* pick();

    uint32_t pendingCount();
    uint32_t requestCount() const { return m_requestCount; }
    bool hasHighPriorityPending();
    CriticalSection& lock() { return m_lock; }
    Allocator* allocator() const { return m_allocator; }
    uint32_t statusEntries();

private:
    struct Block
    {
        ResourceRequest* entries[kRequestFifoBlockSize];
        uint32_t read;
        uint32_t count;
    };
    struct Fifo
    {
        Array<Block*> blocks;
    };
    ResourceRequest* newRecord(uint32_t kind, uint32_t cls);
    ResourceRequest* enqueue(ResourceRequest* request);
    void freeRecord(ResourceRequest* request);
    ResourceRequest* front(Fifo& fifo);

    Allocator* m_allocator;
    CriticalSection m_lock{"LoaderPipeline"};
    uint16_t m_counter = uint16_t(kFirstRequestCounter);
    uint32_t m_requestCount = 0;
    uint32_t m_pending = 0;
    ResourceRequest* m_handover = nullptr;
    Fifo m_fifos[2];
    qvstl::hash_map<uint32_t, uintptr_t> m_status;
};

// A chunk record of a bundle header (the chunk's Guid, then three 32-bit fields).
struct BundleChunkRecord
{
    ChunkId id;
    uint32_t rangeStart;
    uint32_t rangeEnd;
    uint32_t logicalOffset;
};
static_assert(sizeof(BundleChunkRecord) == 28);

// A range of a bundle-chunk read, kept until the chunk streams past.
struct ChunkRangeRecord
{
    uint16_t sequence;
    uint16_t chunkIndex;
    uint32_t sourceOffset;
    uint32_t blockSize;
    uint32_t stride;
    uint32_t blockCount;
    void* destination;
};

// The chunk index of the bundle being loaded, its chunk range list and completion bitmap.
class BundleChunkReads
{
public:
    explicit BundleChunkReads(Allocator* allocator);
    ~BundleChunkReads();
    BundleChunkReads(const BundleChunkReads&) = delete;
    BundleChunkReads& operator=(const BundleChunkReads&) = delete;

    // Indexes the chunks (the table: the smallest power of two not below the larger of 16 and
    // count + count / 2, filled with 0xFFFF). False without memory.
    bool begin(const BundleChunkRecord* chunks, uint32_t count);
    // Keeps the range list (kMaxChunkRanges records) and the completion bitmap
    // (kMaxChunkRanges / 8 bytes) in the caller's memory, which outlives their use (the loader's
    // I/O block); null: its own, allocated when first needed. Not while a bundle is active.
    void useStorage(ChunkRangeRecord* ranges, void* bitmap);
    void end();
    bool active() const { return m_active.load() != 0; }
    // The chunk's number, or -1 when the bundle has no such chunk (the probes are bounded by the
    // table size).
    int32_t find(const ChunkId& id) const;
    // Appends the ranges for the chunk; answers 0x4000000 | the first record's index, or
    // kRefusedChunkReadHandle when the chunk is absent, the list would pass its capacity or the
    // chunk's reads would need more than kMaxReadItems read items.
    uint32_t add(const ChunkId& id, const ReadRange* ranges, uint32_t count);
    // Sets the completion bits of every range record of a chunk below chunkIndex.
    void markBelow(uint32_t chunkIndex);
    bool isComplete(uint32_t record) const;
    uint32_t rangeCount() const;
    ChunkRangeRecord* ranges() { return m_ranges; }
    // Sorts the range list by chunk index.
    void sortByChunk();
    uint32_t tableSize() const { return m_tableSize; }

private:
    Allocator* m_allocator;
    const BundleChunkRecord* m_chunks = nullptr;
    uint32_t m_chunkCount = 0;
    uint16_t* m_table = nullptr;
    uint32_t m_tableSize = 0;
    ChunkRangeRecord* m_ranges = nullptr;
    bool m_ownsStorage = true;
    std::atomic<uint32_t> m_rangeCount{0};         // records taken
    std::atomic<uint32_t> m_published{0};          // records written, in order
    std::atomic<uint32_t>* m_chunkItems = nullptr; // read items per chunk
    std::atomic<uint32_t>* m_bitmap = nullptr;
    std::atomic<uint8_t> m_active{0};
};

} // namespace km
