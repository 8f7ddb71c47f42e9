// The loader's two pipelines: pipeline 0 loads bundles into compartments and empties
// compartments, pipeline 1 reads byte ranges of chunks. Each is a state machine stepped by the
// manager's pipeline stepper; a load request walks idle, enterBundleMode, parseRequest,
// loadManifest, the partition states (initDbx/loadDbx for whole-buffer partitions,
// initEbx/loadEbx for streamed ones), initRtypes, initResource/loadResource, preChunks,
// initChunk/loadChunk, postChunks and finalize once per bundle name; an unload walks idle,
// enterBundleMode, parseRequest, clear, leaveBundleMode; a read idle, enterBundleMode,
// parseRequest, initFsChunk, loadFsChunk, finalize.
//
// Files are opened and read ahead by the disc thread ("dvdIo") in 256 KB pieces; the pipelines
// stream the entries block by block into their read lists through scatter batches. Files opened:
// bundles as "/bundles/" + platform + "/" + name (a name starting with "/" as it is), chunks as
// "/chunks/" + Guid with the range query of raw chunks. The compartment side is CompartmentLoad.
#pragma once

#include "Engine/Core/Resource/BundleFormat.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Resource/Scatter.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"

#include <atomic>
#include <cstdint>

namespace km
{

class BinaryPartitionReader;
class DatabasePartition;
class DiscStream;
class DiscThread;
class Stream;

// A resource batch holds at most this many resources (and kMaxReadItems read items).
constexpr uint32_t kMaxBatchResources = 2048;

// How far a read item got: the offset and destination of its next byte and what it still wants.
struct ItemProgress
{
    uint32_t offset;
    uint32_t remaining;
    uint8_t* destination;
};
// Streamed partitions are fed to their reader in pieces of at most this size.
constexpr uint32_t kPartitionPieceSize = 65536;
class VirtualFileSystem;

// What the pipelines call on the compartment being loaded, in this order per bundle: take the
// request's extra words, announce the bundle name, accept its header, load its partitions, load
// its resources, chunk metadata, synchronisation 1 (after the resources), 2 (bundle end), bundle
// end; load end after the request's last bundle. Synchronisation 3 empties the compartment.
class CompartmentLoad
{
public:
    virtual ~CompartmentLoad() = default;
    virtual void takeExtraWords(const uint32_t* words, uint32_t count) = 0;
    virtual void announceBundle(const char* name) = 0;
    virtual void acceptHeader(const BundleView& view) = 0;
    // A partition's bytes (whole-buffer partitions inflated) as a stream.
    virtual bool loadPartition(const char* name, Stream& stream, const uint8_t* sha1,
                               bool wholeBuffer) = 0;
    // A streamed partition, fed in pieces of at most 64 KB: begin answers false when the
    // partition is to be skipped (already loaded, or refused; its bytes are then dropped); feed
    // answers false when the reader refuses a piece (the partition then fails); end closes it,
    // failed or not. By default every streamed partition is skipped.
    virtual bool beginStreamedPartition(const char* /*name*/, uint32_t /*size*/,
                                        const uint8_t* /*sha1*/)
    {
        return false;
    }
    virtual bool feedStreamedPartition(const void* /*data*/, uint32_t /*size*/) { return false; }
    virtual void endStreamedPartition(bool /*failed*/) {}
    // One resource of a type without scattered reading (a stream loader's, or one nobody
    // registered: provider null), its bytes inflated, as a stream.
    virtual void loadResource(ResourceProvider* provider, const char* name, uint32_t typeHash,
                              const uint8_t* metadata, Stream& stream, uint32_t size,
                              const uint8_t* sha1) = 0;
    // The entries of a batch's resources, made for the provider (null where none could be).
    virtual void createEntries(ResourceProvider* /*provider*/, uint32_t count,
                               const char* const* /*names*/, ResourceHandle** entries)
    {
        for (uint32_t i = 0; i < count; ++i)
            entries[i] = nullptr;
    }
    // The objects a provider built for a batch's entries (null objects are passed over).
    virtual void takeResources(uint32_t /*count*/, ResourceHandle* const* /*entries*/,
                               ResourceObject* const* /*objects*/)
    {
    }
    // The allocator resource batches are described with; null: the manager's.
    virtual Allocator* resourceAllocator() { return nullptr; }
    virtual void setChunkMetadata(const void* data, uint32_t size) = 0;
    virtual void startSync(uint32_t operation) = 0;
    virtual bool pollSync(uint32_t operation) = 0;
    virtual void finishSync(uint32_t operation) = 0;
    virtual void bundleEnd() = 0;
    virtual void loadEnd() = 0;
};

// The compartment side of a load over a ResourceCompartment: partitions go to its database
// (whole-buffer ones as documents, streamed ones as binary partitions), the header's chunk ids to
// its chunk list, synchronisation 1 to its load phase, 2 to its post-load phase and 3 to its
// unload phase. Batches of resources are built by their providers from the read items' data; a
// streamed resource by its provider's createFromStream, or by its type's stream loader.
class ResourceCompartmentLoad final : public CompartmentLoad
{
public:
    explicit ResourceCompartmentLoad(ResourceCompartment* compartment) : m_compartment(compartment)
    {
    }
    ~ResourceCompartmentLoad() override { endStreamedPartition(true); }
    void takeExtraWords(const uint32_t*, uint32_t) override {}
    void announceBundle(const char*) override {}
    void acceptHeader(const BundleView& view) override;
    bool loadPartition(const char* name, Stream& stream, const uint8_t* sha1,
                       bool wholeBuffer) override;
    void loadResource(ResourceProvider* provider, const char* name, uint32_t typeHash,
                      const uint8_t* metadata, Stream& stream, uint32_t size,
                      const uint8_t* sha1) override;
    bool beginStreamedPartition(const char* name, uint32_t size, const uint8_t* sha1) override;
    bool feedStreamedPartition(const void* data, uint32_t size) override;
    void endStreamedPartition(bool failed) override;
    void createEntries(ResourceProvider* provider, uint32_t count, const char* const* names,
                       ResourceHandle** entries) override;
    void takeResources(uint32_t count, ResourceHandle* const* entries,
                       ResourceObject* const* objects) override;
    Allocator* resourceAllocator() override;
    void setChunkMetadata(const void*, uint32_t) override {}
    void startSync(uint32_t operation) override;
    bool pollSync(uint32_t operation) override;
    void finishSync(uint32_t operation) override;
    void bundleEnd() override {}
    void loadEnd() override {}

private:
    ResourceCompartment* m_compartment;
    // The streamed partition being read, and its reader.
    DatabasePartition* m_partition = nullptr;
    BinaryPartitionReader* m_reader = nullptr;
};

class RetroBuffer;

class ResourceLoader
{
    friend class RetroBuffer;

public:
    enum State : uint32_t
    {
        State_Idle = 0,
        State_EnterBundleMode = 1,
        State_LeaveBundleMode = 2,
        State_ParseRequest = 3,
        State_Clear = 4,
        State_LoadManifest = 5,
        State_InitDbx = 6,
        State_LoadDbx = 7,
        State_InitEbx = 8,
        State_LoadEbx = 9,
        State_InitRtypes = 10,
        State_InitResource = 11,
        State_LoadRetroResource = 12,
        State_LoadResource = 13,
        State_PreChunks = 14,
        State_InitChunk = 15,
        State_LoadChunk = 16,
        State_PostChunks = 17,
        State_InitFsChunk = 18,
        State_LoadFsChunk = 19,
        State_Finalize = 20,
    };
    static const char* stateName(uint32_t state);

    using TargetFor = CompartmentLoad* (*)(int32_t slot, void* user);

    // Installs itself as the manager's pipeline stepper. targetFor gives the compartment side
    // of a slot (null: loads into that slot fail); without one, the slot's compartment through
    // ResourceCompartmentLoad.
    ResourceLoader(ResourceManager* manager, VirtualFileSystem* fileSystem, TargetFor targetFor,
                   void* user);
    ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // Steps both pipelines (1, then 0) until each blocks; no time budget.
    void step();
    // The per-frame I/O loop: marks the loader started (waits stop stepping) and starts the
    // "turboLoop" job unless the last one still runs; without a job scheduler the run happens
    // here. The job's budget is 20 ms while the global loading counter is set, else 3 ms.
    void ioLoop();
    // One run of the job: pipeline 1, then 0, each stepped while it changes state, and while it
    // makes progress until the budget (in performance-counter ticks) is spent; a pipeline that
    // must wait, or whose budget ran out, keeps its state for the next run.
    void runBudgeted(int64_t budgetTicks);
    static int64_t budgetTicks(bool loading);
    // Waits for the running job, if any.
    void waitForJob();
    uint32_t state(uint32_t pipeline) const { return m_pipes[pipeline & 1].state; }
    // Called on every state change, for diagnostics and tests.
    using StateListener = void (*)(uint32_t pipeline, uint32_t state, void* user);
    void setStateListener(StateListener listener, void* user);

private:
    struct Pipe
    {
        uint32_t index = 0;
        uint32_t state = State_Idle;
        uint32_t subState = 0;
        ResourceRequest* request = nullptr;
        CompartmentLoad* target = nullptr;
        Stream* file = nullptr;
        DiscStream* discFile = nullptr; // the file when the disc thread reads it ahead
        uint8_t* header = nullptr;
        BundleView view;
        uint32_t entry = 0;
        uint32_t runs[kMaxTypeRuns] = {};
        uint32_t runCount = 0;
        // The streamed partition of the current entry: its bytes done, whether it started, is
        // skipped or failed, and the piece buffer (64 KB).
        uint32_t partitionDone = 0;
        bool partitionStarted = false;
        bool partitionSkipped = false;
        bool partitionFailed = false;
        uint8_t* piece = nullptr;
        // Whether the bundle's resources went to a stream (the stream loaders are told when
        // they are done).
        bool streamedResources = false;
        // The resource batch: its entries [batchFirst, batchEnd) of the bundle, per record the
        // provider (null: skipped) and its resources and items, and per resource the entry
        // made, the object built, the size and the name.
        struct BatchRecord
        {
            ResourceProvider* provider;
            ResourceBatch batch;
            uint32_t firstResource;  // in the batch arrays
            uint32_t bundleResource; // the first resource's number in the bundle
            uint32_t firstItem;
            uint32_t itemCount;
        };
        uint32_t batchFirst = 0;
        uint32_t batchEnd = 0;
        BatchRecord records[kMaxTypeRuns] = {};
        uint32_t recordCount = 0;
        ResourceHandle** entries = nullptr;
        ResourceObject** objects = nullptr;
        uint32_t* sizes = nullptr;
        const char** names = nullptr;
        // The read list: what the entries being streamed are wanted for, and how far each item
        // got; the scatter batch that carries out the copies.
        ResourceReadItem* items = nullptr;
        ItemProgress* progress = nullptr;
        uint32_t itemCount = 0;
        ScatterBatch scatter;
        // The entries streamed block by block into the read list: [streamEntry, streamEnd),
        // numbered as the items name them, of the kind streamMode; the current one's cursor.
        uint32_t streamMode = 0;
        uint32_t streamEntry = 0;
        uint32_t streamEnd = 0;
        struct Cursor
        {
            bool started;
            bool compressed;
            bool haveBlock; // the block header was read, its bytes not yet
            CompressedBlockHeader block;
            uint64_t stored;             // bytes in the file
            uint64_t consumed;           // of them
            uint32_t size;               // uncompressed, kUnknownSize for compressed chunks
            uint64_t produced;           // uncompressed bytes passed so far
            uint32_t firstItem, endItem; // the items that may name the entry
        };
        Cursor cursor = {};
        // The opened file's size (chunk files), the header being read, the whole-buffer
        // partition being inflated, and the next chunk range record to turn into items.
        uint64_t fileSize = 0;
        uint32_t headerSize = 0;
        uint32_t headerDone = 0;
        uint8_t* partitionBuffer = nullptr;
        uint32_t rangeCursor = 0;
        uint32_t sortedRanges = 0; // records added later follow them unsorted
    };
    // > 0 state changed, 0 progress, < 0 must wait.
    int32_t run(Pipe& pipe);
    void setState(Pipe& pipe, uint32_t state);
    // Opens the bundle without waiting and reads its header as its bytes arrive: 1 done, -1 must
    // wait, 0 failed.
    int32_t openBundle(Pipe& pipe);
    // Queues the open of a path on the pipe's ring; pollFile answers as DiscStream::pollOpen.
    bool beginFile(Pipe& pipe, const char* path);
    int32_t pollFile(Pipe& pipe);
    void closeFile(Pipe& pipe);
    // Whether the next count bytes of the pipe's file (from the next 16-byte boundary when
    // aligned) can be read without waiting for the disc thread; a pipeline that must wait
    // yields instead.
    bool fileReady(Pipe& pipe, uint64_t count, bool aligned);

    // Block-by-block streaming of entries into the read list.
    enum StreamMode : uint32_t
    {
        Stream_Dbx = 0,      // whole-buffer partitions, by partition number
        Stream_Resource = 1, // resources, by resource number in the bundle
        Stream_Chunk = 2,    // the bundle's chunks, by chunk number
        Stream_File = 3,     // a chunk file read whole (entry 0; no alignment)
    };
    enum PumpResult : int32_t
    {
        Pump_Done = 0,   // every entry streamed and its scatter run
        Pump_Wait = 1,   // the next bytes have not arrived
        Pump_Failed = 2, // the file ended early, a block is malformed or did not inflate
        Pump_Block = 3,  // one block streamed (kPumpOneBlock)
    };
    static constexpr uint32_t kPumpInline = 0x20;
    static constexpr uint32_t kPumpOneBlock = 0x40;
    static constexpr uint32_t kUnknownSize = ~uint32_t(0);
    // An entry's stored size, its uncompressed size (kUnknownSize when only its blocks tell) and
    // whether it is stored as compressed blocks; false when there is no such entry.
    bool entrySize(const Pipe& pipe, uint32_t entry, uint64_t& stored, uint32_t& size,
                   bool& compressed) const;
    // Starts streaming [first, end) of the mode into the pipe's read list, whose progress
    // records are set from the items: skip items, items without a destination and items asking
    // outside their entry get nothing; kReadToEnd runs to the end of the entry.
    void beginStream(Pipe& pipe, uint32_t mode, uint32_t first, uint32_t end);
    void initProgress(Pipe& pipe);
    PumpResult pump(Pipe& pipe, uint32_t flags);
    // Builds the next resource batch from pipe.entry on; answers false when the next resource
    // takes the stream path alone.
    bool buildBatch(Pipe& pipe);
    void finishBatch(Pipe& pipe);
    // Read items for the bundle's chunks from pipe.entry on, as many chunks as the read list
    // holds; answers the end of the chunks covered.
    uint32_t buildChunkItems(Pipe& pipe);
    // Read items for a chunk-file read's ranges; false when they do not fit the read list.
    bool buildFileItems(Pipe& pipe);
    // Feeds the next piece of the current streamed partition; false when the file ends early.
    bool feedPartitionPiece(Pipe& pipe);
    int32_t enterBundleMode();
    int32_t leaveBundleMode(Pipe& pipe);

    ResourceManager* m_manager;
    VirtualFileSystem* m_fileSystem;
    TargetFor m_targetFor;
    void* m_user;
    Pipe m_pipes[2];
    ResourceCountdown m_countdown;
    uint32_t m_modeWait = 0; // the bundle-mode operation being acknowledged, 0 none
    uint32_t m_idleCountdown = 0;
    StateListener m_listener = nullptr;
    void* m_listenerUser = nullptr;
    void* m_job = nullptr; // the running "turboLoop" job's handle
    DiscThread* m_disc = nullptr;
    // Whether pipeline 1 may open a file in this run: while a read is urgent, no load waits or
    // loads wait for the clients (always when stepped without a budget).
    bool m_readsMayOpen = true;
    // The retro thread ("retroThread"): while pipeline 0 waits in loadRetroResource it loads
    // the current resource through a "RetroBuffer" stream over pipeline 0's file. State: 0 idle,
    // 1 stop, 2 work requested, 3 work done.
    enum RetroState : uint32_t
    {
        Retro_Idle = 0,
        Retro_Stop = 1,
        Retro_Work = 2,
        Retro_Done = 3,
    };
    uint32_t retroLoop();
    // Loads pipeline 0's current resource through the stream; false when its bytes could not be
    // read whole.
    bool loadRetroResource(Pipe& pipe);
    void stopRetroThread();
    Thread m_retroThread;
    Event m_retroWake;
    std::atomic<uint32_t> m_retroState{Retro_Idle};
    std::atomic<bool> m_retroFailed{false};
    bool m_retroRunning = false;
    uint8_t* m_retroStaging = nullptr; // kScatterWorkBufferSize bytes
    // The I/O block (128-byte aligned): the disc buffers, pipeline 0's arrays (type runs and
    // batch records live in the pipe), the read lists, progress records and scatter items of
    // both pipelines, the piece and staging buffers.
    uint8_t* m_ioBlock = nullptr;
    ChunkRangeRecord* m_chunkRanges = nullptr; // the manager's chunk range list, in the block

    ResourceCompartmentLoad* m_adapters[kResourceSlotCount] = {};
    ResourceCompartment* m_adapted[kResourceSlotCount] = {};
    CompartmentLoad* adapterFor(int32_t slot);
};

} // namespace km
