// The per-thread debug-render command buffer and the process's debug-render context.
#include "Engine/Core/DebugRender/DebugRenderBuffer.h"

#include "Engine/Core/Math/MathTypes.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{
namespace
{

std::atomic<uint32_t> s_frameWord0{0};
std::atomic<uint32_t> s_frameWord1{0};

void put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
void putFloat(uint8_t* p, float v)
{
    std::memcpy(p, &v, 4);
}
uint32_t roundUp16(uint32_t n)
{
    return (n + 15u) & ~15u;
}

} // namespace

DebugRenderBuffer::DebugRenderBuffer(DebugRenderConsumer* consumer)
    : m_consumer(consumer), m_staging(new DebugVertex[kStagingVertices])
{
}

DebugRenderBuffer::~DebugRenderBuffer()
{
    flushStaging();
    finishPage();
    delete[] m_staging;
}

void DebugRenderBuffer::finishPage()
{
    if (m_pageId == -1)
        return;
    if (m_consumer)
        m_consumer->submitPage(m_pageId, m_pageUsed);
    m_framePages.pushBack(m_pageId);
    m_pageId = -1;
    m_pageBase = nullptr;
    m_pageCapacity = m_pageUsed = 0;
    for (uint8_t*& batch : m_openBatch)
        batch = nullptr;
}

uint8_t* DebugRenderBuffer::allocCommand(uint32_t kind, uint32_t bytes)
{
    if (!m_consumer || bytes > 0x7FFFFFF0u)
        return nullptr;
    bytes = roundUp16(bytes < sizeof(DebugCommandHeader) ? uint32_t(sizeof(DebugCommandHeader))
                                                         : bytes);
    if (m_pageId == -1 || m_pageCapacity - m_pageUsed < bytes)
    {
        finishPage();
        const uint32_t size = bytes > kMinPageSize ? bytes : kMinPageSize;
        int32_t id = -1;
        uint8_t* base = nullptr;
        if (!m_consumer->allocatePage(size, &id, &base) || !base || id == -1)
            return nullptr;
        m_pageId = id;
        m_pageBase = base;
        m_pageCapacity = size;
        m_pageUsed = 0;
    }
    uint8_t* block = m_pageBase + m_pageUsed;
    m_pageUsed += bytes;
    std::memset(block, 0, sizeof(DebugCommandHeader));
    put32(block, kind);
    block[4] = state();
    put32(block + 12, bytes);
    return block;
}

DebugVertex* DebugRenderBuffer::writeBatch(uint32_t kind, uint32_t count)
{
    const uint64_t bytes = uint64_t(kBatchHeader) + uint64_t(count) * sizeof(DebugVertex);
    if (bytes > 0x7FFFFFF0u)
        return nullptr;
    uint8_t* block = allocCommand(DebugCommand_Vertices, uint32_t(bytes));
    if (!block)
        return nullptr;
    put32(block + 16, kind);
    put32(block + 20, count);
    m_openBatch[kind & 3] = block;
    return reinterpret_cast<DebugVertex*>(block + kBatchHeader);
}

DebugVertex* DebugRenderBuffer::beginVertices(uint32_t kind, uint32_t count)
{
    if (kind > DebugBatch_ScreenLines)
        return nullptr;
    if (count > kStagingVertices)
    {
        flushStaging();
        return writeBatch(kind, count);
    }
    if ((m_staged && m_stagedKind != kind) || m_staged + count > kStagingVertices)
        flushStaging();
    DebugVertex* out = m_staging + m_staged;
    m_staged += count;
    m_stagedKind = kind;
    return out;
}

DebugVertex* DebugRenderBuffer::openBatch(uint32_t kind, uint32_t capacity)
{
    if (kind > DebugBatch_ScreenLines)
        return nullptr;
    flushStaging();
    return writeBatch(kind, capacity);
}

void DebugRenderBuffer::closeBatch(uint32_t kind, DebugVertex* end)
{
    uint8_t* block = kind <= DebugBatch_ScreenLines ? m_openBatch[kind] : nullptr;
    if (!block)
        return;
    const DebugVertex* first = reinterpret_cast<const DebugVertex*>(block + kBatchHeader);
    uint32_t capacity;
    std::memcpy(&capacity, block + 20, 4);
    const ptrdiff_t written = end - first;
    // Never more than the batch was opened for.
    put32(block + 20, written < 0                    ? 0u
                      : uint32_t(written) < capacity ? uint32_t(written)
                                                     : capacity);
    m_openBatch[kind] = nullptr;
}

void DebugRenderBuffer::flushStaging()
{
    if (!m_staged)
        return;
    const uint32_t count = m_staged;
    m_staged = 0;
    if (DebugVertex* out = writeBatch(m_stagedKind, count))
        std::memcpy(static_cast<void*>(out), m_staging, count * sizeof(DebugVertex));
}

void DebugRenderBuffer::flushFrame()
{
    flushStaging();
    finishPage();
    if (!m_consumer)
        return;
    uint32_t w0 = 0, w1 = 0;
    m_consumer->getFrameWords(&w0, &w1);
    s_frameWord0.store(w0, std::memory_order_relaxed);
    s_frameWord1.store(w1, std::memory_order_relaxed);
    if (!m_framePages.empty())
    {
        m_consumer->submitFrame(w0, w1, m_framePages.size(), m_framePages.data());
        m_framePages.setCount(0);
    }
}

void DebugRenderBuffer::pushState()
{
    // Deeper pushes are ignored rather than written past the stack.
    if (m_depth + 1 >= kStateDepth)
        return;
    m_states[m_depth + 1] = m_states[m_depth];
    ++m_depth;
}

void DebugRenderBuffer::popState()
{
    if (m_depth)
        --m_depth;
}

void DebugRenderBuffer::setStateBit(uint32_t bit, bool on)
{
    if (bit > 3)
        return;
    if (on)
        m_states[m_depth] = uint8_t(m_states[m_depth] | (1u << bit));
    else
        m_states[m_depth] = uint8_t(m_states[m_depth] & ~(1u << bit));
}

void DebugRenderBuffer::setStateField(uint32_t value)
{
    m_states[m_depth] = uint8_t((m_states[m_depth] & ~0x30u) | ((value & 3u) << 4));
}

void DebugRenderBuffer::drawScreenText(int32_t x, int32_t y, uint32_t colour, float scale,
                                       const char* text)
{
    if (!text || !*text)
        return;
    const size_t length = strnlen(text, kTextCapacity - 1);
    uint8_t* block = allocCommand(DebugCommand_ScreenText, uint32_t(32 + length + 1));
    if (!block)
        return;
    put32(block + 16, uint32_t(x));
    put32(block + 20, uint32_t(y));
    put32(block + 24, colour);
    putFloat(block + 28, scale);
    std::memcpy(block + 32, text, length);
    block[32 + length] = 0;
}

void DebugRenderBuffer::drawScreenTextFormat(int32_t x, int32_t y, uint32_t colour,
                                             const char* format, ...)
{
    char text[kTextCapacity];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n <= 0)
        return;
    drawScreenText(x, y, colour, 1.0f, text);
}

void DebugRenderBuffer::drawWorldText(const Vec3& position, float scale, uint32_t colour,
                                      uint32_t value, const char* text)
{
    if (!text || !*text)
        return;
    const size_t length = strnlen(text, kTextCapacity - 1);
    uint8_t* block = allocCommand(DebugCommand_WorldText, uint32_t(40 + length + 1));
    if (!block)
        return;
    putFloat(block + 16, position.x);
    putFloat(block + 20, position.y);
    putFloat(block + 24, position.z);
    putFloat(block + 28, scale);
    put32(block + 32, colour);
    put32(block + 36, value);
    std::memcpy(block + 40, text, length);
    block[40 + length] = 0;
}

void DebugRenderBuffer::drawTextLine(uint32_t colourOrValue, const char* text)
{
    if (!text || !*text)
        return;
    const size_t length = strnlen(text, kTextCapacity - 1);
    uint8_t* block = allocCommand(DebugCommand_TextLine, uint32_t(20 + length + 1));
    if (!block)
        return;
    put32(block + 16, colourOrValue);
    std::memcpy(block + 20, text, length);
    block[20 + length] = 0;
}

void DebugRenderBuffer::drawMarker(uint32_t colour, uint8_t flag0, uint8_t flag1,
                                   const float position[4], float radius)
{
    uint8_t* block = allocCommand(DebugCommand_Marker, 64);
    if (!block)
        return;
    std::memset(block + 16, 0, 48);
    put32(block + 16, colour);
    block[20] = flag0;
    block[21] = flag1;
    std::memcpy(block + 32, position, 16);
    putFloat(block + 48, radius);
}

namespace
{

void screenVertex(DebugVertex& v, float x, float y, uint32_t colour)
{
    v = DebugVertex{};
    v.x = x;
    v.y = y;
    v.z = 1.0f;
    v.colour = colour;
}

} // namespace

void DebugRenderBuffer::drawScreenLine(float x0, float y0, float x1, float y1, uint32_t colour)
{
    DebugVertex* v = beginVertices(DebugBatch_ScreenLines, 2);
    if (!v)
        return;
    screenVertex(v[0], x0, y0, colour);
    screenVertex(v[1], x1, y1, colour);
}

void DebugRenderBuffer::drawScreenRect(float x0, float y0, float x1, float y1, uint32_t colour,
                                       bool filled)
{
    if (!filled)
    {
        drawScreenLine(x0, y0, x1, y0, colour);
        drawScreenLine(x1, y0, x1, y1, colour);
        drawScreenLine(x1, y1, x0, y1, colour);
        drawScreenLine(x0, y1, x0, y0, colour);
        return;
    }
    DebugVertex* v = beginVertices(DebugBatch_ScreenTriangles, 6);
    if (!v)
        return;
    screenVertex(v[0], x0, y0, colour);
    screenVertex(v[1], x1, y0, colour);
    screenVertex(v[2], x1, y1, colour);
    screenVertex(v[3], x1, y1, colour);
    screenVertex(v[4], x0, y1, colour);
    screenVertex(v[5], x0, y0, colour);
}

void DebugRenderBuffer::drawQuad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                                 uint32_t colour)
{
    drawTriangle(p0, p1, p2, colour);
    drawTriangle(p2, p3, p0, colour);
}

void DebugRenderBuffer::drawAxes(const LinearTransform& t, float length, uint32_t right,
                                 uint32_t up, uint32_t forward)
{
    auto tip = [&](const Vec3& axis)
    {
        return Vec3{t.trans.x + axis.x * length, t.trans.y + axis.y * length,
                    t.trans.z + axis.z * length, 0.0f};
    };
    drawLine(t.trans, tip(t.right), right);
    drawLine(t.trans, tip(t.up), up);
    drawLine(t.trans, tip(t.forward), forward);
}

DebugVertex* DebugRenderBuffer::allocVertices(uint32_t type, uint32_t count)
{
    return beginVertices(type, count);
}

void DebugRenderBuffer::drawText(float x, float y, const char* text, uint32_t colour, float scale)
{
    drawScreenText(int32_t(x), int32_t(y), colour, scale, text);
}

void debugRenderFrameWords(uint32_t* word0, uint32_t* word1)
{
    *word0 = s_frameWord0.load(std::memory_order_relaxed);
    *word1 = s_frameWord1.load(std::memory_order_relaxed);
}

namespace
{

std::atomic<DebugRenderConsumer*> s_consumer{nullptr};
std::atomic<uint32_t> s_contextGeneration{0};

// The calling thread's buffer and the context generation it was made for.
struct ThreadBuffer
{
    DebugRenderBuffer* buffer = nullptr;
    uint32_t generation = 0;
    ~ThreadBuffer() { drop(); }
    // A buffer made for an earlier context must not reach that context's consumer again.
    void drop()
    {
        if (buffer && generation != s_contextGeneration.load(std::memory_order_acquire))
            buffer->detachConsumer();
        delete buffer;
        buffer = nullptr;
    }
};
thread_local ThreadBuffer t_buffer;

} // namespace

void setDebugRenderConsumer(DebugRenderConsumer* consumer)
{
    s_consumer.store(consumer, std::memory_order_release);
    s_contextGeneration.fetch_add(1, std::memory_order_acq_rel);
}

DebugRenderBuffer* threadDebugRenderBuffer()
{
    DebugRenderConsumer* consumer = s_consumer.load(std::memory_order_acquire);
    if (!consumer)
        return nullptr;
    const uint32_t generation = s_contextGeneration.load(std::memory_order_acquire);
    if (!t_buffer.buffer || t_buffer.generation != generation)
    {
        t_buffer.drop();
        t_buffer.buffer = new DebugRenderBuffer(consumer);
        t_buffer.generation = generation;
    }
    return t_buffer.buffer;
}

} // namespace km
