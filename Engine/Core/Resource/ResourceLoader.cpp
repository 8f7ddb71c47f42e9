// The pipelines' state machines.
#include "Engine/Core/Resource/ResourceLoader.h"

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Memory/ScratchAllocator.h"
#include "Engine/Core/Partition/BinaryPartitionReader.h"
#include "Engine/Core/Partition/DatabaseLock.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Resource/DiscThread.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace km
{

namespace
{

constexpr uint32_t kOpenFlags = BcfRead | BcfUncached;
constexpr uint32_t kMaxHeaderSize = 64u << 20;

struct LoopJob
{
    Qv::Jobs::JobInstanceHandle handle;
};

bool readExactly(Stream& stream, void* out, uint64_t size)
{
    if (size == 0)
        return true;
    if (stream.remaining() < size)
        return false;
    return stream.read(out, size) == 0;
}

bool skipTo16(Stream& stream)
{
    const uint64_t pad = (16 - stream.tell() % 16) % 16;
    if (pad == 0)
        return true;
    if (stream.remaining() < pad)
        return stream.remaining() == 0;
    stream.skip(pad);
    return true;
}

} // namespace

// A resource's bytes read through an ordinary stream: the pipeline streams its compressed blocks
// one at a time into a staging buffer, from which reads copy.
class RetroBuffer final : public Stream
{
public:
    RetroBuffer(ResourceLoader& loader, ResourceLoader::Pipe& pipe, uint32_t resource,
                uint32_t size, uint8_t* staging)
        : Stream(0), m_loader(loader), m_pipe(pipe), m_resource(resource), m_size(size),
          m_staging(staging)
    {
    }
    int readBytes(void* buffer, uint64_t count) override
    {
        if (count > remaining())
            return -1;
        auto* out = static_cast<uint8_t*>(buffer);
        while (count > 0)
        {
            if (m_at == m_staged && !refill())
                return -1;
            const uint32_t n = uint32_t(std::min<uint64_t>(count, m_staged - m_at));
            std::memcpy(out, m_staging + m_at, n);
            out += n;
            m_at += n;
            m_read += n;
            count -= n;
        }
        return 0;
    }
    uint64_t remaining() override { return m_size - m_read; }
    void skip(uint64_t count) override { skipByReading(count); }
    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t position) override
    {
        if (position > m_read)
            skip(position - m_read);
    }
    uint64_t tell() override { return m_read; }
    void flush() override {}
    const char* getName() const override { return "RetroBuffer"; }

    // Reads and drops what the reader left of the entry; false when the file ended early or a
    // block was broken.
    bool finish()
    {
        m_pipe.itemCount = 0;
        for (;;)
        {
            const ResourceLoader::PumpResult result =
                m_loader.pump(m_pipe, ResourceLoader::kPumpInline);
            if (result == ResourceLoader::Pump_Done)
                return !m_failed;
            if (result == ResourceLoader::Pump_Failed || !pause())
                return false;
        }
    }

private:
    // The next block of the entry into the staging buffer: one read item from the bytes
    // produced so far to the end of the block.
    bool refill()
    {
        while (!m_failed && m_produced < m_size)
        {
            m_pipe.items[0] =
                ResourceReadItem{m_resource, m_produced,
                                 std::min(kScatterWorkBufferSize, m_size - m_produced), m_staging};
            m_pipe.itemCount = 1;
            m_loader.initProgress(m_pipe);
            const ResourceLoader::PumpResult result =
                m_loader.pump(m_pipe, ResourceLoader::kPumpInline | ResourceLoader::kPumpOneBlock);
            if (result == ResourceLoader::Pump_Failed)
                break;
            if (result == ResourceLoader::Pump_Wait)
            {
                if (!pause())
                    break;
                continue;
            }
            const uint32_t staged = uint32_t(m_pipe.progress[0].destination - m_staging);
            m_produced += staged;
            if (staged)
            {
                m_staged = staged;
                m_at = 0;
                return true;
            }
            if (result == ResourceLoader::Pump_Done)
                break;
        }
        m_failed = true;
        return false;
    }
    // Waits a little for the disc thread; false when the engine quits meanwhile.
    bool pause()
    {
        if (g_quitFlag.load() != 0)
        {
            m_failed = true;
            return false;
        }
        threadSleep(1);
        return true;
    }

    ResourceLoader& m_loader;
    ResourceLoader::Pipe& m_pipe;
    uint32_t m_resource;
    uint32_t m_size;
    uint8_t* m_staging;
    uint32_t m_staged = 0;
    uint32_t m_at = 0;
    uint32_t m_read = 0;
    uint32_t m_produced = 0;
    bool m_failed = false;
};

// ---- The compartment side ---------------------------------------------------------------------

void ResourceCompartmentLoad::acceptHeader(const BundleView& view)
{
    Array<ChunkId> ids;
    ids.resize(view.chunkCount);
    for (uint32_t i = 0; i < view.chunkCount; ++i)
        ids[i] = view.chunks[i].id;
    m_compartment->setChunkList(ids.data(), ids.size());
}

bool ResourceCompartmentLoad::loadPartition(const char* name, Stream& stream, const uint8_t*,
                                            bool wholeBuffer)
{
    return m_compartment->loadPartition(name, stream, !wholeBuffer, true);
}

void ResourceCompartmentLoad::loadResource(ResourceProvider* provider, const char* name,
                                           uint32_t typeHash, const uint8_t* metadata,
                                           Stream& stream, uint32_t size, const uint8_t*)
{
    ResourceManager* manager = ResourceManager::instance();
    StreamLoaderBase* streamLoader =
        !provider && manager ? manager->findStreamLoader(typeHash) : nullptr;
    // A type nobody makes: its bytes are dropped.
    if (!provider && !streamLoader)
        return;
    m_compartment->lock().lock();
    ResourceHandle* handle = m_compartment->findOrCreateHandle(name, provider, nullptr);
    m_compartment->lock().unlock();
    if (!handle || handle->object())
        return;
    ResourceObject* object = provider
                                 ? provider->createFromStream(m_compartment->allocator(), typeHash,
                                                              name, metadata, stream, handle)
                                 : streamLoader->createFromStream(m_compartment->allocator(),
                                                                  typeHash, 0, 0, &stream, size);
    if (!object && provider)
    {
        object = provider->createDefault(m_compartment->allocator(), nullptr);
        if (object)
            handle->setFlags(ResourceHandle::Flag_DefaultObject);
    }
    if (!object)
        return;
    takeResources(1, &handle, &object);
}

bool ResourceCompartmentLoad::beginStreamedPartition(const char* name, uint32_t, const uint8_t*)
{
    Database* database = m_compartment->database();
    if (!database || !name || m_reader)
        return false;
    DatabasePartition* partition = nullptr;
    PartitionLoadCommand begin;
    begin.command = PartitionLoadCommand::Begin;
    begin.name = name;
    begin.partition = &partition;
    m_compartment->lock().lock();
    const bool fresh = database->loadPartitionStepLocked(begin);
    m_compartment->lock().unlock();
    // A partition already loaded is not read again.
    if (!fresh || !partition)
        return false;
    Allocator* allocator = m_compartment->allocator();
    void* memory = allocator->alloc(sizeof(BinaryPartitionReader), 16);
    if (!memory)
        return false;
    m_reader = new (memory) BinaryPartitionReader(database, partition);
    m_partition = partition;
    return true;
}

bool ResourceCompartmentLoad::feedStreamedPartition(const void* data, uint32_t size)
{
    if (!m_reader)
        return false;
    PartitionLoadCommand feed;
    feed.command = PartitionLoadCommand::Feed;
    feed.chunk = data;
    feed.chunkSize = size;
    feed.reader = m_reader;
    return m_compartment->database()->loadPartitionStepLocked(feed);
}

void ResourceCompartmentLoad::endStreamedPartition(bool)
{
    if (!m_reader)
        return;
    Database* database = m_compartment->database();
    // A refused reader fails its finish, which takes the partition out of the database.
    PartitionLoadCommand finish;
    finish.command = PartitionLoadCommand::Finish;
    finish.reader = m_reader;
    finish.partition = &m_partition;
    if (database->loadPartitionStepLocked(finish))
    {
        PartitionLoadCommand complete;
        complete.command = PartitionLoadCommand::Complete;
        complete.partition = &m_partition;
        database->loadPartitionStepLocked(complete);
        m_compartment->lock().lock();
        {
            DatabaseLockScope locked(*database->manager());
            database->loadAwaitedPartitions();
        }
        m_compartment->lock().unlock();
    }
    m_reader->~BinaryPartitionReader();
    m_compartment->allocator()->free(m_reader);
    m_reader = nullptr;
    m_partition = nullptr;
}

void ResourceCompartmentLoad::createEntries(ResourceProvider* provider, uint32_t count,
                                            const char* const* names, ResourceHandle** entries)
{
    m_compartment->lock().lock();
    m_compartment->findOrCreateHandles(provider, count, names, entries);
    m_compartment->lock().unlock();
}

void ResourceCompartmentLoad::takeResources(uint32_t count, ResourceHandle* const* entries,
                                            ResourceObject* const* objects)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // An entry that already holds an object keeps it.
        if (!entries[i] || !objects[i] || entries[i]->object())
            continue;
        m_compartment->assignObjects(1, &entries[i], &objects[i]);
        m_compartment->addNewResource(objects[i]);
    }
}

Allocator* ResourceCompartmentLoad::resourceAllocator()
{
    return m_compartment->allocator();
}

void ResourceCompartmentLoad::startSync(uint32_t operation)
{
    if (operation == 1)
        m_compartment->beginLoad();
    else if (operation == 2)
        m_compartment->beginPostLoad();
    else if (operation == 3)
        m_compartment->beginUnload();
}

bool ResourceCompartmentLoad::pollSync(uint32_t operation)
{
    if (operation == 1)
        return m_compartment->stepLoad();
    if (operation == 2)
        return m_compartment->stepPostLoad();
    return operation != 3 || m_compartment->stepUnload();
}

void ResourceCompartmentLoad::finishSync(uint32_t operation)
{
    if (operation == 1)
        m_compartment->completeLoad();
    else if (operation == 2)
        m_compartment->finishPostLoad();
    else if (operation == 3)
        m_compartment->finishUnload();
}

// ---- The pipelines ---------------------------------------------------------------------------

CompartmentLoad* ResourceLoader::adapterFor(int32_t slot)
{
    ResourceCompartment* compartment = m_manager->compartment(slot);
    if (!compartment)
        return nullptr;
    // A slot's compartment may have been replaced since the adapter was made.
    if (m_adapted[slot] != compartment)
    {
        if (m_adapters[slot])
        {
            m_adapters[slot]->~ResourceCompartmentLoad();
            m_manager->allocator()->free(m_adapters[slot]);
            m_adapters[slot] = nullptr;
        }
        void* memory = m_manager->allocator()->alloc(sizeof(ResourceCompartmentLoad), 16);
        if (!memory)
            return nullptr;
        m_adapters[slot] = new (memory) ResourceCompartmentLoad(compartment);
        m_adapted[slot] = compartment;
    }
    return m_adapters[slot];
}

const char* ResourceLoader::stateName(uint32_t state)
{
    static const char* const s_names[] = {
        "idle",         "enterBundleMode", "leaveBundleMode",   "parseRequest", "clear",
        "loadManifest", "initDbx",         "loadDbx",           "initEbx",      "loadEbx",
        "initRtypes",   "initResource",    "loadRetroResource", "loadResource", "preChunks",
        "initChunk",    "loadChunk",       "postChunks",        "initFsChunk",  "loadFsChunk",
        "finalize"};
    return state < 21 ? s_names[state] : "";
}

ResourceLoader::ResourceLoader(ResourceManager* manager, VirtualFileSystem* fileSystem,
                               TargetFor targetFor, void* user)
    : m_manager(manager), m_fileSystem(fileSystem), m_targetFor(targetFor), m_user(user)
{
    m_pipes[0].index = 0;
    m_pipes[1].index = 1;
    // All I/O memory is one block taken at start-up: the disc buffers, then pipeline 0's batch
    // arrays, the read list, progress records and scatter items of each pipeline, pipeline 0's
    // partition piece buffer and the retro thread's staging buffer.
    Allocator* allocator = m_manager->allocator();
    const auto room = [](size_t bytes) { return (bytes + 127) & ~size_t(127); };
    const size_t discBytes = size_t(DiscThread::kBufferSize) * DiscThread::kBufferCount;
    const size_t itemBytes = room(kMaxReadItems * sizeof(ResourceReadItem));
    const size_t progressBytes = room(kMaxReadItems * sizeof(ItemProgress));
    const size_t scatterBytes = room(kMaxScatterItems * sizeof(ScatterItem));
    const size_t pointerBytes = room(kMaxBatchResources * sizeof(void*));
    const size_t sizeBytes = room(kMaxBatchResources * sizeof(uint32_t));
    const size_t rangeBytes = room(kMaxChunkRanges * sizeof(ChunkRangeRecord));
    const size_t bitmapBytes = room(kMaxChunkRanges / 8);
    const size_t blockBytes = discBytes + 3 * pointerBytes + sizeBytes + rangeBytes + bitmapBytes +
                              2 * (itemBytes + progressBytes + scatterBytes) +
                              room(kPartitionPieceSize) + room(kScatterWorkBufferSize);
    m_ioBlock = blockBytes <= 0xFFFFFFFFu
                    ? static_cast<uint8_t*>(allocator->alloc(uint32_t(blockBytes), 128))
                    : nullptr;
    const uint32_t scatterJobs = std::min<uint32_t>(kMaxScatterJobs, jobProcessorCount());
    if (m_ioBlock)
    {
        uint8_t* at = m_ioBlock + discBytes;
        const auto carve = [&at](size_t bytes)
        {
            uint8_t* p = at;
            at += bytes;
            return p;
        };
        Pipe& loads = m_pipes[0];
        loads.entries = reinterpret_cast<ResourceHandle**>(carve(pointerBytes));
        loads.objects = reinterpret_cast<ResourceObject**>(carve(pointerBytes));
        loads.names = reinterpret_cast<const char**>(carve(pointerBytes));
        loads.sizes = reinterpret_cast<uint32_t*>(carve(sizeBytes));
        m_chunkRanges = reinterpret_cast<ChunkRangeRecord*>(carve(rangeBytes));
        m_manager->chunkReads().useStorage(m_chunkRanges, carve(bitmapBytes));
        for (Pipe& pipe : m_pipes)
        {
            pipe.items = reinterpret_cast<ResourceReadItem*>(carve(itemBytes));
            pipe.progress = reinterpret_cast<ItemProgress*>(carve(progressBytes));
            pipe.scatter.attach(reinterpret_cast<ScatterItem*>(carve(scatterBytes)), scatterJobs);
        }
        loads.piece = carve(room(kPartitionPieceSize));
        m_retroStaging = carve(room(kScatterWorkBufferSize));
    }
    if (m_fileSystem && m_ioBlock)
    {
        if (void* memory = m_manager->allocator()->alloc(sizeof(DiscThread), 16))
        {
            m_disc = new (memory) DiscThread(m_manager->allocator(), m_fileSystem);
            // Without the thread files are read on the stepping thread.
            if (!m_disc->start(m_ioBlock))
            {
                m_disc->~DiscThread();
                m_manager->allocator()->free(m_disc);
                m_disc = nullptr;
            }
        }
    }
    if (m_retroStaging && m_retroWake.create(false, false))
    {
        m_retroRunning = true;
        m_retroThread.startRunnable("retroThread", 262144, this, &ResourceLoader::retroLoop);
        if (!m_retroThread.isRunning() && !m_retroThread.threadId())
        {
            // Without the thread the stepping thread loads such resources itself.
            m_retroRunning = false;
            m_retroWake.close();
        }
        else
            m_retroThread.setPriority(kThreadPriorityAboveNormal);
    }
    m_manager->setPipelineStepper(
        [](ResourceManager*, void* self) { static_cast<ResourceLoader*>(self)->step(); }, this);
}

uint32_t ResourceLoader::retroLoop()
{
    while (g_quitFlag.load() == 0)
    {
        waitForHandle(&m_retroWake, 20);
        const uint32_t state = m_retroState.load();
        if (state == Retro_Stop)
            break;
        if (state != Retro_Work)
            continue;
        m_retroFailed.store(!loadRetroResource(m_pipes[0]));
        m_retroState.store(Retro_Done);
    }
    return 0;
}

void ResourceLoader::stopRetroThread()
{
    if (!m_retroRunning)
        return;
    m_retroRunning = false;
    m_retroState.store(Retro_Stop);
    m_retroWake.set();
    m_retroThread.join();
    m_retroWake.close();
}

bool ResourceLoader::loadRetroResource(Pipe& pipe)
{
    const uint32_t r = pipe.entry - pipe.view.partitionCount;
    const BundleEntryRecord& e = pipe.view.entries[pipe.entry];
    if (!m_retroStaging || !pipe.discFile)
        return false;
    pipe.itemCount = 0;
    beginStream(pipe, Stream_Resource, r, r + 1);
    const uint32_t typeHash = pipe.view.typeHashes[r];
    // A type nobody registered reaches the compartment without a provider; it makes nothing.
    ResourceProvider* provider = m_manager->findResourceType(typeHash);
    RetroBuffer stream(*this, pipe, r, e.decompressedSize, m_retroStaging);
    pipe.target->loadResource(provider, pipe.view.entryName(pipe.entry), typeHash,
                              pipe.view.resourceMeta + size_t(r) * 16, stream, e.decompressedSize,
                              pipe.view.entrySha1(pipe.entry));
    return stream.finish();
}

ResourceLoader::~ResourceLoader()
{
    waitForJob();
    stopRetroThread();
    m_manager->setPipelineStepper(nullptr, nullptr);
    for (Pipe& pipe : m_pipes)
    {
        closeFile(pipe);
        m_manager->allocator()->free(pipe.partitionBuffer);
        pipe.partitionBuffer = nullptr;
    }
    if (m_disc)
    {
        m_disc->~DiscThread();
        m_manager->allocator()->free(m_disc);
    }
    if (m_job)
    {
        static_cast<LoopJob*>(m_job)->~LoopJob();
        m_manager->allocator()->free(m_job);
    }
    for (ResourceCompartmentLoad* adapter : m_adapters)
        if (adapter)
        {
            adapter->~ResourceCompartmentLoad();
            m_manager->allocator()->free(adapter);
        }
    // The disc thread is gone: its buffers go with the block, and the chunk reads take memory
    // of their own again.
    if (m_ioBlock)
    {
        if (m_manager->chunkReads().ranges() == m_chunkRanges)
            m_manager->chunkReads().useStorage(nullptr, nullptr);
        m_manager->allocator()->free(m_ioBlock);
    }
}

void ResourceLoader::setStateListener(StateListener listener, void* user)
{
    m_listener = listener;
    m_listenerUser = user;
}

void ResourceLoader::setState(Pipe& pipe, uint32_t state)
{
    pipe.state = state;
    pipe.subState = 0;
    if (m_listener)
        m_listener(pipe.index, state, m_listenerUser);
}

void ResourceLoader::step()
{
    for (uint32_t p : {1u, 0u})
    {
        // A bound on passes keeps a pipeline that keeps reporting progress from holding the
        // stepping thread for ever.
        for (uint32_t pass = 0; pass < 100000; ++pass)
            if (run(m_pipes[p]) < 0)
                break;
    }
}

int64_t ResourceLoader::budgetTicks(bool loading)
{
    return Platform::performanceFrequency() / 1000 * (loading ? 20 : 3);
}

void ResourceLoader::runBudgeted(int64_t budget)
{
    // An early waiter may still be stepping the pipelines when the loader starts: the job runs
    // after it.
    m_manager->stepLock().lock();
    const int64_t deadline = readPerformanceCounter() + budget;
    // Reads go first when one is urgent, when no load waits, while loads wait for the clients,
    // or while a read's file is open; only in the first three cases may a read open a file.
    m_readsMayOpen = m_manager->requests(1).hasHighPriorityPending() ||
                     m_manager->requests(0).pendingCount() == 0 ||
                     m_pipes[0].state == State_EnterBundleMode;
    if (m_disc)
        m_disc->serveRing(m_readsMayOpen || m_pipes[1].file != nullptr ? 1 : 0);
    for (uint32_t p : {1u, 0u})
    {
        for (;;)
        {
            const int32_t result = run(m_pipes[p]);
            if (result < 0 || (result == 0 && readPerformanceCounter() >= deadline))
                break;
        }
    }
    m_readsMayOpen = true;
    m_manager->stepLock().unlock();
}

namespace
{

void turboLoop(uintptr_t loader, uintptr_t loading, uintptr_t, uintptr_t)
{
    reinterpret_cast<ResourceLoader*>(loader)->runBudgeted(
        ResourceLoader::budgetTicks(loading != 0));
}

} // namespace

void ResourceLoader::waitForJob()
{
    if (!m_job)
        return;
    auto* job = static_cast<LoopJob*>(m_job);
    if (job->handle.IsValid() && !job->handle.IsDone())
        job->handle.WaitBlocking();
}

void ResourceLoader::ioLoop()
{
    m_manager->setLoaderStarted();
    const bool loading = isGlobalLoadingCounterSet();
    if (!g_jobScheduler)
    {
        runBudgeted(budgetTicks(loading));
        return;
    }
    if (!m_job)
    {
        void* memory = m_manager->allocator()->alloc(sizeof(LoopJob), 16);
        if (!memory)
            return;
        m_job = new (memory) LoopJob;
    }
    auto* job = static_cast<LoopJob*>(m_job);
    // At most one run at a time: the state machines are not to be stepped on two threads.
    if (job->handle.IsValid() && !job->handle.IsDone())
        return;
    const Qv::Jobs::JobDeclaration declaration("turboLoop", turboLoop, 128, 63);
    job->handle =
        g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(this), loading ? 1 : 0);
    job->handle.Kick();
}

bool ResourceLoader::fileReady(Pipe& pipe, uint64_t count, bool aligned)
{
    if (!pipe.discFile)
        return true;
    const uint64_t pad = aligned ? (16 - pipe.file->tell() % 16) % 16 : 0;
    return pipe.discFile->ready(pad + count);
}

void ResourceLoader::closeFile(Pipe& pipe)
{
    delete pipe.file;
    pipe.file = nullptr;
    pipe.discFile = nullptr;
    pipe.fileSize = 0;
    if (pipe.header)
        m_manager->allocator()->free(pipe.header);
    pipe.header = nullptr;
    pipe.headerSize = 0;
    pipe.headerDone = 0;
    pipe.view = BundleView{};
    pipe.cursor = Pipe::Cursor{};
    pipe.itemCount = 0;
}

bool ResourceLoader::beginFile(Pipe& pipe, const char* path)
{
    // Files are read through the disc thread only.
    if (!m_disc || !m_disc->running())
        return false;
    auto* stream = new DiscStream(m_disc, pipe.index);
    pipe.file = stream;
    pipe.discFile = stream;
    return stream->beginOpen(path, kOpenFlags);
}

int32_t ResourceLoader::pollFile(Pipe& pipe)
{
    if (!pipe.discFile)
        return 0;
    const int32_t opened = pipe.discFile->pollOpen();
    if (opened == 1)
        pipe.fileSize = pipe.discFile->remaining();
    return opened;
}

int32_t ResourceLoader::openBundle(Pipe& pipe)
{
    switch (pipe.subState)
    {
    case 0:
    {
        ResourceRequest* request = pipe.request;
        const char* name = request->namesFinished < request->count
                               ? request->names[request->namesFinished]
                               : nullptr;
        if (!name || !*name || !m_fileSystem)
            return 0;
        String path;
        makeBundlePath(name, path);
        if (!beginFile(pipe, path.c_str()))
            return 0;
        pipe.subState = 1;
        [[fallthrough]];
    }
    case 1:
    {
        const int32_t opened = pollFile(pipe);
        if (opened <= 0)
            return opened;
        pipe.subState = 2;
        [[fallthrough]];
    }
    case 2:
    {
        if (!fileReady(pipe, 4, false))
            return -1;
        uint8_t word[4];
        if (!readExactly(*pipe.file, word, 4))
            return 0;
        const uint32_t size =
            uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
        if (size > kMaxHeaderSize || size > pipe.file->remaining())
            return 0;
        pipe.header = static_cast<uint8_t*>(m_manager->allocator()->alloc(size ? size : 16, 16));
        if (!pipe.header)
            return 0;
        pipe.headerSize = size;
        pipe.headerDone = 0;
        pipe.subState = 3;
        [[fallthrough]];
    }
    default:
        // The header arrives in pieces of at most 64 KB, each read once it is there.
        while (pipe.headerDone < pipe.headerSize)
        {
            const uint32_t n = std::min(kPartitionPieceSize, pipe.headerSize - pipe.headerDone);
            if (!fileReady(pipe, n, false))
                return -1;
            if (!readExactly(*pipe.file, pipe.header + pipe.headerDone, n))
                return 0;
            pipe.headerDone += n;
        }
        return parseBundleHeader(pipe.header, pipe.headerSize, pipe.view) ? 1 : 0;
    }
}

bool ResourceLoader::entrySize(const Pipe& pipe, uint32_t entry, uint64_t& stored, uint32_t& size,
                               bool& compressed) const
{
    const BundleView& view = pipe.view;
    switch (pipe.streamMode)
    {
    case Stream_Dbx:
    case Stream_Resource:
    {
        const uint32_t count =
            pipe.streamMode == Stream_Dbx ? view.partitionCount : view.resourceCount;
        if (entry >= count)
            return false;
        const BundleEntryRecord& e =
            view.entries[pipe.streamMode == Stream_Dbx ? entry : view.partitionCount + entry];
        stored = e.storedSize;
        size = e.decompressedSize;
        compressed = true;
        return true;
    }
    case Stream_Chunk:
        if (entry >= view.chunkCount)
            return false;
        stored = view.chunks[entry].rangeEnd - view.chunks[entry].rangeStart;
        compressed = isCompressedChunk(view.chunks[entry].id);
        break;
    default:
        if (entry != 0 || !pipe.request || !pipe.request->chunk)
            return false;
        stored = pipe.fileSize;
        compressed = isCompressedChunk(*pipe.request->chunk);
        break;
    }
    size = compressed || stored > kUnknownSize - 1 ? kUnknownSize : uint32_t(stored);
    return true;
}

void ResourceLoader::beginStream(Pipe& pipe, uint32_t mode, uint32_t first, uint32_t end)
{
    pipe.streamMode = mode;
    pipe.streamEntry = first;
    pipe.streamEnd = end;
    pipe.cursor = Pipe::Cursor{};
    initProgress(pipe);
}

void ResourceLoader::initProgress(Pipe& pipe)
{
    for (uint32_t i = 0; i < pipe.itemCount; ++i)
    {
        const ResourceReadItem& item = pipe.items[i];
        ItemProgress& progress = pipe.progress[i];
        progress = ItemProgress{item.offset, 0, static_cast<uint8_t*>(item.destination)};
        uint64_t stored = 0;
        uint32_t size = kUnknownSize;
        bool compressed = false;
        if ((item.entry & kSkipReadItem) || !item.destination || item.size == 0 ||
            !entrySize(pipe, item.entry, stored, size, compressed))
            continue;
        if (size == kUnknownSize)
            progress.remaining = item.size;
        else if (item.offset <= size)
        {
            const uint32_t rest = size - item.offset;
            // Items asking for bytes the entry does not have get nothing.
            progress.remaining = item.size == kReadToEnd ? rest : item.size <= rest ? item.size : 0;
        }
    }
}

ResourceLoader::PumpResult ResourceLoader::pump(Pipe& pipe, uint32_t flags)
{
    DiscStream* file = pipe.discFile;
    const bool inlineOnly = (flags & kPumpInline) || !m_manager->loaderStarted();
    // Whenever the pump stops, the copies out of the pieces are done before the pieces go back.
    const auto stop = [&](PumpResult result)
    {
        const bool ok = pipe.scatter.run(inlineOnly);
        if (file)
            file->releaseHeld();
        return ok ? result : Pump_Failed;
    };
    const auto take = [&](uint32_t count, DiscSpan& span)
    {
        const DiscStream::SpanResult result = file->takeSpan(count, span);
        return result == DiscStream::Span_Taken  ? Pump_Done
               : result == DiscStream::Span_Wait ? Pump_Wait
                                                 : Pump_Failed;
    };
    if (!file)
        return stop(Pump_Failed);
    Pipe::Cursor& c = pipe.cursor;
    for (;;)
    {
        DiscSpan span;
        if (!c.started)
        {
            if (pipe.streamEntry >= pipe.streamEnd)
                return stop(Pump_Done);
            uint64_t stored = 0;
            uint32_t size = 0;
            bool compressed = false;
            if (!entrySize(pipe, pipe.streamEntry, stored, size, compressed))
                return stop(Pump_Failed);
            // Bundle entries start at 16-byte boundaries of the file.
            if (pipe.streamMode != Stream_File)
            {
                const uint64_t pad =
                    std::min<uint64_t>((16 - file->tell() % 16) % 16, file->remaining());
                const PumpResult result = take(uint32_t(pad), span);
                if (result != Pump_Done)
                    return stop(result);
            }
            // Sizes come from the file: nothing is done for bytes it does not hold.
            if (stored > file->remaining())
                return stop(Pump_Failed);
            c = Pipe::Cursor{};
            c.started = true;
            c.compressed = compressed;
            c.stored = stored;
            c.size = size;
            c.firstItem = pipe.itemCount;
            for (uint32_t i = 0; i < pipe.itemCount; ++i)
                if (pipe.items[i].entry == pipe.streamEntry)
                {
                    c.firstItem = std::min(c.firstItem, i);
                    c.endItem = i + 1;
                }
        }
        if (c.consumed == c.stored)
        {
            // A compressed entry of known size must have come out whole.
            if (c.size != kUnknownSize && c.produced != c.size)
                return stop(Pump_Failed);
            c.started = false;
            ++pipe.streamEntry;
            continue;
        }
        uint32_t blockSize = 0;
        if (c.compressed)
        {
            if (!c.haveBlock)
            {
                if (c.stored - c.consumed < 8)
                    return stop(Pump_Failed);
                const PumpResult result = take(8, span);
                if (result != Pump_Done)
                    return stop(result);
                uint8_t word[8];
                span.copyOut(0, 8, word);
                c.block = readCompressedBlockHeader(word);
                c.consumed += 8;
                c.haveBlock = true;
                // A block larger than the work buffer, than two pieces or than what is left
                // of its entry is malformed.
                if (c.block.compressedSize > c.stored - c.consumed ||
                    c.block.compressedSize > DiscThread::kBufferSize ||
                    c.block.uncompressedSize > kScatterWorkBufferSize ||
                    (c.size != kUnknownSize && c.block.uncompressedSize > c.size - c.produced))
                    return stop(Pump_Failed);
            }
            const PumpResult result = take(c.block.compressedSize, span);
            if (result != Pump_Done)
                return stop(result);
            c.consumed += c.block.compressedSize;
            c.haveBlock = false;
            blockSize = c.block.uncompressedSize;
        }
        else
        {
            blockSize = uint32_t(std::min<uint64_t>(kPartitionPieceSize, c.stored - c.consumed));
            const PumpResult result = take(blockSize, span);
            if (result != Pump_Done)
                return stop(result);
            c.consumed += blockSize;
        }
        // Every item whose next byte lies in the block takes what the block holds of it.
        for (uint32_t i = c.firstItem; i < std::min(c.endItem, pipe.itemCount); ++i)
        {
            ItemProgress& progress = pipe.progress[i];
            if (pipe.items[i].entry != pipe.streamEntry || progress.remaining == 0 ||
                progress.offset < c.produced || progress.offset - c.produced >= blockSize)
                continue;
            const uint32_t within = uint32_t(progress.offset - c.produced);
            const uint32_t n = std::min(progress.remaining, blockSize - within);
            // A full batch is run first; the pieces stay held until the pump stops.
            if (pipe.scatter.full() && !pipe.scatter.run(inlineOnly))
                return stop(Pump_Failed);
            pipe.scatter.add(ScatterItem{c.compressed, blockSize, within, n, span.first,
                                         span.second, span.firstSize, span.secondSize,
                                         progress.destination});
            progress.offset += n;
            progress.remaining -= n;
            progress.destination += n;
        }
        c.produced += blockSize;
        if (flags & kPumpOneBlock)
            return stop(Pump_Block);
    }
}

uint32_t ResourceLoader::buildChunkItems(Pipe& pipe)
{
    const BundleView& view = pipe.view;
    BundleChunkReads& reads = m_manager->chunkReads();
    const ChunkRangeRecord* ranges = reads.ranges();
    const uint32_t rangeCount = reads.rangeCount();
    pipe.itemCount = 0;
    uint32_t chunk = pipe.entry;
    for (; chunk < view.chunkCount; ++chunk)
    {
        const BundleChunkRecord& record = view.chunks[chunk];
        const bool compressed = isCompressedChunk(record.id);
        const uint64_t base = compressed ? record.logicalOffset : record.rangeStart;
        // The records sorted before the chunks are read: this chunk's follow the cursor. Records
        // of reads made since follow them unsorted.
        const uint32_t sorted = std::min(pipe.sortedRanges, rangeCount);
        uint32_t end = std::min(pipe.rangeCursor, sorted);
        while (end < sorted && ranges[end].chunkIndex < chunk)
            ++end;
        const uint32_t begin = end;
        while (end < sorted && ranges[end].chunkIndex == chunk)
            ++end;
        // This chunk's records: the sorted run, then any of the later ones.
        const auto forEachRecord = [&](auto&& visit)
        {
            for (uint32_t k = begin; k < end; ++k)
                visit(ranges[k]);
            for (uint32_t k = sorted; k < rangeCount; ++k)
                if (ranges[k].chunkIndex == chunk)
                    visit(ranges[k]);
        };
        uint64_t need = 0;
        uint32_t records = 0;
        forEachRecord(
            [&](const ChunkRangeRecord& r)
            {
                // Blocks that lie one after the other in both places are one item.
                need += r.stride == r.blockSize ? 1 : r.blockCount;
                ++records;
            });
        need = std::max<uint64_t>(need, 1);
        // A chunk is not started when its items would overflow the read list; alone it always
        // fits (reads that would not are refused when made).
        if (pipe.itemCount + need > kMaxReadItems && pipe.itemCount > 0)
            break;
        if (records == 0)
            pipe.items[pipe.itemCount++] =
                ResourceReadItem{chunk | kSkipReadItem, ~0u, ~0u, nullptr};
        forEachRecord(
            [&](const ChunkRangeRecord& r)
            {
                const bool merged = r.stride == r.blockSize;
                const uint32_t count = merged ? 1 : r.blockCount;
                const uint64_t size = merged ? uint64_t(r.blockSize) * r.blockCount : r.blockSize;
                for (uint32_t b = 0; b < count && pipe.itemCount < kMaxReadItems; ++b)
                {
                    const uint64_t from = uint64_t(r.sourceOffset) + uint64_t(b) * r.blockSize;
                    // Ranges before the chunk's first byte, or too large to name, get nothing.
                    if (from < base || from - base > 0xFFFFFFFFu || size >= kReadToEnd)
                        continue;
                    pipe.items[pipe.itemCount++] = ResourceReadItem{
                        chunk, uint32_t(from - base), uint32_t(size),
                        static_cast<uint8_t*>(r.destination) + uint64_t(b) * r.stride};
                }
            });
        pipe.rangeCursor = end;
    }
    return chunk;
}

bool ResourceLoader::buildFileItems(Pipe& pipe)
{
    ResourceRequest* request = pipe.request;
    pipe.itemCount = 0;
    if (!request->chunk)
        return false;
    // A raw chunk file starts at the lowest offset asked for; a compressed one is read whole.
    uint64_t base = 0;
    if (!isCompressedChunk(*request->chunk) && request->rangeCount)
    {
        base = request->ranges[0].sourceOffset;
        for (uint32_t i = 0; i < request->rangeCount; ++i)
            base = std::min<uint64_t>(base, request->ranges[i].sourceOffset);
    }
    for (uint32_t i = 0; i < request->rangeCount; ++i)
    {
        const ReadRange& r = request->ranges[i];
        const bool merged = r.stride == r.blockSize;
        const uint32_t count = merged ? 1 : r.blockCount;
        const uint64_t size = merged ? uint64_t(r.blockSize) * r.blockCount : r.blockSize;
        if (size >= kReadToEnd)
            return false;
        for (uint32_t b = 0; b < count; ++b)
        {
            const uint64_t from = r.sourceOffset - base + uint64_t(b) * r.blockSize;
            if (pipe.itemCount == kMaxReadItems || from > 0xFFFFFFFFu)
                return false;
            if (size)
                pipe.items[pipe.itemCount++] =
                    ResourceReadItem{0, uint32_t(from), uint32_t(size),
                                     static_cast<uint8_t*>(r.destination) + uint64_t(b) * r.stride};
        }
    }
    return true;
}

int32_t ResourceLoader::enterBundleMode()
{
    if (m_modeWait == 0)
    {
        if (m_manager->bundleMode())
            return 1;
        m_modeWait = ResourceOperation_EnterBundleMode;
        m_manager->broadcastBundleMode(ResourceOperation_EnterBundleMode, &m_countdown);
    }
    if (m_countdown.read() > 0)
        return -1;
    m_modeWait = 0;
    m_idleCountdown = 3;
    return 1;
}

int32_t ResourceLoader::leaveBundleMode(Pipe& pipe)
{
    if (m_modeWait == 0)
    {
        if (m_manager->requests(0).pendingCount() || !m_manager->bundleMode())
        {
            setState(pipe, State_Idle);
            return 1;
        }
        if (m_idleCountdown > 0)
        {
            --m_idleCountdown;
            return -1;
        }
        m_modeWait = ResourceOperation_LeaveBundleMode;
        m_manager->broadcastBundleMode(ResourceOperation_LeaveBundleMode, &m_countdown);
    }
    if (m_countdown.read() > 0)
        return -1;
    m_modeWait = 0;
    setState(pipe, State_Idle);
    return -1;
}

bool ResourceLoader::feedPartitionPiece(Pipe& pipe)
{
    const BundleEntryRecord& e = pipe.view.entries[pipe.entry];
    // Streamed partitions are stored raw: their stored size is their size.
    const uint32_t size = e.storedSize;
    if (!pipe.partitionStarted)
    {
        if (!skipTo16(*pipe.file) || pipe.file->remaining() < size)
            return false;
        pipe.partitionStarted = true;
        pipe.partitionDone = 0;
        pipe.partitionFailed = false;
        pipe.partitionSkipped = !pipe.target->beginStreamedPartition(
            pipe.view.entryName(pipe.entry), size, pipe.view.entrySha1(pipe.entry));
    }
    if (pipe.partitionDone < size)
    {
        const uint32_t n = std::min(kPartitionPieceSize, size - pipe.partitionDone);
        if (!pipe.piece)
            return false;
        // Skipped and failed partitions are read and dropped.
        if (!readExactly(*pipe.file, pipe.piece, n))
            return false;
        if (!pipe.partitionSkipped && !pipe.partitionFailed &&
            !pipe.target->feedStreamedPartition(pipe.piece, n))
            pipe.partitionFailed = true;
        pipe.partitionDone += n;
        if (pipe.partitionDone < size)
            return true;
    }
    if (!pipe.partitionSkipped)
        pipe.target->endStreamedPartition(pipe.partitionFailed);
    pipe.partitionStarted = false;
    pipe.partitionSkipped = false;
    pipe.partitionFailed = false;
    ++pipe.entry;
    return true;
}

bool ResourceLoader::buildBatch(Pipe& pipe)
{
    const BundleView& view = pipe.view;
    const uint32_t first = pipe.entry - view.partitionCount;
    uint32_t r = first;
    uint32_t resources = 0;
    pipe.recordCount = 0;
    pipe.itemCount = 0;
    Allocator* allocator = pipe.target ? pipe.target->resourceAllocator() : nullptr;
    if (!allocator)
        allocator = m_manager->allocator();
    while (r < view.resourceCount && pipe.recordCount < kMaxTypeRuns)
    {
        const uint32_t typeHash = view.typeHashes[r];
        uint32_t runEnd = r + 1;
        while (runEnd < view.resourceCount && view.typeHashes[runEnd] == typeHash)
            ++runEnd;
        uint32_t n = runEnd - r;
        const uint32_t room = kMaxReadItems - pipe.itemCount;
        Pipe::BatchRecord& record = pipe.records[pipe.recordCount];
        record = Pipe::BatchRecord{};
        if (m_manager->isResourceTypeDisabled(typeHash))
        {
            // Every resource gets a skip item: its bytes are read and dropped.
            n = std::min(n, room);
            if (n == 0)
                break;
            for (uint32_t i = 0; i < n; ++i)
                pipe.items[pipe.itemCount + i] =
                    ResourceReadItem{(r + i) | kSkipReadItem, ~0u, ~0u, nullptr};
            record.firstItem = pipe.itemCount;
            record.itemCount = n;
            pipe.itemCount += n;
            ++pipe.recordCount;
            r += n;
            continue;
        }
        uint32_t scatter = 0;
        uint32_t parts = 1;
        ResourceProvider* provider =
            m_manager->findResourceType(typeHash, &scatter, nullptr, &parts);
        if (!provider || !scatter)
        {
            // Types without scattered reading are streamed one resource at a time, alone.
            if (pipe.recordCount == 0)
            {
                pipe.batchFirst = pipe.batchEnd = pipe.entry;
                return false;
            }
            break;
        }
        n = std::min({n, kMaxBatchResources - resources, room / parts});
        if (n == 0)
            break;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t entry = view.partitionCount + r + i;
            pipe.sizes[resources + i] = view.entries[entry].decompressedSize;
            pipe.names[resources + i] = view.entryName(entry);
            pipe.objects[resources + i] = nullptr;
        }
        if (pipe.target)
            pipe.target->createEntries(provider, n, pipe.names + resources,
                                       pipe.entries + resources);
        else
            for (uint32_t i = 0; i < n; ++i)
                pipe.entries[resources + i] = nullptr;
        record.provider = provider;
        record.batch.allocator = allocator;
        record.batch.typeHash = typeHash;
        record.batch.count = n;
        record.batch.sizes = pipe.sizes + resources;
        record.batch.metadata = view.resourceMeta + size_t(r) * 16;
        record.batch.names = pipe.names + resources;
        record.firstResource = resources;
        record.bundleResource = r;
        record.firstItem = pipe.itemCount;
        ResourceReadItem* items = pipe.items + pipe.itemCount;
        const uint32_t filled = std::min(provider->fillReadItems(record.batch, items, room), room);
        // Item entries name the batch's resource; from here on the bundle's.
        for (uint32_t i = 0; i < filled; ++i)
            items[i].entry += r;
        record.itemCount = filled;
        pipe.itemCount += filled;
        resources += n;
        ++pipe.recordCount;
        r += n;
    }
    pipe.batchFirst = pipe.entry;
    pipe.batchEnd = view.partitionCount + r;
    // A resource no batch can hold goes the stream way.
    if (pipe.recordCount == 0)
    {
        pipe.batchEnd = pipe.entry;
        return false;
    }
    return true;
}

void ResourceLoader::finishBatch(Pipe& pipe)
{
    for (uint32_t i = 0; i < pipe.recordCount; ++i)
    {
        Pipe::BatchRecord& record = pipe.records[i];
        if (!record.provider)
            continue;
        ResourceHandle** entries = pipe.entries + record.firstResource;
        ResourceObject** objects = pipe.objects + record.firstResource;
        // The provider sees its own resource numbers again.
        for (uint32_t k = 0; k < record.itemCount; ++k)
            pipe.items[record.firstItem + k].entry -= record.bundleResource;
        record.provider->finish(record.batch, pipe.items + record.firstItem, record.itemCount,
                                entries, objects);
        if (pipe.target)
            pipe.target->takeResources(record.batch.count, entries, objects);
    }
    pipe.recordCount = 0;
    pipe.itemCount = 0;
}

int32_t ResourceLoader::run(Pipe& pipe)
{
    RequestQueue& queue = m_manager->requests(pipe.index);
    ResourceRequest* request = pipe.request;
    switch (pipe.state)
    {
    case State_Idle:
    {
        ResourceRequest* picked = queue.pick();
        if (!picked)
            return -1;
        if (picked->flags & RequestFlag_Cancelled)
        {
            queue.complete(picked);
            return 0;
        }
        pipe.request = picked;
        setState(pipe, State_EnterBundleMode);
        return 1;
    }
    case State_EnterBundleMode:
        if (pipe.index == 0)
        {
            const int32_t result = enterBundleMode();
            if (result < 0)
                return result;
        }
        setState(pipe, State_ParseRequest);
        return 1;
    case State_LeaveBundleMode:
        if (pipe.index == 1)
        {
            setState(pipe, State_Idle);
            return 1;
        }
        return leaveBundleMode(pipe);
    case State_ParseRequest:
        if (request->kind == RequestKind_Read)
        {
            setState(pipe, State_InitFsChunk);
            return 1;
        }
        pipe.target = m_targetFor ? m_targetFor(request->compartment, m_user)
                                  : adapterFor(request->compartment);
        if (request->kind == RequestKind_Unload)
        {
            setState(pipe, State_Clear);
            return 1;
        }
        m_manager->setLoadingCompartment(m_manager->compartment(request->compartment));
        if (pipe.target)
        {
            pipe.target->takeExtraWords(request->extra, request->extraCount);
            const char* name = request->namesFinished < request->count
                                   ? request->names[request->namesFinished]
                                   : nullptr;
            pipe.target->announceBundle(name ? name : "");
        }
        setState(pipe, State_LoadManifest);
        return 1;
    case State_Clear:
        if (pipe.target)
        {
            if (pipe.subState == 0)
            {
                pipe.target->startSync(3);
                pipe.subState = 1;
            }
            if (!pipe.target->pollSync(3))
                return -1;
            pipe.target->finishSync(3);
        }
        pipe.request = nullptr;
        pipe.target = nullptr;
        queue.complete(request);
        setState(pipe, State_LeaveBundleMode);
        return 1;
    case State_LoadManifest:
    {
        const int32_t opened = pipe.target ? openBundle(pipe) : 0;
        if (opened < 0)
            return -1;
        if (opened == 0 || !m_manager->chunkReads().begin(pipe.view.chunks, pipe.view.chunkCount))
        {
            // A missing or malformed bundle fails its request; its next name is still loaded.
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        pipe.target->acceptHeader(pipe.view);
        pipe.entry = 0;
        setState(pipe, pipe.view.wholeBufferPartitions ? State_InitDbx : State_InitEbx);
        return 1;
    }
    case State_InitDbx:
    case State_InitEbx:
        if (pipe.entry >= pipe.view.partitionCount)
        {
            setState(pipe, State_InitRtypes);
            return 1;
        }
        if (pipe.state == State_InitDbx)
        {
            // One buffer of the partition's size and one item asking for all of it.
            const BundleEntryRecord& e = pipe.view.entries[pipe.entry];
            // A compressed block holds at least 16 stored bytes and at most the work buffer's
            // worth: a size the stored bytes cannot produce is refused before allocating.
            const uint64_t most = (uint64_t(e.storedSize) / 16 + 1) * kScatterWorkBufferSize;
            const uint32_t bytes = (e.decompressedSize + 15) & ~15u;
            pipe.partitionBuffer =
                e.decompressedSize <= most && e.decompressedSize < 0xFFFFFFF0u
                    ? static_cast<uint8_t*>(m_manager->allocator()->alloc(bytes ? bytes : 16, 16))
                    : nullptr;
            if (!pipe.partitionBuffer)
            {
                request->flags |= RequestFlag_Failed;
                setState(pipe, State_Finalize);
                return 1;
            }
            pipe.items[0] =
                ResourceReadItem{pipe.entry, 0, e.decompressedSize, pipe.partitionBuffer};
            pipe.itemCount = 1;
            beginStream(pipe, Stream_Dbx, pipe.entry, pipe.entry + 1);
        }
        setState(pipe, pipe.state == State_InitDbx ? State_LoadDbx : State_LoadEbx);
        return 1;
    case State_LoadEbx:
    {
        const uint32_t size = pipe.view.entries[pipe.entry].storedSize;
        const uint32_t left = pipe.partitionStarted ? size - pipe.partitionDone : size;
        if (!fileReady(pipe, std::min(kPartitionPieceSize, left), !pipe.partitionStarted))
            return -1;
        if (!feedPartitionPiece(pipe))
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        if (!pipe.partitionStarted)
            setState(pipe, State_InitEbx);
        return 0;
    }
    case State_LoadDbx:
    {
        const PumpResult result = pump(pipe, 0);
        if (result == Pump_Wait)
            return -1;
        const uint32_t size = pipe.view.entries[pipe.entry].decompressedSize;
        if (result == Pump_Done)
        {
            const char* name = pipe.view.entryName(pipe.entry);
            MemoryInBuffer stream(pipe.partitionBuffer, size, name);
            pipe.target->loadPartition(name, stream, pipe.view.entrySha1(pipe.entry), true);
        }
        m_manager->allocator()->free(pipe.partitionBuffer);
        pipe.partitionBuffer = nullptr;
        pipe.itemCount = 0;
        if (result != Pump_Done)
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        ++pipe.entry;
        setState(pipe, State_InitDbx);
        return 0;
    }
    case State_InitRtypes:
        if (!buildTypeRuns(pipe.view, pipe.runs, pipe.runCount))
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        setState(pipe, State_InitResource);
        return 1;
    case State_InitResource:
        if (pipe.entry >= pipe.view.partitionCount + pipe.view.resourceCount)
        {
            // The stream loaders' pass of this bundle is over.
            if (pipe.streamedResources)
                m_manager->finishStreamLoaders();
            pipe.streamedResources = false;
            setState(pipe, State_PreChunks);
            return 1;
        }
        if (!pipe.items || !pipe.entries || !pipe.objects || !pipe.sizes || !pipe.names)
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        if (buildBatch(pipe))
        {
            beginStream(pipe, Stream_Resource, pipe.batchFirst - pipe.view.partitionCount,
                        pipe.batchEnd - pipe.view.partitionCount);
            setState(pipe, State_LoadResource);
            return 1;
        }
        // A resource of a type without scattered reading: the retro thread streams it.
        pipe.streamedResources = true;
        if (m_retroRunning)
        {
            m_retroState.store(Retro_Work);
            m_retroWake.set();
        }
        else
        {
            m_retroFailed.store(!loadRetroResource(pipe));
            m_retroState.store(Retro_Done);
        }
        setState(pipe, State_LoadRetroResource);
        return 1;
    case State_LoadResource:
    {
        const PumpResult result = pump(pipe, 0);
        if (result == Pump_Wait)
            return -1;
        // The providers get their batch back (with what arrived) even when it failed, to free
        // its items.
        finishBatch(pipe);
        if (result != Pump_Done)
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        pipe.entry = pipe.batchEnd;
        setState(pipe, State_InitResource);
        return 1;
    }
    case State_LoadRetroResource:
        if (m_retroState.load() != Retro_Done)
            return -1;
        m_retroState.store(Retro_Idle);
        if (m_retroFailed.load())
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        ++pipe.entry;
        setState(pipe, State_InitResource);
        return 0;
    case State_PreChunks:
        if (pipe.subState == 0)
        {
            if (pipe.view.chunkMetaSize)
                pipe.target->setChunkMetadata(pipe.view.chunkMeta, pipe.view.chunkMetaSize);
            pipe.target->startSync(1);
            pipe.subState = 1;
        }
        if (!pipe.target->pollSync(1))
            return -1;
        pipe.target->finishSync(1);
        m_manager->chunkReads().sortByChunk();
        pipe.entry = 0;
        pipe.rangeCursor = 0;
        pipe.sortedRanges = m_manager->chunkReads().rangeCount();
        setState(pipe, State_InitChunk);
        return 1;
    case State_InitChunk:
        if (pipe.entry >= pipe.view.chunkCount)
        {
            setState(pipe, State_PostChunks);
            return 1;
        }
        beginStream(pipe, Stream_Chunk, pipe.entry, buildChunkItems(pipe));
        setState(pipe, State_LoadChunk);
        return 1;
    case State_LoadChunk:
    {
        const PumpResult result = pump(pipe, 0);
        if (result == Pump_Wait)
            return -1;
        pipe.itemCount = 0;
        if (result != Pump_Done)
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        pipe.entry = pipe.streamEnd;
        m_manager->chunkReads().markBelow(pipe.entry);
        setState(pipe, State_InitChunk);
        return 0;
    }
    case State_PostChunks:
        if (pipe.subState == 0)
        {
            pipe.target->startSync(2);
            pipe.subState = 1;
        }
        if (!pipe.target->pollSync(2))
            return -1;
        pipe.target->finishSync(2);
        setState(pipe, State_Finalize);
        return 1;
    case State_InitFsChunk:
    {
        if (!m_readsMayOpen)
            return -1;
        String path;
        if (request->chunk)
            makeChunkPath(*request->chunk, request->ranges, request->rangeCount, path);
        if (!request->chunk || !m_fileSystem || !buildFileItems(pipe) ||
            !beginFile(pipe, path.c_str()))
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        setState(pipe, State_LoadFsChunk);
        return 1;
    }
    case State_LoadFsChunk:
    {
        if (pipe.subState == 0)
        {
            const int32_t opened = pollFile(pipe);
            if (opened < 0)
                return -1;
            if (opened == 0 || pipe.fileSize > 0xFFFFFFF0u)
            {
                request->flags |= RequestFlag_Failed;
                setState(pipe, State_Finalize);
                return 1;
            }
            // The file's size is known now: the items are measured against it.
            beginStream(pipe, Stream_File, 0, 1);
            pipe.subState = 1;
        }
        const PumpResult result = pump(pipe, 0);
        if (result == Pump_Wait)
            return -1;
        // Every range must have found its bytes in the file.
        bool complete = result == Pump_Done;
        for (uint32_t i = 0; i < pipe.itemCount && complete; ++i)
            complete = pipe.progress[i].remaining == 0 &&
                       pipe.progress[i].destination ==
                           static_cast<uint8_t*>(pipe.items[i].destination) + pipe.items[i].size;
        if (!complete)
            request->flags |= RequestFlag_Failed;
        pipe.itemCount = 0;
        setState(pipe, State_Finalize);
        return 1;
    }
    case State_Finalize:
    {
        if (pipe.partitionStarted && !pipe.partitionSkipped && pipe.target)
            pipe.target->endStreamedPartition(true);
        pipe.partitionStarted = false;
        pipe.partitionSkipped = false;
        pipe.partitionFailed = false;
        pipe.streamedResources = false;
        if (pipe.partitionBuffer)
            m_manager->allocator()->free(pipe.partitionBuffer);
        pipe.partitionBuffer = nullptr;
        pipe.rangeCursor = 0;
        if (pipe.index == 0 && pipe.target)
            pipe.target->bundleEnd();
        closeFile(pipe);
        if (pipe.index == 0)
            m_manager->chunkReads().end();
        ++request->namesFinished;
        CompartmentLoad* target = pipe.target;
        pipe.target = nullptr;
        pipe.request = nullptr;
        if (request->kind == RequestKind_Load && request->namesFinished < request->count)
        {
            // The same request is picked again (it is the handover) for its next bundle.
            setState(pipe, State_Idle);
            return 1;
        }
        if (pipe.index == 0 && target)
            target->loadEnd();
        if (pipe.index == 0)
            m_manager->setLoadingCompartment(nullptr);
        queue.complete(request);
        setState(pipe,
                 pipe.index == 0 && queue.pendingCount() == 0 ? State_LeaveBundleMode : State_Idle);
        return 1;
    }
    default:
        setState(pipe, State_Idle);
        return 1;
    }
}

} // namespace km
