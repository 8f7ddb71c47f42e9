#include "Engine/Game/Logic/ShapeQueries.h"

#include "Engine/Core/Services/Random.h"

#include <cfloat>
#include <cmath>

namespace km
{

KM_CLASS(BaseShapeData, GameObjectData, GameLogic, )
KM_CLASS(SphereData, BaseShapeData, GameLogic,
         KM_FIELD(Position, "Position") KM_FIELD(Radius, "Radius"))
KM_CLASS(AABBData, BaseShapeData, GameLogic,
         KM_FIELD(Position, "Position") KM_FIELD(HalfExtents, "HalfExtents"))
KM_CLASS(OBBData, BaseShapeData, GameLogic,
         KM_FIELD(Transform, "Transform") KM_FIELD(HalfExtents, "HalfExtents"))
KM_CLASS(VectorShapeData, BaseShapeData, GameLogic,
         KM_FIELD(Points, "Points") KM_FIELD(Normals, "Normals") KM_FIELD(Tension, "Tension")
             KM_FIELD(IsClosed, "IsClosed") KM_FIELD(AllowRoll, "AllowRoll"))
KM_CLASS(VolumeVectorShapeData, VectorShapeData, GameLogic, KM_FIELD(Height, "Height"))
KM_CLASS(CustomSplineData, VectorShapeData, GameLogic, )
KM_CLASS(VisualVectorShapeData, VectorShapeData, GameLogic, )
KM_CLASS(WaypointsShapeData, VectorShapeData, GameLogic, )

namespace
{

template <class T> const T* as(const BaseShapeData* shape)
{
    return shape && shape->getType()->isKindOf(&T::s_typeInfo) ? static_cast<const T*>(shape)
                                                               : nullptr;
}

float dot3(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vec3 add(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

Vec3 scale(const Vec3& a, float s)
{
    return Vec3{a.x * s, a.y * s, a.z * s, a.w * s};
}

float height(const VectorShapeData* shape)
{
    const auto* volume = as<VolumeVectorShapeData>(shape);
    return volume ? volume->Height : 0.0f;
}

// Even-odd crossing test over the closed polygon in the x-z plane; count must be at least 1.
bool crossingInside(const Vec3& p, const Vec3* points, uint32_t count)
{
    bool inside = false;
    const Vec3* previous = &points[count - 1];
    bool previousFlag = previous->z >= p.z;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vec3& v = points[i];
        const bool flag = v.z >= p.z;
        if (flag != previousFlag)
        {
            const bool left =
                (v.x - p.x) * (previous->z - v.z) <= (v.z - p.z) * (previous->x - v.x);
            if (left == flag)
                inside = !inside;
        }
        previous = &v;
        previousFlag = flag;
    }
    return inside;
}

float boxDistance(const Vec3& offset, const Vec3& halfExtents)
{
    const float dx = std::fmax(std::fabs(offset.x) - halfExtents.x, 0.0f);
    const float dy = std::fmax(std::fabs(offset.y) - halfExtents.y, 0.0f);
    const float dz = std::fmax(std::fabs(offset.z) - halfExtents.z, 0.0f);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool insideBox(const Vec3& local, const Vec3& halfExtents)
{
    return -halfExtents.x <= local.x && local.x <= halfExtents.x && -halfExtents.y <= local.y &&
           local.y <= halfExtents.y && -halfExtents.z <= local.z && local.z <= halfExtents.z;
}

// Bounds the rejection loop of the sphere sampler: a draw falls inside with probability about
// 0.52, so the bound is never met for a finite radius.
constexpr uint32_t kMaxSphereDraws = 1000;

} // namespace

Vec3 VectorShapeData::getCenter() const
{
    const uint32_t count = Points.size();
    if (count < 3)
        return Vec3{};
    Vec3 sum{};
    for (const Vec3& p : Points)
        sum = add(sum, p);
    return scale(sum, 1.0f / float(count));
}

Vec3 pointInFrame(const Vec3& point, const LinearTransform& frame)
{
    const Vec3 d = sub(point, frame.trans);
    // A zero right row gives an infinite scale, as the refined reciprocal estimate does.
    const float inverse = 1.0f / dot3(frame.right, frame.right);
    return Vec3{dot3(frame.right, d) * inverse, dot3(frame.up, d) * inverse,
                dot3(frame.forward, d) * inverse, 0.0f};
}

bool pointInsideShape(const Vec3& worldPoint, const BaseShapeData* shape,
                      const LinearTransform* transform)
{
    const Vec3 point = transform ? pointInFrame(worldPoint, *transform) : worldPoint;
    if (const auto* sphere = as<SphereData>(shape))
    {
        const Vec3 d = sub(point, sphere->Position);
        return dot3(d, d) < sphere->Radius * sphere->Radius;
    }
    if (const auto* box = as<AABBData>(shape))
        return insideBox(sub(point, box->Position), box->HalfExtents);
    if (const auto* obb = as<OBBData>(shape))
        return insideBox(pointInFrame(point, obb->Transform), obb->HalfExtents);
    if (const auto* vector = as<VectorShapeData>(shape))
        return pointInsideVectorShape(point, vector, false);
    return false;
}

bool pointInsideVectorShape(const Vec3& point, const VectorShapeData* shape, bool ignoreHeight)
{
    if (!shape || shape->Points.empty())
        return false;
    if (!ignoreHeight)
    {
        const auto* volume = as<VolumeVectorShapeData>(shape);
        if (volume && volume->Height > 0.0f)
        {
            const Vec3 c = volume->getCenter();
            if (!(c.y < point.y && point.y <= c.y + volume->Height))
                return false;
        }
    }
    return crossingInside(point, shape->Points.data(), shape->Points.size());
}

float distanceToShape(const Vec3& point, const BaseShapeData* shape)
{
    if (const auto* sphere = as<SphereData>(shape))
    {
        const Vec3 d = sub(point, sphere->Position);
        const float distance = std::sqrt(dot3(d, d)) - sphere->Radius;
        return distance > 0.0f ? distance : 0.0f;
    }
    if (const auto* box = as<AABBData>(shape))
        return boxDistance(sub(point, box->Position), box->HalfExtents);
    if (const auto* obb = as<OBBData>(shape))
        return boxDistance(pointInFrame(point, obb->Transform), obb->HalfExtents);
    if (const auto* vector = as<VectorShapeData>(shape))
        return distanceToVectorShape(point, vector);
    return 0.0f;
}

float distanceToVectorShape(const Vec3& point, const VectorShapeData* shape)
{
    if (!shape || shape->Points.empty())
        return 0.0f;
    const Vec3* points = shape->Points.data();
    const uint32_t count = shape->Points.size();
    const bool inside = crossingInside(point, points, count);
    float dv = 0.0f;
    if (const auto* volume = as<VolumeVectorShapeData>(shape))
    {
        const float base = points[0].y;
        const float top = base + volume->Height;
        if (point.y < base)
            dv = base - point.y;
        else if (point.y > top)
            dv = point.y - top;
    }
    if (inside)
        return dv;
    float dh = FLT_MAX;
    const Vec3* previous = &points[count - 1];
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vec3& v = points[i];
        const float ex = v.x - previous->x, ez = v.z - previous->z;
        const float t =
            ((point.x - previous->x) * ex + (point.z - previous->z) * ez) / (ex * ex + ez * ez);
        float cx, cz;
        if (t <= 0.0f)
            cx = previous->x, cz = previous->z;
        else if (t >= 1.0f)
            cx = v.x, cz = v.z;
        else
            cx = previous->x + t * ex, cz = previous->z + t * ez;
        const float dx = point.x - cx, dz = point.z - cz;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < dh)
            dh = d;
        previous = &v;
    }
    return std::sqrt(dv * dv + dh * dh);
}

Vec3 randomPointInShape(const BaseShapeData* shape, Random& random)
{
    if (const auto* sphere = as<SphereData>(shape))
    {
        const float r = sphere->Radius;
        if (!std::isfinite(r))
            return sphere->Position;
        for (uint32_t draw = 0; draw < kMaxSphereDraws; ++draw)
        {
            const float x = random.nextFloatRange(-r, r);
            const float y = random.nextFloatRange(-r, r);
            const float z = random.nextFloatRange(-r, r);
            if (x * x + y * y + z * z <= r * r)
                return add(sphere->Position, Vec3{x, y, z, 0.0f});
        }
        return sphere->Position;
    }
    if (const auto* box = as<AABBData>(shape))
    {
        const Vec3& h = box->HalfExtents;
        const float x = random.nextFloatRange(-h.x, h.x);
        const float y = random.nextFloatRange(-h.y, h.y);
        const float z = random.nextFloatRange(-h.z, h.z);
        return add(box->Position, Vec3{x, y, z, 0.0f});
    }
    if (const auto* obb = as<OBBData>(shape))
    {
        const Vec3& h = obb->HalfExtents;
        const float a = random.nextFloatRange(-h.x, h.x);
        const float b = random.nextFloatRange(-h.y, h.y);
        const float c = random.nextFloatRange(-h.z, h.z);
        const LinearTransform& t = obb->Transform;
        return add(add(add(t.trans, scale(t.right, a)), scale(t.up, b)), scale(t.forward, c));
    }
    if (const auto* vector = as<VectorShapeData>(shape))
        return randomPointInVectorShape(vector, random);
    return Vec3{};
}

Vec3 randomPointInVectorShape(const VectorShapeData* shape, Random& random)
{
    if (!shape)
        return Vec3{};
    const Vec3 c = shape->getCenter();
    const uint32_t count = shape->Points.size();
    if (count == 0)
        return c;
    const float r = vectorShapeRadius(shape);
    const float h = height(shape);
    for (uint32_t attempt = 0; attempt < 10; ++attempt)
    {
        const float x = random.nextFloatRange(-r, r);
        const float y = random.nextFloatRange(0.0f, h);
        const float z = random.nextFloatRange(-r, r);
        const Vec3 candidate{c.x + x, c.y + y, c.z + z, c.w};
        if (pointInsideShape(candidate, shape, nullptr))
            return candidate;
    }
    const Vec3* points = shape->Points.data();
    const uint32_t i = random.next() % count;
    const Vec3& at = points[i];
    const Vec3& previous = points[i == 0 ? count - 1 : i - 1];
    const Vec3& next = points[i + 1 == count ? 0 : i + 1];
    Vec3 g = sub(add(next, previous), scale(at, 2.0f));
    const float length = std::sqrt(dot3(g, g));
    g = scale(g, 1.0f / length);
    for (int step = 0; step < 10; ++step)
    {
        const float s = 1.0f - 0.1f * float(step);
        for (const Vec3& candidate : {add(at, scale(g, s)), sub(at, scale(g, s))})
            if (pointInsideShape(candidate, shape, nullptr))
            {
                Vec3 out = candidate;
                out.y += random.nextFloatRange(0.0f, h);
                out.w = 0.0f;
                return out;
            }
    }
    return at;
}

float boundingRadius(const BaseShapeData* shape)
{
    if (const auto* sphere = as<SphereData>(shape))
        return sphere->Radius;
    if (const auto* box = as<AABBData>(shape))
        return std::sqrt(dot3(box->HalfExtents, box->HalfExtents));
    if (const auto* obb = as<OBBData>(shape))
        return std::sqrt(dot3(obb->HalfExtents, obb->HalfExtents));
    if (const auto* volume = as<VolumeVectorShapeData>(shape))
        return std::fmax(volume->Height, vectorShapeRadius(volume));
    if (const auto* vector = as<VectorShapeData>(shape))
        return vectorShapeRadius(vector);
    return 0.0f;
}

float vectorShapeRadius(const VectorShapeData* shape)
{
    if (!shape || shape->Points.empty())
        return 0.0f;
    const Vec3 c = shape->getCenter();
    float largest = 0.0f;
    for (const Vec3& p : shape->Points)
    {
        const Vec3 d = sub(p, c);
        const float squared = dot3(d, d);
        if (squared > largest)
            largest = squared;
    }
    return std::sqrt(largest);
}

} // namespace km
