// A character entity stand-in for the states' tests: poses, position, a scripted ground probe,
// contacts and one ladder, recording what the states tell it.
#pragma once

#include "Engine/Physics/Character/CharacterStates.h"

#include <array>
#include <vector>

namespace km
{

struct ScriptedHost : CharacterStateHost
{
    int32_t current = 0, target = 0;
    bool refusePose = false;
    float pos[3] = {0, 0, 0};
    bool probeHits = false;
    float probeNormal[3] = {0, 1, 0};
    int32_t probeMaterial = 7;
    int32_t material = -2;
    int32_t probes = 0;
    std::vector<std::array<float, 3>> contacts;
    float ladderBase[3] = {0, 0, 0};
    float ladderTopY = 3.0f;
    float ladderZ[3] = {0, 0, 1};
    float climbOffProgress = -5.0f;
    CharacterPoseData* pose = nullptr;

    int32_t currentPose() const override { return current; }
    int32_t targetPose() const override { return target; }
    void setTargetPose(int32_t p) override { target = p; }
    bool requestPose(int32_t p, bool, bool) override
    {
        if (refusePose)
            return false;
        current = p;
        return true;
    }
    bool fitsPoseAt(int32_t) override { return true; }
    const CharacterPoseData* poseData(int32_t) const override { return pose; }
    bool directDrive() const override { return false; }
    void position(float out[3]) const override
    {
        out[0] = pos[0], out[1] = pos[1], out[2] = pos[2];
    }
    void setPosition(const float p[3]) override { pos[0] = p[0], pos[1] = p[1], pos[2] = p[2]; }
    float jumpPenaltyFactor() const override { return 0.3f; }
    float physicalRadius() const override { return 0.3f; }
    float maxAscendAngle() const override { return 60.0f; }
    bool castGroundProbe(const float*, const float*, float normal[3], int32_t& m) override
    {
        ++probes;
        if (!probeHits)
            return false;
        normal[0] = probeNormal[0], normal[1] = probeNormal[1], normal[2] = probeNormal[2];
        m = probeMaterial;
        return true;
    }
    int32_t groundMaterialBelow(const float*, const float*) override { return 3; }
    void setGroundMaterial(int32_t m) override { material = m; }
    int32_t contactCount() const override { return static_cast<int32_t>(contacts.size()); }
    void contactPosition(int32_t i, float out[3]) const override
    {
        for (int a = 0; a < 3; ++a)
            out[a] = contacts[static_cast<size_t>(i)][static_cast<size_t>(a)];
    }
    void ladderPosition(const void*, float out[3]) const override
    {
        out[0] = ladderBase[0], out[1] = ladderBase[1], out[2] = ladderBase[2];
    }
    float ladderTop(const void*) const override { return ladderTopY; }
    void ladderAxisZ(const void*, float out[3]) const override
    {
        out[0] = ladderZ[0], out[1] = ladderZ[1], out[2] = ladderZ[2];
    }
    void setClimbHeight(float) override {}
    void setDistanceToLadderTop(float) override {}
    void setClimbOffProgress(float p) override { climbOffProgress = p; }
};

} // namespace km
