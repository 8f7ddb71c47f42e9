// Value histories of the vehicle job: running-average filters over the last few samples (inline
// storage up to five), a time-window average, a three-way signal average, and a debug graph that
// records a value and draws its history.
#pragma once

#include "External/Qv/qvstl/RingBuffer.h"

#include <cstdint>

namespace km
{

class ValueFilter
{
public:
    virtual ~ValueFilter() = default;
    virtual void recompute() {}

    int32_t kind = 4;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t position = 0;
};

class RunningAverage : public ValueFilter
{
public:
    static constexpr uint32_t kInlineCapacity = 5;

    RunningAverage() { setCapacity(0); }
    explicit RunningAverage(uint32_t n) { setCapacity(n); }
    ~RunningAverage() override;
    RunningAverage(const RunningAverage&) = delete;
    RunningAverage& operator=(const RunningAverage&) = delete;

    // Empties the filter with room for n samples (heap storage beyond five; no room at all when
    // that allocation fails).
    void setCapacity(uint32_t n);
    void push(float x);
    // Every slot x: a full window of x.
    void fill(float x);
    // Every slot x with count 0 and the average unchanged (x = 0 empties the filter).
    void resetTo(float x);
    // The newest sample, 0 when empty.
    float last() const;
    // sum and average again from every slot.
    void recompute() override;
    bool usesHeap() const { return items != m_inline; }

    float sum = 0.0f;
    float average = 0.0f;
    float* items = nullptr;

private:
    float m_inline[kInlineCapacity] = {};
};

// The average of the samples pushed within the last window seconds.
class TimedAverage : public RunningAverage
{
public:
    // capacity = floor(window x rate + 0.5).
    TimedAverage(float window, float rate);
    ~TimedAverage() override;

    void push(float x, float time);
    // Every value x, times cleared, tail, position and average 0, count 0.
    void reset(float x);
    float valueAtTail() const;
    float timeAtTail() const;

    float window;
    uint32_t tail = 0;
    float* times = nullptr;
    uint32_t timesBytes = 0;
};

// Average step, integral and rate of a signal.
class SignalAverages
{
public:
    explicit SignalAverages(uint32_t n) : step(n), integral(n), rate(n) {}

    void update(float value, float dt, bool noRate, bool noIntegral);
    // current 0, previous x, the integral (or rate) average reset to x.
    void resetIntegral(float x);
    void resetRate(float x);

    RunningAverage step;
    RunningAverage integral;
    RunningAverage rate;
    float current = 0.0f;
    float previous = 0.0f;
};

// What a graph draws with: a text and a rectangle, colours as 0xAARRGGBB words.
class GraphCanvas
{
public:
    virtual void drawText(float x, float y, const char* text, uint32_t colour, float scale) = 0;
    virtual void drawRect(float x0, float y0, float x1, float y1, uint32_t colour) = 0;

protected:
    ~GraphCanvas() = default;
};

// Records samples into a ring and draws them as bars, a line band and a label. A sample ten
// times larger than any seen is dropped, so a new graph needs a positive scale.
class ValueGraph
{
public:
    using Ring = qvstl::ring_buffer<float>;

    void record(float x);
    void draw(GraphCanvas& canvas, float left, float baseline, float width, float height,
              bool drawLine, uint32_t lineColour, bool drawBars, bool drawLabel) const;

    Ring* ring = nullptr;
    float scale = 1.0f;
};

} // namespace km
