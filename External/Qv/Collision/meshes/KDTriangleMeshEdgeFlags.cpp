// Edge flags and validation of the KD triangle mesh: both run offline on a finished mesh, the
// queries only read their result. ComputeEdgeFlags meets only the triangles whose leaves overlap
// a box of about each triangle's own size.
#include "External/Qv/Collision/meshes/KDTriangleMesh.h"

#include "External/Qv/Collision/trees/KDTreeIterators.h"
#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

const float kTiny = std::ldexp(1.0f, -128);
// Edges are taken in the order 2, 0, 1; edge k runs from vertex k to vertex (k + 1) mod 3.
constexpr uint32_t kEdgeOrder[3] = {2, 0, 1};

float Dot(const Vector3& a, const Vector3& b)
{
    return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z();
}

Vector3 Minus(const Vector3& a, const Vector3& b)
{
    return Vector3(Sub(a.v, b.v));
}

// Counts a writing operation on the mesh while it runs.
class MutationScope
{
public:
    explicit MutationScope(std::atomic<uint32_t>* counter) : m_counter(counter)
    {
        m_counter->fetch_add(1, std::memory_order_relaxed);
    }
    ~MutationScope() { m_counter->fetch_sub(1, std::memory_order_relaxed); }
    MutationScope(const MutationScope&) = delete;
    MutationScope& operator=(const MutationScope&) = delete;

private:
    std::atomic<uint32_t>* m_counter;
};

} // namespace

float TriangleIncircle(const Vector3& p0, const Vector3& p1, const Vector3& p2, Vector3* centre,
                       float* perimeter)
{
    const Vector3 d12 = Minus(p1, p2), d20 = Minus(p2, p0), d01 = Minus(p0, p1);
    const float a = std::sqrt(Dot(d12, d12));
    const float b = std::sqrt(Dot(d20, d20));
    const float c = std::sqrt(Dot(d01, d01));
    const float p = a + b + c;
    const float s = p * 0.5f;
    if (perimeter != nullptr)
        *perimeter = p;
    const float root = std::sqrt(std::fabs(s * (s - a) * (s - b) * (s - c)));
    if (s < kTiny)
    {
        *centre = p0;
        return root;
    }
    const __m128 weighted =
        Add(Add(Mul(_mm_set1_ps(a), p0.v), Mul(_mm_set1_ps(b), p1.v)), Mul(_mm_set1_ps(c), p2.v));
    *centre = Vector3(Mul(weighted, _mm_set1_ps(1.0f / p)));
    return root / s;
}

float KDTriangleMesh::GetTriangleNormal(uint32_t t, Vector3* out) const
{
    const KDTriangle& triangle = m_triangles[t];
    const Vector3& p0 = m_vertices[triangle.m_vertexIndices[0]];
    const Vector3& p1 = m_vertices[triangle.m_vertexIndices[1]];
    const Vector3& p2 = m_vertices[triangle.m_vertexIndices[2]];
    const float x0 = p0.X(), y0 = p0.Y(), z0 = p0.Z();
    const float x1 = p1.X(), y1 = p1.Y(), z1 = p1.Z();
    const float x2 = p2.X(), y2 = p2.Y(), z2 = p2.Z();
    const float nx = y0 * (z1 - z2) + y1 * (z2 - z0) + y2 * (z0 - z1);
    const float ny = z0 * (x1 - x2) + z1 * (x2 - x0) + z2 * (x0 - x1);
    const float nz = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > kTiny))
    {
        *out = Vector3(nx, ny, nz);
        return 0.0f;
    }
    *out = Vector3(nx / length, ny / length, nz / length);
    return length;
}

bool KDTriangleMesh::IsSeparatedByEdge(uint32_t a, uint32_t b, const Vector3& normal) const
{
    const KDTriangle& ta = m_triangles[a];
    const KDTriangle& tb = m_triangles[b];
    for (uint32_t k : kEdgeOrder)
    {
        const Vector3& v = m_vertices[ta.m_vertexIndices[k]];
        const Vector3& w = m_vertices[ta.m_vertexIndices[(k + 1) % 3]];
        const Vector3 e(Cross(Sub(w.v, v.v), normal.v));
        const float limit = Dot(v, e);
        bool allBeyond = true;
        for (uint32_t m = 0; m < 3 && allBeyond; ++m)
            allBeyond = Dot(m_vertices[tb.m_vertexIndices[m]], e) > limit;
        if (allBeyond)
            return true;
    }
    return false;
}

void KDTriangleMesh::UpdateFlagsFromNeighbour(uint32_t i, uint32_t j, float toleranceSquared,
                                              float halfSize, const Vector3& normalI)
{
    Vector3 normalJ;
    const float areaJ = GetTriangleNormal(j, &normalJ);
    const float cosine = Dot(normalI, normalJ);
    const KDTriangle& ti = m_triangles[i];
    const KDTriangle& tj = m_triangles[j];
    auto matches = [&](uint32_t a, uint32_t b)
    {
        if (a == b)
            return true;
        const Vector3 d = Minus(m_vertices[a], m_vertices[b]);
        return Dot(d, d) < toleranceSquared;
    };
    const double minusPointTwo = double(-0.2f);
    for (uint32_t ki : kEdgeOrder)
    {
        const uint32_t p = ti.m_vertexIndices[ki], q = ti.m_vertexIndices[(ki + 1) % 3];
        for (uint32_t kj : kEdgeOrder)
        {
            const uint32_t r = tj.m_vertexIndices[kj], s = tj.m_vertexIndices[(kj + 1) % 3];
            if (!matches(p, s) || !matches(q, r))
                continue;
            const Vector3 u(NormalizeRefined(Sub(m_vertices[s].v, m_vertices[r].v), 2));
            const float w = Dot(u, Vector3(Cross(normalI.v, normalJ.v)));
            if (w > 0.0f || (double(w) > minusPointTwo && cosine > 0.5f))
                SetTriangleFlags(i, 0, 1u << (ki + 1));
            else if (w < 0.0f && double(cosine) < minusPointTwo)
                SetTriangleFlags(i, 0, 1u);
        }
    }
    // Back to back: an overlapping triangle lying just behind this one makes it two-sided.
    if (double(cosine) < double(-0.99f) && (GetTriangleNibble(i) & 1u) != 0 &&
        double(areaJ) > double(0.01f) * double(halfSize * halfSize))
    {
        const float d = Dot(
            Minus(m_vertices[tj.m_vertexIndices[2]], m_vertices[ti.m_vertexIndices[1]]), normalI);
        if (-halfSize < d && double(d) < double(0.01f) * double(toleranceSquared) &&
            !IsSeparatedByEdge(i, j, normalI) && !IsSeparatedByEdge(j, i, normalJ))
            SetTriangleFlags(i, 0, 1u);
    }
}

void KDTriangleMesh::ComputeEdgeFlags(float vertexTolerance)
{
    MutationScope scope(&m_mutations);
    for (uint32_t i = 0; i < m_numParts; ++i)
    {
        Vector3 normal;
        if (GetTriangleNormal(i, &normal) < kTiny)
            continue;
        const KDTriangle& triangle = m_triangles[i];
        Vector3 centre;
        float perimeter;
        const float radius = TriangleIncircle(
            m_vertices[triangle.m_vertexIndices[0]], m_vertices[triangle.m_vertexIndices[1]],
            m_vertices[triangle.m_vertexIndices[2]], &centre, &perimeter);
        if (perimeter < kTiny || 0.001f * perimeter > radius)
            continue;
        const float scaled = vertexTolerance * radius;
        const float toleranceSquared = scaled * scaled;
        const float grown = static_cast<float>(1.2 * double(radius));
        const float least = static_cast<float>(0.05 * double(perimeter));
        const float halfSize = grown > least ? grown : least;
        SetTriangleFlags(i, 0xF, 0xF);
        const __m128 half = _mm_set1_ps(halfSize);
        KDTreeBoxIterator iterator;
        iterator.Initialize(
            m_kdTree, BoundingBox(Vector3(Sub(centre.v, half)), Vector3(Add(centre.v, half))));
        uint32_t j;
        while (iterator.NextEntry(&j))
        {
            if (j != i)
                UpdateFlagsFromNeighbour(i, j, toleranceSquared, halfSize, normal);
        }
    }
}

bool KDTriangleMesh::Validate() const
{
    if (m_kdTree->Validate() == 0)
        return false;
    KDTreeNodeIterator walk(m_kdTree, KDTreeNodeBox(0, m_kdTree->m_bbox), 0);
    bool result = true;
    uint64_t expected = 0;
    KDTreeNodeBox nodeBox;
    while (walk.Pop(&nodeBox))
    {
        if (walk.IsBranch())
        {
            const BranchNode& node = m_kdTree->m_branchNodes[walk.GetBranchIndex()];
            const uint32_t axis = node.m_axis;
            KDTreeNodeBox right = nodeBox;
            SetElement(&right.m_bbox.m_min, axis, node.m_extents[1]);
            KDTreeNodeBox left = nodeBox;
            SetElement(&left.m_bbox.m_max, axis, node.m_extents[0]);
            if (!walk.PushChild(1, right) || !walk.PushChild(0, left))
                return false;
            continue;
        }
        uint32_t first, count;
        walk.GetLeafEntries(&first, &count);
        if (first != expected)
            result = false;
        expected = uint64_t(first) + count;
        for (uint64_t t = first; t < expected && t < m_numParts; ++t)
        {
            for (uint32_t k = 0; k < 3; ++k)
            {
                const uint32_t index = m_triangles[t].m_vertexIndices[k];
                if (index >= m_numVertices)
                    return false;
                const Vector3& v = m_vertices[index];
                for (uint32_t axis = 0; axis < 3; ++axis)
                {
                    if (!(nodeBox.m_bbox.m_min.Lane(axis) <= v.Lane(axis) &&
                          v.Lane(axis) <= nodeBox.m_bbox.m_max.Lane(axis)))
                        result = false;
                }
            }
        }
    }
    return expected == m_numParts && result;
}

} // namespace zw::collision
