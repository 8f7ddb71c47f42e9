// Blackboard data defaults and the mapping arithmetic.
#include "Engine/Entity/Blackboard.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace km
{
namespace
{

MultiPointLine line(std::initializer_list<std::pair<float, float>> points)
{
    MultiPointLine l;
    for (const auto& [x, y] : points)
    {
        MultiPointLinePoint p;
        p.m_point = Vec2{x, y};
        l.m_points.pushBack(p);
    }
    return l;
}

class BlackboardTest : public ::testing::Test
{
protected:
    void SetUp() override { TypeInfo::initializeAll(); }
    void TearDown() override
    {
        for (DataContainer* d : objects)
            d->release();
    }
    template <class T> T* make()
    {
        T* d = makeData<T>();
        objects.push_back(d);
        return d;
    }
    std::vector<DataContainer*> objects;
};

TEST_F(BlackboardTest, Defaults)
{
    EXPECT_TRUE(make<BlackboardField>()->m_readOnly);
    EXPECT_EQ(make<BBField>()->m_scope, BlackboardScope_Entity);
    EXPECT_EQ(make<BBMap>()->m_numInputsRequired, 1);
    EXPECT_EQ(make<BBMap2>()->m_numInputsRequired, 2);
    EXPECT_EQ(make<BBMapToMinMax>()->m_numInputsRequired, 2);
    EXPECT_EQ(make<BBMapToNorm>()->m_numInputsRequired, 1);
    auto* curve = make<BBMapToCurve>();
    EXPECT_EQ(curve->m_clampOutputMax, 1.0f);
    EXPECT_EQ(curve->m_curve.m_points.size(), 0u);
    EXPECT_EQ(make<ParameterBlackboardAssociation>()->m_emitterParameter, EmitterParameter1);
    EXPECT_EQ(make<RelativeBBField>()->relativeField(), 0u);
    EXPECT_EQ(EmitterParameter4, EmitterFloatParameterCount);
}

TEST_F(BlackboardTest, MappingTable)
{
    auto* norm = make<BBMapToNorm>();
    EXPECT_EQ(norm->map1(-0.5f), 0.0f);
    EXPECT_EQ(norm->map1(0.25f), 0.25f);
    EXPECT_EQ(norm->map1(7.0f), 1.0f);
    EXPECT_EQ(norm->map2(3, 4), 0.0f);
    auto* minMax = make<BBMapToMinMax>();
    EXPECT_EQ(minMax->map2(1, 2), 1);
    EXPECT_TRUE(std::signbit(minMax->map2(0.0f, -0.0f))); // equal: b
    minMax->m_chooseMin = false;
    EXPECT_EQ(minMax->map2(1, 2), 2);
    EXPECT_TRUE(std::signbit(minMax->map2(0.0f, -0.0f)));
    EXPECT_EQ(minMax->map1(5), 0.0f);
    auto* op = make<BBMapDoOperation>();
    struct Case
    {
        BBOperand operand;
        float expected;
    };
    for (const Case& c :
         {Case{BBOperand_Add, 8}, Case{BBOperand_Subtract, 4}, Case{BBOperand_Multiply, 12},
          Case{BBOperand_Divide, 3}, Case{BBOperand_Count, 0}})
    {
        op->m_operand = c.operand;
        EXPECT_EQ(op->map2(6, 2), c.expected) << c.operand;
    }
    op->m_operand = BBOperand_Divide;
    EXPECT_TRUE(std::isinf(op->map2(1, 0)));
    EXPECT_TRUE(std::isnan(op->map2(0, 0)));
}

TEST_F(BlackboardTest, MultiPointLine)
{
    EXPECT_EQ(line({}).evaluate(3), 0.0f);
    EXPECT_EQ(line({{2, 7}}).evaluate(-1), 7.0f);
    const MultiPointLine two = line({{0, 0}, {1, 10}});
    EXPECT_EQ(two.evaluate(0.5f), 5.0f);
    EXPECT_EQ(two.evaluate(-3), 0.0f);
    EXPECT_EQ(two.evaluate(3), 10.0f);
    EXPECT_EQ(line({{1, 5}, {1, 7}, {2, 9}}).evaluate(1), 5.0f);
    // Five points: the four-at-a-time scan finds the same segment.
    EXPECT_EQ(line({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 8}}).evaluate(3.5f), 5.5f);
    // Unsorted points: a value, computed inside the array.
    const float v = line({{0, 0}, {5, 5}, {1, 1}, {4, 4}}).evaluate(4.5f);
    EXPECT_FALSE(std::isnan(v));
}

TEST_F(BlackboardTest, CurveMapping)
{
    auto* curve = make<BBMapToCurve>();
    curve->m_curve = line({{0, 0}, {1, 10}});
    EXPECT_EQ(curve->map1(0.5f), 5.0f);
    curve->m_outputIsXTimesY = true;
    EXPECT_EQ(curve->map1(0.5f), 2.5f);
    curve->m_clampOutput = true;
    curve->m_clampOutputMax = 2;
    EXPECT_EQ(curve->map1(0.5f), 2.0f);
    EXPECT_EQ(curve->map2(1, 1), 0.0f);
}

} // namespace
} // namespace km
