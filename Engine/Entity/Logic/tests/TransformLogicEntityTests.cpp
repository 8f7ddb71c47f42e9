#include "Engine/Core/Math/Transform.h"
#include "Engine/Entity/Logic/TransformLogicEntities.h"
#include "Engine/Entity/Logic/ValueLogicEntities.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "LogicTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

const uint32_t kOut = fieldNameHash("Out");

template <class T> std::vector<T> heard(const RecorderEntity* r, uint32_t field)
{
    std::vector<T> out;
    for (size_t i = 0; i < r->changes.size(); ++i)
        if (r->changes[i] == field)
        {
            T value;
            std::memcpy(&value, r->snapshots[i].data(), sizeof(T));
            out.push_back(value);
        }
    return out;
}

LinearTransform rotationZ(float degrees, Vec3 trans = {0, 0, 0, 0})
{
    const float a = degrees * 3.14159265f / 180.0f;
    LinearTransform t = LinearTransform::identity();
    t.right = {std::cos(a), std::sin(a), 0, 0};
    t.up = {-std::sin(a), std::cos(a), 0, 0};
    t.trans = trans;
    return t;
}

float angleZ(const LinearTransform& t)
{
    return std::atan2(t.right.y, t.right.x) * 180.0f / 3.14159265f;
}

TEST(BlendTransformsTest, BlendsRotationAlongTheShorterArcAndTranslationLinearly)
{
    const LinearTransform a = rotationZ(0, {0, 0, 0, 0});
    const LinearTransform b = rotationZ(270, {10, 0, 0, 0});
    const LinearTransform half = blendTransforms(a, b, 0.5f, true, true);
    EXPECT_NEAR(angleZ(half), -45.0f, 1e-3f);
    EXPECT_NEAR(half.trans.x, 5.0f, 1e-5f);
    const LinearTransform kept = blendTransforms(b, a, 0.5f, false, false);
    EXPECT_NEAR(angleZ(kept), -90.0f, 1e-3f);
    EXPECT_EQ(kept.trans.x, 10.0f);
    // Nearly equal rotations blend with linear weights and stay finite.
    const LinearTransform near =
        blendTransforms(rotationZ(10), rotationZ(10.00001f), 0.3f, true, true);
    EXPECT_NEAR(angleZ(near), 10.0f, 1e-3f);
}

struct BlendRig
{
    explicit BlendRig(bool connectSecond)
    {
        data = rig.keep(makeLogicData<TransformBlendEntityData>());
        source = rig.keep(makeLogicData<TransformBlendEntityData>());
        data->m_in2 = rotationZ(0, {8, 0, 0, 0});
        rig.connectProperty(source, fieldNameHash("BlendValue"), data, fieldNameHash("BlendValue"));
        if (connectSecond)
            rig.connectProperty(source, fieldNameHash("BlendValue2"), data,
                                fieldNameHash("BlendValue2"));
        rig.connectOutput(data, kOut);
        rig.connectOutput(data, fieldNameHash("OutBlendValue"));
        rig.start();
        rig.recorder->sizes[kOut] = 64;
        rig.make<TransformBlendEntity>(data);
    }
    void drive(float x, float y)
    {
        rig.recorder->clear();
        rig.drive(source, fieldNameHash("BlendValue2"), y);
        rig.recorder->clear();
        rig.drive(source, fieldNameHash("BlendValue"), x);
    }
    LogicRig rig;
    TransformBlendEntityData* data;
    TransformBlendEntityData* source;
};

TEST(TransformBlendEntityTest, WithoutASecondValueItIsAPlainClampedBlend)
{
    BlendRig b(false);
    b.drive(0.25f, 0);
    EXPECT_NEAR(heard<LinearTransform>(b.rig.recorder, kOut).back().trans.x, 2.0f, 1e-5f);
    b.drive(3.0f, 0);
    EXPECT_NEAR(heard<LinearTransform>(b.rig.recorder, kOut).back().trans.x, 8.0f, 1e-5f);
    EXPECT_EQ(heard<float>(b.rig.recorder, fieldNameHash("OutBlendValue")).back(), 3.0f);
}

TEST(TransformBlendEntityTest, AConnectedSecondValueSharesTheBlend)
{
    BlendRig b(true);
    b.drive(1.0f, 3.0f);
    EXPECT_NEAR(heard<LinearTransform>(b.rig.recorder, kOut).back().trans.x, 6.0f, 1e-5f);
    EXPECT_EQ(heard<float>(b.rig.recorder, fieldNameHash("OutBlendValue")).back(), 4.0f);
    b.drive(0.0f, 0.0f); // both below the threshold: only the value
    EXPECT_TRUE(heard<LinearTransform>(b.rig.recorder, kOut).empty());
    EXPECT_EQ(heard<float>(b.rig.recorder, fieldNameHash("OutBlendValue")).back(), 0.0f);
    b.drive(0.0f, 2.0f); // In2 as it is
    EXPECT_EQ(heard<LinearTransform>(b.rig.recorder, kOut).back().trans.x, 8.0f);
    EXPECT_EQ(heard<float>(b.rig.recorder, fieldNameHash("OutBlendValue")).back(), 2.0f);
    b.drive(2.0f, 0.0f); // In1 as it is
    EXPECT_EQ(heard<LinearTransform>(b.rig.recorder, kOut).back().trans.x, 0.0f);
    EXPECT_EQ(heard<float>(b.rig.recorder, fieldNameHash("OutBlendValue")).back(), 2.0f);
}

TEST(TransformModifierEntityTest, RowsSwapAndNegate)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<TransformModifierEntityData>());
    data->m_in.right = {1, 2, 3, 4};
    data->m_in.up = {5, 6, 7, 8};
    data->m_in.forward = {9, 10, 11, 12};
    data->m_in.trans = {13, 14, 15, 16};
    data->m_left = maUp;
    data->m_up = maLeft;
    data->m_invertForward = true;
    rig.start();
    const LinearTransform t = rig.make<TransformModifierEntity>(data)->modified();
    EXPECT_EQ(t.right.x, 5.0f);
    EXPECT_EQ(t.up.w, 4.0f);
    EXPECT_EQ(t.forward.x, -9.0f);
    EXPECT_EQ(t.forward.w, -12.0f);
    EXPECT_EQ(t.trans.z, 15.0f);
}

TEST(VecSplitterEntityTest, SplitsVec4UnlessVec3IsConnected)
{
    for (bool connect : {false, true})
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<VecSplitterEntityData>());
        auto* source = rig.keep(makeLogicData<VecSplitterEntityData>());
        data->m_vec3 = {1, 2, 3, 9};
        data->m_vec4 = {5, 6, 7, 8};
        if (connect)
            rig.connectProperty(source, fieldNameHash("Vec3"), data, fieldNameHash("Vec3"));
        for (const char* n : {"X", "Y", "Z", "W"})
            rig.connectOutput(data, fieldNameHash(n));
        rig.start();
        auto* splitter = rig.make<VecSplitterEntity>(data);
        if (connect)
            rig.drive(source, fieldNameHash("Vec3"), Vec3{1, 2, 3, 9});
        PropertyChangeEvent any{0, nullptr};
        splitter->onPropertyChanged(&any);
        EXPECT_EQ(heard<float>(rig.recorder, fieldNameHash("X")).back(), connect ? 1.0f : 5.0f);
        EXPECT_EQ(heard<float>(rig.recorder, fieldNameHash("W")).back(), connect ? 0.0f : 8.0f);
    }
}

TEST(TransformMultiplierEntityTest, AMarkedInputMarksTheProduct)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<TransformMultiplierEntityData>());
    data->m_in1 = rotationZ(90, {1, 0, 0, 1});
    data->m_in2 = rotationZ(0, {0, 5, 0, 1});
    rig.start();
    auto* m = rig.make<TransformMultiplierEntity>(data);
    EXPECT_FALSE(hasWorldTransformMarker(m->product()));
    EXPECT_NEAR(m->product().trans.y, 5.0f, 1e-5f);
    setWorldTransformMarker(data->m_in2);
    EXPECT_TRUE(hasWorldTransformMarker(m->product()));
}

TEST(TransformHubEntityTest, PassesTheInputThatChangedAndIgnoresInZero)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<TransformHubEntityData>());
    data->m_in3 = rotationZ(0, {3, 0, 0, 0});
    rig.connectOutput(data, kOut);
    rig.start();
    rig.recorder->sizes[kOut] = 64;
    auto* hub = rig.make<TransformHubEntity>(data);
    PropertyChangeEvent in3{indexedNameHash("In", 3), nullptr};
    PropertyChangeEvent in0{indexedNameHash("In", 0), nullptr};
    hub->onPropertyChanged(&in3);
    hub->onPropertyChanged(&in0);
    const auto values = heard<LinearTransform>(rig.recorder, kOut);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].trans.x, 3.0f);
}

TEST(LocatorEntityTest, AMarkedTransformStaysWhateverTheBus)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<LocatorEntityData>());
    LinearTransform marked = rotationZ(30, {1, 2, 3, 0});
    setWorldTransformMarker(marked);
    data->m_transform = marked;
    rig.connectOutput(data, fieldNameHash("DynamicTransform"));
    rig.start();
    rig.recorder->sizes[fieldNameHash("DynamicTransform")] = 64;
    auto* locator = rig.make<LocatorEntity>(data);
    EntityEvent any(1);
    locator->onEvent(any);
    LinearTransform out;
    locator->getTransform(&out);
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof(out)), 0);
    const auto values = heard<LinearTransform>(rig.recorder, fieldNameHash("DynamicTransform"));
    ASSERT_EQ(values.size(), 2u); // created with notify, then the recomputation
    EXPECT_EQ(std::memcmp(&values[1], &marked, sizeof(out)), 0);
    LinearTransform moved = rotationZ(0, {7, 0, 0, 1});
    locator->setTransform(moved);
    locator->getTransform(&out);
    EXPECT_EQ(out.trans.x, 7.0f);
    EXPECT_TRUE(hasWorldTransformMarker(out));
}

} // namespace
} // namespace km
