// The recording debug renderer: protocol checks and the record of primitives and frame calls.
#include "Engine/Core/DebugRender/RecordingDebugRenderer.h"

namespace km
{

std::atomic<int32_t> RecordingDebugRenderer::s_liveRenderers{0};
std::atomic<int32_t> RecordingDebugRenderer::s_liveResources{0};

RecordingDebugRenderer::Resource::Resource()
{
    s_liveResources.fetch_add(1);
}

RecordingDebugRenderer::Resource::~Resource()
{
    s_liveResources.fetch_sub(1);
}

RecordingDebugRenderer::RecordingDebugRenderer(bool enabled) : m_enabled(enabled)
{
    s_liveRenderers.fetch_add(1);
}

RecordingDebugRenderer::~RecordingDebugRenderer()
{
    s_liveRenderers.fetch_sub(1);
}

bool RecordingDebugRenderer::isEnabled()
{
    ++m_enabledQueries;
    return m_enabled;
}

void RecordingDebugRenderer::getScreenSize(int32_t* width, int32_t* height)
{
    *width = m_screenWidth;
    *height = m_screenHeight;
}

void RecordingDebugRenderer::getViewportSize(int32_t* width, int32_t* height)
{
    *width = m_screenWidth;
    *height = m_screenHeight;
}

DebugVertex* RecordingDebugRenderer::allocVertices(uint32_t type, uint32_t count)
{
    ++m_allocations;
    if (type >= DebugPrimitive_Count || count == 0)
    {
        ++m_protocolErrors;
        m_hasPending = false;
        return nullptr;
    }
    m_pending.assign(count, DebugVertex{});
    m_pendingType = type;
    m_hasPending = true;
    return m_pending.data();
}

void RecordingDebugRenderer::commitVertices(uint32_t type, DebugVertex* end)
{
    ++m_commits;
    DebugVertex* begin = m_pending.data();
    if (!m_hasPending || type != m_pendingType || end < begin || end > begin + m_pending.size())
    {
        ++m_protocolErrors;
        m_hasPending = false;
        return;
    }
    m_primitives.push_back(Primitive{type, VertexVector(begin, end)});
    m_hasPending = false;
}

void RecordingDebugRenderer::drawText(float, float, const char*, uint32_t, float)
{
    ++m_texts;
}

DebugRenderer* RecordingDebugRenderer::createRenderer()
{
    if (m_failCreateRenderer)
        return nullptr;
    return new RecordingDebugRenderer(m_enabled);
}

void RecordingDebugRenderer::createResource(DebugRenderResource** out)
{
    if (m_failCreateResource)
    {
        *out = nullptr;
        return;
    }
    ++m_resourcesCreated;
    auto* resource = new Resource();
    resource->addRef(); // the reference handed to the caller
    *out = resource;
}

void RecordingDebugRenderer::drawFrame(DebugRenderResource* resource, float value, void* context)
{
    ++m_drawFrames;
    m_lastResource = resource;
    m_lastValue = value;
    m_lastContext = context;
}

void RecordingDebugRenderer::renderFrame(DebugRenderResource* resource, void* context)
{
    ++m_renderFrames;
    m_lastResource = resource;
    m_lastContext = context;
}

const void* RecordingDebugRenderer::getSettings()
{
    static const uint32_t s_settings[4] = {};
    return s_settings;
}

void RecordingDebugRenderer::clearPrimitives()
{
    m_primitives.clear();
    m_enabledQueries = m_allocations = m_commits = m_protocolErrors = 0;
}

RecordingDebugRenderer::PrimitiveVector
RecordingDebugRenderer::primitivesOfType(uint32_t type) const
{
    PrimitiveVector out;
    for (const Primitive& p : m_primitives)
        if (p.type == type)
            out.push_back(p);
    return out;
}

size_t RecordingDebugRenderer::countOfType(uint32_t type) const
{
    size_t n = 0;
    for (const Primitive& p : m_primitives)
        n += p.type == type ? 1 : 0;
    return n;
}

} // namespace km
