// Fuzzes the round-shape contact kernels (sphere-sphere, capsule-sphere, capsule-capsule filtered
// and unfiltered, box-sphere, contacts from point pairs, triangle-sphere in both forms,
// triangle-capsule and triangle-sphere proximity) with arbitrary shapes, including degenerate
// triangles, zero axes and non-finite values, behind optional triangle filters on either side.
// Every call keeps to the contacts it may add, answers one of its result codes, writes no
// non-finite normal or point, and writes nothing at all when it answers "degenerate".
//
// Finite input values are kept within +-1e6: far larger ones overflow the arithmetic itself,
// which is no concern of the kernels' degenerate-pair handling.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/BoxSphereContact.h"
#include "External/Qv/Collision/kernels/PointPairContacts.h"
#include "External/Qv/Collision/kernels/SphereCapsuleContacts.h"
#include "External/Qv/Collision/kernels/TriangleCapsuleContact.h"
#include "External/Qv/Collision/kernels/TriangleSphereContacts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

constexpr float Limit = 1.0e6f;
constexpr float Sentinel = 7.0f;

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_in(data, size) {}

    uint32_t Word() { return m_in.Word(); }
    float Float()
    {
        const float f = m_in.Float();
        return std::isfinite(f) ? std::fmax(-Limit, std::fmin(Limit, f)) : f;
    }
    // A finite value only, for the filter triangles.
    float FiniteFloat()
    {
        const float f = Float();
        return std::isfinite(f) ? f : 0.0f;
    }
    Vector3 Vector()
    {
        const float x = Float(), y = Float(), z = Float();
        return Vector3(x, y, z);
    }
    Vector3 FiniteVector()
    {
        const float x = FiniteFloat(), y = FiniteFloat(), z = FiniteFloat();
        return Vector3(x, y, z);
    }
    VecFloat Splat() { return VecFloat(Float()); }

private:
    FuzzInput m_in;
};

bool Finite3(const Vector4& v)
{
    return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z());
}

void Require(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const uint32_t mode = in.Word();

    // The destination holds exactly the capacity: any write past it is out of bounds.
    constexpr uint32_t Capacity = 4;
    const uint32_t stride = (mode & 0x100u) ? 2u : 1u;
    Vector3* normal = new Vector3(Sentinel, Sentinel, Sentinel);
    Vector3* points = new Vector3[2 * Capacity];
    for (uint32_t i = 0; i < 2 * Capacity; ++i)
        points[i] = Vector3(Sentinel, Sentinel, Sentinel);
    ContactOutput out;
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    const VecFloat ks(in.FiniteFloat()), kc(in.FiniteFloat()), kf(in.FiniteFloat()),
        et(in.FiniteFloat());
    out.SetFilterThresholds(&ks, &kc, &kf, &et);
    out.Init(normal, points, stride == 2 ? points + 1 : points + Capacity, Capacity, stride);

    WorldPrimitive filters[2];
    std::memset(static_cast<void*>(filters), 0, sizeof filters);
    for (WorldPrimitive& t : filters)
    {
        const Vector3 v0 = in.FiniteVector(), v1 = in.FiniteVector(), v2 = in.FiniteVector(),
                      n = in.FiniteVector();
        const uint32_t flags = in.Word();
        const float c0 = in.FiniteFloat(), c1 = in.FiniteFloat(), c2 = in.FiniteFloat();
        FillTrianglePrimitive(&t, v0, v1, v2, VecFloat(0.0f), flags, c0, c1, c2, nullptr, 0, n);
    }
    const VecFloat filterRadius(in.FiniteFloat());
    if (mode & 0x200u)
        out.SetTriangleFilterA(&filters[0], &filterRadius);
    if (mode & 0x400u)
        out.SetTriangleFilterB(&filters[1], &filterRadius);
    if (mode & 0x800u)
        out.SwapSides();

    const Vector3 p0 = in.Vector(), p1 = in.Vector(), p2 = in.Vector(), p3 = in.Vector(),
                  p4 = in.Vector();
    const VecFloat r0 = in.Splat(), r1 = in.Splat(), r2 = in.Splat(), r3 = in.Splat(),
                   tolerance = in.Splat(), parallel = in.Splat(), minimum = in.Splat();

    int32_t result = 0;
    uint32_t maxContacts = 1;
    bool degenerateWritesNothing = true;
    switch (mode % 10u)
    {
    case 0:
        result = SphereSphereContact(&out, &p0, &r0, &p1, &r1, &tolerance, &minimum);
        Require(result == 0 || result == -1);
        break;
    case 1:
        result = CapsuleSphereContact(&out, &p0, &p1, &r0, &r1, &p2, &r2, &tolerance, &minimum);
        Require(result == 0 || result == -1);
        break;
    case 2:
        maxContacts = 2;
        result = CapsuleCapsuleContact(&out, &p0, &p1, &r0, &r1, &p2, &p3, &r2, &r3, &tolerance,
                                       &parallel, &minimum);
        Require(result == 0 || result == -1);
        break;
    case 3:
        maxContacts = 2;
        result = CapsuleCapsuleContactUnfiltered(&out, &p0, &p1, &r0, &r1, &p2, &p3, &r2, &r3,
                                                 &tolerance, &parallel, &minimum);
        Require(result == 0 || result == 1);
        break;
    case 4:
    {
        const VecFloat hz = in.Splat();
        result = BoxSphereContact(&out, &p0, &p1, &p2, &p3, &r0, &r1, &hz, &r2, &p4, &r3,
                                  &tolerance, &minimum);
        Require(result == 1);
        degenerateWritesNothing = false;
        break;
    }
    case 5:
    {
        const Vector3 pointsA[3] = {p1, p2, p3}, pointsB[3] = {p2, p3, p4};
        maxContacts = 1 + (mode >> 16) % 3u;
        AddContactsFromPointPairs(&out, &p0, &r0, &minimum, &r1, &r2, &r3, pointsA, pointsB,
                                  maxContacts);
        degenerateWritesNothing = false;
        result = 1;
        break;
    }
    case 6:
        result = TriangleSphereContact(&out, &p0, &p1, &p2, &r0, &p3, &r1, &tolerance, &minimum);
        Require(result == 0 || result == 1);
        break;
    case 7:
        result =
            TriangleSphereContactInRange(&out, &p0, &p1, &p2, &r0, &p3, &r1, &tolerance, &minimum);
        Require(result == 0 || result == 1);
        break;
    case 8:
        maxContacts = 2;
        result = TriangleCapsuleContact(&out, &p0, &p1, &p2, &r0, &p3, &p4, &r1, &r2, &tolerance,
                                        &parallel, &minimum);
        Require(result == 0 || result == -1);
        break;
    default:
    {
        Vector4 separated, withinReach;
        Vector3 n, trianglePoint, spherePoint;
        Require(TriangleSphereProximity(&separated, &n, &withinReach, &trianglePoint, &spherePoint,
                                        &p0, &p1, &p2, &r0, &p3, &r1, &tolerance,
                                        &minimum) == &separated);
        ClosestPointOnTriangle(&n, &p3, &p0, &p1, &p2);
        degenerateWritesNothing = false;
        result = 1;
        break;
    }
    }

    const uint32_t count = out.GetCount();
    Require(count <= maxContacts);
    const bool untouched =
        normal->X() == Sentinel && normal->Y() == Sentinel && normal->Z() == Sentinel;
    Require(untouched || Finite3(*normal));
    for (uint32_t i = 0; i < count; ++i)
    {
        Require(Finite3(points[i * stride]));
        Require(Finite3(points[(stride == 2 ? 1 : Capacity) + i * stride]));
    }
    if (result == 0 && degenerateWritesNothing)
        Require(count == 0 && untouched);
    delete normal;
    delete[] points;
    return 0;
}
