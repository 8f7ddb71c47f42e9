// The renderer's device services: the thread-ownership lock, render-target binding, viewport
// and clears, state reset, copies, sub-resource updates and mapping, GPU queries, the default
// textures, the immediate render context hand-out and the debug layer.
//
// Everything that touches the immediate context outside the frame path (copies, updates, maps,
// query creation) runs inside "DxThreadOwnershipCs", so loading threads never interleave their
// immediate-context calls; the frame path (binding, clears, viewport, queries) does not lock.
#include "Engine/Render/Dx11/DxRenderContext.h"
#include "Engine/Render/Dx11/DxRenderer.h"

#include "Platform/System/System.h"

namespace km
{

using namespace Platform;

namespace
{

// Holds the renderer's thread ownership for a scope.
class ThreadOwnership
{
public:
    explicit ThreadOwnership(DxRenderer& renderer) : m_renderer(renderer)
    {
        m_renderer.lockThreadOwnership();
    }
    ~ThreadOwnership() { m_renderer.unlockThreadOwnership(); }
    ThreadOwnership(const ThreadOwnership&) = delete;
    ThreadOwnership& operator=(const ThreadOwnership&) = delete;

private:
    DxRenderer& m_renderer;
};

// One texel per default texture, red, green, blue, alpha.
constexpr uint8_t kDefaultColors[kDefaultTextureCount][4] = {
    {255, 255, 255, 255}, {255, 255, 255, 0}, {0, 0, 0, 0},     {0, 0, 0, 255},
    {128, 128, 128, 128}, {255, 0, 0, 255},   {0, 255, 0, 255}, {0, 0, 255, 255},
};

// The slot of a default texture kind in the renderer's arrays: 2D, 2D array, cube.
int32_t defaultTextureSlot(uint32_t kind)
{
    switch (kind)
    {
    case TextureType_2d:
        return 0;
    case TextureType_2dArray:
        return 1;
    case TextureType_Cube:
        return 2;
    default:
        return -1;
    }
}

} // namespace

// ---- Thread ownership ---------------------------------------------------------------------------

void DxRenderer::lockThreadOwnership()
{
    m_threadOwnershipCs.lock();
    m_threadOwner.store(currentThreadId(), std::memory_order_relaxed);
    ++m_threadOwnershipDepth;
}

void DxRenderer::unlockThreadOwnership()
{
    if (--m_threadOwnershipDepth == 0)
    {
        m_threadOwner.store(0, std::memory_order_relaxed);
    }
    m_threadOwnershipCs.unlock();
}

// ---- Binding, viewport, clears, reset ----------------------------------------------------------

void DxRenderer::setRenderTargetSet(DxRenderTargetSet* set)
{
    setRenderTargetSet(set ? &set->getView() : nullptr);
}

void DxRenderer::setRenderTargetSet(DxRenderTargetView* view)
{
    if (!view)
    {
        view = m_defaultRenderTargetView;
    }
    m_currentRenderTargetView = view;
    if (!view)
    {
        m_deviceContext->OMSetRenderTargets(0, nullptr, nullptr);
        return;
    }
    ID3D11RenderTargetView* targets[kMaxRenderTargets] = {};
    for (uint32_t i = 0; i < view->getTargetCount(); ++i)
    {
        targets[i] = view->getRenderTargetView(i);
    }
    m_deviceContext->OMSetRenderTargets(view->getTargetCount(), targets,
                                        view->getDepthStencilView());
    RenderViewport viewport;
    viewport.width = uint16_t(view->getWidth());
    viewport.height = uint16_t(view->getHeight());
    setViewport(viewport);
}

void DxRenderer::setViewport(const RenderViewport& viewport)
{
    if (viewport.x == m_viewport.x && viewport.y == m_viewport.y &&
        viewport.width == m_viewport.width && viewport.height == m_viewport.height)
    {
        return;
    }
    m_viewport = viewport;
    const D3D11_VIEWPORT dxViewport = {float(viewport.x),
                                       float(viewport.y),
                                       float(viewport.width),
                                       float(viewport.height),
                                       0.0f,
                                       1.0f};
    m_deviceContext->RSSetViewports(1, &dxViewport);
}

void DxRenderer::clear(uint32_t mask, const float* color, uint8_t stencil)
{
    DxRenderTargetView* view = m_currentRenderTargetView;
    if (!view)
    {
        return;
    }
    for (uint32_t i = 0; i < view->getTargetCount(); ++i)
    {
        if ((mask & (1u << i)) && view->getRenderTargetView(i) && color)
        {
            m_deviceContext->ClearRenderTargetView(view->getRenderTargetView(i), color);
        }
    }
    const uint32_t depthFlags = (mask >> 8) & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL);
    if (depthFlags && view->getDepthStencilView())
    {
        m_deviceContext->ClearDepthStencilView(view->getDepthStencilView(), depthFlags, 1.0f,
                                               stencil);
    }
}

void DxRenderer::resetState()
{
    setRenderTargetSet(static_cast<DxRenderTargetView*>(nullptr));
    ID3D11Buffer* const buffers[4] = {};
    const uint32_t zeros[4] = {};
    m_deviceContext->IASetVertexBuffers(0, 4, buffers, zeros, zeros);
    m_deviceContext->IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
    ID3D11ShaderResourceView* const views[32] = {};
    m_deviceContext->PSSetShaderResources(0, 32, views);
    m_deviceContext->VSSetShaderResources(0, 32, views);
}

// ---- Render context
// ------------------------------------------------------------------------------

DxRenderContext* DxRenderer::acquireImmediateRenderContext()
{
    m_renderContextHandedOut = true;
    if (m_renderContext)
    {
        m_renderContext->resetState();
        m_renderContext->forgetPrograms();
    }
    return m_renderContext;
}

void DxRenderer::releaseImmediateRenderContext(DxRenderContext*)
{
    m_renderContextHandedOut = false;
    if (m_renderContext)
        m_renderContext->resetState();
}

void DxRenderer::setRenderContext(DxRenderContext* context)
{
    if (m_renderContext == context)
        return;
    ThreadOwnership ownership(*this);
    delete m_renderContext;
    m_renderContext = context;
}

// ---- Copies, updates, maps -------------------------------------------------------------------

void DxRenderer::copyResource(DxResourceHandle destination, DxResourceHandle source)
{
    ThreadOwnership ownership(*this);
    m_deviceContext->CopyResource(destination.resource(), source.resource());
}

void DxRenderer::copySubresourceRegion(DxResourceHandle destination,
                                       uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                       uint32_t z, DxResourceHandle source,
                                       uint32_t sourceSubresource, const D3D11_BOX* box)
{
    ThreadOwnership ownership(*this);
    m_deviceContext->CopySubresourceRegion(destination.resource(), destinationSubresource, x, y, z,
                                           source.resource(), sourceSubresource, box);
}

void DxRenderer::updateSubresource(DxResourceHandle destination, uint32_t subresource,
                                   const D3D11_BOX* box, const void* data, uint32_t rowPitch,
                                   uint32_t depthPitch)
{
    ThreadOwnership ownership(*this);
    updateSubresourceOnContext(m_deviceContext, destination.resource(), subresource, box, data,
                               rowPitch, depthPitch, false, 0);
}

void DxRenderer::updateSubresourceOnContext(ID3D11DeviceContext* context, ID3D11Resource* resource,
                                            uint32_t subresource, const D3D11_BOX* box,
                                            const void* data, uint32_t rowPitch,
                                            uint32_t depthPitch, bool compressed,
                                            uint32_t elementSize)
{
    if (box && context->GetType() == D3D11_DEVICE_CONTEXT_DEFERRED &&
        !m_threadingCaps.DriverCommandLists)
    {
        // The runtime adds the box's start to the source on such contexts: take it off first.
        const uint64_t top = compressed ? box->top / 4 : box->top;
        const uint64_t left = compressed ? box->left / 4 : box->left;
        const uint64_t offset =
            uint64_t(box->front) * depthPitch + top * rowPitch + left * elementSize;
        data = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(data) - offset);
    }
    context->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
}

bool DxRenderer::map(DxResourceHandle resource, uint32_t subresource, D3D11_MAP mapType,
                     D3D11_MAPPED_SUBRESOURCE* mapped)
{
    ThreadOwnership ownership(*this);
    const HRESULT hr = m_deviceContext->Map(resource.resource(), subresource, mapType, 0, mapped);
    if (FAILED(hr))
    {
        raiseError(hr, "DxRenderer::map");
    }
    return true;
}

bool DxRenderer::tryMap(DxResourceHandle resource, uint32_t subresource, D3D11_MAP mapType,
                        D3D11_MAPPED_SUBRESOURCE* mapped)
{
    ThreadOwnership ownership(*this);
    const HRESULT hr = m_deviceContext->Map(resource.resource(), subresource, mapType,
                                            D3D11_MAP_FLAG_DO_NOT_WAIT, mapped);
    return SUCCEEDED(hr);
}

void DxRenderer::unmap(DxResourceHandle resource, uint32_t subresource)
{
    ThreadOwnership ownership(*this);
    m_deviceContext->Unmap(resource.resource(), subresource);
}

// ---- Queries ------------------------------------------------------------------------------------

DxQuery* DxRenderer::createQuery(int32_t type)
{
    ThreadOwnership ownership(*this);
    DxQuery* query = newDxObject<DxQuery>(*m_allocator, type);
    if (!query)
    {
        raiseError(E_OUTOFMEMORY, "DxRenderer::createQuery");
    }
    const D3D11_QUERY_DESC desc = {queryType(type), 0};
    checkDxResult(m_device->CreateQuery(&desc, &query->m_query),
                  "m_device->CreateQuery(&desc, &query->m_query.assignGet())");
    return query;
}

void DxRenderer::issueQuery(DxQuery* query)
{
    m_deviceContext->End(query->getQuery());
}

void DxRenderer::beginQuery(DxQuery* query)
{
    m_deviceContext->Begin(query->getQuery());
}

void DxRenderer::endQuery(DxQuery* query)
{
    m_deviceContext->End(query->getQuery());
}

bool DxRenderer::getQueryData(DxQuery* query, void* data, uint32_t size)
{
    HRESULT hr;
    if (query->getQueryType() == RenderQueryType_Event)
    {
        int32_t done = 0;
        hr = m_deviceContext->GetData(query->getQuery(), &done, sizeof done,
                                      D3D11_ASYNC_GETDATA_DONOTFLUSH);
    }
    else
    {
        hr =
            m_deviceContext->GetData(query->getQuery(), data, size, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    }
    return hr == S_OK;
}

// ---- Default textures
// ----------------------------------------------------------------------------

DxTexture* DxRenderer::createDefaultTexture(Allocator& allocator, uint32_t kind, uint32_t index)
{
    if (defaultTextureSlot(kind) < 0 || index >= kDefaultTextureCount)
    {
        return nullptr;
    }
    const uint32_t slices = kind == TextureType_Cube ? 6 : 1;
    D3D11_SUBRESOURCE_DATA texels[6];
    for (uint32_t i = 0; i < slices; ++i)
    {
        texels[i] = {kDefaultColors[index], 4, 4};
    }
    TextureCreateDesc desc;
    desc.type = int32_t(kind);
    desc.format = TextureFormat_ARGB8888;
    desc.usage = RenderResourceUsage_Immutable;
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    desc.mipCount = 1;
    desc.bindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.subresourceCount = slices;
    desc.subresourceData = texels;
    return createTexture(allocator, desc);
}

DxTexture* DxRenderer::getDefaultTexture(uint32_t kind, uint32_t index) const
{
    const int32_t slot = defaultTextureSlot(kind);
    if (slot < 0 || index >= kDefaultTextureCount)
    {
        return nullptr;
    }
    return m_defaultTextures[slot][index];
}

void DxRenderer::createDefaultTextures()
{
    static constexpr uint32_t kKinds[3] = {TextureType_2d, TextureType_2dArray, TextureType_Cube};
    for (uint32_t slot = 0; slot < 3; ++slot)
    {
        for (uint32_t index = 0; index < kDefaultTextureCount; ++index)
        {
            if (m_defaultTextures[slot][index])
            {
                m_defaultTextures[slot][index]->release();
            }
            m_defaultTextures[slot][index] =
                createDefaultTexture(*m_allocator, kKinds[slot], index);
        }
    }
}

// ---- Debug layer
// ----------------------------------------------------------------------------------

void DxRenderer::setupDebugLayer()
{
    if (!m_settings->DebugInfoEnable || !m_device)
    {
        return;
    }
    if (m_infoQueue)
    {
        m_infoQueue->Release();
        m_infoQueue = nullptr;
    }
    checkDxResult(
        m_device->QueryInterface(IID_ID3D11InfoQueue, reinterpret_cast<void**>(&m_infoQueue)),
        "m_device->QueryInterface(__uuidof(ID3D11InfoQueue), "
        "(void**)&m_infoQueue.assignGet())");
    m_infoQueue->SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_ERROR,
                                    m_settings->DebugBreakOnErrorEnable);
    m_infoQueue->SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_WARNING,
                                    m_settings->DebugBreakOnWarningEnable);
    m_infoQueue->SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_INFO,
                                    m_settings->DebugBreakOnInfoEnable);
    for (uint32_t i = 0; i < m_settings->DebugBreakIgnoredIDs.size(); ++i)
    {
        m_infoQueue->SetBreakOnID(m_settings->DebugBreakIgnoredIDs[i], 0);
    }
    if (m_debug)
    {
        m_debug->Release();
        m_debug = nullptr;
    }
    checkDxResult(m_device->QueryInterface(IID_ID3D11Debug, reinterpret_cast<void**>(&m_debug)),
                  "m_device->QueryInterface(__uuidof(ID3D11Debug), (void**)&m_debug.assignGet())");
}

} // namespace km
