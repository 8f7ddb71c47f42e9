// The test-facing side of the stand-in Direct3D 11 device: the world it simulates (config), the
// failure injector, the registry of live objects with its leak report, per-method counters and
// the call log, the bytes a resource holds and the simulated GPU's frame clock.
//
// The device itself is reached only through ID3D11Device; tests get this interface from it
// with QueryInterface(IID_StandInDevice) (no reference is added to the device for it).
//
// Entry points: StandInConfig, setStandInConfig, StandInDevice, lastTeardownLeakReport.
#pragma once

#include "Platform/Graphics/D3D11.h"
#include "Platform/Graphics/Dxgi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
constexpr IID IID_StandInDevice = {
    0x6b0a7e51, 0x3c1d, 0x4f0e, {0x9a, 0x51, 0x1e, 0x7d, 0x4b, 0x2c, 0x90, 0x11}};

struct StandInOutput
{
    std::u16string name = u"\\\\.\\DISPLAY1";
    // In the order the driver lists them; duplicates are kept as the driver gives them.
    std::vector<DXGI_MODE_DESC> modes = {
        {1280, 720, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
        {1920, 1080, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
        {1920, 1080, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
        {1920, 1080, {144, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0},
        {1920, 1080, {60, 1}, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 0},
    };
    DXGI_MODE_DESC desktopMode = {1920, 1080, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
};

struct StandInAdapter
{
    uint32_t vendorId = 0x10DE;
    uint32_t deviceId = 0x0DE1;
    std::u16string description = u"Stand-in graphics adapter";
    uint64_t dedicatedVideoMemory = 1ull << 30;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 2ull << 30;
    // Highest feature level of its hardware driver.
    uint32_t highestFeatureLevel = D3D_FEATURE_LEVEL_11_0;
    std::vector<StandInOutput> outputs = {StandInOutput()};
};

struct StandInPresentRecord
{
    uint32_t syncInterval;
    uint32_t flags;
    uint32_t thread;
};

struct StandInFullscreenRecord
{
    bool fullscreen;
    uint32_t thread;
};

constexpr IID IID_StandInSwapChain = {
    0x6b0a7e52, 0x3c1d, 0x4f0e, {0x9a, 0x51, 0x1e, 0x7d, 0x4b, 0x2c, 0x90, 0x12}};

// The test-facing side of a stand-in swap chain (QueryInterface(IID_StandInSwapChain), no
// reference added).
class StandInSwapChain
{
public:
    virtual std::vector<StandInPresentRecord> presents() = 0;
    virtual std::vector<StandInFullscreenRecord> fullscreenChanges() = 0;

protected:
    ~StandInSwapChain() = default;
};

constexpr IID IID_StandInFactory = {
    0x6b0a7e53, 0x3c1d, 0x4f0e, {0x9a, 0x51, 0x1e, 0x7d, 0x4b, 0x2c, 0x90, 0x13}};

// The test-facing side of a stand-in factory (QueryInterface(IID_StandInFactory), no reference
// added).
class StandInFactory
{
public:
    // The flags of the last MakeWindowAssociation.
    virtual uint32_t windowAssociationFlags() = 0;

protected:
    ~StandInFactory() = default;
};

// A failure injected through the config (see StandInConfig::injectedFailures).
struct StandInInjection
{
    std::string method;
    HRESULT hr;
    bool every;
};

struct StandInConfig
{
    std::vector<StandInAdapter> adapters = {StandInAdapter()};
    // Present answers DXGI_STATUS_OCCLUDED (and presents nothing) while set.
    bool occluded = false;
    // SetFullscreenState(true) answers DXGI_ERROR_NOT_CURRENTLY_AVAILABLE while set.
    bool fullscreenFails = false;
    // The highest feature level each driver type offers (0: that driver type is missing).
    uint32_t highestFeatureLevel[6] = {0,
                                       D3D_FEATURE_LEVEL_11_0,
                                       D3D_FEATURE_LEVEL_11_0,
                                       D3D_FEATURE_LEVEL_11_0,
                                       D3D_FEATURE_LEVEL_10_1,
                                       D3D_FEATURE_LEVEL_10_1};
    // Frames the simulated GPU runs behind the CPU, counted in presents; an event query
    // answers S_FALSE until this many presents have followed its End.
    uint32_t gpuLatencyFrames = 2;
    // Driver caps. Without driver command lists, UpdateSubresource with a box on a deferred
    // context reads its source displaced by the box's start, as the documented runtime does.
    bool driverConcurrentCreates = true;
    bool driverCommandLists = true;
    bool computeShadersOn10x = false;
    // Resources larger than this keep no bytes: reads give zeros and writes are dropped.
    uint64_t storageCapBytes = 64ull << 20;
    // Failures of calls made before a device exists: "CreateDXGIFactory1", "EnumAdapters1",
    // "GetDesc1", "EnumOutputs", "GetDesc" (of an output), "GetDisplayModeList",
    // "D3D11CreateDevice", "GetAdapter", "GetParent" answer hr (once, or every time) from the
    // moment setStandInConfig stores this config. Every device created afterwards also starts
    // with the whole list injected, so the calls a creator makes right after creating it
    // ("CheckFeatureSupport", "CreateQuery", ...) fail as listed.
    std::vector<StandInInjection> injectedFailures;
};

// The config that devices created from now on use.
void setStandInConfig(const StandInConfig& config);
StandInConfig standInConfig();

// One shader stage at a draw; stages are numbered as program kinds (0 pixel, 1 vertex, 2
// geometry, 3 hull, 4 domain, 5 compute). Slots list only what is bound, by object id.
struct StandInStageSnapshot
{
    uint64_t shaderHash = 0; // of the bytecode; 0 for no shader
    std::vector<std::pair<uint32_t, uint64_t>> samplers;
    std::vector<std::pair<uint32_t, uint64_t>> views;
    // The bytes each bound constant buffer held at the draw.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> constantBuffers;
};

struct StandInVertexBufferSnapshot
{
    uint32_t slot;
    uint64_t buffer;
    uint32_t stride;
    uint32_t offset;
};

// The full pipeline state at one draw call.
struct StandInDrawSnapshot
{
    std::string method; // "Draw", "DrawIndexed", ...
    uint32_t count = 0; // vertices or indices (per instance)
    uint32_t instanceCount = 1;
    uint32_t start = 0; // first vertex or index
    int32_t baseVertex = 0;
    uint32_t startInstance = 0;
    uint64_t inputLayout = 0;
    std::vector<StandInVertexBufferSnapshot> vertexBuffers;
    uint64_t indexBuffer = 0;
    uint32_t indexFormat = 0;
    uint32_t indexOffset = 0;
    uint32_t topology = 0;
    std::vector<D3D11_VIEWPORT> viewports;
    std::vector<RECT> scissorRects;
    uint64_t rasterizerState = 0;
    uint64_t blendState = 0;
    float blendFactor[4] = {1, 1, 1, 1};
    uint32_t sampleMask = 0xFFFFFFFFu;
    uint64_t depthStencilState = 0;
    uint32_t stencilRef = 0;
    std::vector<uint64_t> renderTargets;
    uint64_t depthStencilView = 0;
    StandInStageSnapshot stages[6];
};

struct StandInObjectRecord
{
    uint64_t id;
    std::string kind; // "Texture2D", "VertexShader", ...
    std::string description;
    uint32_t refCount;
    uint32_t creatingThread;
};

class StandInDevice
{
public:
    // The next call (every call when every is true) of the named method ("CreateTexture2D",
    // "Map", ...) answers hr and does nothing else.
    virtual void injectFailure(const char* method, HRESULT hr, bool every) = 0;
    virtual void clearFailures() = 0;

    virtual std::vector<StandInObjectRecord> liveObjects() = 0;
    // One line per live object other than the immediate context; empty when none is left.
    virtual std::string leakReport() = 0;

    virtual uint64_t callCount(const char* method) = 0;
    // The snapshot of every draw on the immediate context, in order.
    virtual std::vector<StandInDrawSnapshot> drawSnapshots() = 0;
    // The registry id of a device child (0 for anything else).
    virtual uint64_t objectId(IUnknown* object) = 0;
    // The latest calls (about the last million), oldest first.
    virtual std::vector<std::string> callLog() = 0;
    // The same, of one context's calls only.
    virtual uint64_t contextCallCount(ID3D11DeviceContext* context, const char* method) = 0;
    virtual std::vector<std::string> contextCallLog(ID3D11DeviceContext* context) = 0;
    // Calls made on one context by two threads at once.
    virtual uint64_t threadViolations() = 0;
    // Called inside every context call (after the call is counted, while the calling thread
    // is noted as inside the context), with the method's name.
    using CallHook = void (*)(void* user, const char* method);
    virtual void setContextCallHook(CallHook hook, void* user) = 0;

    // A copy of the bytes the resource holds (all subresources, tightly packed).
    virtual std::vector<uint8_t> resourceBytes(ID3D11Resource* resource) = 0;
    // Byte offset and row pitch of a subresource inside resourceBytes.
    virtual bool subresourceLayout(ID3D11Resource* resource, uint32_t subresource, uint64_t& offset,
                                   uint32_t& rowPitch, uint32_t& depthPitch) = 0;

    // The frame clock: each present submits a frame; the GPU retires a frame once
    // gpuLatencyFrames more have been submitted.
    virtual void presentFrame() = 0;
    virtual uint64_t presentedFrames() = 0;

protected:
    ~StandInDevice() = default;
};

// The leak report written when the last device released its last outside reference (also
// printed to standard error when not empty).
std::string lastTeardownLeakReport();
} // namespace Platform
