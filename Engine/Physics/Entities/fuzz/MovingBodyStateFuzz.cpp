// Moving body states from arbitrary bits: byte 0 picks the body (rotation about an axis, free
// rotation, linear), the kind and whether a reference is given; the state read is written back,
// applied (which refuses invalid floats) and the body stepped.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/MovingBodies.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 1 || size > 2048)
        return 0;
    const uint32_t kind = data[0] & 7u;
    const uint32_t body = (data[0] >> 3) & 3u;
    const bool withReference = (data[0] & 0x20u) != 0;
    std::vector<uint32_t> words((size - 1) / 4 + 2, 0);
    std::memcpy(words.data(), data + 1, size - 1);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t((size - 1) * 8));
    std::vector<uint32_t> out(256, 0);
    BitStreamUntraced writer;
    writer.attachForWriting(out.data(), uint32_t(out.size() * 4));

    if (body < 2)
    {
        RotationBodyData config;
        config.m_rotationAxis = body == 0 ? 1 : -1;
        config.m_useAngularConstraint = (data[0] & 0x40u) != 0;
        config.m_angularConstraintMax = 45.0f;
        config.m_angularConstraintMin = -45.0f;
        RotationBody rotation(&config, LinearTransform::identity(), 0);
        RotationBodyState reference;
        reference.orientation = Quat{0.0f, 0.38268343f, 0.0f, 0.92387953f};
        RotationBodyState state;
        rotation.readState(stream.reader(), state, withReference ? &reference : nullptr, kind);
        rotation.writeState(writer.writer(), state, withReference ? &reference : nullptr, kind);
        rotation.applyState(state);
        rotation.step(0.016f);
        (void)rotation.getAngle();
    }
    else
    {
        LinearMovingBodyData config;
        config.m_axis = Vec3{0.0f, 1.0f, 0.0f, 0.0f};
        config.m_end.m_pos = 2.0f;
        config.m_end.m_springLength = 0.5f;
        LinearMovingBody linear(&config, LinearTransform::identity(), 0);
        LinearMovingBodyState reference;
        LinearMovingBodyState state;
        linear.readState(stream.reader(), state, withReference ? &reference : nullptr, kind);
        linear.writeState(writer.writer(), state, withReference ? &reference : nullptr, kind);
        linear.applyState(state);
        linear.step(0.016f);
    }
    return 0;
}
