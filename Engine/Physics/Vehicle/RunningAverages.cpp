#include "Engine/Physics/Vehicle/RunningAverages.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{
float* allocSamples(uint32_t n)
{
    if (n == 0 || n > 0x3fffffffu)
        return nullptr;
    auto* p = static_cast<float*>(engineAlloc(size_t(n) * sizeof(float)));
    if (p != nullptr)
        std::memset(p, 0, size_t(n) * sizeof(float));
    return p;
}

void wrapIncrement(uint32_t& index, uint32_t capacity)
{
    if (++index >= capacity)
        index = 0;
}
} // namespace

// ---- RunningAverage
// ------------------------------------------------------------------------------

RunningAverage::~RunningAverage()
{
    if (usesHeap() && items != nullptr)
        generalHeapFree(items);
}

void RunningAverage::setCapacity(uint32_t n)
{
    if (items != nullptr && usesHeap())
        generalHeapFree(items);
    items = m_inline;
    std::memset(m_inline, 0, sizeof m_inline);
    capacity = n;
    if (n > kInlineCapacity)
    {
        items = allocSamples(n);
        if (items == nullptr)
        {
            items = m_inline;
            capacity = 0;
        }
    }
    count = position = 0;
    sum = average = 0.0f;
}

void RunningAverage::push(float x)
{
    if (capacity == 0)
        return;
    count = count + 1 < capacity ? count + 1 : capacity;
    sum += x - items[position];
    items[position] = x;
    wrapIncrement(position, capacity);
    average = sum / float(count);
}

void RunningAverage::fill(float x)
{
    for (uint32_t i = 0; i < capacity; ++i)
        items[i] = x;
    sum = float(capacity) * x;
    count = capacity;
    average = x;
}

void RunningAverage::resetTo(float x)
{
    for (uint32_t i = 0; i < capacity; ++i)
        items[i] = x;
    sum = float(capacity) * x;
    count = 0;
}

float RunningAverage::last() const
{
    if (count == 0 || capacity == 0)
        return 0.0f;
    return items[position == 0 ? capacity - 1 : position - 1];
}

void RunningAverage::recompute()
{
    sum = 0.0f;
    for (uint32_t i = 0; i < capacity; ++i)
        sum += items[i];
    average = sum * (1.0f / float(count > 1 ? count : 1));
}

// ---- TimedAverage
// --------------------------------------------------------------------------------

TimedAverage::TimedAverage(float windowSeconds, float rate) : window(windowSeconds)
{
    const float slots = std::floor(windowSeconds * rate + 0.5f);
    setCapacity(slots > 0.0f && slots < 1e6f ? uint32_t(slots) : 0);
    times = allocSamples(capacity);
    if (times == nullptr)
        setCapacity(0);
    timesBytes = capacity * uint32_t(sizeof(float));
}

TimedAverage::~TimedAverage()
{
    if (times != nullptr)
        generalHeapFree(times);
}

void TimedAverage::push(float x, float time)
{
    if (capacity == 0)
        return;
    if (items[position] != 0.0f || times[position] != 0.0f)
        sum -= items[position];
    else
        ++count;
    items[position] = x;
    times[position] = time;
    sum += x;
    // Every sample older than the window leaves; the loop ends at the newest sample at the latest.
    for (uint32_t visited = 0; visited < capacity && time - times[tail] > window; ++visited)
    {
        if (times[tail] > 0.0f)
        {
            sum -= items[tail];
            items[tail] = 0.0f;
            times[tail] = 0.0f;
            --count;
        }
        wrapIncrement(tail, capacity);
    }
    average = count != 0 ? sum / float(count) : sum;
    wrapIncrement(position, capacity);
}

void TimedAverage::reset(float x)
{
    resetTo(x);
    for (uint32_t i = 0; i < capacity; ++i)
        times[i] = 0.0f;
    tail = position = 0;
    average = 0.0f;
}

float TimedAverage::valueAtTail() const
{
    return capacity != 0 ? items[tail] : 0.0f;
}

float TimedAverage::timeAtTail() const
{
    return capacity != 0 ? times[tail] : 0.0f;
}

// ---- SignalAverages
// ------------------------------------------------------------------------------

void SignalAverages::update(float value, float dt, bool noRate, bool noIntegral)
{
    previous = current;
    current = value;
    const float r = noRate ? 0.0f : (value - previous) / dt;
    const float i = noIntegral ? 0.0f : ((value - previous) / 2.0f + previous) * dt;
    step.push(dt);
    integral.push(i);
    rate.push(r);
}

void SignalAverages::resetIntegral(float x)
{
    current = 0.0f;
    previous = x;
    integral.resetTo(x);
}

void SignalAverages::resetRate(float x)
{
    current = 0.0f;
    previous = x;
    rate.resetTo(x);
}

// ---- ValueGraph
// ----------------------------------------------------------------------------------

void ValueGraph::record(float x)
{
    if (ring == nullptr || ring->capacity() == 0 || !(std::fabs(x) < 10.0f * scale))
        return;
    ring->push_back(x);
    if (std::fabs(x) > scale)
        scale = std::fabs(x);
}

void ValueGraph::draw(GraphCanvas& canvas, float left, float baseline, float width, float height,
                      bool drawLine, uint32_t lineColour, bool drawBars, bool drawLabel) const
{
    if (ring == nullptr || ring->empty())
        return;
    const size_t c = ring->capacity();
    const size_t n = ring->size();
    const float slot = c > 1 ? width / float(c - 1) : width;
    size_t k = 0;
    for (auto it = ring->begin(); it != ring->end(); ++it, ++k)
    {
        const float value = *it;
        if (std::fabs(value) <= 1.1920929e-7f)
            continue;
        const float x0 = left + float(k) * slot;
        const float x1 = left + float(k + 1) * slot;
        const float y = baseline - value / scale * height;
        const float m =
            baseline < y - 2.0f ? y - 2.0f : (baseline > y + 2.0f ? y + 2.0f : baseline);
        if (drawBars)
        {
            const uint32_t grey = uint32_t(100 + 155 * k / n);
            canvas.drawRect(x0, baseline, x1, y, (200u << 24) | (grey << 16) | (grey << 8) | grey);
        }
        if (drawLine)
            canvas.drawRect(x0, m, x1, y, lineColour);
    }
    if (drawLabel)
    {
        char text[128];
        std::snprintf(text, sizeof text, "%.2f", double(ring->back()));
        canvas.drawText(left + 10.0f, baseline + 10.0f, text, 0xffffffffu, 1.0f);
    }
}

} // namespace km
