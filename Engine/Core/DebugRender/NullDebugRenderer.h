// The renderer that draws nothing: installed as the factory when debug rendering is off, and
// the renderer every thread draws into while rendering is disabled or after it released its own.
//
// It is never enabled, so shape drawing writes nothing into it; allocVertices still answers
// room (a per-type scratch vector) for callers that write without asking. Made and freed on the
// default heap allocator, 16-byte aligned.
//
// Entry points: NullDebugRenderer (never enabled; screen (1, 1); per-type scratch room; made on the
// default heap allocator).
#pragma once

#include "Engine/Core/DebugRender/DebugRenderer.h"

#include "External/Qv/qvstl/Vector.h"

#include <cstddef>

namespace km
{

class NullDebugRenderer final : public DebugRenderer
{
public:
    NullDebugRenderer() = default;
    ~NullDebugRenderer() override = default;

    // A new null renderer on the default heap allocator (reference count 0), or null.
    static NullDebugRenderer* create();
    // Null renderers live on the default heap allocator whichever way they are made (a failed
    // allocation through new stops the program; create answers null instead).
    static void* operator new(size_t size);
    static void operator delete(void* block);

    bool isEnabled() override { return false; }
    void queryNativeObject(void** out) override { *out = nullptr; }
    void getScreenSize(int32_t* width, int32_t* height) override;
    void getViewportSize(int32_t* width, int32_t* height) override;
    // Resizes the type's scratch vector to count default vertices and answers its first one;
    // null for an unknown type.
    DebugVertex* allocVertices(uint32_t type, uint32_t count) override;
    void commitVertices(uint32_t, DebugVertex*) override {}
    void drawText(float, float, const char*, uint32_t, float) override {}
    DebugRenderer* createRenderer() override { return create(); }
    void createResource(DebugRenderResource** out) override { *out = nullptr; }
    void drawFrame(DebugRenderResource*, float, void*) override {}
    void renderFrame(DebugRenderResource*, void*) override {}
    const void* getSettings() override;

    size_t scratchSize(uint32_t type) const
    {
        return type < DebugPrimitive_Count ? m_scratch[type].size() : 0;
    }

private:
    qvstl::vector<DebugVertex> m_scratch[DebugPrimitive_Count];
};

} // namespace km
