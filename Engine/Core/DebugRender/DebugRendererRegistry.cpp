// The per-thread debug renderer registry: the thread-local slot, the "DebugRenderer" lock and
// the list of records in creation order, NullRenderers, and the frame walks.
//
// Records and their renderers are created by the thread that owns them and freed by the same
// thread (releaseThreadDebugRenderers); records are never freed when a thread simply ends. The
// registry itself lives in static storage and is never destroyed, so threads still drawing at
// process exit keep a valid registry.
#include "Engine/Core/DebugRender/DebugRendererRegistry.h"

#include "Engine/Core/DebugRender/NullDebugRenderer.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Core/Thread/Thread.h"
#include "External/Qv/qvstl/Vector.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace km
{

namespace
{

// NullRenderers: a record whose current and previous renderer are the embedded null renderer.
// The record holds one reference on that renderer, so a caller's addRef/release pair never
// brings it to zero (it is not heap memory).
struct NullRenderersHolder
{
    NullRenderersHolder()
    {
        std::memset(&record, 0, sizeof(record));
        record.setThreadName("NullRenderers");
        record.m_current = &renderer;
        record.m_previous = &renderer;
        renderer.addRef();
    }
    ~NullRenderersHolder()
    {
        if (record.m_resource)
            record.m_resource->release();
        record.m_resource = nullptr;
    }

    ThreadDebugRenderers record;
    NullDebugRenderer renderer;
};

NullRenderersHolder& nullHolder()
{
    static NullRenderersHolder s_holder;
    return s_holder;
}

// Built before the program's main code runs.
[[maybe_unused]] const NullRenderersHolder& s_nullRenderersAtStartup = nullHolder();

struct Registry
{
    CriticalSection lock{"DebugRenderer"};
    qvstl::vector<ThreadDebugRenderers*> records; // creation order; doubling growth from 1
};

Registry& registry()
{
    alignas(Registry) static unsigned char s_storage[sizeof(Registry)];
    static Registry* s_registry = ::new (s_storage) Registry();
    return *s_registry;
}

class RegistryLock
{
public:
    RegistryLock() : m_registry(registry()) { m_registry.lock.lock(); }
    ~RegistryLock() { m_registry.lock.unlock(); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    qvstl::vector<ThreadDebugRenderers*>& records() { return m_registry.records; }

private:
    Registry& m_registry;
};

std::atomic<DebugRenderer*> s_factory{nullptr};
// All ones when disabled, 0 when enabled. No thread has the id all ones, so any non-zero value
// differs from every caller's id.
std::atomic<uint32_t> s_disabled{0};

constinit thread_local ThreadDebugRenderers* t_renderers = nullptr;

void destroyRecord(ThreadDebugRenderers* record)
{
    delete record->m_current;
    delete record->m_previous;
    if (record->m_resource)
        record->m_resource->release();
    record->~ThreadDebugRenderers();
    g_defaultAllocator.free(record);
}

// A new record for the calling thread, or null when memory or a renderer could not be had.
ThreadDebugRenderers* createRecord(DebugRenderer* factory)
{
    void* block = g_defaultAllocator.alloc(sizeof(ThreadDebugRenderers), 16);
    if (!block)
        return nullptr;
    auto* record = ::new (block) ThreadDebugRenderers();
    std::memset(record, 0, sizeof(*record));
    record->setThreadName(currentThread()->getName());
    record->m_current = factory->createRenderer();
    record->m_previous = factory->createRenderer();
    if (!record->m_current || !record->m_previous)
    {
        // A half-made pair would be swapped and drawn through a null renderer: give it up, so
        // the thread has no record and asks again next time.
        destroyRecord(record);
        return nullptr;
    }
    return record;
}

} // namespace

void ThreadDebugRenderers::setThreadName(const char* name)
{
    if (!name)
        name = "";
    std::strncpy(m_threadName, name, kDebugThreadNameSize);
    m_threadName[kDebugThreadNameSize - 1] = '\0';
}

void setDebugRendererFactory(DebugRenderer* factory)
{
    s_factory.store(factory, std::memory_order_release);
}

bool hasDebugRendererFactory()
{
    return s_factory.load(std::memory_order_acquire) != nullptr;
}

void setDebugRenderingDisabled(bool disabled)
{
    s_disabled.store(disabled ? 0xFFFFFFFFu : 0u, std::memory_order_relaxed);
}

bool isDebugRenderingDisabled()
{
    return s_disabled.load(std::memory_order_relaxed) != 0;
}

ThreadDebugRenderers* nullRenderers()
{
    return &nullHolder().record;
}

ThreadDebugRenderers* getThreadDebugRenderers()
{
    const uint32_t disabled = s_disabled.load(std::memory_order_relaxed);
    if (disabled != 0 && disabled != getCurrentThreadId())
        return nullRenderers();
    if (t_renderers)
        return t_renderers;
    DebugRenderer* factory = s_factory.load(std::memory_order_acquire);
    if (!factory)
        return nullptr;
    ThreadDebugRenderers* record = createRecord(factory);
    if (!record)
        return nullptr;
    t_renderers = record;
    RegistryLock lock;
    lock.records().push_back(record);
    return record;
}

DebugRenderer* getDebugRenderer()
{
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    return record ? record->m_current : nullptr;
}

void swapDebugRenderers()
{
    RegistryLock lock;
    for (ThreadDebugRenderers* record : lock.records())
        std::swap(record->m_current, record->m_previous);
}

void drawDebugRenderers(float value, void* context)
{
    RegistryLock lock;
    for (ThreadDebugRenderers* record : lock.records())
    {
        if (!record->m_resource)
        {
            DebugRenderResource* created = nullptr;
            record->m_previous->createResource(&created);
            if (created)
                created->addRef();
            if (record->m_resource)
                record->m_resource->release();
            record->m_resource = created;
            if (created)
                created->release(); // the creation's own reference
        }
        record->m_previous->drawFrame(record->m_resource, value, context);
    }
}

void renderDebugRenderers(void* context)
{
    RegistryLock lock;
    for (ThreadDebugRenderers* record : lock.records())
    {
        if (record->m_resource)
            record->m_previous->renderFrame(record->m_resource, context);
    }
}

void resetNullDebugRenderers()
{
    RegistryLock lock;
    if (t_renderers == nullRenderers())
        t_renderers = nullptr;
}

void releaseThreadDebugRenderers()
{
    ThreadDebugRenderers* const nullRecord = nullRenderers();
    RegistryLock lock;
    ThreadDebugRenderers* record = t_renderers;
    if (record == nullRecord)
        return;
    if (record)
    {
        auto& records = lock.records();
        auto found = std::find(records.begin(), records.end(), record);
        if (found != records.end())
            records.erase(found);
        destroyRecord(record);
    }
    t_renderers = nullRecord;
}

size_t debugRendererRecordCount()
{
    RegistryLock lock;
    return lock.records().size();
}

ThreadDebugRenderers* debugRendererRecordAt(size_t index)
{
    RegistryLock lock;
    return index < lock.records().size() ? lock.records()[index] : nullptr;
}

namespace
{

struct KerningPair
{
    uint32_t key; // first * 65536 + second
    int32_t amount;
};

// Sorted by key, ascending unsigned. The debug font has no kerning.
constexpr KerningPair s_kerning[] = {{0u, 0}};

} // namespace

int32_t debugFontKerning(uint32_t first, uint32_t second)
{
    const uint32_t key = first * 65536u + second;
    const KerningPair* begin = s_kerning;
    const KerningPair* end = s_kerning + sizeof(s_kerning) / sizeof(s_kerning[0]);
    const KerningPair* found = std::lower_bound(
        begin, end, key, [](const KerningPair& pair, uint32_t k) { return pair.key < k; });
    return (found != end && found->key == key) ? found->amount : 0;
}

} // namespace km
