// The device layer's GPU resource objects and the engine descriptions they are made from:
// textures (DxTexture), buffers (DxRenderBuffer), render-target views (DxRenderTargetView), sets
// of render targets that own their textures (DxRenderTargetSet) and GPU queries (DxQuery).
//
// Every object is counted: addRef and release are atomic, and the release that reaches zero
// destroys the object (its Direct3D objects, its textures and blocks) and frees it through the
// allocator that gave its memory. The read-side accessors are constant-time reads of what
// creation recorded; none touches the device. Creation lives with the renderer (DxRenderer).
//
// Entry points: TextureDesc, TextureCreateDesc, BufferCreateDesc, RenderTargetViewDesc,
// RenderTargetSetDesc, RenderTargetTexturesDesc, ITexture, IRenderBuffer, IRenderTargetView,
// IRenderTargetSet, DxTexture, DxRenderBuffer, DxRenderTargetView, DxRenderTargetSet, DxQuery,
// DxResourceType.
#pragma once

#include "Engine/Render/Formats/RenderFormats.h"
#include "Platform/Graphics/D3D11.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;

// What a resource object's getType answers: the object's class, with its base for kind tests.
struct DxResourceType
{
    const char* name;
    const DxResourceType* base;
    // True for this type and the types derived from it.
    bool isKindOf(const DxResourceType& other) const;
};

extern const DxResourceType g_dxTextureType;
extern const DxResourceType g_dxRenderBufferType;
extern const DxResourceType g_dxRenderTargetViewType;
extern const DxResourceType g_dxRenderTargetSetType;

// Texture flags.
constexpr uint32_t kTextureFlagCpuRead = 0x1;
constexpr uint32_t kTextureFlagCpuWrite = 0x2;
constexpr uint32_t kTextureFlagStreamable = 0x80;
constexpr uint32_t kTextureFlagGenerateMips = 0x100;
constexpr uint32_t kStreamingBlockSize = 128;
// Direct3D 11's largest 2D texture side and array size.
constexpr uint32_t kMaxTextureSize = 16384;
constexpr uint32_t kMaxTextureArraySize = 2048;

// The description proper of a texture: what a texture keeps of the description it was made
// from (sampleCount takes the place of the count word there).
struct TextureDesc
{
    uint32_t reserved = 0;
    int32_t usage = RenderResourceUsage_Immutable;
    uint32_t flags = 0;
    int32_t type = TextureType_2d;
    int32_t format = TextureFormat_ARGB8888;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1; // array size, or depth of a 3D texture
    uint32_t mipCount = 1;
    uint32_t count = 1; // the short creation form's sample count
    bool srgb = false;
    uint32_t bindFlags = Platform::D3D11_BIND_SHADER_RESOURCE;
    uint32_t subresourceCount = 0;
    const Platform::D3D11_SUBRESOURCE_DATA* subresourceData = nullptr;
    const uint8_t* streamingInfo = nullptr; // a 128-byte streaming block
    const TextureImage* images = nullptr;   // one per array slice
    class DxTexture* target = nullptr;      // re-created in place when given
    uint32_t reserved2 = 0;
};

// The long form of a texture description.
struct TextureCreateDesc : TextureDesc
{
    Platform::DXGI_FORMAT resourceFormat = Platform::DXGI_FORMAT_UNKNOWN; // 0: derived
    Platform::DXGI_FORMAT viewFormat = Platform::DXGI_FORMAT_UNKNOWN;     // 0: derived
    Platform::ID3D11Resource* resource = nullptr; // an existing resource to wrap
    uint32_t firstArraySlice = 0;                 // for views of a wrapped 2D array
    bool noDeviceObject = false;                  // only the engine record
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
};

// Buffer flags.
constexpr uint32_t kBufferFlagCpuRead = 0x1;
constexpr uint32_t kBufferFlagCpuWrite = 0x2;
constexpr uint32_t kBufferFlagRawViews = 0x200;
constexpr uint32_t kBufferFlagStructured = 0x400;
constexpr uint32_t kBufferFlagDrawIndirect = 0x800;

struct BufferCreateDesc
{
    uint32_t reserved = 0;
    int32_t usage = 0;
    uint32_t flags = 0;
    uint32_t size = 0;
    uint32_t bindFlags = 0;
    uint32_t indexFormat = 0; // IndexBufferFormat of an index buffer: kept, not read
    uint32_t reserved2 = 0;
    uint32_t structureStride = 0;
    uint32_t reserved3 = 0;
    const void* initialData = nullptr;
};

constexpr uint32_t kMaxRenderTargets = 8;

struct RenderTargetViewDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t targetCount = 0;
    Platform::ID3D11Resource* renderTargetResources[kMaxRenderTargets] = {};
    Platform::D3D11_RENDER_TARGET_VIEW_DESC renderTargetDescs[kMaxRenderTargets] = {};
    Platform::ID3D11Resource* depthStencilResource = nullptr;
    Platform::D3D11_DEPTH_STENCIL_VIEW_DESC depthStencilDesc = {};
};

// A view over existing textures: one sub-resource index picks the mip (and slice) of each.
struct RenderTargetTexturesDesc
{
    class DxTexture* colorTextures[kMaxRenderTargets] = {};
    uint32_t colorCount = 0;
    class DxTexture* depthTexture = nullptr;
    uint32_t subresource = 0;
};

// The short form of a render-target set's description.
struct RenderTargetSetShortDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved = 1;
    uint32_t mipCount = 1;
    uint32_t colorCount = 0;
    bool hasDepth = false;
    uint8_t reservedByte = 0;
    int32_t colorFormats[kMaxRenderTargets] = {TextureFormat_ARGB8888, TextureFormat_ARGB8888,
                                               TextureFormat_ARGB8888, TextureFormat_ARGB8888,
                                               TextureFormat_ARGB8888, TextureFormat_ARGB8888,
                                               TextureFormat_ARGB8888, TextureFormat_ARGB8888};
    int32_t depthFormat = TextureFormat_D24S8;
    uint32_t textureFlags = 0;
    uint8_t colorSrgb[kMaxRenderTargets] = {};
    uint32_t reservedWords[8] = {};
};

struct RenderTargetSetDesc : RenderTargetSetShortDesc
{
    Platform::ID3D11Resource* colorResources[kMaxRenderTargets] = {};
    Platform::ID3D11Resource* depthResource = nullptr;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t colorBindFlags =
        Platform::D3D11_BIND_RENDER_TARGET | Platform::D3D11_BIND_SHADER_RESOURCE;
};

// The counted base of the device layer's objects.
class DxCountedObject
{
public:
    uint32_t addRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Destroys the object and frees its memory when the count reaches zero.
    uint32_t release();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    explicit DxCountedObject(Allocator& allocator) : m_allocator(&allocator) {}
    virtual ~DxCountedObject() = default;
    DxCountedObject(const DxCountedObject&) = delete;
    DxCountedObject& operator=(const DxCountedObject&) = delete;

    Allocator* m_allocator;

private:
    std::atomic<uint32_t> m_refCount{1};
};

// Allocates an object of T from the allocator (16-byte aligned) and constructs it; null when
// the allocator gives nothing.
template <class T, class... Args> T* newDxObject(Allocator& allocator, Args&&... args);

// ---- Read-side interfaces ---------------------------------------------------------------------

class ITexture
{
public:
    virtual const DxResourceType& getType() const = 0;
    virtual uint32_t getByteSize() const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual int32_t getUsage() const = 0;
    virtual int32_t getFormat() const = 0;
    virtual int32_t getTextureType() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual uint32_t getDepth() const = 0;
    virtual uint32_t getMipCount() const = 0;
    virtual uint32_t getElementCount() const = 0;
    virtual bool isSrgb() const = 0;
    virtual const uint8_t* getStreamingInfo() const = 0;
    virtual const TextureImage* getImages() const = 0;
    virtual uint16_t getStreamingIndex() const = 0;
    virtual void setStreamingIndex(uint16_t index) = 0;

protected:
    ~ITexture() = default;
};

class IRenderBuffer
{
public:
    virtual const DxResourceType& getType() const = 0;
    virtual uint32_t getSize() const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual int32_t getUsage() const = 0;
    virtual uint32_t getIndexFormat() const = 0;

protected:
    ~IRenderBuffer() = default;
};

class IRenderTargetView
{
public:
    virtual const DxResourceType& getType() const = 0;
    virtual const char* getName() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual int32_t getFormat(uint32_t index) const = 0;
    virtual int32_t getDepthFormat() const = 0;
    virtual uint32_t getTargetCount() const = 0;
    virtual bool hasDepthView() const = 0;

protected:
    ~IRenderTargetView() = default;
};

class IRenderTargetSet
{
public:
    virtual const DxResourceType& getType() const = 0;
    virtual const char* getName() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual int32_t getFormat(uint32_t index) const = 0;
    virtual int32_t getDepthFormat() const = 0;
    virtual uint32_t getTargetCount() const = 0;
    virtual bool hasDepthView() const = 0;
    virtual class DxTexture* getColorTexture(uint32_t index) const = 0;
    virtual class DxTexture* getDepthTexture() const = 0;

protected:
    ~IRenderTargetSet() = default;
};

// ---- The objects --------------------------------------------------------------------------------

class DxTexture final : public DxCountedObject, public ITexture
{
public:
    explicit DxTexture(Allocator& allocator) : DxCountedObject(allocator) {}

    const DxResourceType& getType() const override { return g_dxTextureType; }
    uint32_t getByteSize() const override;
    uint32_t getFlags() const override { return m_desc.flags; }
    int32_t getUsage() const override { return m_desc.usage; }
    int32_t getFormat() const override { return m_desc.format; }
    int32_t getTextureType() const override { return m_desc.type; }
    uint32_t getWidth() const override { return m_desc.width; }
    uint32_t getHeight() const override { return m_desc.height; }
    uint32_t getDepth() const override { return m_desc.depth; }
    uint32_t getMipCount() const override { return m_desc.mipCount; }
    uint32_t getElementCount() const override { return m_sampleCount; }
    bool isSrgb() const override { return m_desc.srgb; }
    const uint8_t* getStreamingInfo() const override { return m_streamingInfo; }
    const TextureImage* getImages() const override { return m_images; }
    uint16_t getStreamingIndex() const override { return m_streamingIndex; }
    void setStreamingIndex(uint16_t index) override { m_streamingIndex = index; }
    // Always 0 in this renderer.
    uint32_t getReserved() const { return 0; }

    // Takes over another texture's description, formats, bind flags, resource and views
    // (counted); this texture then owns the resource and the other does not.
    void assignFrom(DxTexture& other);

    Platform::ID3D11Resource* getResource() const { return m_resource; }
    Platform::ID3D11ShaderResourceView* getShaderView(bool linear) const
    {
        return m_shaderViews[linear ? 0 : 1];
    }
    Platform::DXGI_FORMAT getResourceFormat() const { return m_resourceFormat; }
    Platform::DXGI_FORMAT getViewFormat() const { return m_viewFormat; }
    uint32_t getBindFlags() const { return m_bindFlags; }
    uint32_t getSampleCount() const { return m_sampleCount; }
    bool ownsResource() const { return m_ownsResource; }
    const TextureDesc& getDesc() const { return m_desc; }

private:
    friend class DxRenderer;
    ~DxTexture() override;
    // Drops the Direct3D objects (resource and views).
    void releaseDeviceObjects();
    void freeStreamingBlock();
    void freeImages();

    TextureDesc m_desc;
    uint16_t m_sampleCount = 1;
    uint16_t m_streamingIndex = 0;
    uint32_t m_sampleQuality = 0;
    uint32_t m_bindFlags = 0;
    Platform::DXGI_FORMAT m_resourceFormat = Platform::DXGI_FORMAT_UNKNOWN;
    Platform::DXGI_FORMAT m_viewFormat = Platform::DXGI_FORMAT_UNKNOWN;
    uint8_t* m_streamingInfo = nullptr;
    TextureImage* m_images = nullptr;
    uint32_t m_imageCount = 0;
    Platform::ID3D11Resource* m_resource = nullptr;
    Platform::ID3D11Texture1D* m_texture1d = nullptr;
    Platform::ID3D11Texture2D* m_texture2d = nullptr;
    Platform::ID3D11Texture3D* m_texture3d = nullptr;
    // [0] in the linear format, [1] in the view format (the same object when they agree).
    Platform::ID3D11ShaderResourceView* m_shaderViews[2] = {};
    bool m_ownsResource = true;
};

class DxRenderBuffer final : public DxCountedObject, public IRenderBuffer
{
public:
    explicit DxRenderBuffer(Allocator& allocator) : DxCountedObject(allocator) {}

    const DxResourceType& getType() const override { return g_dxRenderBufferType; }
    uint32_t getSize() const override { return m_desc.size; }
    uint32_t getFlags() const override { return m_desc.flags; }
    int32_t getUsage() const override { return m_desc.usage; }
    uint32_t getIndexFormat() const override { return m_desc.indexFormat; }
    // Always 0 in this renderer.
    uint32_t getReserved() const { return 0; }
    Platform::ID3D11Buffer* getBuffer() const { return m_buffer; }

private:
    friend class DxRenderer;
    ~DxRenderBuffer() override;

    Platform::ID3D11Buffer* m_buffer = nullptr;
    BufferCreateDesc m_desc;
};

class DxRenderTargetView : public IRenderTargetView
{
public:
    DxRenderTargetView() = default;
    virtual ~DxRenderTargetView();
    DxRenderTargetView(const DxRenderTargetView&) = delete;
    DxRenderTargetView& operator=(const DxRenderTargetView&) = delete;

    const DxResourceType& getType() const override { return g_dxRenderTargetViewType; }
    const char* getName() const override { return "Unknown"; }
    uint32_t getWidth() const override { return m_width; }
    uint32_t getHeight() const override { return m_height; }
    int32_t getFormat(uint32_t index) const override;
    int32_t getDepthFormat() const override;
    uint32_t getTargetCount() const override { return m_targetCount; }
    bool hasDepthView() const override { return m_depthStencilView != nullptr; }

    Platform::ID3D11RenderTargetView* getRenderTargetView(uint32_t index) const
    {
        return index < kMaxRenderTargets ? m_renderTargetViews[index] : nullptr;
    }
    Platform::ID3D11DepthStencilView* getDepthStencilView() const { return m_depthStencilView; }
    const Platform::D3D11_RENDER_TARGET_VIEW_DESC& getRenderTargetDesc(uint32_t index) const
    {
        return m_renderTargetDescs[index < kMaxRenderTargets ? index : 0];
    }
    const Platform::D3D11_DEPTH_STENCIL_VIEW_DESC& getDepthStencilDesc() const
    {
        return m_depthStencilDesc;
    }

    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    friend class DxRenderer;
    friend class DxRenderTargetSet;
    void releaseViews();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_targetCount = 0;
    Platform::ID3D11RenderTargetView* m_renderTargetViews[kMaxRenderTargets] = {};
    Platform::ID3D11DepthStencilView* m_depthStencilView = nullptr;
    Platform::D3D11_RENDER_TARGET_VIEW_DESC m_renderTargetDescs[kMaxRenderTargets] = {};
    Platform::D3D11_DEPTH_STENCIL_VIEW_DESC m_depthStencilDesc = {};
};

// A render-target view made on its own (counted).
class DxStandaloneRenderTargetView final : public DxCountedObject, public DxRenderTargetView
{
public:
    explicit DxStandaloneRenderTargetView(Allocator& allocator) : DxCountedObject(allocator) {}
    uint32_t addRef() override { return DxCountedObject::addRef(); }
    uint32_t release() override { return DxCountedObject::release(); }
};

// A view that owns its textures; its view operations forward to the embedded view.
class DxRenderTargetSet final : public DxCountedObject, public IRenderTargetSet
{
public:
    explicit DxRenderTargetSet(Allocator& allocator) : DxCountedObject(allocator), m_view(*this) {}

    const DxResourceType& getType() const override { return g_dxRenderTargetSetType; }
    const char* getName() const override { return m_view.getName(); }
    uint32_t getWidth() const override { return m_view.getWidth(); }
    uint32_t getHeight() const override { return m_view.getHeight(); }
    int32_t getFormat(uint32_t index) const override { return m_view.getFormat(index); }
    int32_t getDepthFormat() const override { return m_view.getDepthFormat(); }
    uint32_t getTargetCount() const override { return m_view.getTargetCount(); }
    bool hasDepthView() const override { return m_view.hasDepthView(); }
    DxTexture* getColorTexture(uint32_t index) const override
    {
        return index < kMaxRenderTargets ? m_colorTextures[index] : nullptr;
    }
    DxTexture* getDepthTexture() const override { return m_depthTexture; }

    DxRenderTargetView& getView() { return m_view; }
    const DxRenderTargetView& getView() const { return m_view; }

private:
    friend class DxRenderer;
    ~DxRenderTargetSet() override;

    // The embedded view counts through its set.
    class EmbeddedView final : public DxRenderTargetView
    {
    public:
        explicit EmbeddedView(DxRenderTargetSet& set) : m_set(set) {}
        uint32_t addRef() override { return m_set.addRef(); }
        uint32_t release() override { return m_set.release(); }

    private:
        DxRenderTargetSet& m_set;
    };

    EmbeddedView m_view;
    DxTexture* m_colorTextures[kMaxRenderTargets] = {};
    DxTexture* m_depthTexture = nullptr;
};

class DxQuery final : public DxCountedObject
{
public:
    DxQuery(Allocator& allocator, int32_t type) : DxCountedObject(allocator), m_type(type) {}
    const char* getName() const { return "Unknown"; }
    int32_t getQueryType() const { return m_type; }
    Platform::ID3D11Query* getQuery() const { return m_query; }

private:
    friend class DxRenderer;
    ~DxQuery() override;

    Platform::ID3D11Query* m_query = nullptr;
    int32_t m_type;
};

} // namespace km

#include "Engine/Core/Memory/Allocator.h"

#include <new>
#include <utility>

namespace km
{
template <class T, class... Args> T* newDxObject(Allocator& allocator, Args&&... args)
{
    void* block = allocator.alloc(sizeof(T), 16);
    return block ? new (block) T(allocator, std::forward<Args>(args)...) : nullptr;
}
} // namespace km
