// The resource objects and their creation from engine descriptions. Creation uses only the
// device (its creation calls are free-threaded) and the allocator, so it runs on any thread
// without the thread-ownership lock. Every failed creation call goes to the fatal failure
// report with its call text: creation never returns a half-made object.
#include "Engine/Render/Dx11/DxResources.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Render/Dx11/DxRenderer.h"

#include <algorithm>
#include <cstring>

namespace km
{

using namespace Platform;

const DxResourceType g_dxTextureType = {"DxTexture", nullptr};
const DxResourceType g_dxRenderBufferType = {"DxRenderBuffer", nullptr};
const DxResourceType g_dxRenderTargetViewType = {"DxRenderTargetView", nullptr};
const DxResourceType g_dxRenderTargetSetType = {"DxRenderTargetSet", &g_dxRenderTargetViewType};

bool DxResourceType::isKindOf(const DxResourceType& other) const
{
    for (const DxResourceType* type = this; type; type = type->base)
        if (type == &other)
            return true;
    return false;
}

namespace
{

template <class T> void releaseAndClear(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

template <class T> void releaseObject(T*& object)
{
    if (object)
    {
        object->release();
        object = nullptr;
    }
}

D3D11_USAGE textureUsage(int32_t usage)
{
    switch (usage)
    {
    case RenderResourceUsage_Static:
        return D3D11_USAGE_DEFAULT;
    case RenderResourceUsage_Dynamic:
        return D3D11_USAGE_DYNAMIC;
    case RenderResourceUsage_Staging:
        return D3D11_USAGE_STAGING;
    default:
        return D3D11_USAGE_IMMUTABLE;
    }
}

uint32_t cpuAccess(uint32_t flags)
{
    return ((flags & kTextureFlagCpuRead) ? D3D11_CPU_ACCESS_READ : 0) |
           ((flags & kTextureFlagCpuWrite) ? D3D11_CPU_ACCESS_WRITE : 0);
}

const D3D11_SUBRESOURCE_DATA* initialData(const TextureDesc& desc)
{
    return desc.subresourceCount != 0 ? desc.subresourceData : nullptr;
}

D3D11_VIEW_DESC viewDesc(DXGI_FORMAT format, D3D11_VIEW_DIMENSION dimension, uint32_t mip,
                         uint32_t firstSlice, uint32_t slices)
{
    return {format, dimension, mip, firstSlice, slices};
}

} // namespace

uint32_t DxCountedObject::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        Allocator* allocator = m_allocator;
        void* block = this;
        this->~DxCountedObject();
        allocator->free(block);
    }
    return left;
}

// ---- Objects ------------------------------------------------------------------------------------

uint32_t DxTexture::getByteSize() const
{
    return textureSurfaceBytes(m_desc.type, m_desc.format, m_desc.width, m_desc.height,
                               m_desc.depth, int32_t(m_desc.mipCount)) *
           getElementCount();
}

DxTexture::~DxTexture()
{
    releaseDeviceObjects();
    freeStreamingBlock();
    freeImages();
}

void DxTexture::releaseDeviceObjects()
{
    releaseAndClear(m_shaderViews[0]);
    releaseAndClear(m_shaderViews[1]);
    releaseAndClear(m_texture1d);
    releaseAndClear(m_texture2d);
    releaseAndClear(m_texture3d);
    releaseAndClear(m_resource);
}

void DxTexture::freeStreamingBlock()
{
    if (m_streamingInfo)
    {
        m_allocator->free(m_streamingInfo);
        m_streamingInfo = nullptr;
    }
}

void DxTexture::freeImages()
{
    if (m_images)
    {
        m_allocator->free(m_images);
        m_images = nullptr;
        m_imageCount = 0;
    }
}

void DxTexture::assignFrom(DxTexture& other)
{
    releaseDeviceObjects();
    m_desc = other.m_desc;
    m_desc.target = nullptr;
    // The other texture's streaming block and images stay its own.
    m_desc.images = m_images;
    m_desc.streamingInfo = m_streamingInfo;
    m_sampleCount = other.m_sampleCount;
    m_sampleQuality = other.m_sampleQuality;
    m_resourceFormat = other.m_resourceFormat;
    m_viewFormat = other.m_viewFormat;
    m_bindFlags = other.m_bindFlags;
    auto take = [](auto*& mine, auto* theirs)
    {
        mine = theirs;
        if (mine)
            mine->AddRef();
    };
    take(m_resource, other.m_resource);
    take(m_texture1d, other.m_texture1d);
    take(m_texture2d, other.m_texture2d);
    take(m_texture3d, other.m_texture3d);
    take(m_shaderViews[0], other.m_shaderViews[0]);
    take(m_shaderViews[1], other.m_shaderViews[1]);
    m_ownsResource = true;
    other.m_ownsResource = false;
}

DxRenderBuffer::~DxRenderBuffer()
{
    releaseAndClear(m_buffer);
}

DxRenderTargetView::~DxRenderTargetView()
{
    releaseViews();
}

void DxRenderTargetView::releaseViews()
{
    for (ID3D11RenderTargetView*& view : m_renderTargetViews)
        releaseAndClear(view);
    releaseAndClear(m_depthStencilView);
}

int32_t DxRenderTargetView::getFormat(uint32_t index) const
{
    return dxgiToTextureFormat(m_renderTargetDescs[index < kMaxRenderTargets ? index : 0].Format);
}

int32_t DxRenderTargetView::getDepthFormat() const
{
    return dxgiToTextureFormat(m_depthStencilDesc.Format);
}

DxRenderTargetSet::~DxRenderTargetSet()
{
    m_view.releaseViews();
    for (DxTexture*& texture : m_colorTextures)
        releaseObject(texture);
    releaseObject(m_depthTexture);
}

DxQuery::~DxQuery()
{
    releaseAndClear(m_query);
}

// ---- Textures -----------------------------------------------------------------------------------

DxTexture* DxRenderer::createTexture(Allocator& allocator, const TextureDesc& desc)
{
    TextureCreateDesc full;
    static_cast<TextureDesc&>(full) = desc;
    full.sampleCount = desc.count;
    full.sampleQuality = 0;
    return createTexture(allocator, full);
}

DxTexture* DxRenderer::createTexture(Allocator& allocator, const TextureCreateDesc& desc)
{
    DxTexture* texture = desc.target;
    if (texture)
    {
        texture->releaseDeviceObjects();
    }
    else
    {
        texture = newDxObject<DxTexture>(allocator);
        if (!texture)
        {
            raiseError(E_OUTOFMEMORY, "DxRenderer::createTexture");
        }
    }

    texture->m_desc = desc;
    texture->m_desc.target = nullptr;
    texture->m_sampleCount = uint16_t(desc.sampleCount);
    texture->m_sampleQuality = desc.sampleQuality;
    texture->m_ownsResource = desc.resource == nullptr;
    texture->m_bindFlags = desc.bindFlags;

    // The 128-byte streaming block of streamable textures.
    const bool streamable = (desc.flags & kTextureFlagStreamable) != 0;
    if (desc.target)
    {
        if (streamable)
        {
            if (!texture->m_streamingInfo)
                texture->m_streamingInfo =
                    static_cast<uint8_t*>(texture->m_allocator->alloc(kStreamingBlockSize, 16));
            if (texture->m_streamingInfo && desc.streamingInfo)
                std::memcpy(texture->m_streamingInfo, desc.streamingInfo, kStreamingBlockSize);
        }
        else
        {
            texture->freeStreamingBlock();
        }
    }
    else if (streamable)
    {
        texture->m_streamingInfo =
            static_cast<uint8_t*>(texture->m_allocator->alloc(kStreamingBlockSize, 16));
        if (!texture->m_streamingInfo)
            raiseError(E_OUTOFMEMORY, "DxRenderer::createTexture");
        std::memset(texture->m_streamingInfo, 0, kStreamingBlockSize);
        if (desc.images && desc.images[0].header)
        {
            // An array texture's block: the first image's header, as a 2D array of this size.
            std::memcpy(texture->m_streamingInfo, desc.images[0].header, kStreamingBlockSize);
            const uint32_t arrayType = TextureType_2dArray;
            const uint16_t arraySize = uint16_t(desc.depth);
            std::memcpy(texture->m_streamingInfo + 4, &arrayType, 4);
            std::memcpy(texture->m_streamingInfo + 20, &arraySize, 2);
            std::memset(texture->m_streamingInfo + 28, 0, 16);
            texture->freeImages();
            texture->m_images = static_cast<TextureImage*>(
                texture->m_allocator->alloc(uint32_t(sizeof(TextureImage) * desc.depth), 16));
            if (!texture->m_images)
                raiseError(E_OUTOFMEMORY, "DxRenderer::createTexture");
            std::memcpy(static_cast<void*>(texture->m_images), desc.images,
                        sizeof(TextureImage) * desc.depth);
            texture->m_imageCount = desc.depth;
        }
        else if (desc.streamingInfo)
        {
            std::memcpy(texture->m_streamingInfo, desc.streamingInfo, kStreamingBlockSize);
        }
    }
    // The kept description points only at what the texture owns.
    texture->m_desc.images = texture->m_images;
    texture->m_desc.streamingInfo = texture->m_streamingInfo;
    texture->m_desc.subresourceCount = 0;
    texture->m_desc.subresourceData = nullptr;

    // Formats: depth and RG formats have fixed typeless pairs; an sRGB resource is made
    // typeless so that both its sRGB and its linear view can exist.
    const bool explicitFormats = desc.resourceFormat != 0 || desc.viewFormat != 0;
    DXGI_FORMAT resourceFormat;
    DXGI_FORMAT viewFormat;
    if (!explicitFormats && desc.format == TextureFormat_D24S8)
    {
        resourceFormat = DXGI_FORMAT_R24G8_TYPELESS;
        viewFormat = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    }
    else if (!explicitFormats && desc.format == TextureFormat_D16)
    {
        resourceFormat = DXGI_FORMAT_R16_TYPELESS;
        viewFormat = DXGI_FORMAT_R16_UNORM;
    }
    else if (!explicitFormats && desc.format == TextureFormat_RG8)
    {
        resourceFormat = DXGI_FORMAT_R8G8_TYPELESS;
        viewFormat = DXGI_FORMAT_R8G8_UNORM;
    }
    else
    {
        resourceFormat = desc.resourceFormat != 0
                             ? desc.resourceFormat
                             : textureFormatToDxgi(desc.format, desc.srgb, desc.viewFormat != 0);
        viewFormat = desc.viewFormat != 0 ? desc.viewFormat : resourceFormat;
        if (isSrgbDxgiFormat(resourceFormat))
            resourceFormat = dxgiTypelessFormat(resourceFormat);
    }
    texture->m_resourceFormat = resourceFormat;
    texture->m_viewFormat = viewFormat;

    if (desc.noDeviceObject)
    {
        return texture;
    }
    createTextureResource(*texture, desc);
    if (desc.bindFlags & D3D11_BIND_SHADER_RESOURCE)
    {
        createShaderViews(*texture, desc);
    }
    return texture;
}

void DxRenderer::createTextureResource(DxTexture& texture, const TextureCreateDesc& desc)
{
    ID3D11Device* device = m_device;
    const D3D11_USAGE usage = textureUsage(desc.usage);
    const uint32_t cpu = cpuAccess(desc.flags);
    switch (desc.type)
    {
    case TextureType_2d:
    case TextureType_Cube:
    case TextureType_2dArray:
    {
        D3D11_TEXTURE2D_DESC texDesc = {};
        texDesc.Width = desc.width;
        texDesc.Height = desc.height;
        texDesc.MipLevels = desc.mipCount;
        texDesc.ArraySize = desc.type == TextureType_Cube ? 6 : desc.depth;
        texDesc.Format = texture.m_resourceFormat;
        texDesc.SampleDesc = {desc.sampleCount, desc.sampleQuality};
        texDesc.Usage = usage;
        texDesc.BindFlags = desc.bindFlags;
        texDesc.CPUAccessFlags = cpu;
        if ((desc.flags & kTextureFlagStreamable) && m_adapterInfo.featureLevelIndex > 2)
            texDesc.MiscFlags |= D3D11_RESOURCE_MISC_RESOURCE_CLAMP;
        if (desc.type == TextureType_Cube)
            texDesc.MiscFlags |= D3D11_RESOURCE_MISC_TEXTURECUBE;
        if (desc.flags & kTextureFlagGenerateMips)
            texDesc.MiscFlags |= D3D11_RESOURCE_MISC_GENERATE_MIPS;
        if (desc.resource)
        {
            texture.m_resource = desc.resource;
            texture.m_resource->AddRef();
            return;
        }
        checkDxResult(device->CreateTexture2D(&texDesc, initialData(desc), &texture.m_texture2d),
                      "device->CreateTexture2D( &texDesc, desc.subResourceCount != 0 ? "
                      "reinterpret_cast<const D3D11_SUBRESOURCE_DATA*>(desc.subResourceData) : "
                      "0, &texture->m_texture2d)");
        texture.m_resource = texture.m_texture2d;
        break;
    }
    case TextureType_3d:
    {
        D3D11_TEXTURE3D_DESC texDesc3d = {
            desc.width,     desc.height, desc.depth, desc.mipCount, texture.m_resourceFormat, usage,
            desc.bindFlags, cpu,         0};
        if (desc.resource)
        {
            texture.m_resource = desc.resource;
            texture.m_resource->AddRef();
            return;
        }
        checkDxResult(device->CreateTexture3D(&texDesc3d, initialData(desc), &texture.m_texture3d),
                      "device->CreateTexture3D( &texDesc3d, desc.subResourceCount != 0 ? "
                      "reinterpret_cast<const D3D11_SUBRESOURCE_DATA*>(desc.subResourceData) : "
                      "0, &texture->m_texture3d)");
        texture.m_resource = texture.m_texture3d;
        break;
    }
    case TextureType_1d:
    {
        D3D11_TEXTURE1D_DESC texDesc1d = {desc.width, desc.mipCount,  1,   texture.m_resourceFormat,
                                          usage,      desc.bindFlags, cpu, 0};
        if (desc.resource)
        {
            texture.m_resource = desc.resource;
            texture.m_resource->AddRef();
            return;
        }
        checkDxResult(device->CreateTexture1D(&texDesc1d, initialData(desc), &texture.m_texture1d),
                      "device->CreateTexture1D( &texDesc1d, desc.subResourceCount != 0 ? "
                      "reinterpret_cast<const D3D11_SUBRESOURCE_DATA*>(desc.subResourceData) : "
                      "0, &texture->m_texture1d)");
        texture.m_resource = texture.m_texture1d;
        break;
    }
    default:
        // The 1D-array type makes no resource.
        return;
    }
    // The typed pointer and m_resource each hold a reference.
    texture.m_resource->AddRef();
}

void DxRenderer::createShaderViews(DxTexture& texture, const TextureCreateDesc& desc)
{
    releaseAndClear(texture.m_shaderViews[0]);
    releaseAndClear(texture.m_shaderViews[1]);
    if (!texture.m_resource)
    {
        return;
    }
    const bool multisample = desc.sampleCount >= 2;
    D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc = {};
    if (desc.resource)
    {
        D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
        desc.resource->GetType(&dimension);
        if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
            srvDesc = viewDesc(texture.m_viewFormat, D3D11_VIEW_DIMENSION_BUFFER, 0, 0,
                               desc.width * desc.height);
        else if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D)
            srvDesc = viewDesc(texture.m_viewFormat, D3D11_VIEW_DIMENSION_TEXTURE1D, 0, 0, 1);
        else if (desc.type == TextureType_2dArray)
            srvDesc = viewDesc(texture.m_viewFormat,
                               multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMSARRAY
                                           : D3D11_VIEW_DIMENSION_TEXTURE2DARRAY,
                               0, desc.firstArraySlice, desc.depth);
        else if (desc.type == TextureType_3d)
            srvDesc = viewDesc(texture.m_viewFormat, D3D11_VIEW_DIMENSION_TEXTURE3D, 0, 0, 1);
        else
            srvDesc = viewDesc(texture.m_viewFormat,
                               multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMS
                                           : D3D11_VIEW_DIMENSION_TEXTURE2D,
                               0, 0, 1);
    }
    else
    {
        switch (desc.type)
        {
        case TextureType_Cube:
            srvDesc = viewDesc(texture.m_viewFormat, D3D11_VIEW_DIMENSION_TEXTURECUBE, 0, 0, 6);
            break;
        case TextureType_3d:
            srvDesc = viewDesc(texture.m_viewFormat, D3D11_VIEW_DIMENSION_TEXTURE3D, 0, 0, 1);
            break;
        case TextureType_2dArray:
            srvDesc = viewDesc(texture.m_viewFormat,
                               multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMSARRAY
                                           : D3D11_VIEW_DIMENSION_TEXTURE2DARRAY,
                               0, 0, desc.depth);
            break;
        case TextureType_1d:
            srvDesc = viewDesc(texture.m_viewFormat, D3D11_VIEW_DIMENSION_TEXTURE1D, 0, 0, 1);
            break;
        default:
            srvDesc = viewDesc(texture.m_viewFormat,
                               multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMS
                                           : D3D11_VIEW_DIMENSION_TEXTURE2D,
                               0, 0, 1);
            break;
        }
    }
    ID3D11Device* device = m_device;
    checkDxResult(
        device->CreateShaderResourceView(texture.m_resource, &srvDesc, &texture.m_shaderViews[1]),
        "device->CreateShaderResourceView( texture->m_resource, &srvDesc, "
        "&texture->m_shaderViews[1])");
    const DXGI_FORMAT linear = dxgiLinearFormat(texture.m_viewFormat);
    if (linear == texture.m_viewFormat)
    {
        texture.m_shaderViews[0] = texture.m_shaderViews[1];
        texture.m_shaderViews[0]->AddRef();
        return;
    }
    srvDesc.Format = linear;
    checkDxResult(
        device->CreateShaderResourceView(texture.m_resource, &srvDesc, &texture.m_shaderViews[0]),
        "device->CreateShaderResourceView( texture->m_resource, &srvDesc, "
        "&texture->m_shaderViews[0])");
}

DxTexture* DxRenderer::createTextureFromImage(Allocator& allocator, const TextureImage* images,
                                              uint32_t imageCount)
{
    if (!images || imageCount == 0 || !images[0].header)
    {
        return nullptr;
    }
    const TextureImage& first = images[0];
    const TextureHeader& header = *first.header;
    // The header's mipCount is the length of the full chain and firstMip the number of largest
    // mips left out: the texture has mipCount - firstMip mips.
    if (header.firstMip >= header.mipCount || header.mipCount > kTextureMaxMips ||
        header.width == 0 || header.height == 0 || header.width > kMaxTextureSize ||
        header.height > kMaxTextureSize || imageCount > kMaxTextureArraySize)
    {
        return nullptr;
    }
    // No more mips than the chain of the created size has.
    uint32_t chain = 1;
    for (uint32_t side = std::max(header.width, header.height) >> header.firstMip; side > 1;
         side >>= 1)
    {
        ++chain;
    }
    if (uint32_t(header.mipCount) - header.firstMip > chain)
    {
        return nullptr;
    }
    // The header comes from content: each mip's byte size must cover what the device reads for
    // it, since one zero block of the largest listed size stands in for every mip.
    const DXGI_FORMAT dxgiFormat = textureFormatToDxgi(int32_t(header.format), false, false);
    uint32_t blockBytes = 0;
    for (uint32_t mip = header.firstMip; mip < header.mipCount; ++mip)
    {
        const uint32_t width = std::max<uint32_t>(uint32_t(header.width) >> mip, 1);
        const uint32_t height = std::max<uint32_t>(uint32_t(header.height) >> mip, 1);
        if (header.mipSizes[mip] < formatSliceSize(dxgiFormat, width, height))
        {
            return nullptr;
        }
        blockBytes = std::max(blockBytes, header.mipSizes[mip]);
    }
    TextureCreateDesc desc;
    desc.usage = first.usage;
    desc.flags = first.flags;
    desc.format = int32_t(header.format);
    desc.srgb = first.srgb;
    desc.bindFlags = first.bindFlags;
    desc.type = TextureType_2dArray;
    desc.width = std::max<uint32_t>(uint32_t(header.width) >> header.firstMip, 1);
    desc.height = std::max<uint32_t>(uint32_t(header.height) >> header.firstMip, 1);
    desc.depth = imageCount;
    desc.mipCount = uint32_t(header.mipCount) - header.firstMip;
    desc.images = images;

    // One zero-filled block as large as the largest mip stands in for every sub-resource.
    void* zeros = allocator.alloc(blockBytes, 16);
    const uint32_t entryCount = imageCount * desc.mipCount;
    auto* entries = static_cast<D3D11_SUBRESOURCE_DATA*>(
        allocator.alloc(uint32_t(sizeof(D3D11_SUBRESOURCE_DATA) * entryCount), 16));
    if (!zeros || !entries)
    {
        raiseError(E_OUTOFMEMORY, "DxRenderer::createTextureFromImage");
    }
    std::memset(zeros, 0, blockBytes);
    const bool compressed = isBlockCompressedFormat(desc.format);
    for (uint32_t image = 0; image < imageCount; ++image)
    {
        for (uint32_t mip = 0; mip < desc.mipCount; ++mip)
        {
            const uint32_t headerMip = header.firstMip + mip;
            const uint32_t mipBytes = header.mipSizes[headerMip];
            const uint32_t mipHeight = uint32_t(header.height) >> headerMip;
            // Rows of 4x4 blocks count whole: a height that is no multiple of 4 still ends in
            // a full block row, which must lie inside the mip's bytes.
            const uint32_t rows = compressed ? std::max<uint32_t>((mipHeight + 3) / 4, 1)
                                             : std::max<uint32_t>(mipHeight, 1);
            const uint32_t rowPitch = mipBytes / rows;
            entries[image * desc.mipCount + mip] = {zeros, rowPitch, mipBytes};
        }
    }
    desc.subresourceCount = entryCount;
    desc.subresourceData = entries;
    DxTexture* texture = createTexture(allocator, desc);
    allocator.free(entries);
    allocator.free(zeros);
    return texture;
}

// ---- Buffers ------------------------------------------------------------------------------------

DxRenderBuffer* DxRenderer::createBuffer(Allocator& allocator, const BufferCreateDesc& desc)
{
    DxRenderBuffer* buffer = newDxObject<DxRenderBuffer>(allocator);
    if (!buffer)
    {
        raiseError(E_OUTOFMEMORY, "DxRenderer::createBuffer");
    }
    buffer->m_desc = desc;
    D3D11_BUFFER_DESC dxDesc = {};
    dxDesc.ByteWidth = desc.size;
    dxDesc.Usage = textureUsage(desc.usage);
    dxDesc.BindFlags = desc.bindFlags;
    // An immutable buffer never gets CPU access, whatever its flags say.
    dxDesc.CPUAccessFlags = dxDesc.Usage == D3D11_USAGE_IMMUTABLE ? 0 : cpuAccess(desc.flags);
    if (desc.flags & kBufferFlagRawViews)
        dxDesc.MiscFlags |= D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    if (desc.flags & kBufferFlagDrawIndirect)
        dxDesc.MiscFlags |= D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    if (desc.flags & kBufferFlagStructured)
    {
        dxDesc.MiscFlags |= D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        dxDesc.StructureByteStride = desc.structureStride;
    }
    ID3D11Device* device = m_device;
    if (desc.initialData)
    {
        const D3D11_SUBRESOURCE_DATA resourceData = {desc.initialData, 0, 0};
        checkDxResult(device->CreateBuffer(&dxDesc, &resourceData, &buffer->m_buffer),
                      "device->CreateBuffer(&dxDesc, &resourceData, &buffer->m_buffer)");
    }
    else
    {
        checkDxResult(device->CreateBuffer(&dxDesc, nullptr, &buffer->m_buffer),
                      "device->CreateBuffer(&dxDesc, 0, &buffer->m_buffer)");
    }
    return buffer;
}

// ---- Render-target views and sets ---------------------------------------------------------------

void DxRenderer::fillRenderTargetView(DxRenderTargetView& view, const RenderTargetViewDesc& desc)
{
    view.releaseViews();
    view.m_width = desc.width;
    view.m_height = desc.height;
    view.m_targetCount = std::min(desc.targetCount, kMaxRenderTargets);
    for (uint32_t targetIt = 0; targetIt < view.m_targetCount; ++targetIt)
    {
        checkDxResult(m_device->CreateRenderTargetView(desc.renderTargetResources[targetIt],
                                                       &desc.renderTargetDescs[targetIt],
                                                       &view.m_renderTargetViews[targetIt]),
                      "g_dxRenderer->getDevice()->CreateRenderTargetView( "
                      "desc.renderTargetResources[targetIt], &desc.renderTargetDescs[targetIt], "
                      "&view->m_renderTargetViews[targetIt].assignGet())");
        view.m_renderTargetDescs[targetIt] = desc.renderTargetDescs[targetIt];
    }
    if (desc.depthStencilResource)
    {
        checkDxResult(m_device->CreateDepthStencilView(desc.depthStencilResource,
                                                       &desc.depthStencilDesc,
                                                       &view.m_depthStencilView),
                      "g_dxRenderer->getDevice()->CreateDepthStencilView( "
                      "desc.depthStencilResource, &desc.depthStencilDesc, "
                      "&view->m_depthStencilView.assignGet())");
        view.m_depthStencilDesc = desc.depthStencilDesc;
    }
}

DxRenderTargetView* DxRenderer::createRenderTargetView(Allocator& allocator,
                                                       const RenderTargetViewDesc& desc)
{
    auto* view = newDxObject<DxStandaloneRenderTargetView>(allocator);
    if (!view)
    {
        raiseError(E_OUTOFMEMORY, "DxRenderer::createRenderTargetView");
    }
    fillRenderTargetView(*view, desc);
    return view;
}

namespace
{

DXGI_FORMAT depthViewFormat(int32_t format)
{
    switch (format)
    {
    case TextureFormat_D24S8:
        return DXGI_FORMAT_D24_UNORM_S8_UINT;
    case TextureFormat_D16:
        return DXGI_FORMAT_D16_UNORM;
    case TextureFormat_R32F:
        return DXGI_FORMAT_D32_FLOAT;
    default:
        // The device refuses it, through the failure report.
        return DXGI_FORMAT_UNKNOWN;
    }
}

} // namespace

DxRenderTargetView* DxRenderer::createRenderTargetView(Allocator& allocator,
                                                       const RenderTargetTexturesDesc& desc)
{
    RenderTargetViewDesc viewDescription;
    const DxTexture* sizeSource = desc.colorCount > 0 ? desc.colorTextures[0] : desc.depthTexture;
    if (sizeSource)
    {
        viewDescription.width = sizeSource->getWidth();
        viewDescription.height = sizeSource->getHeight();
    }
    viewDescription.targetCount = std::min(desc.colorCount, kMaxRenderTargets);
    for (uint32_t i = 0; i < viewDescription.targetCount; ++i)
    {
        const DxTexture* texture = desc.colorTextures[i];
        const uint32_t mips = std::max<uint32_t>(texture->getMipCount(), 1);
        const bool multisample = texture->getSampleCount() >= 2;
        viewDescription.renderTargetResources[i] = texture->getResource();
        if (texture->getTextureType() == TextureType_Cube ||
            texture->getTextureType() == TextureType_2dArray)
            viewDescription.renderTargetDescs[i] =
                viewDesc(texture->getResourceFormat(),
                         multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMSARRAY
                                     : D3D11_VIEW_DIMENSION_TEXTURE2DARRAY,
                         desc.subresource % mips, desc.subresource / mips, 1);
        else
            viewDescription.renderTargetDescs[i] = viewDesc(
                texture->getResourceFormat(),
                multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D,
                desc.subresource % mips, 0, 1);
    }
    if (const DxTexture* depth = desc.depthTexture)
    {
        const uint32_t mips = std::max<uint32_t>(depth->getMipCount(), 1);
        const bool multisample = depth->getSampleCount() >= 2;
        viewDescription.depthStencilResource = depth->getResource();
        const DXGI_FORMAT format = depthViewFormat(depth->getFormat());
        if (depth->getTextureType() == TextureType_Cube ||
            depth->getTextureType() == TextureType_2dArray)
            viewDescription.depthStencilDesc =
                viewDesc(format,
                         multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMSARRAY
                                     : D3D11_VIEW_DIMENSION_TEXTURE2DARRAY,
                         desc.subresource % mips, desc.subresource / mips, 1);
        else
            viewDescription.depthStencilDesc = viewDesc(
                format,
                multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D,
                desc.subresource, 0, 1);
    }
    return createRenderTargetView(allocator, viewDescription);
}

DxRenderTargetSet* DxRenderer::createRenderTargetSet(Allocator& allocator,
                                                     const RenderTargetSetShortDesc& desc)
{
    RenderTargetSetDesc full;
    static_cast<RenderTargetSetShortDesc&>(full) = desc;
    return createRenderTargetSet(allocator, full);
}

DxRenderTargetSet* DxRenderer::createRenderTargetSet(Allocator& allocator,
                                                     const RenderTargetSetDesc& desc)
{
    DxRenderTargetSet* set = newDxObject<DxRenderTargetSet>(allocator);
    if (!set)
    {
        raiseError(E_OUTOFMEMORY, "DxRenderer::createRenderTargetSet");
    }
    const bool multisample = desc.sampleCount >= 2;
    RenderTargetViewDesc viewDescription;
    viewDescription.width = desc.width;
    viewDescription.height = desc.height;
    viewDescription.targetCount = std::min(desc.colorCount, kMaxRenderTargets);
    for (uint32_t i = 0; i < viewDescription.targetCount; ++i)
    {
        TextureCreateDesc textureDesc;
        textureDesc.type = TextureType_2d;
        textureDesc.width = desc.width;
        textureDesc.height = desc.height;
        textureDesc.usage = RenderResourceUsage_Static;
        textureDesc.flags = desc.textureFlags;
        textureDesc.format = desc.colorFormats[i];
        textureDesc.depth = 1;
        textureDesc.mipCount = desc.mipCount;
        textureDesc.srgb = desc.colorSrgb[i] != 0;
        textureDesc.bindFlags = desc.colorBindFlags;
        textureDesc.resource = desc.colorResources[i];
        textureDesc.sampleCount = desc.sampleCount;
        textureDesc.sampleQuality = desc.sampleQuality;
        set->m_colorTextures[i] = createTexture(allocator, textureDesc);

        viewDescription.renderTargetResources[i] = set->m_colorTextures[i]->getResource();
        const DXGI_FORMAT format = textureFormatToDxgi(desc.colorFormats[i], false, false);
        D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
        if (desc.colorResources[i])
            desc.colorResources[i]->GetType(&dimension);
        if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
            viewDescription.renderTargetDescs[i] =
                viewDesc(format, D3D11_VIEW_DIMENSION_BUFFER, 0, 0, desc.width * desc.height);
        else
            viewDescription.renderTargetDescs[i] = viewDesc(
                format,
                multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D, 0,
                0, 1);
    }
    if (desc.hasDepth)
    {
        TextureCreateDesc depthDesc;
        depthDesc.type = TextureType_2d;
        depthDesc.width = desc.width;
        depthDesc.height = desc.height;
        depthDesc.usage = RenderResourceUsage_Static;
        depthDesc.flags = desc.textureFlags;
        depthDesc.format = desc.depthFormat;
        depthDesc.viewFormat = desc.depthFormat == TextureFormat_R32F
                                   ? DXGI_FORMAT_R32_FLOAT
                                   : DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
        // A multisample depth texture cannot be read by shaders on a 10.0 device.
        depthDesc.bindFlags = multisample && m_adapterInfo.featureLevelIndex == 0
                                  ? D3D11_BIND_DEPTH_STENCIL
                                  : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
        depthDesc.resource = desc.depthResource;
        depthDesc.sampleCount = desc.sampleCount;
        depthDesc.sampleQuality = desc.sampleQuality;
        set->m_depthTexture = createTexture(allocator, depthDesc);
        viewDescription.depthStencilResource = set->m_depthTexture->getResource();
        viewDescription.depthStencilDesc = viewDesc(
            desc.depthFormat == TextureFormat_R32F ? DXGI_FORMAT_D32_FLOAT
                                                   : DXGI_FORMAT_D24_UNORM_S8_UINT,
            multisample ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 0,
            1);
    }
    fillRenderTargetView(set->m_view, viewDescription);
    return set;
}

} // namespace km
