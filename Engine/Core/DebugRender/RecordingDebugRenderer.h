// A debug renderer that keeps what it is given, for tests and headless runs: every committed
// primitive with its vertices, the number of isEnabled questions, allocations and commits, and
// the frame calls of the registry (resources made, drawFrame, renderFrame).
//
// It checks the drawing protocol: a commit must follow an allocation of the same type and end
// inside the room handed out; anything else is counted in protocolErrors and dropped. The
// primitives of one renderer are written by one thread at a time (the owning thread between
// swaps); the counters of live renderers and resources are process-wide and atomic.
//
// Entry points: a renderer that records every primitive and frame call and checks the
// allocate/commit protocol; for tests and headless runs.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/DebugRender/DebugRenderer.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <cstdint>

namespace km
{

class RecordingDebugRenderer : public DebugRenderer
{
public:
    using VertexVector = qvstl::vector<DebugVertex, ContainerAllocator>;
    struct Primitive
    {
        uint32_t type;
        VertexVector vertices;
    };
    using PrimitiveVector = qvstl::vector<Primitive, ContainerAllocator>;

    // The render resource it makes: counted while alive.
    class Resource final : public DebugRenderResource
    {
    public:
        Resource();
        ~Resource() override;
    };

    explicit RecordingDebugRenderer(bool enabled = true);
    ~RecordingDebugRenderer() override;

    bool isEnabled() override;
    void queryNativeObject(void** out) override { *out = this; }
    void getScreenSize(int32_t* width, int32_t* height) override;
    void getViewportSize(int32_t* width, int32_t* height) override;
    DebugVertex* allocVertices(uint32_t type, uint32_t count) override;
    void commitVertices(uint32_t type, DebugVertex* end) override;
    void drawText(float x, float y, const char* text, uint32_t colour, float scale) override;
    // A new recording renderer with the same enabled state; safe from any thread.
    DebugRenderer* createRenderer() override;
    void createResource(DebugRenderResource** out) override;
    void drawFrame(DebugRenderResource* resource, float value, void* context) override;
    void renderFrame(DebugRenderResource* resource, void* context) override;
    const void* getSettings() override;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Forget what was drawn (the counters of frame calls stay).
    void clearPrimitives();

    // The committed primitives of one type, in order.
    PrimitiveVector primitivesOfType(uint32_t type) const;
    size_t countOfType(uint32_t type) const;

    PrimitiveVector m_primitives;
    uint32_t m_enabledQueries = 0;
    uint32_t m_allocations = 0;
    uint32_t m_commits = 0;
    uint32_t m_protocolErrors = 0;
    uint32_t m_texts = 0;
    uint32_t m_resourcesCreated = 0;
    uint32_t m_drawFrames = 0;
    uint32_t m_renderFrames = 0;
    DebugRenderResource* m_lastResource = nullptr;
    float m_lastValue = 0.0f;
    void* m_lastContext = nullptr;
    int32_t m_screenWidth = 1280;
    int32_t m_screenHeight = 720;
    // Set to make createRenderer or createResource answer null.
    bool m_failCreateRenderer = false;
    bool m_failCreateResource = false;

    static int32_t liveRenderers() { return s_liveRenderers.load(); }
    static int32_t liveResources() { return s_liveResources.load(); }

private:
    bool m_enabled;
    VertexVector m_pending;
    uint32_t m_pendingType = 0;
    bool m_hasPending = false;

    static std::atomic<int32_t> s_liveRenderers;
    static std::atomic<int32_t> s_liveResources;
};

} // namespace km
