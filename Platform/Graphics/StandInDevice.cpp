// The stand-in device: validates descriptions as Direct3D 11 does, stores real bytes for every
// resource (allocated on first use, up to the configured cap) and records every call.
//
// Threading: the device and its objects may be used from any thread; DeviceShared's mutex
// guards the registry, the injector, the counters, the log and every resource's bytes. A
// context notes the thread inside it; a second thread entering at the same time is counted.
#include "Platform/Graphics/StandInDevice.h"

#include "Platform/Graphics/Dxbc.h"
#include "Platform/Graphics/detail/StandInAdapter.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <strings.h>
#include <type_traits>

namespace Platform
{
namespace
{
std::mutex s_configLock;
StandInConfig s_config;
std::string s_lastLeakReport;
// The config's failures of calls made outside any device, as left after use.
std::vector<StandInInjection> s_configInjections;

class DeviceImpl;

struct Injection
{
    std::string method;
    HRESULT hr;
    bool every;
};

struct RegistryEntry
{
    std::string kind;
    std::string description;
    uint32_t creatingThread;
    std::function<uint32_t()> refCount;
};

// Call logs keep the latest calls: a long run (a fuzzer's) would otherwise grow them without
// end. Counters are never trimmed.
constexpr size_t kLogLimit = 1u << 20;

void appendToLog(std::vector<std::string>& log, const char* method)
{
    if (log.size() >= kLogLimit)
    {
        log.erase(log.begin(), log.begin() + long(kLogLimit / 2));
    }
    log.emplace_back(method);
}

// What the device and its children share; children keep it alive.
struct DeviceShared
{
    std::recursive_mutex lock;
    StandInConfig config;
    DeviceImpl* device = nullptr;
    uint64_t nextId = 1;
    std::map<uint64_t, RegistryEntry> registry;
    std::vector<Injection> injections;
    std::map<std::string, uint64_t> counters;
    std::vector<std::string> log;
    std::atomic<uint64_t> threadViolations{0};
    StandInDevice::CallHook hook = nullptr;
    void* hookUser = nullptr;
    uint64_t presented = 0;
    std::vector<StandInDrawSnapshot> draws;
    uint64_t refusals = 0;

    // Counts and logs the call; answers the injected failure, or S_OK.
    HRESULT enter(const char* method)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ++counters[method];
        appendToLog(log, method);
        for (size_t i = 0; i < injections.size(); ++i)
        {
            if (injections[i].method == method)
            {
                const HRESULT hr = injections[i].hr;
                if (!injections[i].every)
                {
                    injections.erase(injections.begin() + long(i));
                }
                return hr;
            }
        }
        return S_OK;
    }
};

uint64_t hashBytes(const void* data, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        h = (h ^ p[i]) * 0x100000001b3ull;
    }
    return h;
}

// What every device child shares, reachable from any of its interfaces by dynamic_cast.
class Registered
{
public:
    virtual ~Registered() = default;
    uint64_t registryId() const { return m_registryId; }

protected:
    uint64_t m_registryId = 0;
};

uint64_t idOf(IUnknown* object)
{
    const Registered* r = dynamic_cast<Registered*>(object);
    return r ? r->registryId() : 0;
}

// A counted reference held by the context's state.
class RefSlot
{
public:
    RefSlot() = default;
    RefSlot(const RefSlot& other) { set(other.m_object); }
    RefSlot& operator=(const RefSlot& other)
    {
        set(other.m_object);
        return *this;
    }
    ~RefSlot() { set(nullptr); }
    void set(IUnknown* object)
    {
        if (object)
        {
            object->AddRef();
        }
        if (m_object)
        {
            m_object->Release();
        }
        m_object = object;
    }
    IUnknown* get() const { return m_object; }
    uint64_t id() const { return idOf(m_object); }

private:
    IUnknown* m_object = nullptr;
};

// The registry side of every device child.
template <class Interface> class Child : public RefCountedObject<Interface>, public Registered
{
public:
    Child(std::shared_ptr<DeviceShared> shared, const char* kind, std::string description)
        : m_shared(std::move(shared))
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_id = m_shared->nextId++;
        m_registryId = m_id;
        m_shared->registry[m_id] = {kind, std::move(description), currentThreadId(),
                                    [this] { return this->refCount(); }};
    }
    ~Child() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_shared->registry.erase(m_id);
    }
    void GetDevice(ID3D11Device** device) override;
    uint64_t id() const { return m_id; }
    DeviceShared& shared() const { return *m_shared; }

protected:
    std::shared_ptr<DeviceShared> m_shared;
    uint64_t m_id = 0;
};

// A resource's shape and bytes. Subresource s = mip + slice * mips, packed in that order.
class ResourceData
{
public:
    virtual ~ResourceData() = default;

    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    uint32_t format = DXGI_FORMAT_UNKNOWN; // UNKNOWN for buffers: bytes
    uint32_t width = 0, height = 1, depth = 1, mips = 1, slices = 1;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    uint32_t bindFlags = 0, cpuAccess = 0, miscFlags = 0;
    uint64_t lastUsedFrame = 0;
    bool used = false;
    bool mapped = false;
    uint64_t cap = 0;
    std::vector<uint8_t> bytes; // empty until first touched

    uint32_t subresourceCount() const { return mips * slices; }
    uint32_t mipWidth(uint32_t mip) const { return std::max(1u, width >> mip); }
    uint32_t mipHeight(uint32_t mip) const { return std::max(1u, height >> mip); }
    uint32_t mipDepth(uint32_t mip) const { return std::max(1u, depth >> mip); }
    uint32_t rowPitch(uint32_t mip) const
    {
        return dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                   ? width
                   : uint32_t(formatRowPitch(format, mipWidth(mip)));
    }
    uint32_t rows(uint32_t mip) const
    {
        return dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                   ? 1
                   : formatRowCount(format, mipHeight(mip));
    }
    uint64_t depthPitch(uint32_t mip) const { return uint64_t(rowPitch(mip)) * rows(mip); }
    uint64_t subresourceSize(uint32_t mip) const { return depthPitch(mip) * mipDepth(mip); }
    uint64_t totalSize() const
    {
        uint64_t sliceSize = 0;
        for (uint32_t m = 0; m < mips; ++m)
        {
            sliceSize += subresourceSize(m);
        }
        return sliceSize * slices;
    }
    uint64_t subresourceOffset(uint32_t sub) const
    {
        const uint32_t mip = sub % mips;
        const uint32_t slice = sub / mips;
        uint64_t sliceSize = 0, before = 0;
        for (uint32_t m = 0; m < mips; ++m)
        {
            if (m == mip)
            {
                before = sliceSize;
            }
            sliceSize += subresourceSize(m);
        }
        return sliceSize * slice + before;
    }
    bool stored() const { return totalSize() <= cap; }
    // The bytes, allocated zeroed on first use; null when over the cap.
    uint8_t* storage()
    {
        if (!stored())
        {
            return nullptr;
        }
        if (bytes.empty() && totalSize() > 0)
        {
            bytes.assign(size_t(totalSize()), 0);
        }
        return bytes.data();
    }
    bool busy(const DeviceShared& s) const
    {
        return used && lastUsedFrame + s.config.gpuLatencyFrames > s.presented;
    }
    void markUsed(const DeviceShared& s)
    {
        used = true;
        lastUsedFrame = s.presented;
    }
};

ResourceData* dataOf(ID3D11Resource* resource)
{
    return dynamic_cast<ResourceData*>(resource);
}
ResourceData* dataOf(IUnknown* object)
{
    return dynamic_cast<ResourceData*>(object);
}

class BufferImpl final : public Child<ID3D11Buffer>, public ResourceData
{
public:
    BufferImpl(std::shared_ptr<DeviceShared> s, const D3D11_BUFFER_DESC& desc, std::string text)
        : Child(std::move(s), "Buffer", std::move(text)), m_desc(desc)
    {
    }
    void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = m_desc; }

private:
    D3D11_BUFFER_DESC m_desc;
};

template <class Interface, class Desc, D3D11_RESOURCE_DIMENSION Dim>
class TextureImpl final : public Child<Interface>, public ResourceData
{
public:
    TextureImpl(std::shared_ptr<DeviceShared> s, const char* kind, const Desc& desc,
                std::string text)
        : Child<Interface>(std::move(s), kind, std::move(text)), m_desc(desc)
    {
    }
    void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = Dim; }
    void GetDesc(Desc* desc) override { *desc = m_desc; }

private:
    Desc m_desc;
};
using Texture1DImpl =
    TextureImpl<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D>;
using Texture2DImpl =
    TextureImpl<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D>;
using Texture3DImpl =
    TextureImpl<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D>;

template <class Interface> class ViewImpl final : public Child<Interface>
{
public:
    ViewImpl(std::shared_ptr<DeviceShared> s, const char* kind, ID3D11Resource* resource,
             const D3D11_VIEW_DESC& desc, std::string text)
        : Child<Interface>(std::move(s), kind, std::move(text)), m_resource(resource), m_desc(desc)
    {
        m_resource->AddRef();
    }
    ~ViewImpl() override { m_resource->Release(); }
    void GetResource(ID3D11Resource** resource) override
    {
        m_resource->AddRef();
        *resource = m_resource;
    }
    void GetDesc(D3D11_VIEW_DESC* desc) override { *desc = m_desc; }
    ID3D11Resource* resource() const { return m_resource; }
    const D3D11_VIEW_DESC& desc() const { return m_desc; }

private:
    ID3D11Resource* m_resource;
    D3D11_VIEW_DESC m_desc;
};

template <class Interface> class ShaderImpl final : public Child<Interface>
{
public:
    ShaderImpl(std::shared_ptr<DeviceShared> s, const char* kind, uint64_t hash, std::string text)
        : Child<Interface>(std::move(s), kind, std::move(text)), m_hash(hash)
    {
    }
    uint64_t bytecodeHash() const override { return m_hash; }

private:
    uint64_t m_hash;
};

class InputLayoutImpl final : public Child<ID3D11InputLayout>
{
public:
    using Child::Child;
};

class QueryImpl final : public Child<ID3D11Query>
{
public:
    QueryImpl(std::shared_ptr<DeviceShared> s, const D3D11_QUERY_DESC& desc, std::string text)
        : Child(std::move(s), "Query", std::move(text)), m_desc(desc)
    {
    }
    void GetDesc(D3D11_QUERY_DESC* desc) override { *desc = m_desc; }
    uint32_t GetDataSize() override
    {
        switch (m_desc.Query)
        {
        case D3D11_QUERY_EVENT:
        case D3D11_QUERY_OCCLUSION_PREDICATE:
        case D3D11_QUERY_SO_OVERFLOW_PREDICATE:
        case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0:
        case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1:
        case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2:
        case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3:
            return 4;
        case D3D11_QUERY_SO_STATISTICS:
        case D3D11_QUERY_SO_STATISTICS_STREAM0:
        case D3D11_QUERY_SO_STATISTICS_STREAM1:
        case D3D11_QUERY_SO_STATISTICS_STREAM2:
        case D3D11_QUERY_SO_STATISTICS_STREAM3:
            return sizeof(D3D11_QUERY_DATA_SO_STATISTICS);
        case D3D11_QUERY_TIMESTAMP_DISJOINT:
            return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
        case D3D11_QUERY_PIPELINE_STATISTICS:
            return sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS);
        default:
            return 8;
        }
    }

    D3D11_QUERY_DESC m_desc;
    bool ended = false;
    uint64_t endFrame = 0;
};

template <class Interface, class Desc> class StateImpl final : public Child<Interface>
{
public:
    StateImpl(std::shared_ptr<DeviceShared> s, const char* kind, const Desc& desc)
        : Child<Interface>(std::move(s), kind, ""), m_desc(desc)
    {
    }
    void GetDesc(Desc* desc) override { *desc = m_desc; }

private:
    Desc m_desc;
};

// Notes the thread inside a context for the length of one call.
class ContextEntry
{
public:
    ContextEntry(std::atomic<uint32_t>& owner, DeviceShared& shared) : m_owner(owner)
    {
        uint32_t expected = 0;
        const uint32_t self = currentThreadId();
        m_entered = owner.compare_exchange_strong(expected, self);
        if (!m_entered && expected != self)
        {
            shared.threadViolations.fetch_add(1);
        }
    }
    ~ContextEntry()
    {
        if (m_entered)
        {
            m_owner.store(0);
        }
    }

private:
    std::atomic<uint32_t>& m_owner;
    bool m_entered = false;
};

constexpr uint32_t kVertexSlots = 32;

struct Stage
{
    RefSlot shader;
    uint64_t hash = 0;
    RefSlot constantBuffers[14];
    RefSlot views[128];
    RefSlot samplers[16];
};

// Everything a context binds; copies hold their own references.
struct PipelineState
{
    RefSlot layout;
    RefSlot vertexBuffers[kVertexSlots];
    uint32_t strides[kVertexSlots] = {};
    uint32_t offsets[kVertexSlots] = {};
    RefSlot indexBuffer;
    uint32_t indexFormat = 0;
    uint32_t indexOffset = 0;
    uint32_t topology = 0;
    Stage stages[6];
    std::vector<D3D11_VIEWPORT> viewports;
    std::vector<RECT> scissors;
    RefSlot rasterizer;
    RefSlot blend;
    float blendFactor[4] = {1, 1, 1, 1};
    uint32_t sampleMask = 0xFFFFFFFFu;
    RefSlot depthStencilState;
    uint32_t stencilRef = 0;
    RefSlot renderTargets[8];
    RefSlot depthStencilView;
};

// One recorded call of a deferred context: a setter (only its name is replayed: the state
// travels with the draws), a draw with the full state it saw, or an action run on the
// immediate context at execution.
struct Command
{
    enum Kind
    {
        Setter,
        Draw,
        Action
    } kind = Setter;
    std::string name;
    std::shared_ptr<PipelineState> state;
    uint32_t count = 0, instances = 0, start = 0, startInstance = 0;
    int32_t baseVertex = 0;
    std::function<void(ID3D11DeviceContext&)> action;
};

// The memory a deferred map hands out, and how it is to be mapped at execution.
struct DeferredMap
{
    std::vector<uint8_t> bytes;
    D3D11_MAP type;
};

class CommandListImpl final : public Child<ID3D11CommandList>
{
public:
    CommandListImpl(std::shared_ptr<DeviceShared> s, std::vector<Command> commands,
                    PipelineState finalState)
        : Child(std::move(s), "CommandList", std::to_string(commands.size()) + " commands"),
          commands(std::move(commands)), finalState(std::move(finalState))
    {
    }
    uint32_t GetContextFlags() override { return 0; }

    std::vector<Command> commands;
    PipelineState finalState;
};

class ContextImpl final : public Child<ID3D11DeviceContext>
{
public:
    // Counts the call and runs the test hook; answers an injected failure or S_OK. Called
    // with the calling thread noted inside the context.
    HRESULT call(const char* method)
    {
        const HRESULT hr = shared().enter(method);
        {
            std::lock_guard<std::recursive_mutex> guard(shared().lock);
            ++m_counters[method];
            appendToLog(m_log, method);
        }
        if (m_deferred && SUCCEEDED(hr))
        {
            Command command;
            command.name = method;
            m_commands.push_back(std::move(command));
        }
        StandInDevice::CallHook hook;
        void* user;
        {
            std::lock_guard<std::recursive_mutex> guard(shared().lock);
            hook = shared().hook;
            user = shared().hookUser;
        }
        if (hook)
        {
            hook(user, method);
        }
        return hr;
    }

    void Begin(ID3D11Asynchronous* async) override
    {
        ContextEntry entry(m_owner, shared());
        call("Begin");
        (void)async; // results are fixed or counted from End
    }

    void End(ID3D11Asynchronous* async) override
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call("End")) || !async)
        {
            return;
        }
        if (m_deferred)
        {
            RefSlot held;
            held.set(async);
            defer([held](ID3D11DeviceContext& ctx)
                  { ctx.End(static_cast<ID3D11Query*>(held.get())); });
            return;
        }
        auto* query = static_cast<QueryImpl*>(static_cast<ID3D11Query*>(async));
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        query->ended = true;
        query->endFrame = shared().presented;
    }

    HRESULT GetData(ID3D11Asynchronous* async, void* data, uint32_t size, uint32_t) override
    {
        ContextEntry entry(m_owner, shared());
        const HRESULT injected = call("GetData");
        if (FAILED(injected))
        {
            return injected;
        }
        if (m_deferred)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        if (!async)
        {
            return E_INVALIDARG;
        }
        auto* query = static_cast<QueryImpl*>(static_cast<ID3D11Query*>(async));
        if ((size != 0 || data != nullptr) && (size != query->GetDataSize() || !data))
        {
            return E_INVALIDARG;
        }
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        if (!query->ended)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        if (query->m_desc.Query == D3D11_QUERY_EVENT &&
            shared().presented < query->endFrame + shared().config.gpuLatencyFrames)
        {
            return S_FALSE;
        }
        if (data)
        {
            std::memset(data, 0, size);
            if (query->m_desc.Query == D3D11_QUERY_EVENT)
            {
                const int32_t done = 1;
                std::memcpy(data, &done, 4);
            }
            else if (query->m_desc.Query == D3D11_QUERY_TIMESTAMP_DISJOINT)
            {
                const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT value = {1000000000ull, 0};
                std::memcpy(data, &value, sizeof value);
            }
        }
        return S_OK;
    }

    ContextImpl(std::shared_ptr<DeviceShared> s, bool deferred)
        : Child(std::move(s), "DeviceContext", deferred ? "deferred" : "immediate"),
          m_deferred(deferred)
    {
    }

    D3D11_DEVICE_CONTEXT_TYPE GetType() override
    {
        return m_deferred ? D3D11_DEVICE_CONTEXT_DEFERRED : D3D11_DEVICE_CONTEXT_IMMEDIATE;
    }

    HRESULT FinishCommandList(int32_t restore, ID3D11CommandList** out) override
    {
        ContextEntry entry(m_owner, shared());
        const HRESULT injected = shared().enter("FinishCommandList");
        if (FAILED(injected))
        {
            return injected;
        }
        if (!m_deferred || !out)
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        *out = new CommandListImpl(m_shared, std::move(m_commands), m_state);
        m_commands.clear();
        m_discarded.clear();
        if (!restore)
        {
            resetState();
        }
        return S_OK;
    }

    void ExecuteCommandList(ID3D11CommandList* list, int32_t restore) override
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call("ExecuteCommandList")) || m_deferred || !list)
        {
            return;
        }
        auto* impl = static_cast<CommandListImpl*>(list);
        const PipelineState saved = m_state;
        resetState();
        for (const Command& c : impl->commands)
        {
            switch (c.kind)
            {
            case Command::Setter:
                call(c.name.c_str());
                break;
            case Command::Draw:
                m_state = *c.state;
                draw(c.name.c_str(), c.count, c.instances, c.start, c.baseVertex, c.startInstance);
                break;
            case Command::Action:
                c.action(*this);
                break;
            }
        }
        m_state = restore ? saved : PipelineState();
    }

    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call("ClearRenderTargetView")) || !view || !color)
        {
            return;
        }
        if (m_deferred)
        {
            RefSlot held;
            held.set(view);
            const std::array<float, 4> c = {color[0], color[1], color[2], color[3]};
            defer(
                [held, c](ID3D11DeviceContext& ctx) {
                    ctx.ClearRenderTargetView(static_cast<ID3D11RenderTargetView*>(held.get()),
                                              c.data());
                });
            return;
        }
        auto* impl = static_cast<ViewImpl<ID3D11RenderTargetView>*>(view);
        clearView(impl->resource(), impl->desc(),
                  [&](uint32_t format, uint8_t* px) { encodeClearColor(format, color, px); });
    }

    void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth,
                               uint8_t stencil) override
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call("ClearDepthStencilView")) || !view)
        {
            return;
        }
        if (m_deferred)
        {
            RefSlot held;
            held.set(view);
            defer(
                [held, flags, depth, stencil](ID3D11DeviceContext& ctx)
                {
                    ctx.ClearDepthStencilView(static_cast<ID3D11DepthStencilView*>(held.get()),
                                              flags, depth, stencil);
                });
            return;
        }
        auto* impl = static_cast<ViewImpl<ID3D11DepthStencilView>*>(view);
        clearView(impl->resource(), impl->desc(),
                  [&](uint32_t format, uint8_t* px)
                  {
                      encodeClearDepthStencil(format, depth, stencil, flags & D3D11_CLEAR_DEPTH,
                                              flags & D3D11_CLEAR_STENCIL, px);
                  });
    }

    void UpdateSubresource(ID3D11Resource* destination, uint32_t sub, const D3D11_BOX* box,
                           const void* data, uint32_t rowPitch, uint32_t depthPitch) override
    {
        ContextEntry entry(m_owner, shared());
        ResourceData* r = dataOf(destination);
        if (FAILED(call("UpdateSubresource")) || !r || !data || sub >= r->subresourceCount() ||
            r->usage == D3D11_USAGE_IMMUTABLE || r->usage == D3D11_USAGE_DYNAMIC)
        {
            return;
        }
        if (m_deferred)
        {
            deferUpdate(destination, *r, sub, box, static_cast<const uint8_t*>(data), rowPitch,
                        depthPitch);
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        writeRegion(*r, sub, box, static_cast<const uint8_t*>(data), rowPitch, depthPitch);
        r->markUsed(shared());
    }

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
    {
        ContextEntry entry(m_owner, shared());
        ResourceData* d = dataOf(destination);
        ResourceData* s = dataOf(source);
        if (FAILED(call("CopyResource")) || !d || !s || d == s ||
            d->usage == D3D11_USAGE_IMMUTABLE || d->dimension != s->dimension ||
            d->totalSize() != s->totalSize() || d->width != s->width || d->height != s->height)
        {
            return;
        }
        if (m_deferred)
        {
            RefSlot to, from;
            to.set(destination);
            from.set(source);
            defer(
                [to, from](ID3D11DeviceContext& ctx)
                {
                    ctx.CopyResource(static_cast<ID3D11Resource*>(to.get()),
                                     static_cast<ID3D11Resource*>(from.get()));
                });
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        uint8_t* to = d->storage();
        const uint8_t* from = s->storage();
        if (to && from)
        {
            std::memcpy(to, from, size_t(d->totalSize()));
        }
        d->markUsed(shared());
        s->markUsed(shared());
    }

    void CopySubresourceRegion(ID3D11Resource* destination, uint32_t dstSub, uint32_t x, uint32_t y,
                               uint32_t z, ID3D11Resource* source, uint32_t srcSub,
                               const D3D11_BOX* box) override
    {
        ContextEntry entry(m_owner, shared());
        ResourceData* d = dataOf(destination);
        ResourceData* s = dataOf(source);
        if (FAILED(call("CopySubresourceRegion")) || !d || !s ||
            d->usage == D3D11_USAGE_IMMUTABLE || d->dimension != s->dimension ||
            dstSub >= d->subresourceCount() || srcSub >= s->subresourceCount())
        {
            return;
        }
        const bool isBuffer = d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        const FormatInfo* df = formatInfo(d->format);
        const FormatInfo* sf = formatInfo(s->format);
        if (!isBuffer && (!df || !sf || df->bits != sf->bits || df->kind != sf->kind))
        {
            return;
        }
        if (m_deferred)
        {
            RefSlot to, from;
            to.set(destination);
            from.set(source);
            const bool hasBox = box != nullptr;
            const D3D11_BOX b = box ? *box : D3D11_BOX{};
            defer(
                [=](ID3D11DeviceContext& ctx)
                {
                    ctx.CopySubresourceRegion(static_cast<ID3D11Resource*>(to.get()), dstSub, x, y,
                                              z, static_cast<ID3D11Resource*>(from.get()), srcSub,
                                              hasBox ? &b : nullptr);
                });
            return;
        }
        const uint32_t sm = srcSub % s->mips;
        const uint32_t dm = dstSub % d->mips;
        const D3D11_BOX b = box ? *box : D3D11_BOX{0,
                                                   0,
                                                   0,
                                                   isBuffer ? s->width : s->mipWidth(sm),
                                                   isBuffer ? 1u : s->mipHeight(sm),
                                                   s->mipDepth(sm)};
        const uint32_t dstW = isBuffer ? d->width : d->mipWidth(dm);
        const uint32_t dstH = isBuffer ? 1u : d->mipHeight(dm);
        const uint32_t srcW = isBuffer ? s->width : s->mipWidth(sm);
        const uint32_t srcH = isBuffer ? 1u : s->mipHeight(sm);
        if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > srcW ||
            b.bottom > srcH || b.back > s->mipDepth(sm) ||
            uint64_t(x) + (b.right - b.left) > dstW || uint64_t(y) + (b.bottom - b.top) > dstH ||
            uint64_t(z) + (b.back - b.front) > d->mipDepth(dm))
        {
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        uint8_t* to = d->storage();
        const uint8_t* from = s->storage();
        if (to && from)
        {
            const uint32_t unit = df && df->kind == FormatKind_Block ? 4u : 1u;
            const uint64_t rowBytes =
                isBuffer ? b.right - b.left : formatRowPitch(d->format, b.right - b.left);
            const uint32_t rows = isBuffer ? 1u : (b.bottom - b.top + unit - 1) / unit;
            const uint64_t srcX =
                isBuffer ? b.left : formatRowPitch(s->format, b.left / unit * unit);
            const uint64_t dstX = isBuffer ? x : formatRowPitch(d->format, x / unit * unit);
            to += d->subresourceOffset(dstSub);
            from += s->subresourceOffset(srcSub);
            for (uint32_t k = 0; k < b.back - b.front; ++k)
            {
                for (uint32_t r = 0; r < rows; ++r)
                {
                    std::memmove(to + (z + k) * d->depthPitch(dm) +
                                     uint64_t(y / unit + r) * d->rowPitch(dm) + dstX,
                                 from + (b.front + k) * s->depthPitch(sm) +
                                     uint64_t(b.top / unit + r) * s->rowPitch(sm) + srcX,
                                 size_t(rowBytes));
                }
            }
        }
        d->markUsed(shared());
        s->markUsed(shared());
    }

    HRESULT Map(ID3D11Resource* resource, uint32_t sub, D3D11_MAP type, uint32_t flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        ContextEntry entry(m_owner, shared());
        const HRESULT injected = call("Map");
        if (FAILED(injected))
        {
            return injected;
        }
        ResourceData* r = dataOf(resource);
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        if (!r || !mapped || sub >= r->subresourceCount() || r->mapped ||
            (flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) != 0 || !mapAllowed(*r, type))
        {
            return E_INVALIDARG;
        }
        if (m_deferred)
        {
            return mapDeferred(*r, sub, type, mapped);
        }
        const bool waits = type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE;
        if (waits && r->busy(shared()))
        {
            if (flags & D3D11_MAP_FLAG_DO_NOT_WAIT)
            {
                return DXGI_ERROR_WAS_STILL_DRAWING;
            }
            r->used = false; // waiting lets the GPU finish with it
        }
        if (type == D3D11_MAP_WRITE_DISCARD && r->stored())
        {
            // A fresh allocation: what the GPU may still read stays with the old one.
            std::vector<uint8_t> fresh(size_t(r->totalSize()), 0);
            r->bytes.swap(fresh);
        }
        uint8_t* base = r->storage();
        if (!base)
        {
            return E_OUTOFMEMORY;
        }
        const uint32_t mip = sub % r->mips;
        mapped->pData = base + r->subresourceOffset(sub);
        mapped->RowPitch = r->rowPitch(mip);
        mapped->DepthPitch = uint32_t(r->depthPitch(mip));
        r->mapped = true;
        return S_OK;
    }

    void Unmap(ID3D11Resource* resource, uint32_t) override
    {
        ContextEntry entry(m_owner, shared());
        call("Unmap");
        ResourceData* r = dataOf(resource);
        if (r && m_deferred)
        {
            auto it = m_deferredMaps.find(r);
            if (it == m_deferredMaps.end())
            {
                m_commands.pop_back(); // nothing was mapped: nothing to replay
                return;
            }
            RefSlot held;
            held.set(resource);
            const std::vector<uint8_t> bytes = std::move(it->second.bytes);
            const D3D11_MAP type = it->second.type;
            m_deferredMaps.erase(it);
            defer(
                [held, bytes, type](ID3D11DeviceContext& ctx)
                {
                    auto* res = static_cast<ID3D11Resource*>(held.get());
                    D3D11_MAPPED_SUBRESOURCE m;
                    if (ctx.Map(res, 0, type, 0, &m) == S_OK)
                    {
                        std::memcpy(m.pData, bytes.data(), bytes.size());
                        ctx.Unmap(res, 0);
                    }
                });
            return;
        }
        if (r)
        {
            std::lock_guard<std::recursive_mutex> guard(shared().lock);
            r->mapped = false;
        }
    }

    void IASetInputLayout(ID3D11InputLayout* layout) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("IASetInputLayout")))
        {
            m_state.layout.set(layout);
        }
    }
    void IASetVertexBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call("IASetVertexBuffers")) || start >= kVertexSlots ||
            count > kVertexSlots - start)
        {
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            m_state.vertexBuffers[start + i].set(buffers ? buffers[i] : nullptr);
            m_state.strides[start + i] = strides ? strides[i] : 0;
            m_state.offsets[start + i] = offsets ? offsets[i] : 0;
        }
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("IASetIndexBuffer")))
        {
            m_state.indexBuffer.set(buffer);
            m_state.indexFormat = format;
            m_state.indexOffset = offset;
        }
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("IASetPrimitiveTopology")))
        {
            m_state.topology = topology;
        }
    }

#define KM_SET_SHADER(Stage, Interface, Index)                                                     \
    void Stage##SetShader(Interface* shader, void* const*, uint32_t) override                      \
    {                                                                                              \
        ContextEntry entry(m_owner, shared());                                                     \
        if (SUCCEEDED(call(#Stage "SetShader")))                                                   \
        {                                                                                          \
            m_state.stages[Index].shader.set(shader);                                              \
            m_state.stages[Index].hash = shader ? shader->bytecodeHash() : 0;                      \
        }                                                                                          \
    }                                                                                              \
    void Stage##SetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers)   \
        override                                                                                   \
    {                                                                                              \
        setSlots(#Stage "SetConstantBuffers", m_state.stages[Index].constantBuffers, start, count, \
                 buffers);                                                                         \
    }                                                                                              \
    void Stage##SetShaderResources(uint32_t start, uint32_t count,                                 \
                                   ID3D11ShaderResourceView* const* views) override                \
    {                                                                                              \
        setSlots(#Stage "SetShaderResources", m_state.stages[Index].views, start, count, views);   \
    }                                                                                              \
    void Stage##SetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers)   \
        override                                                                                   \
    {                                                                                              \
        setSlots(#Stage "SetSamplers", m_state.stages[Index].samplers, start, count, samplers);    \
    }
    KM_SET_SHADER(VS, ID3D11VertexShader, D3D11_SHVER_VERTEX_SHADER)
    KM_SET_SHADER(PS, ID3D11PixelShader, D3D11_SHVER_PIXEL_SHADER)
    KM_SET_SHADER(GS, ID3D11GeometryShader, D3D11_SHVER_GEOMETRY_SHADER)
    KM_SET_SHADER(HS, ID3D11HullShader, D3D11_SHVER_HULL_SHADER)
    KM_SET_SHADER(DS, ID3D11DomainShader, D3D11_SHVER_DOMAIN_SHADER)
    KM_SET_SHADER(CS, ID3D11ComputeShader, D3D11_SHVER_COMPUTE_SHADER)
#undef KM_SET_SHADER

    void RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("RSSetViewports")) && count <= 16 && (viewports || count == 0))
        {
            m_state.viewports.assign(viewports, viewports + count);
        }
    }
    void RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("RSSetScissorRects")) && count <= 16 && (rects || count == 0))
        {
            m_state.scissors.assign(rects, rects + count);
        }
    }
    void RSSetState(ID3D11RasterizerState* state) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("RSSetState")))
        {
            m_state.rasterizer.set(state);
        }
    }
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t mask) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("OMSetBlendState")))
        {
            m_state.blend.set(state);
            for (int i = 0; i < 4; ++i)
            {
                m_state.blendFactor[i] = factor ? factor[i] : 1.0f;
            }
            m_state.sampleMask = mask;
        }
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) override
    {
        ContextEntry entry(m_owner, shared());
        if (SUCCEEDED(call("OMSetDepthStencilState")))
        {
            m_state.depthStencilState.set(state);
            m_state.stencilRef = stencilRef;
        }
    }
    void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depthStencil) override
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call("OMSetRenderTargets")) || count > 8)
        {
            return;
        }
        for (uint32_t i = 0; i < 8; ++i)
        {
            m_state.renderTargets[i].set(i < count && views ? views[i] : nullptr);
        }
        m_state.depthStencilView.set(depthStencil);
    }

    void Draw(uint32_t vertexCount, uint32_t startVertex) override
    {
        draw("Draw", vertexCount, 1, startVertex, 0, 0);
    }
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override
    {
        draw("DrawIndexed", indexCount, 1, startIndex, baseVertex, 0);
    }
    void DrawInstanced(uint32_t count, uint32_t instances, uint32_t start,
                       uint32_t startInstance) override
    {
        draw("DrawInstanced", count, instances, start, 0, startInstance);
    }
    void DrawIndexedInstanced(uint32_t count, uint32_t instances, uint32_t start,
                              int32_t baseVertex, uint32_t startInstance) override
    {
        draw("DrawIndexedInstanced", count, instances, start, baseVertex, startInstance);
    }
    void DrawAuto() override
    {
        draw("DrawAuto", 0, 1, 0, 0, 0);
    }

    void ClearState() override
    {
        ContextEntry entry(m_owner, shared());
        call("ClearState");
        resetState();
    }

    void resetState()
    {
        m_state = PipelineState();
    }

private:
    template <size_t N, class T>
    void setSlots(const char* method, RefSlot (&slots)[N], uint32_t start, uint32_t count,
                  T* const* objects)
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call(method)) || start >= N || count > N - start)
        {
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            slots[start + i].set(objects ? objects[i] : nullptr);
        }
    }

    template <size_t N>
    static std::vector<std::pair<uint32_t, uint64_t>> boundIds(const RefSlot (&slots)[N])
    {
        std::vector<std::pair<uint32_t, uint64_t>> out;
        for (uint32_t i = 0; i < N; ++i)
        {
            if (slots[i].get())
            {
                out.push_back({i, slots[i].id()});
            }
        }
        return out;
    }

    void markView(IUnknown* view)
    {
        if (auto* v = dynamic_cast<ID3D11View*>(view))
        {
            ID3D11Resource* resource = nullptr;
            v->GetResource(&resource);
            if (ResourceData* r = dataOf(resource))
            {
                r->markUsed(shared());
            }
            resource->Release();
        }
    }

    void draw(const char* method, uint32_t count, uint32_t instances, uint32_t start,
              int32_t baseVertex, uint32_t startInstance)
    {
        ContextEntry entry(m_owner, shared());
        if (FAILED(call(method)))
        {
            return;
        }
        if (m_deferred)
        {
            Command& c = m_commands.back();
            c.kind = Command::Draw;
            c.state = std::make_shared<PipelineState>(m_state);
            c.count = count;
            c.instances = instances;
            c.start = start;
            c.baseVertex = baseVertex;
            c.startInstance = startInstance;
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        StandInDrawSnapshot snap;
        snap.method = method;
        snap.count = count;
        snap.instanceCount = instances;
        snap.start = start;
        snap.baseVertex = baseVertex;
        snap.startInstance = startInstance;
        snap.inputLayout = m_state.layout.id();
        for (uint32_t i = 0; i < kVertexSlots; ++i)
        {
            if (m_state.vertexBuffers[i].get())
            {
                snap.vertexBuffers.push_back(
                    {i, m_state.vertexBuffers[i].id(), m_state.strides[i], m_state.offsets[i]});
                dataOf(m_state.vertexBuffers[i].get())->markUsed(shared());
            }
        }
        snap.indexBuffer = m_state.indexBuffer.id();
        if (m_state.indexBuffer.get())
        {
            dataOf(m_state.indexBuffer.get())->markUsed(shared());
        }
        snap.indexFormat = m_state.indexFormat;
        snap.indexOffset = m_state.indexOffset;
        snap.topology = m_state.topology;
        snap.viewports = m_state.viewports;
        snap.scissorRects = m_state.scissors;
        snap.rasterizerState = m_state.rasterizer.id();
        snap.blendState = m_state.blend.id();
        std::memcpy(snap.blendFactor, m_state.blendFactor, sizeof m_state.blendFactor);
        snap.sampleMask = m_state.sampleMask;
        snap.depthStencilState = m_state.depthStencilState.id();
        snap.stencilRef = m_state.stencilRef;
        for (const RefSlot& rt : m_state.renderTargets)
        {
            if (rt.get())
            {
                snap.renderTargets.push_back(rt.id());
                markView(rt.get());
            }
        }
        snap.depthStencilView = m_state.depthStencilView.id();
        markView(m_state.depthStencilView.get());
        for (uint32_t s = 0; s < 6; ++s)
        {
            const Stage& stage = m_state.stages[s];
            StandInStageSnapshot& out = snap.stages[s];
            out.shaderHash = stage.hash;
            out.samplers = boundIds(stage.samplers);
            out.views = boundIds(stage.views);
            for (const auto& [slot, id] : out.views)
            {
                markView(stage.views[slot].get());
            }
            for (uint32_t slot = 0; slot < 14; ++slot)
            {
                ResourceData* r = dataOf(stage.constantBuffers[slot].get());
                if (r)
                {
                    const uint8_t* bytes = r->storage();
                    out.constantBuffers.push_back(
                        {slot, bytes ? std::vector<uint8_t>(bytes, bytes + r->totalSize())
                                     : std::vector<uint8_t>()});
                    r->markUsed(shared());
                }
            }
        }
        shared().draws.push_back(std::move(snap));
    }

    PipelineState m_state;
    bool m_deferred = false;

public:
    // This context's own calls (guarded by the device's lock).
    std::map<std::string, uint64_t> m_counters;
    std::vector<std::string> m_log;

private:
    std::vector<Command> m_commands;
    std::set<const ResourceData*> m_discarded;
    std::map<const ResourceData*, DeferredMap> m_deferredMaps;

public:
private:
    static bool mapAllowed(const ResourceData& r, D3D11_MAP type)
    {
        switch (r.usage)
        {
        case D3D11_USAGE_DYNAMIC:
            return type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE;
        case D3D11_USAGE_STAGING:
        {
            const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
            const bool writes = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
            return (reads || writes) && (!reads || (r.cpuAccess & D3D11_CPU_ACCESS_READ)) &&
                   (!writes || (r.cpuAccess & D3D11_CPU_ACCESS_WRITE));
        }
        default:
            return false;
        }
    }

    // Turns the command call() has just recorded into an action for execution time.
    void defer(std::function<void(ID3D11DeviceContext&)> action)
    {
        Command& c = m_commands.back();
        c.kind = Command::Action;
        c.action = std::move(action);
    }

    // A deferred map writes into memory of the list's own; the bytes reach the resource when
    // the list runs. The first map of a resource in a list must discard.
    HRESULT mapDeferred(ResourceData& r, uint32_t sub, D3D11_MAP type,
                        D3D11_MAPPED_SUBRESOURCE* mapped)
    {
        m_commands.pop_back(); // the map reaches the list through its unmap
        if (r.usage != D3D11_USAGE_DYNAMIC || sub != 0)
        {
            return E_INVALIDARG;
        }
        if (type == D3D11_MAP_WRITE_NO_OVERWRITE && !m_discarded.count(&r))
        {
            return D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD;
        }
        m_discarded.insert(&r);
        DeferredMap& m = m_deferredMaps[&r];
        m.bytes.assign(size_t(r.totalSize()), 0);
        m.type = type;
        mapped->pData = m.bytes.data();
        mapped->RowPitch = r.rowPitch(0);
        mapped->DepthPitch = uint32_t(r.depthPitch(0));
        return S_OK;
    }

    // Copies the caller's source now (it may be gone when the list runs). Without driver
    // command lists the runtime reads the source displaced by the box's start, as documented;
    // callers that know this move their pointer back by the same amount.
    void deferUpdate(ID3D11Resource* destination, const ResourceData& r, uint32_t sub,
                     const D3D11_BOX* box, const uint8_t* data, uint32_t rowPitch,
                     uint32_t depthPitch)
    {
        const uint32_t mip = sub % r.mips;
        const bool isBuffer = r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        const FormatInfo* info = formatInfo(r.format);
        const uint32_t unit = info && info->kind == FormatKind_Block ? 4u : 1u;
        D3D11_BOX b = {0,
                       0,
                       0,
                       isBuffer ? r.width : r.mipWidth(mip),
                       isBuffer ? 1u : r.mipHeight(mip),
                       r.mipDepth(mip)};
        if (box)
        {
            b = *box;
        }
        if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back)
        {
            return;
        }
        const uint64_t rowBytes =
            isBuffer ? b.right - b.left : formatRowPitch(r.format, b.right - b.left);
        const uint32_t rows = isBuffer ? 1u : (b.bottom - b.top + unit - 1) / unit;
        const uint32_t depths = b.back - b.front;
        if (box && !shared().config.driverCommandLists)
        {
            const uint64_t left =
                isBuffer ? b.left : formatRowPitch(r.format, b.left / unit * unit);
            data += uint64_t(b.front) * depthPitch + uint64_t(b.top / unit) * rowPitch + left;
        }
        const uint64_t size =
            uint64_t(depths - 1) * depthPitch + uint64_t(rows - 1) * rowPitch + rowBytes;
        std::vector<uint8_t> copy(data, data + size);
        RefSlot held;
        held.set(destination);
        const bool hasBox = box != nullptr;
        defer(
            [held, copy, sub, b, hasBox, rowPitch, depthPitch](ID3D11DeviceContext& ctx)
            {
                ctx.UpdateSubresource(static_cast<ID3D11Resource*>(held.get()), sub,
                                      hasBox ? &b : nullptr, copy.data(), rowPitch, depthPitch);
            });
    }

    // Writes a box of the subresource from caller memory laid out with the given pitches.
    void writeRegion(ResourceData& r, uint32_t sub, const D3D11_BOX* box, const uint8_t* data,
                     uint32_t rowPitch, uint32_t depthPitch)
    {
        const uint32_t mip = sub % r.mips;
        D3D11_BOX full = {0,
                          0,
                          0,
                          r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? r.width
                                                                         : r.mipWidth(mip),
                          r.mipHeight(mip),
                          r.mipDepth(mip)};
        if (r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        {
            full.bottom = 1;
        }
        const D3D11_BOX b = box ? *box : full;
        if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > full.right ||
            b.bottom > full.bottom || b.back > full.back)
        {
            return; // empty or outside: the original ignores it
        }
        uint8_t* base = r.storage();
        if (!base)
        {
            return;
        }
        base += r.subresourceOffset(sub);
        const FormatInfo* info = formatInfo(r.format);
        const bool isBuffer = r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        const bool blocks = info && info->kind == FormatKind_Block;
        const uint32_t unit = blocks ? 4u : 1u;
        const uint64_t x0 = isBuffer ? b.left : formatRowPitch(r.format, b.left / unit * unit);
        const uint64_t rowBytes =
            isBuffer ? b.right - b.left : formatRowPitch(r.format, b.right - b.left);
        const uint32_t y0 = b.top / unit;
        const uint32_t rowCount = isBuffer ? 1u : (b.bottom - b.top + unit - 1) / unit;
        const uint32_t dstRow = r.rowPitch(mip);
        const uint64_t dstDepth = r.depthPitch(mip);
        for (uint32_t z = 0; z < b.back - b.front; ++z)
        {
            for (uint32_t y = 0; y < rowCount; ++y)
            {
                std::memcpy(base + (b.front + z) * dstDepth + uint64_t(y0 + y) * dstRow + x0,
                            data + uint64_t(z) * depthPitch + uint64_t(y) * rowPitch,
                            size_t(rowBytes));
            }
        }
    }

    template <class Encode>
    void clearView(ID3D11Resource* resource, const D3D11_VIEW_DESC& desc, Encode encode)
    {
        ResourceData* r = dataOf(resource);
        const FormatInfo* info = formatInfo(desc.Format);
        if (!r || !info || info->bits % 8 != 0)
        {
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(shared().lock);
        uint8_t* base = r->storage();
        if (!base)
        {
            return;
        }
        const uint32_t pixelBytes = info->bits / 8;
        const uint32_t mip = desc.MipSlice;
        const uint32_t first = desc.ArraySize ? desc.FirstArraySlice : 0;
        const uint32_t count = desc.ArraySize ? desc.ArraySize : r->slices;
        for (uint32_t slice = first; slice < first + count && slice < r->slices; ++slice)
        {
            uint8_t* p = base + r->subresourceOffset(mip + slice * r->mips);
            const uint64_t pixels = r->subresourceSize(mip) / pixelBytes;
            for (uint64_t i = 0; i < pixels; ++i)
            {
                encode(desc.Format, p + i * pixelBytes);
            }
        }
        r->markUsed(shared());
    }

    std::atomic<uint32_t> m_owner{0};
};

std::string describeFormat(uint32_t format)
{
    const FormatInfo* info = formatInfo(format);
    return info ? info->name + 12 : "?"; // without "DXGI_FORMAT_"
}

uint32_t fullMipCount(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t largest = std::max(w, std::max(h, d));
    uint32_t levels = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// The rules of usage, CPU access and binding that every resource shares.
bool usageFits(D3D11_USAGE usage, uint32_t bind, uint32_t cpu, const void* initialData)
{
    constexpr uint32_t gpuWritten = D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                                    D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT;
    if (cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE))
    {
        return false;
    }
    switch (usage)
    {
    case D3D11_USAGE_DEFAULT:
        return cpu == 0;
    case D3D11_USAGE_IMMUTABLE:
        return cpu == 0 && initialData != nullptr && (bind & gpuWritten) == 0 && bind != 0;
    case D3D11_USAGE_DYNAMIC:
        return cpu == D3D11_CPU_ACCESS_WRITE && (bind & gpuWritten) == 0 && bind != 0;
    case D3D11_USAGE_STAGING:
        return bind == 0 && cpu != 0;
    default:
        return false;
    }
}

// Format rules of textures: a known format, no depth binding for colour formats, no render
// target or depth binding of compressed formats.
bool textureFormatFits(uint32_t format, uint32_t bind)
{
    const FormatInfo* info = formatInfo(format);
    if (!info || format == DXGI_FORMAT_UNKNOWN)
    {
        return false;
    }
    if ((bind & D3D11_BIND_DEPTH_STENCIL) != 0)
    {
        bool depthFamily = info->kind == FormatKind_Depth;
        for (uint32_t f = 0; f < DXGI_FORMAT_COUNT && !depthFamily; ++f)
        {
            depthFamily = formatInfo(f)->kind == FormatKind_Depth &&
                          formatInfo(f)->family == info->family && info->family == format;
        }
        if (!depthFamily || (bind & D3D11_BIND_RENDER_TARGET))
        {
            return false;
        }
    }
    if ((bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) &&
        info->kind == FormatKind_Block)
    {
        return false;
    }
    if ((bind & D3D11_BIND_RENDER_TARGET) && info->kind == FormatKind_Depth)
    {
        return false;
    }
    return true;
}

bool hasUnknownBits(uint32_t bind)
{
    return (bind & ~0xFFu) != 0;
}

// The debug interfaces hold a reference to their device.
class DebugImpl final : public RefCountedObject<ID3D11Debug>
{
public:
    DebugImpl(ID3D11Device* device, StandInDevice* standIn) : m_device(device), m_standIn(standIn)
    {
        m_device->AddRef();
    }
    ~DebugImpl() override { m_device->Release(); }
    HRESULT ReportLiveDeviceObjects(uint32_t) override
    {
        const std::string report = m_standIn->leakReport();
        std::fprintf(stderr, "Live device objects:\n%s", report.c_str());
        return S_OK;
    }

private:
    ID3D11Device* m_device;
    StandInDevice* m_standIn;
};

class InfoQueueImpl final : public RefCountedObject<ID3D11InfoQueue>
{
public:
    InfoQueueImpl(ID3D11Device* device, std::shared_ptr<DeviceShared> shared)
        : m_device(device), m_shared(std::move(shared))
    {
        m_device->AddRef();
    }
    ~InfoQueueImpl() override { m_device->Release(); }
    HRESULT SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY severity, int32_t enable) override
    {
        if (severity > D3D11_MESSAGE_SEVERITY_MESSAGE)
        {
            return E_INVALIDARG;
        }
        m_break[severity] = enable != 0;
        return S_OK;
    }
    int32_t GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY severity) override
    {
        return severity <= D3D11_MESSAGE_SEVERITY_MESSAGE && m_break[severity] ? 1 : 0;
    }
    HRESULT SetBreakOnID(uint32_t id, int32_t enable) override
    {
        if (enable)
        {
            m_idsNotBreaking.erase(id);
        }
        else
        {
            m_idsNotBreaking.insert(id);
        }
        return S_OK;
    }
    int32_t GetBreakOnID(uint32_t id) override { return m_idsNotBreaking.count(id) ? 0 : 1; }
    uint64_t GetNumStoredMessages() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        return m_shared->refusals;
    }
    void ClearStoredMessages() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_shared->refusals = 0;
    }

private:
    ID3D11Device* m_device;
    std::shared_ptr<DeviceShared> m_shared;
    bool m_break[5] = {};
    std::set<uint32_t> m_idsNotBreaking;
};

// The DXGI side of a device: its adapter. Held apart from the device object so the device's
// own interfaces stay one reference count.
class DxgiDeviceImpl final : public RefCountedObject<IDXGIDevice>
{
public:
    explicit DxgiDeviceImpl(IDXGIAdapter1* adapter) : m_adapter(adapter)
    {
        if (m_adapter)
        {
            m_adapter->AddRef();
        }
    }
    ~DxgiDeviceImpl() override
    {
        if (m_adapter)
        {
            m_adapter->Release();
        }
    }
    HRESULT GetAdapter(IDXGIAdapter** adapter) override
    {
        if (!adapter)
        {
            return E_POINTER;
        }
        *adapter = nullptr;
        const HRESULT injected = detail::standInConfigCall("GetAdapter");
        if (FAILED(injected))
        {
            return injected;
        }
        if (!m_adapter)
        {
            return DXGI_ERROR_NOT_FOUND;
        }
        m_adapter->AddRef();
        *adapter = m_adapter;
        return S_OK;
    }

private:
    IDXGIAdapter1* m_adapter;
};

class DeviceImpl final : public RefCountedObject<ID3D11Device>, public StandInDevice
{
public:
    DeviceImpl(const StandInConfig& config, D3D_FEATURE_LEVEL level, uint32_t flags)
        : m_shared(std::make_shared<DeviceShared>()), m_level(level), m_flags(flags)
    {
        m_shared->config = config;
        m_shared->device = this;
        for (const StandInInjection& injection : config.injectedFailures)
        {
            m_shared->injections.push_back({injection.method, injection.hr, injection.every});
        }
        m_context = new ContextImpl(m_shared, false);
    }

    void setAdapter(IDXGIAdapter1* adapter) { m_adapter = adapter; }

    ~DeviceImpl() override
    {
        if (m_adapter)
        {
            m_adapter->Release();
        }
        // What the immediate context still binds is not a leak of the application's.
        m_context->resetState();
        std::string report = leakReport();
        if (!report.empty())
        {
            std::fprintf(stderr, "Stand-in device released with live objects:\n%s", report.c_str());
        }
        {
            std::lock_guard<std::mutex> guard(s_configLock);
            s_lastLeakReport = report;
        }
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_shared->device = nullptr;
        m_context->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
        {
            return E_POINTER;
        }
        if (riid == IID_StandInDevice)
        {
            *object = static_cast<StandInDevice*>(this);
            return S_OK;
        }
        *object = nullptr;
        if (riid == IID_IDXGIDevice)
        {
            *object = static_cast<IDXGIDevice*>(new DxgiDeviceImpl(m_adapter));
            return S_OK;
        }
        if ((m_flags & D3D11_CREATE_DEVICE_DEBUG) && riid == IID_ID3D11Debug)
        {
            *object = static_cast<ID3D11Debug*>(new DebugImpl(this, this));
            return S_OK;
        }
        if ((m_flags & D3D11_CREATE_DEVICE_DEBUG) && riid == IID_ID3D11InfoQueue)
        {
            *object = static_cast<ID3D11InfoQueue*>(new InfoQueueImpl(this, m_shared));
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // ---- Resources ---------------------------------------------------------------------

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                         ID3D11Buffer** out) override
    {
        const HRESULT injected = m_shared->enter("CreateBuffer");
        if (FAILED(injected) || !desc)
        {
            return desc ? injected : E_INVALIDARG;
        }
        const bool constant = desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER;
        if (desc->ByteWidth == 0 || hasUnknownBits(desc->BindFlags) ||
            !usageFits(desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                       init ? init->pSysMem : nullptr) ||
            (constant &&
             (desc->ByteWidth % 16 != 0 || desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER ||
              desc->ByteWidth > 65536)) ||
            (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) ||
            (init && !init->pSysMem))
        {
            return refuse();
        }
        if (!out)
        {
            return S_FALSE; // validation only, as the original answers
        }
        char text[96];
        std::snprintf(text, sizeof text, "%u bytes, usage %u, bind 0x%x", desc->ByteWidth,
                      desc->Usage, desc->BindFlags);
        auto* buffer = new (std::nothrow) BufferImpl(m_shared, *desc, text);
        if (!buffer)
        {
            return E_OUTOFMEMORY;
        }
        buffer->dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
        buffer->width = desc->ByteWidth;
        fillCommon(*buffer, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags);
        uploadInitial(*buffer, init);
        *out = buffer;
        return S_OK;
    }

    HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                            ID3D11Texture1D** out) override
    {
        const HRESULT injected = m_shared->enter("CreateTexture1D");
        if (FAILED(injected) || !desc)
        {
            return desc ? injected : E_INVALIDARG;
        }
        return createTexture<Texture1DImpl>(
            "Texture1D", *desc, desc->Width, 1, 1, desc->MipLevels, desc->ArraySize, desc->Format,
            desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, 1, init, out);
    }

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                            ID3D11Texture2D** out) override
    {
        const HRESULT injected = m_shared->enter("CreateTexture2D");
        if (FAILED(injected) || !desc)
        {
            return desc ? injected : E_INVALIDARG;
        }
        return createTexture<Texture2DImpl>("Texture2D", *desc, desc->Width, desc->Height, 1,
                                            desc->MipLevels, desc->ArraySize, desc->Format,
                                            desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                                            desc->MiscFlags, desc->SampleDesc.Count, init, out);
    }

    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                            ID3D11Texture3D** out) override
    {
        const HRESULT injected = m_shared->enter("CreateTexture3D");
        if (FAILED(injected) || !desc)
        {
            return desc ? injected : E_INVALIDARG;
        }
        if (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE)
        {
            return refuse();
        }
        return createTexture<Texture3DImpl>("Texture3D", *desc, desc->Width, desc->Height,
                                            desc->Depth, desc->MipLevels, 1, desc->Format,
                                            desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                                            desc->MiscFlags, 1, init, out);
    }

    // ---- Views -------------------------------------------------------------------------

    HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** out) override
    {
        return createView<ID3D11ShaderResourceView>("CreateShaderResourceView",
                                                    "ShaderResourceView", resource, desc,
                                                    D3D11_BIND_SHADER_RESOURCE, out);
    }

    HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                   const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** out) override
    {
        return createView<ID3D11RenderTargetView>("CreateRenderTargetView", "RenderTargetView",
                                                  resource, desc, D3D11_BIND_RENDER_TARGET, out);
    }

    HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                   const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** out) override
    {
        return createView<ID3D11DepthStencilView>("CreateDepthStencilView", "DepthStencilView",
                                                  resource, desc, D3D11_BIND_DEPTH_STENCIL, out);
    }

    // ---- Shaders and layouts -------------------------------------------------------------

    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                              const void* bytecode, size_t length, ID3D11InputLayout** out) override
    {
        const HRESULT injected = m_shared->enter("CreateInputLayout");
        if (FAILED(injected))
        {
            return injected;
        }
        DxbcShader shader;
        // An empty element list is valid for a shader that reads no vertex inputs.
        if ((count != 0 && !elements) || count > 32 || !parseDxbc(bytecode, length, shader) ||
            !shader.hasInputSignature)
        {
            return refuse();
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const FormatInfo* info = formatInfo(elements[i].Format);
            if (!elements[i].SemanticName || !info || elements[i].Format == DXGI_FORMAT_UNKNOWN ||
                elements[i].InputSlot >= 32)
            {
                return refuse();
            }
        }
        // Every value the vertex shader reads (system values aside) must come from the layout.
        for (const DxbcSignatureElement& input : shader.inputs)
        {
            if (input.systemValue != 0)
            {
                continue;
            }
            bool found = false;
            for (uint32_t i = 0; i < count && !found; ++i)
            {
                found = strcasecmp(elements[i].SemanticName, input.semanticName.c_str()) == 0 &&
                        elements[i].SemanticIndex == input.semanticIndex;
            }
            if (!found)
            {
                return refuse();
            }
        }
        if (!out)
        {
            return S_FALSE;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%u elements", count);
        *out = new InputLayoutImpl(m_shared, "InputLayout", text);
        return S_OK;
    }

    HRESULT CreateVertexShader(const void* b, size_t n, ID3D11ClassLinkage*,
                               ID3D11VertexShader** out) override
    {
        return createShader<ID3D11VertexShader>("CreateVertexShader", "VertexShader",
                                                D3D11_SHVER_VERTEX_SHADER, b, n, out);
    }
    HRESULT CreatePixelShader(const void* b, size_t n, ID3D11ClassLinkage*,
                              ID3D11PixelShader** out) override
    {
        return createShader<ID3D11PixelShader>("CreatePixelShader", "PixelShader",
                                               D3D11_SHVER_PIXEL_SHADER, b, n, out);
    }
    HRESULT CreateGeometryShader(const void* b, size_t n, ID3D11ClassLinkage*,
                                 ID3D11GeometryShader** out) override
    {
        return createShader<ID3D11GeometryShader>("CreateGeometryShader", "GeometryShader",
                                                  D3D11_SHVER_GEOMETRY_SHADER, b, n, out);
    }
    HRESULT CreateHullShader(const void* b, size_t n, ID3D11ClassLinkage*,
                             ID3D11HullShader** out) override
    {
        return createShader<ID3D11HullShader>("CreateHullShader", "HullShader",
                                              D3D11_SHVER_HULL_SHADER, b, n, out);
    }
    HRESULT CreateDomainShader(const void* b, size_t n, ID3D11ClassLinkage*,
                               ID3D11DomainShader** out) override
    {
        return createShader<ID3D11DomainShader>("CreateDomainShader", "DomainShader",
                                                D3D11_SHVER_DOMAIN_SHADER, b, n, out);
    }
    HRESULT CreateComputeShader(const void* b, size_t n, ID3D11ClassLinkage*,
                                ID3D11ComputeShader** out) override
    {
        return createShader<ID3D11ComputeShader>("CreateComputeShader", "ComputeShader",
                                                 D3D11_SHVER_COMPUTE_SHADER, b, n, out);
    }

    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) override
    {
        const HRESULT injected = m_shared->enter("CreateQuery");
        if (FAILED(injected))
        {
            return injected;
        }
        if (!desc || desc->Query > D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3)
        {
            return refuse();
        }
        if (!out)
        {
            return S_FALSE;
        }
        char text[32];
        std::snprintf(text, sizeof text, "kind %u", desc->Query);
        *out = new QueryImpl(m_shared, *desc, text);
        return S_OK;
    }

    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override
    {
        const HRESULT injected = m_shared->enter("CreateSamplerState");
        if (FAILED(injected) || !desc || desc->MaxAnisotropy > 16 || desc->MinLOD > desc->MaxLOD)
        {
            return FAILED(injected) ? injected : E_INVALIDARG;
        }
        return finishState<ID3D11SamplerState>("SamplerState", *desc, out);
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                  ID3D11RasterizerState** out) override
    {
        const HRESULT injected = m_shared->enter("CreateRasterizerState");
        if (FAILED(injected) || !desc || desc->FillMode < 2 || desc->FillMode > 3 ||
            desc->CullMode < 1 || desc->CullMode > 3)
        {
            return FAILED(injected) ? injected : E_INVALIDARG;
        }
        return finishState<ID3D11RasterizerState>("RasterizerState", *desc, out);
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                    ID3D11DepthStencilState** out) override
    {
        const HRESULT injected = m_shared->enter("CreateDepthStencilState");
        if (FAILED(injected) || !desc || desc->DepthWriteMask > 1)
        {
            return FAILED(injected) ? injected : E_INVALIDARG;
        }
        return finishState<ID3D11DepthStencilState>("DepthStencilState", *desc, out);
    }
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) override
    {
        const HRESULT injected = m_shared->enter("CreateBlendState");
        if (FAILED(injected) || !desc)
        {
            return FAILED(injected) ? injected : E_INVALIDARG;
        }
        return finishState<ID3D11BlendState>("BlendState", *desc, out);
    }

    std::vector<StandInDrawSnapshot> drawSnapshots() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        return m_shared->draws;
    }
    uint64_t objectId(IUnknown* object) override { return idOf(object); }
    uint64_t contextCallCount(ID3D11DeviceContext* context, const char* method) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        auto* impl = static_cast<ContextImpl*>(context);
        auto it = impl->m_counters.find(method);
        return it == impl->m_counters.end() ? 0 : it->second;
    }
    std::vector<std::string> contextCallLog(ID3D11DeviceContext* context) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        return static_cast<ContextImpl*>(context)->m_log;
    }
    HRESULT enter(const char* method) { return m_shared->enter(method); }

    HRESULT CreateDeferredContext(uint32_t flags, ID3D11DeviceContext** out) override
    {
        const HRESULT injected = m_shared->enter("CreateDeferredContext");
        if (FAILED(injected))
        {
            return injected;
        }
        if (flags != 0 || (m_flags & D3D11_CREATE_DEVICE_SINGLETHREADED))
        {
            return DXGI_ERROR_INVALID_CALL;
        }
        if (!out)
        {
            return S_FALSE;
        }
        *out = new ContextImpl(m_shared, true);
        return S_OK;
    }

    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, uint32_t size) override
    {
        const HRESULT injected = m_shared->enter("CheckFeatureSupport");
        if (FAILED(injected))
        {
            return injected;
        }
        if (!data)
        {
            return refuse();
        }
        const StandInConfig& c = m_shared->config;
        if (feature == D3D11_FEATURE_THREADING && size == sizeof(D3D11_FEATURE_DATA_THREADING))
        {
            const D3D11_FEATURE_DATA_THREADING caps = {c.driverConcurrentCreates ? 1 : 0,
                                                       c.driverCommandLists ? 1 : 0};
            std::memcpy(data, &caps, sizeof caps);
            return S_OK;
        }
        if (feature == D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS &&
            size == sizeof(D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS))
        {
            const D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS caps = {c.computeShadersOn10x ? 1
                                                                                            : 0};
            std::memcpy(data, &caps, sizeof caps);
            return S_OK;
        }
        return refuse();
    }

    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_level; }
    uint32_t GetCreationFlags() override { return m_flags; }
    void GetImmediateContext(ID3D11DeviceContext** context) override
    {
        m_context->AddRef();
        *context = m_context;
    }

    // ---- The test-facing side --------------------------------------------------------------

    void injectFailure(const char* method, HRESULT hr, bool every) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_shared->injections.push_back({method, hr, every});
    }
    void clearFailures() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_shared->injections.clear();
    }
    std::vector<StandInObjectRecord> liveObjects() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        std::vector<StandInObjectRecord> out;
        for (const auto& [id, entry] : m_shared->registry)
        {
            out.push_back(
                {id, entry.kind, entry.description, entry.refCount(), entry.creatingThread});
        }
        return out;
    }
    std::string leakReport() override
    {
        std::string report;
        for (const StandInObjectRecord& r : liveObjects())
        {
            if (r.id == m_context->id())
            {
                continue;
            }
            char line[256];
            std::snprintf(line, sizeof line, "#%llu %s (%s) refs %u thread %u\n",
                          static_cast<unsigned long long>(r.id), r.kind.c_str(),
                          r.description.c_str(), r.refCount, r.creatingThread);
            report += line;
        }
        return report;
    }
    uint64_t callCount(const char* method) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        auto it = m_shared->counters.find(method);
        return it == m_shared->counters.end() ? 0 : it->second;
    }
    std::vector<std::string> callLog() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        return m_shared->log;
    }
    uint64_t threadViolations() override { return m_shared->threadViolations.load(); }
    void setContextCallHook(CallHook hook, void* user) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        m_shared->hook = hook;
        m_shared->hookUser = user;
    }
    std::vector<uint8_t> resourceBytes(ID3D11Resource* resource) override
    {
        ResourceData* r = dataOf(resource);
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        if (!r || !r->stored())
        {
            return {};
        }
        r->storage();
        return r->bytes;
    }
    bool subresourceLayout(ID3D11Resource* resource, uint32_t sub, uint64_t& offset,
                           uint32_t& rowPitch, uint32_t& depthPitch) override
    {
        ResourceData* r = dataOf(resource);
        if (!r || sub >= r->subresourceCount())
        {
            return false;
        }
        offset = r->subresourceOffset(sub);
        rowPitch = r->rowPitch(sub % r->mips);
        depthPitch = uint32_t(r->depthPitch(sub % r->mips));
        return true;
    }
    void presentFrame() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        ++m_shared->presented;
    }
    uint64_t presentedFrames() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        return m_shared->presented;
    }

private:
    void fillCommon(ResourceData& r, D3D11_USAGE usage, uint32_t bind, uint32_t cpu, uint32_t misc)
    {
        r.usage = usage;
        r.bindFlags = bind;
        r.cpuAccess = cpu;
        r.miscFlags = misc;
        r.cap = m_shared->config.storageCapBytes;
    }

    // Copies the initial data of every subresource, honouring the caller's pitches.
    void uploadInitial(ResourceData& r, const D3D11_SUBRESOURCE_DATA* init)
    {
        if (!init)
        {
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        uint8_t* base = r.storage();
        if (!base)
        {
            return;
        }
        for (uint32_t sub = 0; sub < r.subresourceCount(); ++sub)
        {
            const uint32_t mip = sub % r.mips;
            const uint8_t* src = static_cast<const uint8_t*>(init[sub].pSysMem);
            if (!src)
            {
                continue;
            }
            const uint32_t rowBytes = r.rowPitch(mip);
            const uint32_t srcRow = init[sub].SysMemPitch ? init[sub].SysMemPitch : rowBytes;
            const uint64_t srcSlice = init[sub].SysMemSlicePitch ? init[sub].SysMemSlicePitch
                                                                 : uint64_t(srcRow) * r.rows(mip);
            uint8_t* dst = base + r.subresourceOffset(sub);
            for (uint32_t z = 0; z < r.mipDepth(mip); ++z)
            {
                for (uint32_t y = 0; y < r.rows(mip); ++y)
                {
                    std::memcpy(dst + z * r.depthPitch(mip) + uint64_t(y) * rowBytes,
                                src + z * srcSlice + uint64_t(y) * srcRow, rowBytes);
                }
            }
        }
    }

    template <class Impl, class Desc, class Interface>
    HRESULT createTexture(const char* kind, const Desc& desc, uint32_t w, uint32_t h, uint32_t d,
                          uint32_t mips, uint32_t slices, uint32_t format, D3D11_USAGE usage,
                          uint32_t bind, uint32_t cpu, uint32_t misc, uint32_t samples,
                          const D3D11_SUBRESOURCE_DATA* init, Interface** out)
    {
        constexpr uint32_t kMaxSize = 16384;
        const uint32_t fullMips = fullMipCount(w, h, d);
        const bool cube = misc & D3D11_RESOURCE_MISC_TEXTURECUBE;
        if (w == 0 || h == 0 || d == 0 || w > kMaxSize || h > kMaxSize || d > 2048 || slices == 0 ||
            slices > 2048 || mips > fullMips || samples == 0 ||
            (samples > 1 && (mips != 1 || cpu != 0)) || hasUnknownBits(bind) ||
            (bind &
             (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER)) ||
            !usageFits(usage, bind, cpu, init ? init->pSysMem : nullptr) ||
            !textureFormatFits(format, bind) || (cube && (slices % 6 != 0 || w != h)) ||
            (init && !init->pSysMem))
        {
            return refuse();
        }
        if (!out)
        {
            return S_FALSE;
        }
        char text[128];
        std::snprintf(text, sizeof text, "%ux%ux%u, %u mips, %u slices, %s, usage %u, bind 0x%x", w,
                      h, d, mips ? mips : fullMips, slices, describeFormat(format).c_str(), usage,
                      bind);
        auto* texture = new (std::nothrow) Impl(m_shared, kind, desc, text);
        if (!texture)
        {
            return E_OUTOFMEMORY;
        }
        texture->dimension =
            std::is_same_v<Impl, Texture1DImpl>
                ? D3D11_RESOURCE_DIMENSION_TEXTURE1D
                : (std::is_same_v<Impl, Texture2DImpl> ? D3D11_RESOURCE_DIMENSION_TEXTURE2D
                                                       : D3D11_RESOURCE_DIMENSION_TEXTURE3D);
        texture->format = format;
        texture->width = w;
        texture->height = h;
        texture->depth = d;
        texture->mips = mips ? mips : fullMips;
        texture->slices = slices;
        fillCommon(*texture, usage, bind, cpu, misc);
        uploadInitial(*texture, init);
        *out = texture;
        return S_OK;
    }

    template <class Interface>
    HRESULT createView(const char* method, const char* kind, ID3D11Resource* resource,
                       const D3D11_VIEW_DESC* desc, uint32_t needBind, Interface** out)
    {
        const HRESULT injected = m_shared->enter(method);
        if (FAILED(injected))
        {
            return injected;
        }
        ResourceData* r = dataOf(resource);
        if (!r || !(r->bindFlags & needBind))
        {
            return refuse();
        }
        D3D11_VIEW_DESC v = desc ? *desc : D3D11_VIEW_DESC{};
        if (!desc)
        {
            // A view without a description takes the resource's format, which must be typed.
            if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER || isTypeless(r->format))
            {
                return refuse();
            }
            v.Format = DXGI_FORMAT(r->format);
        }
        if (r->dimension != D3D11_RESOURCE_DIMENSION_BUFFER)
        {
            const FormatInfo* info = formatInfo(v.Format);
            if (!viewFormatFits(r->format, v.Format) || !info || isTypeless(v.Format) ||
                v.MipSlice >= r->mips || v.FirstArraySlice + std::max(1u, v.ArraySize) > r->slices)
            {
                return refuse();
            }
            if (needBind == D3D11_BIND_DEPTH_STENCIL && info->kind != FormatKind_Depth)
            {
                return refuse(); // not a depth format
            }
            if (needBind != D3D11_BIND_DEPTH_STENCIL && info->kind == FormatKind_Depth)
            {
                return refuse();
            }
        }
        if (!out)
        {
            return S_FALSE;
        }
        char text[96];
        std::snprintf(text, sizeof text, "%s, mip %u", describeFormat(v.Format).c_str(),
                      v.MipSlice);
        *out = new ViewImpl<Interface>(m_shared, kind, resource, v, text);
        return S_OK;
    }

    template <class Interface>
    HRESULT createShader(const char* method, const char* kind, uint32_t stage, const void* bytecode,
                         size_t length, Interface** out)
    {
        const HRESULT injected = m_shared->enter(method);
        if (FAILED(injected))
        {
            return injected;
        }
        uint32_t actual = 0;
        if (!bytecode || !dxbcStage(bytecode, length, actual) || actual != stage)
        {
            return refuse();
        }
        if (!out)
        {
            return S_FALSE;
        }
        const uint64_t hash = hashBytes(bytecode, length);
        char text[64];
        std::snprintf(text, sizeof text, "bytecode %016llx", static_cast<unsigned long long>(hash));
        *out = new ShaderImpl<Interface>(m_shared, kind, hash, text);
        return S_OK;
    }

    template <class Interface, class Desc>
    HRESULT finishState(const char* kind, const Desc& desc, Interface** out)
    {
        if (!out)
        {
            return S_FALSE;
        }
        *out = new StateImpl<Interface, Desc>(m_shared, kind, desc);
        return S_OK;
    }

    // A description the device does not accept: counted as an info-queue message.
    HRESULT refuse()
    {
        std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
        ++m_shared->refusals;
        return E_INVALIDARG;
    }

    std::shared_ptr<DeviceShared> m_shared;
    D3D_FEATURE_LEVEL m_level;
    uint32_t m_flags;
    IDXGIAdapter1* m_adapter = nullptr;
    ContextImpl* m_context = nullptr;
};

template <class Interface> void Child<Interface>::GetDevice(ID3D11Device** device)
{
    std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
    *device = m_shared->device;
    if (*device)
    {
        (*device)->AddRef();
    }
}

} // namespace

namespace detail
{
HRESULT standInDeviceCall(ID3D11Device* device, const char* method)
{
    DeviceImpl* impl = dynamic_cast<DeviceImpl*>(device);
    return impl ? impl->enter(method) : S_OK;
}
} // namespace detail

void setStandInConfig(const StandInConfig& config)
{
    std::lock_guard<std::mutex> guard(s_configLock);
    s_config = config;
    s_configInjections = config.injectedFailures;
}

namespace detail
{
HRESULT standInConfigCall(const char* method)
{
    std::lock_guard<std::mutex> guard(s_configLock);
    for (size_t i = 0; i < s_configInjections.size(); ++i)
    {
        if (s_configInjections[i].method == method)
        {
            const HRESULT hr = s_configInjections[i].hr;
            if (!s_configInjections[i].every)
            {
                s_configInjections.erase(s_configInjections.begin() + long(i));
            }
            return hr;
        }
    }
    return S_OK;
}
} // namespace detail

StandInConfig standInConfig()
{
    std::lock_guard<std::mutex> guard(s_configLock);
    return s_config;
}

std::string lastTeardownLeakReport()
{
    std::lock_guard<std::mutex> guard(s_configLock);
    return s_lastLeakReport;
}

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void*, uint32_t flags,
                          const D3D_FEATURE_LEVEL* levels, uint32_t levelCount, uint32_t sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** context)
{
    static const D3D_FEATURE_LEVEL s_defaultLevels[] = {
        D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
        D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (sdkVersion != D3D11_SDK_VERSION || driverType > D3D_DRIVER_TYPE_WARP ||
        (levels == nullptr) != (levelCount == 0))
    {
        return E_INVALIDARG;
    }
    if (!levels)
    {
        levels = s_defaultLevels;
        levelCount = 6;
    }
    const HRESULT injected = detail::standInConfigCall("D3D11CreateDevice");
    if (FAILED(injected))
    {
        return injected;
    }
    const StandInConfig config = standInConfig();
    // With an adapter the driver type must be left unknown, and the adapter says the level.
    if ((adapter != nullptr) != (driverType == D3D_DRIVER_TYPE_UNKNOWN))
    {
        return E_INVALIDARG;
    }
    const uint32_t highest = adapter ? detail::standInAdapterHighestLevel(adapter)
                                     : config.highestFeatureLevel[driverType];
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        if (levels[i] != 0 && levels[i] <= highest)
        {
            if (featureLevel)
            {
                *featureLevel = levels[i];
            }
            if (!device && !context)
            {
                return S_FALSE;
            }
            auto* impl = new (std::nothrow) DeviceImpl(config, levels[i], flags);
            if (!impl)
            {
                return E_OUTOFMEMORY;
            }
            impl->setAdapter(detail::standInDeviceAdapter(adapter, driverType));
            if (context)
            {
                impl->GetImmediateContext(context);
            }
            if (device)
            {
                *device = impl;
            }
            else
            {
                impl->Release();
            }
            return S_OK;
        }
    }
    return DXGI_ERROR_UNSUPPORTED;
}
} // namespace Platform
