// Physics entity state records. Kind 1 codes the position against the reference with the
// seven-entry delta width table; kind 3 sends the values a kind-1 receiver would rebuild.
#include "Engine/Physics/Entities/PhysicsEntityState.h"

#include "Engine/Core/Stream/BitRequantize.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"

namespace km
{

namespace
{

constexpr uint32_t kRotationBits = 32;
constexpr uint32_t kDeltaPositionBits = 10;
constexpr uint32_t kFramePositionBits = 7;
const uint32_t s_deltaPositionWidths[7] = {1, 3, 5, 7, 9, 11, 14};

Vec3 toVec3(const Vec4& v)
{
    return Vec3{v.x, v.y, v.z, 0.0f};
}

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}

Vec4 sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

void writeVelocities(BitStreamWriter& writer, const PhysicsEntityState& s)
{
    writer.writeSparseVec3Raw(toVec3(s.m_linearVelocity));
    writer.writeSparseVec3Raw(toVec3(s.m_angularVelocity));
}

void readVelocities(BitStreamReader& reader, PhysicsEntityState& s)
{
    s.m_linearVelocity = toVec4(reader.readSparseVec3Raw());
    s.m_angularVelocity = toVec4(reader.readSparseVec3Raw());
}

void writeQuatRaw(BitStreamWriter& writer, const Quat& q)
{
    writer.writeVec4Raw(Vec4{q.x, q.y, q.z, q.w});
}

Quat readQuatRaw(BitStreamReader& reader)
{
    const Vec4 v = reader.readVec4Raw();
    return Quat{v.x, v.y, v.z, v.w};
}

void setFlagBit(PhysicsEntityState& s, bool bit)
{
    s.m_flag = uint8_t((s.m_flag & ~1u) | (bit ? 1u : 0u));
}

} // namespace

const PhysicsEntityState& defaultPhysicsEntityState()
{
    static const PhysicsEntityState s_default;
    return s_default;
}

void PhysicsEntity::getState(PhysicsEntityState& out) const
{
    QuatTransform transform;
    getQuatTransform(transform);
    out.m_rotation = Quat{transform.rotation[0], transform.rotation[1], transform.rotation[2],
                          transform.rotation[3]};
    out.m_position = Vec4{transform.transAndScale[0], transform.transAndScale[1],
                          transform.transAndScale[2], 0.0f};
    out.m_linearVelocity = *getLinearVelocity(true);
    out.m_angularVelocity = *getAngularVelocity(true);
}

void writePhysicsEntityState(BitStreamWriter& writer, const PhysicsEntityState& state,
                             const PhysicsEntityState* reference, int mode)
{
    const PhysicsEntityState& ref = reference != nullptr ? *reference : defaultPhysicsEntityState();
    switch (mode)
    {
    case 0:
        writeQuatRaw(writer, state.m_rotation);
        writer.writeVec3Raw(toVec3(state.m_position));
        writeVelocities(writer, state);
        break;
    case 1:
        writer.writeQuatDelta(state.m_rotation, ref.m_rotation, kRotationBits);
        writer.setPositionWidths(s_deltaPositionWidths, 7);
        writer.writeQuantisedPosition(toVec3(state.m_position), toVec3(ref.m_position),
                                      kDeltaPositionBits);
        writer.resetPositionWidths();
        writer.writeSparseVec3Raw(toVec3(sub(state.m_linearVelocity, ref.m_linearVelocity)));
        writer.writeSparseVec3Raw(toVec3(sub(state.m_angularVelocity, ref.m_angularVelocity)));
        break;
    case 2:
        writer.writeQuatAdaptive(state.m_rotation, kRotationBits);
        writer.writePosition(toVec3(state.m_position), kFramePositionBits);
        writeVelocities(writer, state);
        break;
    case 3:
        // The scratch streams use the default width table, which is kind 1's table.
        writeQuatRaw(writer, roundTripQuatDelta(state.m_rotation, ref.m_rotation, kRotationBits));
        writer.writeVec3Raw(requantizePosition(toVec3(state.m_position), toVec3(ref.m_position),
                                               kDeltaPositionBits));
        writeVelocities(writer, state);
        break;
    default:
        return;
    }
    writer.writeBool(state.m_flag & 1u);
}

void readPhysicsEntityState(BitStreamReader& reader, PhysicsEntityState& state,
                            const PhysicsEntityState* reference, int mode)
{
    const PhysicsEntityState& ref = reference != nullptr ? *reference : defaultPhysicsEntityState();
    switch (mode)
    {
    case 0:
    case 3:
        state.m_rotation = readQuatRaw(reader);
        state.m_position = toVec4(reader.readVec3Raw());
        readVelocities(reader, state);
        break;
    case 1:
    {
        // Copied first so that the flag's unsent bits come from the reference too.
        const PhysicsEntityState base = ref;
        state = base;
        state.m_rotation = reader.readQuatDelta(base.m_rotation, kRotationBits);
        reader.setPositionWidths(s_deltaPositionWidths, 7);
        state.m_position =
            toVec4(reader.readQuantisedPosition(toVec3(base.m_position), kDeltaPositionBits));
        reader.resetPositionWidths();
        state.m_linearVelocity = add(base.m_linearVelocity, toVec4(reader.readSparseVec3Raw()));
        state.m_angularVelocity = add(base.m_angularVelocity, toVec4(reader.readSparseVec3Raw()));
        break;
    }
    case 2:
        state.m_rotation = reader.readQuatAdaptive(kRotationBits);
        state.m_position = toVec4(reader.readPosition(kFramePositionBits));
        readVelocities(reader, state);
        break;
    default:
        return;
    }
    setFlagBit(state, reader.readBool());
}

} // namespace km
