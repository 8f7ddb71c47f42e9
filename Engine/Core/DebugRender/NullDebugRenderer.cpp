// The null debug renderer: fixed answers and per-type scratch room.
#include "Engine/Core/DebugRender/NullDebugRenderer.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Platform/System/System.h"

#include <new>

namespace km
{

namespace
{

// What getSettings points at: the null renderer has no settings of its own.
constexpr uint32_t s_nullSettings[4] = {};

} // namespace

NullDebugRenderer* NullDebugRenderer::create()
{
    void* block = g_defaultAllocator.alloc(sizeof(NullDebugRenderer), 16);
    if (!block)
        return nullptr;
    return ::new (block) NullDebugRenderer();
}

void* NullDebugRenderer::operator new(size_t size)
{
    void* block = g_defaultAllocator.alloc(static_cast<uint32_t>(size), 16);
    if (!block)
        Platform::fatal("NullDebugRenderer: out of memory (%zu bytes)", size);
    return block;
}

void NullDebugRenderer::operator delete(void* block)
{
    g_defaultAllocator.free(block);
}

void NullDebugRenderer::getScreenSize(int32_t* width, int32_t* height)
{
    *width = 1;
    *height = 1;
}

void NullDebugRenderer::getViewportSize(int32_t* width, int32_t* height)
{
    *width = 1;
    *height = 1;
}

DebugVertex* NullDebugRenderer::allocVertices(uint32_t type, uint32_t count)
{
    if (type >= DebugPrimitive_Count)
        return nullptr;
    qvstl::vector<DebugVertex>& scratch = m_scratch[type];
    scratch.resize(count);
    return scratch.data();
}

const void* NullDebugRenderer::getSettings()
{
    return s_nullSettings;
}

} // namespace km
