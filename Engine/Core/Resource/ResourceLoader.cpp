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

// Inflates the compressed blocks of stored into out (appended); when expected is not ~0 the total
// must come out as expected.
// One compressed block to inflate and where its bytes go.
struct ScatterItem
{
    const uint8_t* source;
    uint32_t sourceSize;
    uint32_t uncompressedSize;
    uint8_t* destination;
};

struct ScatterBatch
{
    const ScatterItem* items;
    uint32_t count;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> failed{0};
};

// Takes items until none is left: each inflates into a work buffer of the thread's scratch
// memory and is copied to its place.
void scatterBody(ScatterBatch& batch)
{
    ScratchStackMark mark;
    auto* work = static_cast<uint8_t*>(ScratchStack::current()->alloc(kScatterWorkBufferSize, 16));
    if (!work)
    {
        batch.failed.store(1);
        return;
    }
    for (;;)
    {
        const uint32_t i = batch.next.fetch_add(1);
        if (i >= batch.count)
            break;
        const ScatterItem& item = batch.items[i];
        if (!inflateBlock(item.source, item.sourceSize, nullptr, 0, work, kScatterWorkBufferSize,
                          item.uncompressedSize))
            batch.failed.store(1);
        else
            std::memcpy(item.destination, work, item.uncompressedSize);
    }
}

void turboScatter(uintptr_t batch, uintptr_t, uintptr_t, uintptr_t)
{
    scatterBody(*reinterpret_cast<ScatterBatch*>(batch));
}

// Runs the items inline, or over "turboScatter" jobs (half the item count, at most the
// processor count and 6) joined by a "turboScatterGroup" job.
bool runScatter(const ScatterItem* items, uint32_t count, bool jobs)
{
    ScatterBatch batch;
    batch.items = items;
    batch.count = count;
    const uint32_t processors = std::min<uint32_t>(6, std::max<uint32_t>(1, jobProcessorCount()));
    const uint32_t n = std::min(std::max<uint32_t>(1, count / 2), processors);
    if (!jobs || !g_jobScheduler || count < 2)
    {
        scatterBody(batch);
        return batch.failed.load() == 0;
    }
    const Qv::Jobs::JobDeclaration declaration("turboScatter", turboScatter, 128, 63);
    Qv::Jobs::JobInstanceHandle handles[6];
    for (uint32_t i = 0; i < n; ++i)
        handles[i] = g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&batch));
    Qv::Jobs::JobInstanceHandle group =
        scheduleGroupJob(nullptr, int32_t(n), handles, 63, "turboScatterGroup");
    for (uint32_t i = 0; i < n; ++i)
        handles[i].Kick();
    waitForJob(group, 63);
    return batch.failed.load() == 0;
}

// Inflates the compressed blocks of stored into out; when expected is not ~0 the total must come
// out as expected (a compressed block can only grow so much, so the stored bytes bound it).
bool inflateBlocks(const uint8_t* stored, uint64_t size, uint64_t expected, Array<uint8_t>& out,
                   bool jobs)
{
    Array<ScatterItem> items;
    uint64_t total = 0;
    for (uint64_t at = 0; at < size;)
    {
        if (size - at < 8)
            return false;
        const CompressedBlockHeader block = readCompressedBlockHeader(stored + at);
        at += 8;
        if (block.compressedSize > size - at || block.uncompressedSize > kScatterWorkBufferSize)
            return false;
        items.pushBack(ScatterItem{stored + at, block.compressedSize, block.uncompressedSize,
                                   reinterpret_cast<uint8_t*>(uintptr_t(total))});
        total += block.uncompressedSize;
        at += block.compressedSize;
    }
    if ((expected != ~uint64_t(0) && total != expected) || total > 0xFFFFFFF0u)
        return false;
    out.resize(uint32_t(total));
    for (ScatterItem& item : items)
        item.destination = out.data() + reinterpret_cast<uintptr_t>(item.destination);
    return runScatter(items.data(), items.size(), jobs);
}

// Copies the blocks of a range from data, whose first byte is source offset base.
bool copyRange(const uint8_t* data, uint64_t size, uint64_t base, uint32_t sourceOffset,
               uint32_t blockSize, uint32_t blockCount, uint32_t stride, void* destination)
{
    for (uint32_t b = 0; b < blockCount; ++b)
    {
        const uint64_t from = uint64_t(sourceOffset) + uint64_t(b) * blockSize;
        if (from < base || from - base + blockSize > size)
            return false;
        std::memcpy(static_cast<uint8_t*>(destination) + uint64_t(b) * stride, data + (from - base),
                    blockSize);
    }
    return true;
}

// A resource's bytes read through an ordinary stream: its compressed blocks are taken one at a
// time from the bundle file and inflated into a staging buffer, from which reads copy.
class RetroBuffer final : public Stream
{
public:
    RetroBuffer(Stream& file, uint32_t storedSize, uint32_t size, uint8_t* staging)
        : Stream(0), m_file(file), m_storedLeft(storedSize), m_size(size), m_staging(staging)
    {
    }
    int readBytes(void* buffer, uint64_t count) override
    {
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

    // Reads and drops what the loader left of the entry; false when the file ended early or a
    // block the loader read was broken.
    bool finish()
    {
        Array<uint8_t> rest;
        rest.resize(uint32_t(std::min<uint64_t>(m_storedLeft, 65536)));
        while (m_storedLeft > 0)
        {
            const uint32_t n = std::min(m_storedLeft, rest.size());
            if (!readExactly(m_file, rest.data(), n))
                return false;
            m_storedLeft -= n;
        }
        return !m_failed;
    }

private:
    bool refill()
    {
        if (m_failed || m_storedLeft < 8)
            return fail();
        uint8_t word[8];
        if (!readExactly(m_file, word, 8))
            return fail();
        m_storedLeft -= 8;
        const CompressedBlockHeader block = readCompressedBlockHeader(word);
        if (block.compressedSize > m_storedLeft ||
            block.uncompressedSize > kScatterWorkBufferSize ||
            block.uncompressedSize > m_size - m_produced)
            return fail();
        m_compressed.resize(block.compressedSize);
        if (!readExactly(m_file, m_compressed.data(), block.compressedSize))
            return fail();
        m_storedLeft -= block.compressedSize;
        if (!inflateBlock(m_compressed.data(), block.compressedSize, nullptr, 0, m_staging,
                          kScatterWorkBufferSize, block.uncompressedSize))
            return fail();
        m_produced += block.uncompressedSize;
        m_staged = block.uncompressedSize;
        m_at = 0;
        return m_staged > 0 || refill();
    }
    bool fail()
    {
        m_failed = true;
        return false;
    }

    Stream& m_file;
    uint32_t m_storedLeft;
    uint32_t m_size;
    uint8_t* m_staging;
    Array<uint8_t> m_compressed;
    uint32_t m_staged = 0;
    uint32_t m_at = 0;
    uint32_t m_read = 0;
    uint32_t m_produced = 0;
    bool m_failed = false;
};

} // namespace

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
    // arrays, its partition piece buffer and the retro thread's staging buffer.
    Allocator* allocator = m_manager->allocator();
    const auto room = [](size_t bytes) { return (bytes + 127) & ~size_t(127); };
    const size_t discBytes = size_t(DiscThread::kBufferSize) * DiscThread::kBufferCount;
    const size_t itemBytes = room(kMaxReadItems * sizeof(ResourceReadItem));
    const size_t pointerBytes = room(kMaxBatchResources * sizeof(void*));
    const size_t sizeBytes = room(kMaxBatchResources * sizeof(uint32_t));
    const size_t blockBytes = discBytes + itemBytes + 3 * pointerBytes + sizeBytes +
                              room(kPartitionPieceSize) + room(kScatterWorkBufferSize);
    m_ioBlock = blockBytes <= 0xFFFFFFFFu
                    ? static_cast<uint8_t*>(allocator->alloc(uint32_t(blockBytes), 128))
                    : nullptr;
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
        loads.items = reinterpret_cast<ResourceReadItem*>(carve(itemBytes));
        loads.entries = reinterpret_cast<ResourceHandle**>(carve(pointerBytes));
        loads.objects = reinterpret_cast<ResourceObject**>(carve(pointerBytes));
        loads.names = reinterpret_cast<const char**>(carve(pointerBytes));
        loads.sizes = reinterpret_cast<uint32_t*>(carve(sizeBytes));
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
    if (!m_retroStaging || !skipTo16(*pipe.file) || pipe.file->remaining() < e.storedSize)
        return false;
    const uint32_t typeHash = pipe.view.typeHashes[r];
    // A type nobody registered reaches the compartment without a provider; it makes nothing.
    ResourceProvider* provider = m_manager->findResourceType(typeHash);
    RetroBuffer stream(*pipe.file, e.storedSize, e.decompressedSize, m_retroStaging);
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
        closeFile(pipe);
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
    // The disc thread is gone: its buffers go with the block.
    if (m_ioBlock)
        m_manager->allocator()->free(m_ioBlock);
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
    if (m_disc)
    {
        // Reads go first when one is urgent, when no load waits, while loads wait for the
        // clients, or while a read's file is open.
        RequestQueue& reads = m_manager->requests(1);
        const bool servesReads =
            reads.hasHighPriorityPending() || m_manager->requests(0).pendingCount() == 0 ||
            m_pipes[0].state == State_EnterBundleMode || m_pipes[1].file != nullptr;
        m_disc->serveRing(servesReads ? 1 : 0);
    }
    for (uint32_t p : {1u, 0u})
    {
        for (;;)
        {
            const int32_t result = run(m_pipes[p]);
            if (result < 0 || (result == 0 && readPerformanceCounter() >= deadline))
                break;
        }
    }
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
    if (pipe.header)
        m_manager->allocator()->free(pipe.header);
    pipe.header = nullptr;
    pipe.view = BundleView{};
}

Stream* ResourceLoader::openFile(Pipe& pipe, const char* path)
{
    if (!m_disc || !m_disc->running())
        return m_fileSystem ? m_fileSystem->open(kOpenFlags, path) : nullptr;
    auto* stream = new DiscStream(m_disc, pipe.index);
    if (!stream->open(path, kOpenFlags))
    {
        delete stream;
        return nullptr;
    }
    pipe.discFile = stream;
    return stream;
}

bool ResourceLoader::openBundle(Pipe& pipe)
{
    ResourceRequest* request = pipe.request;
    const char* name =
        request->namesFinished < request->count ? request->names[request->namesFinished] : nullptr;
    if (!name || !*name || !m_fileSystem)
        return false;
    String path;
    makeBundlePath(name, path);
    pipe.file = openFile(pipe, path.c_str());
    if (!pipe.file)
        return false;
    uint8_t word[4];
    if (!readExactly(*pipe.file, word, 4))
        return false;
    const uint32_t size =
        uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
    if (size > kMaxHeaderSize || size > pipe.file->remaining())
        return false;
    pipe.header = static_cast<uint8_t*>(m_manager->allocator()->alloc(size ? size : 16, 16));
    if (!pipe.header || !readExactly(*pipe.file, pipe.header, size))
        return false;
    return parseBundleHeader(pipe.header, size, pipe.view);
}

bool ResourceLoader::readEntry(Pipe& pipe, uint32_t storedSize, uint32_t decompressedSize,
                               bool compressed, Array<uint8_t>& out)
{
    out.resize(0);
    if (!skipTo16(*pipe.file))
        return false;
    // Sizes come from the file: nothing is allocated for bytes the file does not hold.
    if (pipe.file->remaining() < storedSize)
        return false;
    Array<uint8_t> stored;
    stored.resize(storedSize);
    if (!readExactly(*pipe.file, stored.data(), storedSize))
        return false;
    if (!compressed)
    {
        out = stored;
        return true;
    }
    return inflateBlocks(stored.data(), storedSize,
                         decompressedSize == ~uint32_t(0) ? ~uint64_t(0) : decompressedSize, out,
                         m_manager->loaderStarted());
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

bool ResourceLoader::readChunkFile(Pipe& pipe)
{
    ResourceRequest* request = pipe.request;
    if (!request->chunk || !m_fileSystem)
        return false;
    String path;
    makeChunkPath(*request->chunk, request->ranges, request->rangeCount, path);
    pipe.file = openFile(pipe, path.c_str());
    if (!pipe.file)
        return false;
    const uint64_t size = pipe.file->remaining();
    if (size > 0xFFFFFFF0u)
        return false;
    Array<uint8_t> data;
    data.resize(uint32_t(size));
    if (!readExactly(*pipe.file, data.data(), size))
        return false;
    const bool compressed = isCompressedChunk(*request->chunk);
    Array<uint8_t> inflated;
    if (compressed &&
        !inflateBlocks(data.data(), size, ~uint64_t(0), inflated, m_manager->loaderStarted()))
        return false;
    const Array<uint8_t>& bytes = compressed ? inflated : data;
    uint64_t base = 0;
    if (!compressed)
    {
        base = request->rangeCount ? request->ranges[0].sourceOffset : 0;
        for (uint32_t i = 0; i < request->rangeCount; ++i)
            base = std::min<uint64_t>(base, request->ranges[i].sourceOffset);
    }
    for (uint32_t i = 0; i < request->rangeCount; ++i)
    {
        const ReadRange& r = request->ranges[i];
        if (!copyRange(bytes.data(), bytes.size(), base, r.sourceOffset, r.blockSize, r.blockCount,
                       r.stride, r.destination))
            return false;
    }
    return true;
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

void ResourceLoader::scatterEntry(Pipe& pipe, uint32_t resource, const Array<uint8_t>& data)
{
    const uint32_t size = data.size();
    for (uint32_t i = 0; i < pipe.itemCount; ++i)
    {
        const ResourceReadItem& item = pipe.items[i];
        if (item.entry != resource || !item.destination)
            continue;
        // Items asking for bytes the resource does not have get nothing.
        if (item.offset > size)
            continue;
        const uint32_t want = item.size == kReadToEnd ? size - item.offset : item.size;
        if (want > size - item.offset)
            continue;
        std::memcpy(item.destination, data.data() + item.offset, want);
    }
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
        pipe.failed = false;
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
        if (!pipe.target || !openBundle(pipe) ||
            !m_manager->chunkReads().begin(pipe.view.chunks, pipe.view.chunkCount))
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
    case State_InitDbx:
    case State_InitEbx:
        if (pipe.entry >= pipe.view.partitionCount)
        {
            setState(pipe, State_InitRtypes);
            return 1;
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
        const bool whole = true;
        const BundleEntryRecord& e = pipe.view.entries[pipe.entry];
        if (!fileReady(pipe, e.storedSize, true))
            return -1;
        Array<uint8_t> data;
        if (!readEntry(pipe, e.storedSize, e.decompressedSize, whole, data))
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        MemoryInBuffer stream(data.data(), data.size(), pipe.view.entryName(pipe.entry));
        pipe.target->loadPartition(pipe.view.entryName(pipe.entry), stream,
                                   pipe.view.entrySha1(pipe.entry), whole);
        ++pipe.entry;
        setState(pipe, whole ? State_InitDbx : State_InitEbx);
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
        if (pipe.entry >= pipe.batchEnd)
        {
            finishBatch(pipe);
            setState(pipe, State_InitResource);
            return 1;
        }
        const BundleEntryRecord& e = pipe.view.entries[pipe.entry];
        if (!fileReady(pipe, e.storedSize, true))
            return -1;
        Array<uint8_t> data;
        if (!readEntry(pipe, e.storedSize, e.decompressedSize, true, data))
        {
            // The providers still get their batch back (with what arrived) to free its items.
            finishBatch(pipe);
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        scatterEntry(pipe, pipe.entry - pipe.view.partitionCount, data);
        ++pipe.entry;
        return 0;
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
        setState(pipe, State_InitChunk);
        return 1;
    case State_InitChunk:
        if (pipe.entry >= pipe.view.chunkCount)
        {
            setState(pipe, State_PostChunks);
            return 1;
        }
        setState(pipe, State_LoadChunk);
        return 1;
    case State_LoadChunk:
    {
        const BundleChunkRecord& chunk = pipe.view.chunks[pipe.entry];
        const bool compressed = isCompressedChunk(chunk.id);
        if (!fileReady(pipe, chunk.rangeEnd - chunk.rangeStart, true))
            return -1;
        Array<uint8_t> data;
        if (!readEntry(pipe, chunk.rangeEnd - chunk.rangeStart, ~uint32_t(0), compressed, data))
        {
            request->flags |= RequestFlag_Failed;
            setState(pipe, State_Finalize);
            return 1;
        }
        BundleChunkReads& reads = m_manager->chunkReads();
        const uint64_t base = compressed ? chunk.logicalOffset : chunk.rangeStart;
        for (uint32_t i = 0; i < reads.rangeCount(); ++i)
        {
            const ChunkRangeRecord& r = reads.ranges()[i];
            if (r.chunkIndex == pipe.entry)
                copyRange(data.data(), data.size(), base, r.sourceOffset, r.blockSize, r.blockCount,
                          r.stride, r.destination);
        }
        ++pipe.entry;
        reads.markBelow(pipe.entry);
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
        setState(pipe, State_LoadFsChunk);
        return 1;
    case State_LoadFsChunk:
        if (!readChunkFile(pipe))
            request->flags |= RequestFlag_Failed;
        setState(pipe, State_Finalize);
        return 1;
    case State_Finalize:
    {
        if (pipe.partitionStarted && !pipe.partitionSkipped && pipe.target)
            pipe.target->endStreamedPartition(true);
        pipe.partitionStarted = false;
        pipe.partitionSkipped = false;
        pipe.partitionFailed = false;
        pipe.streamedResources = false;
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
