// Reads a character's network state of kind 0 to 3 from arbitrary bits and applies the record to
// a character's states: every read must stay inside the input, and applying must hand the
// character only finite values, poses it has and states that exist.
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Physics/Character/CharacterNetworkState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

struct FuzzHost : km::CharacterStateHost
{
    int32_t current = 0, target = 0;
    float pos[3] = {0, 0, 0};
    int32_t currentPose() const override { return current; }
    int32_t targetPose() const override { return target; }
    void setTargetPose(int32_t p) override
    {
        if (p < 0 || p > 2)
            std::abort();
        target = p;
    }
    bool requestPose(int32_t p, bool, bool) override
    {
        if (p < 0 || p > 2)
            std::abort();
        current = p;
        return true;
    }
    bool fitsPoseAt(int32_t) override { return true; }
    const km::CharacterPoseData* poseData(int32_t) const override { return nullptr; }
    bool directDrive() const override { return false; }
    void position(float out[3]) const override
    {
        out[0] = pos[0], out[1] = pos[1], out[2] = pos[2];
    }
    void setPosition(const float p[3]) override
    {
        for (int i = 0; i < 3; ++i)
            if (!km::isValidFloat(p[i]))
                std::abort();
        pos[0] = p[0], pos[1] = p[1], pos[2] = p[2];
    }
    float jumpPenaltyFactor() const override { return 0.3f; }
    float physicalRadius() const override { return 0.3f; }
    float maxAscendAngle() const override { return 60.0f; }
    bool castGroundProbe(const float*, const float*, float*, int32_t&) override { return false; }
    int32_t groundMaterialBelow(const float*, const float*) override { return -1; }
    void setGroundMaterial(int32_t) override {}
    int32_t contactCount() const override { return 0; }
    void contactPosition(int32_t, float*) const override {}
    void ladderPosition(const void*, float out[3]) const override { out[0] = out[1] = out[2] = 0; }
    float ladderTop(const void*) const override { return 0.0f; }
    void ladderAxisZ(const void*, float out[3]) const override { out[0] = out[1] = out[2] = 0; }
    void setClimbHeight(float) override {}
    void setDistanceToLadderTop(float) override {}
    void setClimbOffProgress(float) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1025)
        return 0;
    // The first byte picks the kind and whether a previous record is given.
    const uint32_t kind = data[0] & 3;
    const bool withPrevious = (data[0] & 4) != 0;
    std::vector<uint8_t> message(data + 1, data + size);
    km::BitStream stream;
    stream.attachForReading(message.data(), uint32_t(message.size() * 8));
    km::CharacterNetworkScales scales;
    scales.transitionTime[1] = 0.0f;
    scales.jumpDelay = 0.2f;
    km::CharacterNetworkState previous;
    previous.characterState = 3;
    km::CharacterNetworkState out = previous;
    km::readCharacterNetworkState(stream.reader(), out, withPrevious ? &previous : nullptr, kind,
                                  scales);

    km::CharacterStatePoseInfo stand;
    km::OnGroundStateData onGround;
    km::ParachuteStateData parachute;
    km::ClimbingStateData climbing;
    const km::CharacterStateData* list[] = {&onGround, &parachute, &climbing};
    for (const km::CharacterStateData* d : list)
    {
        auto* state = const_cast<km::CharacterStateData*>(d);
        state->poseInfo = &stand;
        state->poseInfoCount = 1;
    }
    km::CharacterStateSet set(list, 3);
    FuzzHost host;
    km::CharacterStateContext context(set.manager(), km::CharacterStateType_OnGround, host);
    km::applyCharacterNetworkState(out, context, Platform::Physics::CharacterInput{});
    if (!set.manager().state(context.stateType()))
        std::abort();
    return 0;
}
