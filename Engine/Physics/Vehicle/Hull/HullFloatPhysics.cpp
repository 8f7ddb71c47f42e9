// Hull float physics; see the header. The mesh lives in body space with y = 0 at the hull's
// bottom; the kit bodies carry positions only, so body space and world space differ by the
// body's translation.
#include "Engine/Physics/Vehicle/Hull/HullFloatPhysics.h"

#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/Vehicle/HullSteering.h"
#include "Engine/Physics/Vehicle/VehicleInputFilter.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace km
{

KM_CLASS(HullFloatPhysicsData, FloatPhysicsData, PhysicsData,
         KM_FIELD(m_waterResistanceAxisMod,
                  "WaterResistanceAxisMod") KM_FIELD(m_waterFrictionAxisMod, "WaterFrictionAxisMod")
             KM_FIELD(m_offset, "Offset") KM_FIELD(m_subSurfaceSplits, "SubSurfaceSplits")
                 KM_FIELD(m_depth, "Depth") KM_FIELD(m_width, "Width") KM_FIELD(m_length, "Length")
                     KM_FIELD(m_frontCurveDegree, "FrontCurveDegree")
                         KM_FIELD(m_sideCurveDegree, "SideCurveDegree") KM_FIELD(m_nonEngineSteer,
                                                                                 "NonEngineSteer")
                             KM_FIELD(m_nonEngineSteerMinSpeed, "NonEngineSteerMinSpeed")
                                 KM_FIELD(m_nonEngineSteerMaxSpeed, "NonEngineSteerMaxSpeed")
                                     KM_FIELD(m_waterDampeningMod, "WaterDampeningMod")
                                         KM_FIELD(m_liftModifier, "LiftModifier")
                                             KM_FIELD(m_supportSizeMod, "SupportSizeMod")
                                                 KM_FIELD(m_angularDampening, "AngularDampening")
                                                     KM_FIELD(m_frictionThrottleModifier,
                                                              "FrictionThrottleModifier"))
KM_CLASS(BoatFloatPhysicsData, HullFloatPhysicsData, PhysicsData,
         KM_FIELD(m_frontRatio, "FrontRatio"))
KM_CLASS(HovercraftFloatPhysicsData, HullFloatPhysicsData, PhysicsData,
         KM_FIELD(m_landResistanceAxisMod, "LandResistanceAxisMod")
             KM_FIELD(m_landFrictionAxisMod, "LandFrictionAxisMod")
                 KM_FIELD(m_frontLength, "FrontLength") KM_FIELD(m_sideLength, "SideLength"))

namespace
{

constexpr float kGravity = 9.82f;
constexpr float kWaterDensity = 1000.0f;
constexpr float kHalfPi = 1.5707964f;

Vec4 v4(float x, float y, float z)
{
    return Vec4{x, y, z, 0.0f};
}
Vec4 operator+(const Vec4& a, const Vec4& b)
{
    return v4(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vec4 operator-(const Vec4& a, const Vec4& b)
{
    return v4(a.x - b.x, a.y - b.y, a.z - b.z);
}
Vec4 operator*(const Vec4& a, float s)
{
    return v4(a.x * s, a.y * s, a.z * s);
}
Vec4 mul(const Vec4& a, const Vec3& b)
{
    return v4(a.x * b.x, a.y * b.y, a.z * b.z);
}
float dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 cross3(const Vec4& a, const Vec4& b)
{
    return v4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float length3(const Vec4& a)
{
    return std::sqrt(dot3(a, a));
}
Vec4 fromVec3(const Vec3& v)
{
    return v4(v.x, v.y, v.z);
}

// A body placement: rotation rows and translation.
struct Pose
{
    Vec4 right, up, forward, trans;
    Vec4 point(const Vec4& p) const { return right * p.x + up * p.y + forward * p.z + trans; }
    Vec4 direction(const Vec4& d) const { return right * d.x + up * d.y + forward * d.z; }
};

Pose poseOf(PhysicsEntity& entity)
{
    LinearTransform t;
    entity.getTransform(&t);
    return Pose{fromVec3(t.right), fromVec3(t.up), fromVec3(t.forward), fromVec3(t.trans)};
}

float riseAt(float run, float runLength, float riseLength, float degree)
{
    if (!(runLength > 0.0f))
        return 0.0f;
    const float scale = riseLength / std::pow(runLength, degree);
    return std::pow(run, degree) * scale;
}

// The submerged fraction of a triangle below level h and the point its buoyancy acts at.
struct Submersion
{
    float fraction = 0.0f;
    Vec4 point{};
};

Submersion submerge(const Vec4 v[3], float h, const Vec4& centroid, float area)
{
    Submersion out;
    const float d[3] = {h - v[0].y, h - v[1].y, h - v[2].y};
    int below = 0;
    for (float di : d)
        below += di > 0.0f ? 1 : 0;
    if (below == 0)
        return out;
    if (below == 3)
    {
        out.fraction = 1.0f;
        out.point = centroid;
        return out;
    }
    // The lone vertex is the one on the side with a single member.
    const bool loneBelow = below == 1;
    int lone = 0;
    for (int i = 0; i < 3; ++i)
        if ((d[i] > 0.0f) == loneBelow)
            lone = i;
    const int a = (lone + 1) % 3;
    const int b = (lone + 2) % 3;
    auto crossing = [&](int from, int to)
    {
        const float t = std::fabs(d[from]) / (std::fabs(d[from]) + std::fabs(d[to]));
        return v[from] + (v[to] - v[from]) * t;
    };
    const Vec4 ca = crossing(lone, a);
    const Vec4 cb = crossing(lone, b);
    const float small = 0.5f * length3(cross3(ca - v[lone], cb - v[lone]));
    if (loneBelow)
    {
        out.fraction = area > 0.0f ? small / area : 0.0f;
        out.point = (v[lone] + ca + cb) * (1.0f / 3.0f);
    }
    else
    {
        out.fraction = area > 0.0f ? (area - small) / area : 0.0f;
        out.point = (v[a] + v[b] + ca + cb) * 0.25f;
    }
    return out;
}

// The height of the plane (normal, -d) above the point's x and z; false for a vertical plane.
bool planeHeightAt(const Vec4& plane, const Vec4& p, float& height)
{
    if (!(std::fabs(plane.y) > 1e-6f))
        return false;
    height = -(plane.x * p.x + plane.z * p.z + plane.w) / plane.y;
    return true;
}

float levelFactor(float health)
{
    return float(int32_t(health * 3.0f + 1.0f / 6.0f)) / 3.0f;
}

} // namespace

float nonEngineSteerStrength(float steer, float minSpeed, float maxSpeed, float speed)
{
    if (!(minSpeed > 0.0f && maxSpeed > 0.0f))
        return steer;
    if (speed >= maxSpeed)
        return 0.0f;
    if (speed > minSpeed)
        return steer * (maxSpeed - speed) / (maxSpeed - minSpeed);
    return steer;
}

float hullBuoyancy(const Vec4& worldNormal, float area, float depth, float liftModifier)
{
    if (worldNormal.y > 0.0f)
        return 0.0f;
    return area * depth * kWaterDensity * kGravity * liftModifier;
}

bool HullFloatPhysics::HullKey::operator==(const HullKey& o) const
{
    return depth == o.depth && width == o.width && length == o.length &&
           frontRatio == o.frontRatio && splits == o.splits && frontDegree == o.frontDegree &&
           sideDegree == o.sideDegree && bodyMass == o.bodyMass;
}

HullFloatPhysics::HullFloatPhysics(PhysicsEntity* entity, HullFloatPhysicsData* data,
                                   HullVehicle* vehicle)
    : FloatPhysicsController(entity), m_data(data), m_vehicle(vehicle)
{
    for (float& h : m_health)
        h = 1.0f;
    buildMesh();
}

HullFloatPhysics::HullKey HullFloatPhysics::currentKey() const
{
    HullKey key{};
    if (!m_data)
        return key;
    const auto* boat = m_data->getType()->isKindOf(&BoatFloatPhysicsData::s_typeInfo)
                           ? static_cast<const BoatFloatPhysicsData*>(m_data)
                           : nullptr;
    key.depth = m_data->m_depth;
    key.width = m_data->m_width;
    key.length = m_data->m_length;
    key.frontRatio = boat ? boat->m_frontRatio : 0.0f;
    key.splits = m_data->m_subSurfaceSplits;
    key.frontDegree = m_data->m_frontCurveDegree;
    key.sideDegree = m_data->m_sideCurveDegree;
    key.bodyMass = m_vehicle ? m_vehicle->bodyMass() : 0.0f;
    return key;
}

Vec4 HullFloatPhysics::vertex(const HullVertexRef& ref) const
{
    if (ref.list >= m_vertexLists.size() || ref.index >= m_vertexLists[ref.list].size())
        return Vec4{};
    return m_vertexLists[ref.list][ref.index];
}

bool HullFloatPhysics::addTriangle(HullVertexRef a, HullVertexRef b, HullVertexRef c,
                                   uint8_t sector, bool flip)
{
    const Vec4 p[3] = {vertex(a), vertex(b), vertex(c)};
    auto same = [](const Vec4& x, const Vec4& y) { return x.x == y.x && x.y == y.y && x.z == y.z; };
    if (same(p[0], p[1]) || same(p[1], p[2]) || same(p[0], p[2]))
        return false;
    HullTriangle t{};
    const Vec4 n = cross3(p[1] - p[0], p[2] - p[0]);
    const float len = length3(n);
    t.normal = len > 0.0f ? n * ((flip ? 1.0f : -1.0f) / len) : Vec4{};
    t.area = 0.5f * len;
    t.centroid = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
    t.radius = std::max(
        {length3(p[0] - t.centroid), length3(p[1] - t.centroid), length3(p[2] - t.centroid)});
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    t.neighbours[0] = kNoTriangle;
    t.neighbours[1] = kNoTriangle;
    t.sector = sector;
    m_triangles.push_back(t);
    return true;
}

uint32_t HullFloatPhysics::addQuad(uint16_t listA, uint16_t listB, uint16_t j, uint8_t sector,
                                   bool flip)
{
    const HullVertexRef qa{listA, j};
    const HullVertexRef qb{listB, j};
    const HullVertexRef qc{listB, uint16_t(j - 1)};
    const HullVertexRef qd{listA, uint16_t(j - 1)};
    uint32_t made = 0;
    const HullVertexRef corners[2][3] = {{qa, qc, qd}, {qa, qb, qc}};
    for (const auto& c : corners)
    {
        const size_t before = m_triangles.size();
        if (!addTriangle(c[0], c[1], c[2], sector, flip))
            continue;
        ++made;
        if (before > 0)
        {
            HullTriangle& previous = m_triangles[before - 1];
            HullTriangle& added = m_triangles[before];
            if (!(added.centroid.y < previous.centroid.y))
            {
                previous.neighbours[0] = uint16_t(before);
                added.neighbours[1] = uint16_t(before - 1);
            }
        }
    }
    return made;
}

void HullFloatPhysics::buildMesh()
{
    m_key = currentKey();
    m_triangles.clear();
    m_vertexLists.clear();
    m_flowOffset = Vec4{};
    if (!m_data || !m_entity)
        return;
    AxisAlignedBox box{};
    m_entity->getLocalBounds(&box);
    if (m_data->m_width == 0.0f)
        m_data->m_width = box.max.x - box.min.x;
    if (m_data->m_depth == 0.0f)
        m_data->m_depth = (box.max.y - box.min.y) * 0.5f;
    if (m_data->m_length == 0.0f)
        m_data->m_length = box.max.z - box.min.z;
    m_key = currentKey();
    const int32_t n = m_data->m_subSurfaceSplits;
    const bool boat = m_data->getType()->isKindOf(&BoatFloatPhysicsData::s_typeInfo);
    const bool hovercraft = m_data->getType()->isKindOf(&HovercraftFloatPhysicsData::s_typeInfo);
    if (!boat && !hovercraft)
        return;
    // The curves step by 1 / (splits - 1): fewer than two splits give no mesh.
    if (n < 2 || n > 1000)
    {
        if (!m_warnedSplits)
        {
            std::fprintf(stderr, "HullFloatPhysics: SubSurfaceSplits %d is below 2: no hull mesh\n",
                         int(n));
            m_warnedSplits = true;
        }
        return;
    }
    const float w = m_data->m_width;
    const float d = m_data->m_depth;
    const float l = m_data->m_length;
    if (hovercraft)
        buildHovercraft(*static_cast<const HovercraftFloatPhysicsData*>(m_data), w, d, l, n);
    else
        buildBoat(*static_cast<const BoatFloatPhysicsData*>(m_data), w, d, l, n);
    const Vec4 offset = fromVec3(m_data->m_offset);
    for (auto& list : m_vertexLists)
        for (Vec4& p : list)
            p = p + offset;
    // Triangles were built before the offset: move their centroids along.
    for (HullTriangle& t : m_triangles)
        t.centroid = t.centroid + offset;
    if (boat)
        computeBalancePoint(d, l, n);
}

void HullFloatPhysics::buildHovercraft(const HovercraftFloatPhysicsData& data, float w, float d,
                                       float l, int32_t n)
{
    m_vertexLists.resize(8);
    const float xs = w * 0.5f - data.m_sideLength;
    const float zs = l * 0.5f - data.m_frontLength;
    for (int32_t i = 0; i < 2; ++i)
    {
        const float s = i == 0 ? -1.0f : 1.0f;
        for (int32_t c = 0; c < 2; ++c)
        {
            if (data.m_frontLength > 0.0f)
            {
                auto& list = m_vertexLists[size_t(4 + c + 2 * i)];
                for (int32_t j = 0; j < n; ++j)
                {
                    const float r = float(j) / float(n - 1) * data.m_frontLength;
                    list.push_back(v4(c == 0 ? xs : -xs,
                                      riseAt(r, data.m_frontLength, d, data.m_frontCurveDegree),
                                      s * (zs + r)));
                }
                if (c == 1)
                    for (int32_t j = 1; j < n; ++j)
                        addQuad(uint16_t(4 + 2 * i), uint16_t(5 + 2 * i), uint16_t(j), 7, i == 1);
            }
            if (data.m_sideLength > 0.0f)
            {
                auto& list = m_vertexLists[size_t(c + 2 * i)];
                for (int32_t j = 0; j < n; ++j)
                {
                    const float r = float(j) / float(n - 1) * data.m_sideLength;
                    list.push_back(v4(s * (xs + r),
                                      riseAt(r, data.m_sideLength, d, data.m_sideCurveDegree),
                                      c == 0 ? zs : -zs));
                }
                if (c == 1)
                    for (int32_t j = 1; j < n; ++j)
                        addQuad(uint16_t(2 * i), uint16_t(2 * i + 1), uint16_t(j), 5, i == 0);
            }
        }
    }
    // The flat bottom between the first points of the side (or end) lists.
    const uint16_t base = data.m_sideLength > 0.0f ? 0 : 4;
    if (m_vertexLists[base].empty())
        return;
    // Lists base+0: (-xs, zs), +1: (-xs, -zs), +2: (xs, zs), +3: (xs, -zs) for the side lists;
    // the end lists swap x and z signs but span the same four corners.
    const HullVertexRef corner[4] = {
        {base, 0}, {uint16_t(base + 1), 0}, {uint16_t(base + 2), 0}, {uint16_t(base + 3), 0}};
    const Vec4 p0 = vertex(corner[0]);
    const Vec4 p1 = vertex(corner[1]);
    const Vec4 p2 = vertex(corner[2]);
    // Wound so that the normal points down, out of the hull.
    const bool upward = cross3(p2 - p0, p1 - p0).y > 0.0f;
    if (upward)
    {
        addTriangle(corner[0], corner[2], corner[1], 4, false);
        addTriangle(corner[2], corner[3], corner[1], 4, false);
    }
    else
    {
        addTriangle(corner[0], corner[1], corner[2], 4, false);
        addTriangle(corner[2], corner[1], corner[3], 4, false);
    }
}

void HullFloatPhysics::buildBoat(const BoatFloatPhysicsData& data, float w, float d, float l,
                                 int32_t n)
{
    m_vertexLists.resize(size_t(2 * n + 5));
    const float lb = l * data.m_frontRatio;
    const float halfW = w * 0.5f;
    const float halfL = l * 0.5f;
    const float widthRatio = l != 0.0f ? w / l : 0.0f;
    auto bowSector = [n](int32_t r) { return uint8_t(float(r) / float(n) < 1.0f / 3.0f ? 7 : 6); };
    auto sternSector = [n](int32_t r)
    { return uint8_t(float(r) / float(n) < 1.0f / 3.0f ? 4 : 3); };
    for (int32_t r = 0; r < n; ++r)
    {
        const float theta = (1.0f - float(r) / float(n - 1)) * kHalfPi;
        const float y = theta / kHalfPi;
        auto& list = m_vertexLists[size_t(r)];
        for (int32_t i = 0; i < n; ++i)
        {
            const float s = float(i) / float(n - 1);
            const float x = std::cos(theta) * s * halfW;
            const float rise = y * riseAt(s * halfL, halfL, d, data.m_frontCurveDegree) +
                               (1.0f - y) * riseAt(s * halfW, halfW, d, data.m_sideCurveDegree);
            const float zp = y * std::sin(theta) * s * halfL +
                             (1.0f - y) * std::sin(theta) * s * halfW * widthRatio;
            list.push_back(v4(x, rise, zp * 2.0f * data.m_frontRatio - (lb - halfL)));
        }
        if (r >= 1)
            for (int32_t i = 1; i < n; ++i)
                addQuad(uint16_t(r - 1), uint16_t(r), uint16_t(i), bowSector(r), false);
    }
    auto& stern = m_vertexLists[size_t(n)];
    for (int32_t r = 0; r < n; ++r)
    {
        const float run = float(r) / float(n - 1) * halfW;
        stern.push_back(v4(run, riseAt(run, halfW, d, data.m_sideCurveDegree), -halfL));
    }
    for (int32_t r = 1; r < n; ++r)
        addQuad(uint16_t(n - 1), uint16_t(n), uint16_t(r), sternSector(r), false);
    // The mirror half, its sectors across the keel.
    auto mirrored = [](uint8_t u) { return uint8_t(u > 5 ? 14 - u : 8 - u); };
    for (int32_t i = 0; i <= n; ++i)
    {
        auto& list = m_vertexLists[size_t(n + 1 + i)];
        list = m_vertexLists[size_t(i)];
        for (Vec4& p : list)
            p.x = -p.x;
        if (i < 1)
            continue;
        for (int32_t v = 1; v < int32_t(list.size()); ++v)
        {
            // Lists n + i and n + 1 + i mirror lists i - 1 and i: bow rows, or the stern.
            const uint8_t first = i < n ? bowSector(i) : sternSector(v);
            addQuad(uint16_t(n + i), uint16_t(n + 1 + i), uint16_t(v), mirrored(first), true);
        }
    }
    auto& transomA = m_vertexLists[size_t(2 * n + 3)];
    transomA = {v4(-halfW, 0.0f, -halfL), v4(-halfW, d, -halfL), v4(halfW, 0.0f, -halfL),
                v4(halfW, d, -halfL)};
    auto& transomB = m_vertexLists[size_t(2 * n + 4)];
    transomB = {v4(0.0f, 0.0f, -halfL), v4(0.0f, d, -halfL), v4(0.0f, 0.0f, -halfL),
                v4(0.0f, d, -halfL)};
    addQuad(uint16_t(2 * n + 3), uint16_t(2 * n + 4), 1, 0, true);
    addQuad(uint16_t(2 * n + 3), uint16_t(2 * n + 4), 3, 6, false);
}

void HullFloatPhysics::computeBalancePoint(float d, float l, int32_t n)
{
    const float mass = m_entity->getMass();
    const float lift = m_data->m_liftModifier;
    auto buoyancyAt = [&](const HullTriangle& t, float level)
    {
        const Vec4 v[3] = {vertex(t.vertices[0]), vertex(t.vertices[1]), vertex(t.vertices[2])};
        const Submersion sub = submerge(v, level, t.centroid, t.area);
        const float depth = level - (sub.fraction >= 1.0f ? t.centroid.y : sub.point.y);
        return depth > 0.0f && sub.fraction > 0.0f ? hullBuoyancy(t.normal, t.area, depth, lift)
                                                   : 0.0f;
    };
    float rest = 0.0f;
    for (int32_t step = 0; step < 10; ++step)
    {
        const float h = float(step) / 10.0f * d;
        float total = 0.0f;
        for (const HullTriangle& t : m_triangles)
            if (t.centroid.y <= h)
                total += hullBuoyancy(t.normal, t.area, h - t.centroid.y, lift);
        if (total > mass * kGravity)
        {
            rest = h;
            break;
        }
    }
    float zb = 0.0f;
    float previousZ = 0.0f;
    float previousM = 0.0f;
    for (int32_t k = 0; k < 2 * n; ++k)
    {
        const float zk = float(k) / float(2 * n) * l - l * 0.5f;
        float moment = 0.0f;
        for (const HullTriangle& t : m_triangles)
            if (!(t.centroid.y > rest))
                moment += buoyancyAt(t, rest) * (t.centroid.z - zk);
        if (moment < 0.0f)
        {
            const float span = previousM - moment;
            zb = span != 0.0f ? previousZ + (zk - previousZ) * (previousM / span) : zk;
            break;
        }
        previousZ = zk;
        previousM = moment;
    }
    // The kit bodies keep their centre of mass at the origin.
    m_flowOffset = v4(0.0f, 0.0f, zb);
}

void HullFloatPhysics::reduceIntact(float amount)
{
    for (float& h : m_health)
        h = float(std::clamp(double(h) - double(amount) / 9.0, 0.0, 1.0));
}

void HullFloatPhysics::reduceIntactAt(int32_t column, int32_t row, float amount)
{
    if (column < -1 || column > 1 || row < -1 || row > 1)
        return;
    float& h = m_health[column + 3 * row + 4];
    h = float(std::clamp(double(h) - double(amount), 0.0, 1.0));
}

float HullFloatPhysics::getAverageHealth() const
{
    float sum = 0.0f;
    for (float h : m_health)
        sum += h;
    return sum / 9.0f;
}

void HullFloatPhysics::setSamplePointsA(const Vec4* points, uint32_t count)
{
    m_samplePointsA.assign(points, points + count);
    m_samplePointTriangles.assign(count, kNoTriangle);
}

void HullFloatPhysics::setSamplePointsB(const Vec4* points, uint32_t count)
{
    m_samplePointsB.assign(points, points + count);
    m_lastTriangleB = kNoTriangle;
}

bool HullFloatPhysics::sampleWaterContactA(qvstl::vector<Vec4>& positions,
                                           qvstl::vector<Vec4>& velocities)
{
    return sampleWaterContact(m_samplePointsA, m_samplePointTriangles.data(), false, positions,
                              velocities);
}

bool HullFloatPhysics::sampleWaterContactB(qvstl::vector<Vec4>& positions,
                                           qvstl::vector<Vec4>& velocities)
{
    return sampleWaterContact(m_samplePointsB, &m_lastTriangleB, true, positions, velocities);
}

uint16_t HullFloatPhysics::nearestTriangle(const Vec4& point) const
{
    uint16_t best = kNoTriangle;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < m_triangles.size() && i < kNoTriangle; ++i)
    {
        const Vec4 d = m_triangles[i].centroid - point;
        const float distance = dot3(d, d);
        if (best == kNoTriangle || distance < bestDistance)
        {
            best = uint16_t(i);
            bestDistance = distance;
        }
    }
    return best;
}

bool HullFloatPhysics::sampleWaterContact(const qvstl::vector<Vec4>& points, uint16_t* caches,
                                          bool shared, qvstl::vector<Vec4>& positions,
                                          qvstl::vector<Vec4>& velocities)
{
    positions.clear();
    velocities.clear();
    if (!m_entity || !m_data)
        return false;
    Vec4 plane{};
    if (supportPlane(plane) == 0)
        return false;
    const Pose pose = poseOf(*m_entity);
    const Vec4 linear = *m_entity->getLinearVelocity(false);
    const Vec4 angular = *m_entity->getAngularVelocity(false);
    const Vec4 centre = pose.trans; // the kit's centre of mass is the body origin
    // The water line on the hull under a body-space point, walking from the cached triangle:
    // a triangle wholly below the water steps to the next higher one, wholly above to the next
    // lower one, until one crosses the water line.
    auto onHull = [&](const Vec4& local, const Vec4& world, float level, uint16_t& cache, Vec4& out)
    {
        uint16_t index = cache < m_triangles.size() ? cache : nearestTriangle(local);
        // The chains are ordered by height; the bound only guards against a walk that turns back.
        for (size_t steps = 0; index != kNoTriangle && steps <= m_triangles.size(); ++steps)
        {
            if (index >= m_triangles.size())
                return false;
            const HullTriangle& t = m_triangles[index];
            const Vec4 v[3] = {pose.point(vertex(t.vertices[0])), pose.point(vertex(t.vertices[1])),
                               pose.point(vertex(t.vertices[2]))};
            int above = 0;
            for (const Vec4& p : v)
                above += p.y > level ? 1 : 0;
            if (above == 0 || above == 3)
            {
                index = t.neighbours[above == 0 ? 0 : 1];
                continue;
            }
            // The two edges that cross the level bound the water line on this triangle; the
            // point lowered to the level is taken to the nearest point of that line.
            Vec4 ends[2];
            int found = 0;
            for (int i = 0; i < 3 && found < 2; ++i)
            {
                const Vec4& a = v[i];
                const Vec4& b = v[(i + 1) % 3];
                if ((a.y > level) == (b.y > level))
                    continue;
                ends[found++] = a + (b - a) * ((level - a.y) / (b.y - a.y));
            }
            const Vec4 lowered = v4(world.x, level, world.z);
            const Vec4 span = ends[1] - ends[0];
            const float spanSq = dot3(span, span);
            const float along = spanSq > 0.0f
                                    ? std::clamp(dot3(lowered - ends[0], span) / spanSq, 0.0f, 1.0f)
                                    : 0.0f;
            out = ends[0] + span * along;
            cache = index;
            return true;
        }
        return false;
    };
    for (size_t i = 0; i < points.size(); ++i)
    {
        const Vec4& local = points[i];
        const Vec4 world = pose.point(v4(local.x, local.y, local.z));
        Vec4 position{};
        bool found = false;
        float level = 0.0f;
        if (planeHeightAt(plane, world, level))
        {
            if (local.w <= 0.0f)
            {
                found = std::fabs(level - world.y) <= 1.0f;
                position = v4(world.x, level, world.z);
            }
            else
            {
                found = onHull(v4(local.x, local.y, local.z), world, level,
                               shared ? caches[0] : caches[i], position);
            }
        }
        positions.push_back(found ? position : Vec4{});
        velocities.push_back(found ? linear + cross3(angular, position - centre) : Vec4{});
    }
    return true;
}

FloatPhysicsState* HullFloatPhysics::constructState(void* memory, uint32_t* sizeOut) const
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(HullState);
    return memory != nullptr ? new (memory) HullState() : nullptr;
}

FloatPhysicsState* HullFloatPhysics::allocateState() const
{
    return new HullState();
}

void HullFloatPhysics::applyState(const FloatPhysicsState& state)
{
    const auto& hull = static_cast<const HullState&>(state);
    for (int i = 0; i < 9; ++i)
        if (hull.levels[i] >= 0 && hull.levels[i] <= 3)
            m_health[i] = float(hull.levels[i]) / 3.0f;
}

void HullFloatPhysics::captureState(FloatPhysicsState& state) const
{
    auto& hull = static_cast<HullState&>(state);
    for (int i = 0; i < 9; ++i)
        hull.levels[i] = int32_t(m_health[i] * 3.0f + 1.0f / 6.0f);
}

void HullFloatPhysics::writeState(BitStreamWriter& writer, const FloatPhysicsState& state) const
{
    const auto& hull = static_cast<const HullState&>(state);
    bool set = false;
    for (int32_t level : hull.levels)
        set = set || level != 4;
    writer.writeBool(set);
    if (set)
        for (int32_t level : hull.levels)
            writer.writeBits(uint32_t(level) & 3u, 2);
}

bool HullFloatPhysics::readState(BitStreamReader& reader, FloatPhysicsState& state) const
{
    auto& hull = static_cast<HullState&>(state);
    const bool set = reader.readBool();
    for (int32_t& level : hull.levels)
        level = set ? int32_t(reader.readBits(2)) : 4;
    return !reader.overflowed();
}

float HullFloatPhysics::waterHeightAt(const Vec4& position) const
{
    if (m_waterLevelOverride != kNoWaterLevel)
        return m_waterLevelOverride;
    return m_waterSource ? m_waterSource->waterHeightAt(position) : kNoWaterLevel;
}

int32_t HullFloatPhysics::supportPlane(Vec4& plane)
{
    const Pose pose = poseOf(*m_entity);
    AxisAlignedBox box{};
    m_entity->getLocalBounds(&box);
    const float height = box.max.y - box.min.y;
    const Vec4 offset = fromVec3(m_data->m_offset);
    const float hx = m_data->m_width * m_data->m_supportSizeMod * 0.5f;
    const float hz = m_data->m_length * m_data->m_supportSizeMod * 0.5f;
    const Vec4 local[4] = {offset + v4(-hx, 0.0f, -hz), offset + v4(hx, 0.0f, -hz),
                           offset + v4(hx, 0.0f, hz), offset + v4(-hx, 0.0f, hz)};
    const bool hovercraft = m_data->getType()->isKindOf(&HovercraftFloatPhysicsData::s_typeInfo);
    const Vec4 up = pose.up * (1.0f / std::max(length3(pose.up), 1e-6f));
    const float reach = height - offset.y;
    Vec4 points[4];
    bool anyGround = false;
    bool anyHit = false;
    for (int i = 0; i < 4; ++i)
    {
        const Vec4 p = pose.point(local[i]);
        const Vec4 from = p + up * reach;
        const Vec4 to = p - up * reach;
        Vec4 result = to;
        bool hit = false;
        if (hovercraft)
        {
            HavokPhysicsManager* manager = m_entity->getManager();
            Vec4 at{};
            if (manager && manager->rayCast(from, to, at))
            {
                result = at;
                hit = true;
            }
        }
        const float level = waterHeightAt(result);
        if (m_vehicle)
            m_vehicle->setWaterLevel(level);
        if (level != kNoWaterLevel && level > result.y)
        {
            result.y = level;
            anyHit = true;
        }
        else if (hit)
        {
            anyGround = true;
            anyHit = true;
        }
        points[i] = result;
    }
    if (!anyHit)
        return 0;
    Vec4 n = cross3(points[1] - points[0], points[3] - points[0]) +
             cross3(points[2] - points[1], points[3] - points[1]);
    if (n.y < 0.0f)
        n = n * -1.0f;
    const float len = length3(n);
    n = len > 0.0f ? n * (1.0f / len) : v4(0.0f, 1.0f, 0.0f);
    const Vec4 mean = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
    plane = Vec4{n.x, n.y, n.z, -dot3(n, mean)};
    return anyGround ? 2 : 1;
}

void HullFloatPhysics::updateWithInput(float dt, const VehicleInputFilter* input)
{
    if (!m_entity || !m_data || m_entity->isStaticOrInactive())
        return;
    if (!(currentKey() == m_key))
        buildMesh();
    Vec4 plane{};
    const int32_t support = supportPlane(plane);
    if (support == 0 || m_triangles.empty())
    {
        setInWater(false);
        return;
    }
    m_planeHeight = -plane.w;
    clearAccumulatedForces();

    const Pose pose = poseOf(*m_entity);
    const float mass = m_entity->getMass();
    const Vec4 linear = *m_entity->getLinearVelocity(false);
    const Vec4 angular = *m_entity->getAngularVelocity(false);
    const Vec4 centre = pose.trans; // the kit's centre of mass is the body origin
    const float throttle = input ? input->m_throttleInput : 0.0f;
    const Vec4 frictionFactors =
        v4(1.0f, 1.0f, 1.0f - m_data->m_frictionThrottleModifier * std::fabs(throttle));
    const bool hovercraft = m_data->getType()->isKindOf(&HovercraftFloatPhysicsData::s_typeInfo);
    const auto* hover =
        hovercraft ? static_cast<const HovercraftFloatPhysicsData*>(m_data) : nullptr;
    const bool onLand = hover && support == 2;
    const Vec3& resistance =
        onLand ? hover->m_landResistanceAxisMod : m_data->m_waterResistanceAxisMod;
    const Vec3& friction = onLand ? hover->m_landFrictionAxisMod : m_data->m_waterFrictionAxisMod;
    const float halfSpan = 0.87f * m_data->m_length;
    const Vec4 offset = fromVec3(m_data->m_offset);
    bool anyForce = false;

    for (const HullTriangle& t : m_triangles)
    {
        const Vec4 p = pose.point(t.centroid);
        // The plane's height under p, within the vertical span.
        float h = 0.0f;
        if (!planeHeightAt(plane, p, h) || std::fabs(h - p.y) > halfSpan)
            continue;
        const Vec4 v[3] = {pose.point(vertex(t.vertices[0])), pose.point(vertex(t.vertices[1])),
                           pose.point(vertex(t.vertices[2]))};
        const Submersion sub = submerge(v, h, p, t.area);
        const float depth = h - (sub.fraction >= 1.0f ? p.y : sub.point.y);
        if (!(depth > 0.0f && sub.fraction > 0.0f))
            continue;
        const Vec4 vp = linear + cross3(angular, p - centre);
        const Vec4 nw = pose.direction(t.normal);
        // Pressure drag.
        Vec4 drag{};
        const float f = t.area * dot3(nw, vp) * kWaterDensity;
        if (f > 0.0f)
            drag = pose.direction(mul(t.normal * -f, resistance));
        const float limit = 10.0f * mass;
        const float dragLength = std::max(length3(drag), 1.0f);
        if (dragLength >= limit)
            drag = drag * (limit / dragLength);
        // Skin friction.
        Vec4 local =
            v4(dot3(vp, pose.right) / std::max(dot3(pose.right, pose.right), 1e-12f),
               dot3(vp, pose.up) / std::max(dot3(pose.up, pose.up), 1e-12f),
               dot3(vp, pose.forward) / std::max(dot3(pose.forward, pose.forward), 1e-12f));
        local = local - t.normal * dot3(local, t.normal);
        Vec4 skin = local * -t.area;
        skin = mul(skin, friction);
        skin =
            v4(skin.x * frictionFactors.x, skin.y * frictionFactors.y, skin.z * frictionFactors.z);
        skin = pose.direction(skin);
        // Buoyancy: only from triangles that face down.
        const float area = 0.5f * length3(cross3(v[1] - v[0], v[2] - v[0]));
        const Vec4 buoyancy = v4(0.0f, hullBuoyancy(nw, area, depth, m_data->m_liftModifier), 0.0f);
        const float k = vp.y * buoyancy.y;
        const float damping = k >= 0.0f ? -std::min(m_data->m_waterDampeningMod * 0.1f * k,
                                                    kWaterDensity * buoyancy.y)
                                        : 0.0f;
        const float q = levelFactor(m_health[t.sector]);
        const Vec4 force = ((skin + drag + buoyancy) * sub.fraction + v4(0.0f, damping, 0.0f)) * q;
        const Vec4 at = pose.point(t.centroid - m_flowOffset - offset);
        m_pointForces.push_back(FloatPointForce{force, at});
        anyForce = true;
    }
    setInWater(anyForce);
    if (anyForce)
    {
        const float speed = length3(linear) * 3.6f;
        const float s =
            nonEngineSteerStrength(m_data->m_nonEngineSteer, m_data->m_nonEngineSteerMinSpeed,
                                   m_data->m_nonEngineSteerMaxSpeed, speed);
        Vec4 torque{};
        if (input && m_vehicle)
        {
            HullSteeringChassis chassis;
            chassis.rotation[0] = pose.right;
            chassis.rotation[1] = pose.up;
            chassis.rotation[2] = pose.forward;
            chassis.angularVelocity = angular;
            chassis.mass = mass;
            const HullSteeringInput steer{input->m_vehicleWord0, input->m_throttleInput};
            hullSteeringTorque(torque, chassis, dt, s, steer, m_vehicle->steeringValue(),
                               (m_vehicle->stateWord() & 2u) != 0);
        }
        const bool turning = torque.x != 0.0f || torque.y != 0.0f || torque.z != 0.0f;
        if (m_vehicle)
        {
            for (uint32_t i = 0; i < m_vehicle->propulsionUnitCount(); ++i)
            {
                HullPropulsionUnit* unit = m_vehicle->propulsionUnit(i);
                if (!unit)
                    continue;
                const float x = (turning ? 1.0f : -1.0f) * 50.0f * std::exp(-dt) + unit->value;
                unit->value = std::min(std::max(unit->lower, x), unit->upper * 0.5f);
            }
        }
        m_torques.push_back(FloatTorque{torque, Vec4{}});
    }
    m_entity->setAngularDamping(m_data->m_angularDampening);
    applyAccumulatedForces(dt);
}

} // namespace km
