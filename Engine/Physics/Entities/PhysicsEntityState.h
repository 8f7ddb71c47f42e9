// The replicated motion state of a physics entity and its four bit-stream forms. Writer and
// reader of each kind mirror each other; kinds outside 0..3 write and read nothing.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class BitStreamWriter;
class BitStreamReader;

struct PhysicsEntityState
{
    Quat m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_position{};
    Vec4 m_linearVelocity{};
    Vec4 m_angularVelocity{};
    // Bit 0 is replicated; the other bits belong to the owner and are never sent.
    uint8_t m_flag = 1;
};

// The state a null reference stands for: identity rotation, zero vectors, flag bit 0 set.
const PhysicsEntityState& defaultPhysicsEntityState();

// kind 0: raw; 1: delta against the reference; 2: compact per-frame; 3: kind 1's quantised
// values written raw, so the kind-0 reader gets what a kind-1 reader would.
void writePhysicsEntityState(BitStreamWriter& writer, const PhysicsEntityState& state,
                             const PhysicsEntityState* reference, int mode);
void readPhysicsEntityState(BitStreamReader& reader, PhysicsEntityState& state,
                            const PhysicsEntityState* reference, int mode);

} // namespace km
