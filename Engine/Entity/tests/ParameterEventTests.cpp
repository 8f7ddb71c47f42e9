#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Entity/EntityEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace km
{
namespace
{

const int32_t kImpulse = int32_t(fieldNameHash("Impulse"));

LinearTransform transformAt(float x)
{
    LinearTransform t{};
    t.trans.x = x;
    t.trans.y = 2.0f * x;
    t.trans.z = 3.0f * x;
    return t;
}

template <class E> E* cloneOf(const E& event)
{
    EntityEvent* copy = event.clone(&g_defaultAllocator);
    EXPECT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    EXPECT_EQ(copy->getType(), &E::s_typeInfo);
    EXPECT_EQ(copy->m_id, event.m_id);
    EXPECT_EQ(copy->m_currentBus, nullptr);
    return static_cast<E*>(copy);
}

void destroyClone(EntityEvent* event)
{
    event->~EntityEvent();
    g_defaultAllocator.free(event);
}

TEST(ParameterEvent, EveryClassIsAnEntityEventAndNotOfAnother)
{
    TypeInfo::initializeAll();
    const TypeInfo* classes[] = {
        &ComponentParameterEvent::s_typeInfo, &FloatParameterEvent::s_typeInfo,
        &IntParameterEvent::s_typeInfo,       &MoveParameterEvent::s_typeInfo,
        &StringParameterEvent::s_typeInfo,    &TransformParameterEvent::s_typeInfo,
    };
    for (const TypeInfo* a : classes)
    {
        EXPECT_TRUE(a->isKindOf(&EntityEvent::s_typeInfo)) << a->getName();
        for (const TypeInfo* b : classes)
            EXPECT_EQ(a->isKindOf(b), a == b) << a->getName() << " " << b->getName();
    }
}

TEST(ParameterEvent, ImpulseIdIsTheNameHash)
{
    EXPECT_EQ(uint32_t(kImpulse), 0x66b8ed9eu);
}

TEST(ParameterEvent, ClonesKeepIdAndPayload)
{
    IntParameterEvent i(kImpulse, -5);
    auto* ic = cloneOf(i);
    EXPECT_EQ(ic->m_parameter, -5);
    EXPECT_EQ(uint32_t(ic->m_id), 0x66b8ed9eu);
    destroyClone(ic);

    FloatParameterEvent f(3, -2.5f);
    auto* fc = cloneOf(f);
    EXPECT_EQ(fc->m_value, -2.5f);
    destroyClone(fc);

    StringParameterEvent s(4, CString("checkpoint"));
    auto* sc = cloneOf(s);
    EXPECT_STREQ(sc->m_value.c_str(), "checkpoint");
    EXPECT_NE(sc->m_value.c_str(), s.m_value.c_str()); // its own copy
    destroyClone(sc);

    auto* component = reinterpret_cast<Component*>(uintptr_t(0x1230));
    ComponentParameterEvent c(5, component);
    auto* cc = cloneOf(c);
    EXPECT_EQ(cc->m_component, component);
    destroyClone(cc);

    TransformParameterEvent t(6, transformAt(4.0f));
    auto* tc = cloneOf(t);
    EXPECT_EQ(std::memcmp(&tc->m_transform, &t.m_transform, sizeof(LinearTransform)), 0);
    destroyClone(tc);
}

TEST(ParameterEvent, MoveCloneClearsApplyFlagAndSource)
{
    MoveParameterEvent move(transformAt(1.0f), 10, 0x3f800000u, 12, 13, 7);
    EXPECT_EQ(move.transformCount(), 1u);
    EXPECT_FALSE(move.applies());
    EXPECT_EQ(move.m_source, 0u);
    move.setApplies(true);
    move.m_source = 0xabcdu;
    auto* copy = cloneOf(move);
    EXPECT_FALSE(copy->applies());
    EXPECT_EQ(copy->m_source, 0u);
    ASSERT_EQ(copy->transformCount(), 1u);
    EXPECT_EQ(std::memcmp(&copy->transform(0), &move.transform(0), sizeof(LinearTransform)), 0);
    EXPECT_EQ(std::memcmp(copy->m_params, move.m_params, sizeof(move.m_params)), 0);
    destroyClone(copy);
}

TEST(ParameterEvent, MoveFromAnotherKeepsItsFlagAndParamsWithOnlyTheGivenTransform)
{
    MoveParameterEvent first(transformAt(1.0f), 1, 2, 3, 4, 7);
    first.setApplies(true);
    first.m_source = 99;
    MoveParameterEvent second(first, transformAt(5.0f), 8);
    EXPECT_TRUE(second.applies());
    EXPECT_EQ(second.m_source, 0u);
    EXPECT_EQ(second.m_id, 8);
    EXPECT_EQ(second.transformCount(), 1u);
    EXPECT_EQ(second.transform(0).trans.x, 5.0f);
    EXPECT_EQ(second.m_params[3], 4u);
}

TEST(ParameterEvent, MoveRangeTakesAtMostFiveTransforms)
{
    LinearTransform many[7];
    for (int i = 0; i < 7; ++i)
        many[i] = transformAt(float(i));
    const uint32_t params[4] = {1, 2, 3, 4};
    MoveParameterEvent move(many, many + 7, params, 9);
    ASSERT_EQ(move.transformCount(), MoveParameterEvent::kMaxTransforms);
    EXPECT_EQ(move.transform(4).trans.x, 4.0f);
    MoveParameterEvent two(many, many + 2, params, 9);
    EXPECT_EQ(two.transformCount(), 2u);
}

} // namespace
} // namespace km
