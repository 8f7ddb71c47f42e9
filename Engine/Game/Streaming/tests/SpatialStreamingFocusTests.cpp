#include "StreamingFakes.h"

#include "Engine/Camera/Camera.h"
#include "Engine/Game/Streaming/SpatialStreamingFocus.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;
using namespace km::test;

namespace
{

LinearTransform rowsOf(float rx, float uy, float fz, float tx, float tz)
{
    LinearTransform t{};
    t.right.x = rx;
    t.up.y = uy;
    t.forward.z = fz;
    t.trans.x = tx;
    t.trans.z = tz;
    return t;
}

struct FakeCameraManager : ClientCameraManager
{
    Camera* active = nullptr;
    LinearTransform transform = rowsOf(1, 1, 1, 10, 20);
    Camera* getActiveCamera() const override { return active; }
    LinearTransform getCameraTransform() const override { return transform; }
};

struct FakeFreeCamera : FreeCamera
{
    bool active = false;
    LinearTransform transform = rowsOf(1, 1, 1, 7, 8);
    bool isActive() const override { return active; }
    LinearTransform getTransform() const override { return transform; }
};

struct Foci : ::testing::Test
{
    FakeCameraManager cameras;
    FakeFreeCamera freeCamera;
    TargetCamera target;
    Camera plain;
    void SetUp() override { setClientCameraManager(&cameras); }
    void TearDown() override
    {
        setClientCameraManager(nullptr);
        setFreeCamera(nullptr);
    }
};

} // namespace

TEST_F(Foci, StackKeepsOneEntryForARepeatedPush)
{
    SpatialStreamingFocusStack stack(nullptr);
    TestFocus a, b;
    EXPECT_EQ(stack.top(), &stack.defaultFocus());
    stack.push(&a);
    stack.push(&a);
    EXPECT_EQ(stack.size(), 1u);
    stack.push(&b);
    stack.push(&a);
    EXPECT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack.remove(&a), &a); // the first occurrence
    EXPECT_EQ(stack.at(0), &b);
    EXPECT_EQ(stack.at(1), &a);
    TestFocus absent;
    EXPECT_EQ(stack.remove(&absent), nullptr);
    b.resettable = true;
    stack.removeResettable();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.top(), &a);
    for (uint32_t i = 0; i < 40; ++i) // beyond the capacity pushes are dropped
        stack.push(i % 2 ? &a : &b);
    EXPECT_EQ(stack.size(), SpatialStreamingFocusStack::kCapacity);
}

TEST_F(Foci, StackFollowsTheFreeCamera)
{
    SpatialStreamingFocusStack stack(nullptr);
    setFreeCamera(&freeCamera);
    stack.update(0.1f);
    EXPECT_EQ(stack.top(), &stack.defaultFocus());
    freeCamera.active = true;
    stack.update(0.1f);
    ASSERT_EQ(stack.top(), &stack.freeCameraFocus());
    float x, z;
    stack.top()->getPosition(x, z);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(z, 8.0f);
    EXPECT_EQ(stack.top()->getName(), std::string("Position Focus( FreeCam ):"));
    stack.update(0.1f);
    EXPECT_EQ(stack.size(), 1u);
    // Another focus pushed after it is the top until the next update pushes the free camera
    // focus again.
    TestFocus other;
    stack.push(&other);
    EXPECT_EQ(stack.top(), &other);
    stack.update(0.1f);
    EXPECT_EQ(stack.top(), &stack.freeCameraFocus());
    EXPECT_EQ(stack.size(), 3u);
    // Switched off: only a free camera focus on top is removed.
    freeCamera.active = false;
    stack.update(0.1f);
    EXPECT_EQ(stack.top(), &other);
    stack.remove(&other);
    stack.remove(&stack.freeCameraFocus());
    stack.update(0.1f);
    EXPECT_EQ(stack.top(), &stack.defaultFocus());
}

TEST_F(Foci, CameraFocusIsInvalidWithoutAUsableTargetCamera)
{
    CameraSpatialStreamingFocus focus("Default");
    EXPECT_EQ(focus.getName(), std::string("Camera Focus( Default ):"));
    EXPECT_TRUE(focus.blocksGame());
    EXPECT_FALSE(focus.isResettable());
    struct Case
    {
        const char* what;
        Camera* camera;
        LinearTransform transform;
        bool valid;
    } cases[] = {
        {"no camera", nullptr, rowsOf(1, 1, 1, 5, 5), false},
        {"not a target camera", &plain, rowsOf(1, 1, 1, 5, 5), false},
        {"identity", &target, rowsOf(1, 1, 1, 0, 0), false},
        {"reference", &target, rowsOf(-1, 1, -1, 0, 0), false},
        {"zero", &target, rowsOf(0, 0, 0, 0, 0), false},
        {"placed", &target, rowsOf(1, 1, 1, 5, 6), true},
    };
    for (const Case& c : cases)
    {
        cameras.active = c.camera;
        cameras.transform = c.transform;
        focus.update(0.1f);
        EXPECT_EQ(focus.isValid(), c.valid) << c.what;
    }
    setClientCameraManager(nullptr);
    focus.update(0.1f);
    EXPECT_FALSE(focus.isValid());
}

TEST_F(Foci, CameraFocusMeasuresSpeedAndLooksAhead)
{
    CameraSpatialStreamingFocus focus("Default");
    cameras.active = &target;
    cameras.transform = rowsOf(1, 1, 1, 10, 20);
    focus.update(0.5f);
    cameras.transform = rowsOf(1, 1, 1, 13, 24); // moved 5 units in 0.5 s
    focus.update(0.5f);
    EXPECT_FLOAT_EQ(focus.speed(), 10.0f);
    float x, z;
    focus.getLookAheadPosition(0.5f, x, z);
    EXPECT_FLOAT_EQ(x, 13.0f + 0.6f * 5.0f);
    EXPECT_FLOAT_EQ(z, 24.0f + 0.8f * 5.0f);
    // dt 0 keeps the speed; an unmoved focus has speed 0 and looks ahead to itself.
    focus.update(0.0f);
    EXPECT_FLOAT_EQ(focus.speed(), 10.0f);
    focus.update(0.5f);
    EXPECT_EQ(focus.speed(), 0.0f);
    focus.getLookAheadPosition(0.5f, x, z);
    EXPECT_EQ(x, 13.0f);
    EXPECT_EQ(z, 24.0f);
}

TEST_F(Foci, PositionFocusIsAFixedPoint)
{
    PositionSpatialStreamingFocus focus(3, 4, true, "Schematic Entity");
    EXPECT_EQ(focus.getName(), std::string("Position Focus( Schematic Entity ):"));
    EXPECT_TRUE(focus.isValid());
    EXPECT_TRUE(focus.isResettable());
    EXPECT_FALSE(focus.blocksGame());
    float x, z;
    focus.getLookAheadPosition(10, x, z);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(z, 4.0f);
    focus.setName("Schematic Event");
    EXPECT_EQ(focus.getName(), std::string("Position Focus( Schematic Event ):"));
}
