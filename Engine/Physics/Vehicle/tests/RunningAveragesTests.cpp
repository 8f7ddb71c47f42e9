// Running averages, the time-window average, the signal averages and the value graph.
#include "Engine/Physics/Vehicle/RunningAverages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace km;

TEST(RunningAverage, KeepsTheLastCapacityValues)
{
    RunningAverage avg(3);
    EXPECT_FALSE(avg.usesHeap());
    EXPECT_FLOAT_EQ(avg.last(), 0.0f);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
        avg.push(x);
    EXPECT_FLOAT_EQ(avg.average, 3.0f);
    EXPECT_FLOAT_EQ(avg.last(), 4.0f);
    EXPECT_EQ(avg.count, 3u);
    avg.fill(2.0f);
    EXPECT_FLOAT_EQ(avg.average, 2.0f);
    EXPECT_FLOAT_EQ(avg.sum, 6.0f);
    avg.items[0] = 5.0f;
    avg.recompute();
    EXPECT_FLOAT_EQ(avg.average, 3.0f);

    RunningAverage five(5);
    EXPECT_FALSE(five.usesHeap());
    RunningAverage many(8);
    EXPECT_TRUE(many.usesHeap());
    for (int i = 0; i < 20; ++i)
        many.push(float(i));
    EXPECT_FLOAT_EQ(many.average, (12 + 19) / 2.0f);
    many.setCapacity(2);
    EXPECT_FALSE(many.usesHeap());
    RunningAverage none;
    none.push(1.0f); // no room: ignored
    EXPECT_EQ(none.count, 0u);
}

TEST(TimedAverage, DropsSamplesOlderThanTheWindow)
{
    TimedAverage avg(1.0f, 4.0f); // 4 slots
    EXPECT_EQ(avg.capacity, 4u);
    avg.push(1.0f, 0.25f);
    avg.push(3.0f, 0.5f);
    EXPECT_FLOAT_EQ(avg.average, 2.0f);
    avg.push(5.0f, 2.0f); // both earlier samples are more than 1 s old
    EXPECT_EQ(avg.count, 1u);
    EXPECT_FLOAT_EQ(avg.average, 5.0f);
    EXPECT_FLOAT_EQ(avg.timeAtTail(), 2.0f);
    avg.reset(0.0f);
    EXPECT_EQ(avg.count, 0u);
    EXPECT_FLOAT_EQ(avg.average, 0.0f);
}

TEST(SignalAverages, StepIntegralAndRate)
{
    SignalAverages s(2);
    s.update(2.0f, 0.5f, false, false);
    // rate (2 - 0) / 0.5 = 4; integral ((2 - 0) / 2 + 0) x 0.5 = 0.5
    EXPECT_FLOAT_EQ(s.rate.average, 4.0f);
    EXPECT_FLOAT_EQ(s.integral.average, 0.5f);
    EXPECT_FLOAT_EQ(s.step.average, 0.5f);
    s.update(2.0f, 0.5f, true, true);
    EXPECT_FLOAT_EQ(s.rate.average, 2.0f);
    s.resetRate(0.0f);
    EXPECT_EQ(s.rate.count, 0u);
    EXPECT_FLOAT_EQ(s.previous, 0.0f);
}

namespace
{
struct Canvas : GraphCanvas
{
    void drawText(float x, float y, const char* text, uint32_t colour, float) override
    {
        texts.push_back(text);
        textX = x;
        textY = y;
        textColour = colour;
    }
    void drawRect(float x0, float y0, float x1, float y1, uint32_t colour) override
    {
        rects.push_back({x0, y0, x1, y1, colour});
    }
    struct Rect
    {
        float x0, y0, x1, y1;
        uint32_t colour;
    };
    std::vector<std::string> texts;
    std::vector<Rect> rects;
    float textX = 0, textY = 0;
    uint32_t textColour = 0;
};
} // namespace

TEST(ValueGraph, RecordsAndDraws)
{
    ValueGraph::Ring ring(5);
    ValueGraph graph;
    graph.ring = &ring;
    graph.scale = 1.0f;
    graph.record(2.0f);
    graph.record(25.0f); // ten times the scale seen: dropped
    graph.record(0.0f);
    graph.record(-4.0f);
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_FLOAT_EQ(graph.scale, 4.0f);

    Canvas canvas;
    graph.draw(canvas, 10.0f, 100.0f, 40.0f, 20.0f, true, 0xff00ff00u, true, true);
    // Two non-zero samples, each a bar and a band; the zero sample draws nothing.
    ASSERT_EQ(canvas.rects.size(), 4u);
    EXPECT_FLOAT_EQ(canvas.rects[0].x0, 10.0f);
    EXPECT_FLOAT_EQ(canvas.rects[0].x1, 20.0f);
    EXPECT_FLOAT_EQ(canvas.rects[0].y1, 90.0f); // 100 - 2 / 4 x 20
    EXPECT_EQ(canvas.rects[0].colour, 0xc8646464u);
    EXPECT_FLOAT_EQ(canvas.rects[1].y0, 92.0f); // band towards the baseline, 2 units
    EXPECT_EQ(canvas.rects[1].colour, 0xff00ff00u);
    EXPECT_FLOAT_EQ(canvas.rects[2].x0, 30.0f);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0], "-4.00");
    EXPECT_FLOAT_EQ(canvas.textX, 20.0f);
    EXPECT_EQ(canvas.textColour, 0xffffffffu);

    ValueGraph empty;
    empty.draw(canvas, 0, 0, 1, 1, true, 0, true, true);
    EXPECT_EQ(canvas.texts.size(), 1u);
}
