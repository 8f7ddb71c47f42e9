#include "Engine/Physics/World/RigidBodyFactory.h"

#include "Engine/Physics/Data/PhysicsData.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cmath>

namespace km
{

namespace pf = Platform::Physics::Packfile;

namespace
{

constexpr uint32_t kShapeSphere = 1;
constexpr uint32_t kShapeBox = 4;

void setDiagonal(float (&inertia)[3][3], double x, double y, double z)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inertia[r][c] = 0.0f;
    inertia[0][0] = float(x);
    inertia[1][1] = float(y);
    inertia[2][2] = float(z);
}

// The inertia of a solid box of half extents h and mass m.
void boxInertia(float (&inertia)[3][3], const double h[3], double m)
{
    setDiagonal(inertia, m * (h[1] * h[1] + h[2] * h[2]) / 3.0,
                m * (h[0] * h[0] + h[2] * h[2]) / 3.0, m * (h[0] * h[0] + h[1] * h[1]) / 3.0);
}

} // namespace

uint32_t mapShapesToRigidBodyKinds(const pf::PackContainer& container,
                                   const RefArray<RigidBodyData>& rigidBodies,
                                   const pf::PackShape** shapes, RigidBodyData** data)
{
    const uint32_t count = rigidBodies.size();
    for (uint32_t i = 0; i < count && i < container.shapes.count; ++i)
    {
        RigidBodyData* r = rigidBodies[i];
        if (!r || isTaggedReference(r))
            continue;
        const uint32_t kind = uint32_t(r->m_rigidBodyType);
        if (kind >= kRigidBodyKindCount)
            continue;
        shapes[kind] = container.shapes.at(i);
        if (data)
            data[kind] = r;
    }
    return count;
}

uint32_t mapShapesToRigidBodyKinds(const pf::PackContainer& container,
                                   const RefArray<RigidBodyData>& rigidBodies,
                                   const pf::PackShape** shapes)
{
    RigidBodyData* scratch[kRigidBodyKindCount] = {};
    return mapShapesToRigidBodyKinds(container, rigidBodies, shapes, scratch);
}

AxisAlignedBox shapeBounds(const pf::PackShape& shape)
{
    AxisAlignedBox box{};
    float h[3] = {0, 0, 0};
    if (shape.shapeType == kShapeSphere)
        h[0] = h[1] = h[2] = std::fabs(shape.params[0]);
    else if (shape.shapeType == kShapeBox)
        for (int i = 0; i < 3; ++i)
            h[i] = std::fabs(shape.params[i]);
    box.min = {-h[0], -h[1], -h[2], 0.0f};
    box.max = {h[0], h[1], h[2], 0.0f};
    return box;
}

void computeBodyMassProperties(RigidBodyDescription& d)
{
    for (float& c : d.centreOfMass)
        c = 0.0f;
    if (d.mass > 0.0f && d.shape)
    {
        if (d.shape->shapeType == kShapeSphere)
        {
            const double r = d.shape->params[0];
            const double i = 0.4 * r * r;
            setDiagonal(d.inertia, i, i, i);
        }
        else
        {
            const AxisAlignedBox box = shapeBounds(*d.shape);
            const double h[3] = {box.max.x, box.max.y, box.max.z};
            boxInertia(d.inertia, h, 1.0);
        }
    }
    else
        setDiagonal(d.inertia, 1.0, 1.0, 1.0);
    const float a = d.inertia[0][0], b = d.inertia[1][1], c = d.inertia[2][2];
    const float largest = std::fmax(a, std::fmax(b, c));
    const float smallest = std::fmin(a, std::fmin(b, c));
    if (double(largest) * 0.1 >= double(smallest))
        d.maxAngularVelocity = 10.0f;
}

RigidBodyDescription describeBodyFromRigidBodyData(const RigidBodyData& r,
                                                   const pf::PackShape* shape, float scale)
{
    RigidBodyDescription d;
    d.mass = r.m_mass * scale;
    d.friction = r.m_friction;
    d.restitution = r.m_restitution;
    d.shapeKeysPerContact = 255;
    d.shape = shape;
    computeBodyMassProperties(d);
    RigidBodyMotionType motion = r.m_motionType;
    if (motion == RigidBodyMotionType_Invalid)
        motion = d.mass > 0.0f ? RigidBodyMotionType_Dynamic : RigidBodyMotionType_Fixed;
    switch (motion)
    {
    case RigidBodyMotionType_Fixed:
        d.motionType = kKitMotionFixed;
        d.quality = kKitQualityFixed;
        break;
    case RigidBodyMotionType_Keyframed:
        d.motionType = kKitMotionKeyframed;
        d.quality = kKitQualityKeyframed;
        break;
    default: // Dynamic, and any value outside the enumeration
        d.motionType = kKitMotionDynamic;
        d.quality = kKitQualityMoving;
        break;
    }
    d.rigidBodyType = uint32_t(r.m_rigidBodyType);
    return d;
}

RigidBodyDescription describeBodyForShape(float mass, const pf::PackShape* shape, int32_t kind,
                                          AxisAlignedBox* boxOut)
{
    RigidBodyDescription d;
    d.shape = shape;
    d.friction = 0.5f;
    d.restitution = 0.0f;
    d.shapeKeysPerContact = shape && shape->shapeType == kKitShapeHeightfield ? 0 : 255;
    if (kind == 1 || kind == 3)
    {
        d.motionType = kKitMotionBoxInertia;
        d.quality = kKitQualityMoving;
    }
    else if (kind == 2)
    {
        d.motionType = kKitMotionFixed;
        d.quality = kKitQualityFixed;
    }
    const AxisAlignedBox box = shape ? shapeBounds(*shape) : AxisAlignedBox{};
    if (mass > 0.0f)
        d.mass = mass;
    if (shape && mass > 0.0f)
    {
        const double h[3] = {float((double(box.max.x) - box.min.x) * 0.5),
                             float((double(box.max.y) - box.min.y) * 0.5),
                             float((double(box.max.z) - box.min.z) * 0.5)};
        boxInertia(d.inertia, h, mass);
    }
    d.rigidBodyType = 0; // RBTypeCollision
    d.centreOfMass[0] = float((double(box.min.x) + box.max.x) * 0.5);
    d.centreOfMass[1] = float((double(box.min.y) + box.max.y) * 0.5);
    d.centreOfMass[2] = float((double(box.min.z) + box.max.z) * 0.5);
    d.centreOfMass[3] = 0.0f;
    if (boxOut)
        *boxOut = box;
    return d;
}

Platform::Physics::Body* createKitBody(Platform::Physics::System& system,
                                       Platform::Physics::World& world,
                                       const RigidBodyDescription& d)
{
    if (!d.shape)
        return nullptr;
    Platform::Physics::Shape* shape = nullptr;
    if (d.shape->shapeType == kShapeSphere)
        shape = system.createSphere(std::fabs(d.shape->params[0]));
    else
    {
        const AxisAlignedBox box = shapeBounds(*d.shape);
        const float h[3] = {box.max.x, box.max.y, box.max.z};
        shape = system.createBox(h);
    }
    if (!shape)
        return nullptr;
    Platform::Physics::BodyDescription kit;
    kit.shape = shape;
    kit.mass = d.mass;
    kit.motion = d.motionType == kKitMotionFixed       ? Platform::Physics::MotionType::Fixed
                 : d.motionType == kKitMotionKeyframed ? Platform::Physics::MotionType::Keyframed
                                                       : Platform::Physics::MotionType::BoxInertia;
    Platform::Physics::Body* body = world.createBody(kit);
    shape->removeReference(); // the body holds its own
    if (!body)
        return nullptr;
    body->setProperty(kRigidBodyTypeProperty, d.rigidBodyType);
    if (d.quality != kKitQualityUnset)
        body->setQuality(d.quality);
    return body;
}

} // namespace km
