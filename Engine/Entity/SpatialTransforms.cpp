// World transforms of spatial entities from their authored data.
#include "Engine/Entity/SpatialTransforms.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"

#include <cstring>

namespace km
{

bool hasWorldTransformMarker(const LinearTransform& t)
{
    uint32_t word;
    std::memcpy(&word, &t.trans.w, sizeof(word));
    return word == kWorldTransformMarker;
}

void setWorldTransformMarker(LinearTransform& t)
{
    std::memcpy(&t.trans.w, &kWorldTransformMarker, sizeof(kWorldTransformMarker));
}

LinearTransform multiplyTransforms(const LinearTransform& a, const LinearTransform& b)
{
    LinearTransform out;
    out.right = rotateVector(a.right, b);
    out.up = rotateVector(a.up, b);
    out.forward = rotateVector(a.forward, b);
    out.trans = transformPoint(a.trans, b);
    return out;
}

void computeRelativeTransform(SpatialEntityData* data, LinearTransform* out, EntityBus* bus)
{
    EntityPropertyContext context;
    bus->getPropertyContext(context);
    const LinearTransform& local = data->getTransform(context.lookup());
    if (hasWorldTransformMarker(local))
    {
        std::memcpy(static_cast<void*>(out), &local, sizeof(LinearTransform));
        return;
    }
    LinearTransform parent;
    bus->getWorldTransform(&parent);
    *out = multiplyTransforms(local, parent);
    setWorldTransformMarker(*out);
}

} // namespace km
