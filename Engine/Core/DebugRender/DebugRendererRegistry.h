// The per-thread debug renderers and their process-wide registry.
//
// A thread draws into its own pair of renderers without taking a lock: it fills m_current during
// a frame; once per frame the game loop swaps every pair, and the render pass then draws each
// m_previous. The thread's record sits in a thread-local slot; every record is also listed in
// the registry, whose lock ("DebugRenderer") serialises creation, release, the swap and the
// render pass's walks. So the swap never runs while the render pass reads m_previous, and a
// thread must not draw while the swap runs (the frame order guarantees it).
//
// While debug rendering is disabled, and after a thread released its renderers, the thread gets
// NullRenderers: a static record whose two renderers are one embedded NullDebugRenderer.
//
// Entry points: ThreadDebugRenderers; setDebugRendererFactory, setDebugRenderingDisabled,
// getThreadDebugRenderers, getDebugRenderer, swapDebugRenderers, drawDebugRenderers,
// renderDebugRenderers, resetNullDebugRenderers, releaseThreadDebugRenderers, nullRenderers
// ("NullRenderers"), debugFontKerning.
#pragma once

#include "Engine/Core/DebugRender/DebugRenderer.h"

#include <cstddef>
#include <cstdint>

namespace km
{

constexpr size_t kDebugThreadNameSize = 128; // 127 characters and a terminator

struct ThreadDebugRenderers
{
    char m_threadName[kDebugThreadNameSize];
    DebugRenderer* m_current;        // owned; filled by the thread during the frame
    DebugRenderer* m_previous;       // owned; the finished frame, drawn by the render pass
    uint32_t m_reserved0;            // 0 at creation; nothing reads it
    uint32_t m_reserved1;            // 0 at creation; nothing reads it
    DebugRenderResource* m_resource; // one reference; made on the first draw

    // Copies at most 127 characters of name (null reads as empty) and terminates.
    void setThreadName(const char* name);
};

// ---- Process-wide switches (set up by the client) -----------------------------------------

// The renderer whose createRenderer makes every thread's pair; null until set. Not owned.
void setDebugRendererFactory(DebugRenderer* factory);
bool hasDebugRendererFactory();
// Disabled: every thread gets NullRenderers whatever its slot holds.
void setDebugRenderingDisabled(bool disabled);
bool isDebugRenderingDisabled();

// ---- Per thread ----------------------------------------------------------------------------

// The calling thread's record: NullRenderers while disabled, the slot's record if any; else a
// new record (when a factory is set) named after the thread and registered; else null.
ThreadDebugRenderers* getThreadDebugRenderers();
// m_current of the calling thread's record, or null without one.
DebugRenderer* getDebugRenderer();
// Unregisters and frees the calling thread's record (if it has one) and leaves NullRenderers in
// its slot, so it draws into nothing until resetNullDebugRenderers.
void releaseThreadDebugRenderers();
// Clears the calling thread's slot when it holds NullRenderers, so the next
// getThreadDebugRenderers makes a real record.
void resetNullDebugRenderers();

// ---- Frame (game loop and render pass) -----------------------------------------------------

// Exchanges m_current and m_previous of every registered record.
void swapDebugRenderers();
// For each record in registry order: makes its resource on first use, then drawFrame of
// m_previous.
void drawDebugRenderers(float value, void* context);
// renderFrame of m_previous for each record that has a resource.
void renderDebugRenderers(void* context);

// ---- Inspection ----------------------------------------------------------------------------

// The static record of threads that draw into nothing.
ThreadDebugRenderers* nullRenderers();
// Number of registered records, and the record at index (null past the end), under the lock.
size_t debugRendererRecordCount();
ThreadDebugRenderers* debugRendererRecordAt(size_t index);

// The debug text font's kerning adjustment for the character pair (0 for every pair).
int32_t debugFontKerning(uint32_t first, uint32_t second);

} // namespace km
