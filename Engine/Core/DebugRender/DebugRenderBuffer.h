// The per-thread debug-render command buffer: every thread records its debug geometry and text
// as typed commands into pages handed out by the renderer's consumer; vertices of consecutive
// primitives of one kind are gathered in a staging array and written as one batch. Once a frame
// the game loop thread's flushFrame announces the pages submitted since the last frame.
//
// Command blocks are 16-byte aligned: bytes 0-3 the kind, byte 4 the state byte current at
// recording, bytes 12-15 the block size, the payload from byte 16. No locks: a thread writes
// only its own buffer; the consumer must be thread-safe.
//
// The buffer is a DebugRenderer, so the shape drawing of DebugRenderer.h (boxes, arcs, spheres,
// cones, cylinders, frusta) records into it through the staging.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/DebugRender/DebugRenderer.h"

#include <cstdarg>
#include <cstdint>

namespace km
{

// The renderer side that owns the pages. Called from every drawing thread.
class DebugRenderConsumer
{
public:
    virtual ~DebugRenderConsumer() = default;
    // A new page of at least size bytes; false when none can be had.
    virtual bool allocatePage(uint32_t size, int32_t* pageId, uint8_t** base) = 0;
    virtual void submitPage(int32_t pageId, uint32_t usedBytes) = 0;
    virtual void submitFrame(uint32_t frameWord0, uint32_t frameWord1, uint32_t pageCount,
                             const int32_t* pageIds) = 0;
    virtual void getFrameWords(uint32_t* word0, uint32_t* word1) = 0;
};

enum DebugCommandKind : uint32_t
{
    DebugCommand_ScreenText = 0,
    DebugCommand_WorldText = 1,
    DebugCommand_TextLine = 2,
    DebugCommand_Vertices = 3,
    DebugCommand_Marker = 4,
};

// Vertex batch kinds.
enum DebugBatchKind : uint32_t
{
    DebugBatch_Triangles = 0,
    DebugBatch_Lines = 1,
    DebugBatch_ScreenTriangles = 2,
    DebugBatch_ScreenLines = 3,
};

struct DebugCommandHeader
{
    uint32_t kind;
    uint8_t state;
    uint8_t pad[7];
    uint32_t size;
};
static_assert(sizeof(DebugCommandHeader) == 16);

class DebugRenderBuffer final : public DebugRenderer
{
public:
    static constexpr uint32_t kStagingVertices = 2048;
    static constexpr uint32_t kMinPageSize = 65536;
    static constexpr uint32_t kStateDepth = 8;
    static constexpr uint8_t kInitialState = 0x03;
    static constexpr uint32_t kBatchHeader = 24;
    static constexpr uint32_t kTextCapacity = 2048;

    explicit DebugRenderBuffer(DebugRenderConsumer* consumer);
    // Flushes the staging and finishes the page.
    ~DebugRenderBuffer() override;

    // A block of `bytes` (rounded up to 16) with its header written; null when no page can be
    // had.
    uint8_t* allocCommand(uint32_t kind, uint32_t bytes);
    // Room for count vertices of the batch kind (staged, or a batch of its own when more than
    // the staging holds); null when no page can be had.
    DebugVertex* beginVertices(uint32_t kind, uint32_t count);
    // For callers that write vertices themselves: a batch for capacity vertices...
    DebugVertex* openBatch(uint32_t kind, uint32_t capacity);
    // ...whose vertex count is set from the end address.
    void closeBatch(uint32_t kind, DebugVertex* end);
    void flushStaging();
    // Flushes, finishes the page and announces the frame's pages.
    void flushFrame();

    // The state stack: 8 levels, not checked (callers push at most 7 levels).
    void pushState();
    void popState();
    void setStateBit(uint32_t bit, bool on);
    void setStateField(uint32_t value);
    uint8_t state() const { return m_states[m_depth]; }
    uint32_t stateDepth() const { return m_depth; }

    // Text and markers.
    void drawScreenText(int32_t x, int32_t y, uint32_t colour, float scale, const char* text);
    void drawScreenTextFormat(int32_t x, int32_t y, uint32_t colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void drawWorldText(const Vec3& position, float scale, uint32_t colour, uint32_t value,
                       const char* text);
    void drawTextLine(uint32_t colourOrValue, const char* text);
    void drawMarker(uint32_t colour, uint8_t flag0, uint8_t flag1, const float position[4],
                    float radius);

    // Screen-space and plain primitives.
    void drawScreenLine(float x0, float y0, float x1, float y1, uint32_t colour);
    void drawScreenRect(float x0, float y0, float x1, float y1, uint32_t colour, bool filled);
    void drawQuad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, uint32_t colour);
    // Lines along the right, up and forward rows scaled by length, one colour each.
    void drawAxes(const LinearTransform& transform, float length, uint32_t right, uint32_t up,
                  uint32_t forward);

    // Forgets the consumer (its context has gone): nothing more is submitted to it.
    void detachConsumer() { m_consumer = nullptr; }

    int32_t currentPage() const { return m_pageId; }
    uint32_t stagedCount() const { return m_staged; }
    uint32_t stagedKind() const { return m_stagedKind; }
    uint32_t framePageCount() const { return m_framePages.size(); }

    // DebugRenderer: vertices go through the staging.
    bool isEnabled() override { return m_consumer != nullptr; }
    void queryNativeObject(void** out) override { *out = nullptr; }
    void getScreenSize(int32_t* width, int32_t* height) override { *width = *height = 0; }
    void getViewportSize(int32_t* width, int32_t* height) override { *width = *height = 0; }
    DebugVertex* allocVertices(uint32_t type, uint32_t count) override;
    void commitVertices(uint32_t, DebugVertex*) override {}
    void drawText(float x, float y, const char* text, uint32_t colour, float scale) override;
    DebugRenderer* createRenderer() override { return nullptr; }
    void createResource(DebugRenderResource** out) override { *out = nullptr; }
    void drawFrame(DebugRenderResource*, float, void*) override {}
    void renderFrame(DebugRenderResource*, void*) override {}
    const void* getSettings() override { return &m_states; }

private:
    void finishPage();
    DebugVertex* writeBatch(uint32_t kind, uint32_t count);

    DebugRenderConsumer* m_consumer;
    uint32_t m_depth = 0;
    uint8_t m_states[kStateDepth] = {kInitialState};
    int32_t m_pageId = -1;
    uint32_t m_pageCapacity = 0;
    uint32_t m_pageUsed = 0;
    uint8_t* m_pageBase = nullptr;
    DebugVertex* m_staging;
    uint32_t m_staged = 0;
    uint32_t m_stagedKind = DebugBatch_ScreenLines;
    uint8_t* m_openBatch[4] = {};
    Array<int32_t> m_framePages;
};

// The process's frame words as read at the last flushFrame.
void debugRenderFrameWords(uint32_t* word0, uint32_t* word1);

// The process's debug-render context: the consumer the calling threads' buffers use. Null
// consumer: no context, and threadDebugRenderBuffer answers null.
void setDebugRenderConsumer(DebugRenderConsumer* consumer);
// The calling thread's buffer, created on first use; null without a context.
DebugRenderBuffer* threadDebugRenderBuffer();

} // namespace km
