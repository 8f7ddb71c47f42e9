// Aero drag states from arbitrary bits: byte 0 picks the mode; the state read is written back,
// restored into a component and the component stepped against a still body.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/BodyForces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

class StillBody : public km::VehicleBody, public km::VehicleBodyOwner
{
public:
    bool isStaticOrInactive() const override { return false; }
    float getMass() const override { return 1000.0f; }
    km::LinearTransform getTransform() const override { return km::LinearTransform::identity(); }
    km::Vec4 getLinearVelocity() const override { return km::Vec4{1.0f, -2.0f, 30.0f, 0.0f}; }
    km::Vec4 getAngularVelocity() const override { return km::Vec4{}; }
    void setLinearVelocity(const km::Vec4&) override {}
    void setAngularVelocity(const km::Vec4&) override {}
    void applyForceAtPoint(float, const km::Vec4&, const km::Vec4&) override {}
    km::VehicleBody* getBody() override { return this; }
    bool skipsMotionDamping() const override { return false; }
    km::Vec4 getCenterOffset() const override { return km::Vec4{}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t mode = data[0] & 3u;
    std::vector<uint32_t> words((size - 1 + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 1, size - 1);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t((size - 1) * 8));
    AeroDragState baseline;
    AeroDragState state;
    AeroDragComponent::readState(stream.reader(), state, (data[0] & 4u) ? &baseline : nullptr,
                                 mode);

    std::vector<uint32_t> out(64, 0);
    BitStreamUntraced writer;
    writer.attachForWriting(out.data(), uint32_t(out.size() * 4));
    AeroDragComponent::writeState(writer.writer(), state, &baseline, mode);
    StillBody body;
    AeroDynamicPhysicsData config;
    config.BodyDrag = Vec3{0.5f, 0.5f, 0.1f, 0.0f};
    AeroDragComponent drag(&config, &body);
    drag.restoreState(state);
    drag.update(0.016f, nullptr);
    return 0;
}
