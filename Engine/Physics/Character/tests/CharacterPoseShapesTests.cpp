#include "Engine/Physics/Character/CharacterPoseShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace km;

TEST(CharacterPoseShapes, CapsuleEndPointsKeepTheirOrder)
{
    Vec4 a, b;
    capsuleEndPoints(0.3f, 1.8f, a, b);
    EXPECT_FLOAT_EQ(a.y, 0.3f);
    EXPECT_FLOAT_EQ(b.y, 1.5f);
    capsuleEndPoints(0.3f, 0.5f, a, b); // shorter than its width: B just above A
    EXPECT_FLOAT_EQ(b.y, 0.301f);
}

TEST(CharacterPoseShapes, CapsuleCollisionSpheresLowestFirst)
{
    Vec4 spheres[kCapsuleSphereCount];
    capsuleCollisionSpheres(Vec4{1.0f, 0.3f, 2.0f, 0.0f}, 0.3f, spheres);
    EXPECT_FLOAT_EQ(spheres[0].x, 1.0f);
    EXPECT_FLOAT_EQ(spheres[0].y, 0.0f);
    EXPECT_FLOAT_EQ(spheres[0].z, 2.0f);
    for (int32_t i = 0; i < kCapsuleSphereCount; ++i)
        EXPECT_FLOAT_EQ(spheres[i].w, 0.01f) << i;
    for (int32_t i = 1; i < kCapsuleSphereCount; ++i)
    {
        const float angle = float(i - 1) * 3.14159265f / 3.0f;
        EXPECT_NEAR(spheres[i].x, 1.0f + 0.3f * std::cos(angle), 1e-6f) << i;
        EXPECT_FLOAT_EQ(spheres[i].y, 0.3f);
        EXPECT_NEAR(spheres[i].z, 2.0f + 0.3f * std::sin(angle), 1e-6f) << i;
    }
}

TEST(CharacterPoseShapes, PencilPointsBuiltOncePerPoseType)
{
    CharacterPoseData stand;
    stand.m_height = 1.8f;
    stand.m_stepHeight = 0.3f;
    // Many threads ask at once: one build, one answer.
    std::vector<const Vec4*> answers(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back(
            [&, i] { answers[i] = pencilPoints(CharacterPoseType_Stand, stand, 0.3f, 45.0f); });
    for (std::thread& t : threads)
        t.join();
    const Vec4* p = answers[0];
    ASSERT_NE(p, nullptr);
    for (const Vec4* answer : answers)
        EXPECT_EQ(answer, p);
    EXPECT_FLOAT_EQ(p[0].y, 1.8f);
    EXPECT_NEAR(p[1].y, 1.8f - 0.3f, 1e-5f); // tan 45 = 1
    EXPECT_FLOAT_EQ(p[1].z, 0.3f);
    EXPECT_FLOAT_EQ(p[2].y, 0.3f);
    EXPECT_NEAR(p[3].x, -0.3f * std::sin(3.14159265f / 4.0f), 1e-6f);
    EXPECT_FLOAT_EQ(p[kPencilPointCount - 1].y, 0.0f);

    // Later data changes nothing for that type.
    CharacterPoseData other;
    other.m_height = 3.0f;
    EXPECT_EQ(pencilPoints(CharacterPoseType_Stand, other, 0.5f, 10.0f), p);
    EXPECT_FLOAT_EQ(p[0].y, 1.8f);
    EXPECT_EQ(pencilPoints(CharacterPoseTypeCount, other, 0.5f, 10.0f), nullptr);
}

TEST(CharacterPoseShapes, ProneNeverFlatterThanItsWidth)
{
    CharacterPoseData prone;
    prone.m_height = 0.5f;
    const Vec4* p = pencilPoints(CharacterPoseType_Prone, prone, 0.3f, 45.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p[0].y, 2.05f * 0.3f);
}
