// Dormant records as saved state brings them back: the input fills the view's field of view and
// position, then records (position, radius, timer) as raw floats, NaN and infinities included,
// and a few time steps. Ticks and a full pass must finish and touch no slot outside the lists.
#include "Engine/Camera/Camera.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Gameplay/DynamicEntityManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace km;

namespace
{

struct Floats
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at + 4 <= size; }
    float next()
    {
        float f = 0.0f;
        if (more())
            std::memcpy(&f, data + at, 4);
        at += 4;
        return f;
    }
};

class View : public CameraView
{
public:
    LinearTransform getViewTransform() const override { return transform; }
    float getFieldOfView() const override { return fov; }
    LinearTransform transform = LinearTransform::identity();
    float fov = 70.0f;
};

// Activation brings nothing back; deactivation never happens (every slot is dormant).
class Manager : public DynamicEntityManager
{
public:
    Manager() : DynamicEntityManager(1, 0, kFlagProximity, nullptr) {}
    uint32_t activations = 0;

protected:
    void update(float) override {}
    void activateRecord(const DynamicEntityRecord&, uint32_t index) override
    {
        if (index >= recordCount())
            __builtin_trap();
        ++activations;
    }
    void deactivateEntity(DynamicEntityHandle*) override { __builtin_trap(); }
    Entity* getEntity(DynamicEntityHandle*) override { return nullptr; }
    uint32_t getRecordData(DynamicEntityHandle*) override { return 0; }
    void getBounds(DynamicEntityHandle*, AxisAlignedBox* out) override { *out = {}; }
    float getLifetime(DynamicEntityHandle*) override { return 0.0f; }
    float getDormantValue(DynamicEntityHandle*) override { return 0.0f; }
    uint32_t getRecordTag(DynamicEntityHandle*) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TypeInfo::initializeAll();
    Floats in{data, size};
    View view;
    view.fov = in.next();
    view.transform.trans = Vec3{in.next(), in.next(), in.next(), 1.0f};
    setCameraView(&view);
    {
        Manager manager;
        for (int i = 0; i < 600 && in.more(); ++i)
        {
            DynamicEntityRecord r;
            r.m_sphere = Vec4{in.next(), in.next(), in.next(), in.next()};
            r.m_timer = in.next();
            manager.addDormantRecord(r);
        }
        for (int i = 0; i < 4; ++i)
            manager.tick(float(i) * 0.5f);
        manager.fullPass();
    }
    setCameraView(nullptr);
    return 0;
}
