// World primitive fills of each volume type.
#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include "External/Qv/Collision/volumes/detail/VolumeOperations.h"

#include <emmintrin.h>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

void SphereRoutine(void*) {}
void CapsuleRoutine(void*) {}
void TriangleRoutine(void*) {}
void BoxRoutine(void*) {}
void CylinderRoutine(void*) {}

// The fields every type writes.
void FillCommon(WorldPrimitive* out, Volume* volume, uint32_t type)
{
    out->volume = volume;
    out->radius = volume->radius;
    out->tag = 0;
    out->type = type;
    out->flags = volume->flags;
    out->typeRoutine = PrimitiveRoutineTable[type];
}

__m128 Position(const Volume* volume, const Matrix44Affine* frame)
{
    return frame != nullptr ? TransformPoint(*frame, volume->transform.row[3].v)
                            : volume->transform.row[3].v;
}

__m128 Axis(const Volume* volume, const Matrix44Affine* frame, int i)
{
    return frame != nullptr ? Rotate(*frame, volume->transform.row[i].v)
                            : volume->transform.row[i].v;
}

// (x, y, z, w) with lane x replaced.
__m128 WithX(__m128 v, float x)
{
    return _mm_move_ss(v, _mm_set_ss(x));
}

// (x, y, z, w) with lane y replaced.
__m128 WithY(__m128 v, float y)
{
    __m128 xy = _mm_unpacklo_ps(v, _mm_set1_ps(y)); // (v.x, y, v.y, y)
    return _mm_shuffle_ps(xy, v, _MM_SHUFFLE(3, 2, 1, 0));
}

// The triangle fields from its vertices and unit normal in the wanted frame: edges 0..2 run
// P0->P2, P2->P1, P1->P0, each as a unit direction with its length.
void FillTriangleFields(WorldPrimitive* out, __m128 p0, __m128 p1, __m128 p2, __m128 normal)
{
    const __m128 e[3] = {Sub(p2, p0), Sub(p1, p2), Sub(p0, p1)};
    float length[3];
    for (int i = 0; i < 3; ++i)
    {
        __m128 r = ReciprocalSqrtRefined(Dot3(e[i], e[i]));
        out->edges[i].v = Mul(r, e[i]);
        length[i] = _mm_cvtss_f32(ReciprocalRefined(r));
    }
    out->position.v = p0;
    out->normals[0].v = normal;
    out->normals[1].v = p1;
    out->normals[2].v = p2;
    out->dimensions = Vector3(length[0], length[1], length[2], length[2]);
    out->numNormals = 1;
    out->numEdges = 3;
}

} // namespace

const PrimitiveRoutine PrimitiveRoutineTable[6] = {
    nullptr, &SphereRoutine, &CapsuleRoutine, &TriangleRoutine, &BoxRoutine, &CylinderRoutine};

namespace detail
{

int SphereFillPrimitive(Volume* volume, WorldPrimitive* out, const Matrix44Affine* frame)
{
    FillCommon(out, volume, VolumeType_Sphere);
    out->position.v = Position(volume, frame);
    out->numNormals = 0;
    out->numEdges = 0;
    return 1;
}

int CapsuleFillPrimitive(Volume* volume, WorldPrimitive* out, const Matrix44Affine* frame)
{
    FillCommon(out, volume, VolumeType_Capsule);
    out->position.v = Position(volume, frame);
    out->edges[0].v = Axis(volume, frame, 2);
    out->dimensions.v = WithX(out->dimensions.v, volume->typeWords.words[0]);
    out->numNormals = 0;
    out->numEdges = 1;
    return 1;
}

int BoxFillPrimitive(Volume* volume, WorldPrimitive* out, const Matrix44Affine* frame)
{
    FillCommon(out, volume, VolumeType_Box);
    out->position.v = Position(volume, frame);
    for (int i = 0; i < 3; ++i)
    {
        out->normals[i].v = Axis(volume, frame, i);
        out->edges[i] = out->normals[i];
    }
    const float* h = volume->typeWords.words;
    out->dimensions = Vector3(h[0], h[1], h[2], h[2]);
    out->numNormals = 3;
    out->numEdges = 3;
    return 1;
}

int CylinderFillPrimitive(Volume* volume, WorldPrimitive* out, const Matrix44Affine* frame)
{
    FillCommon(out, volume, VolumeType_Cylinder);
    out->position.v = Position(volume, frame);
    out->normals[0].v = Axis(volume, frame, 2);
    out->normals[1].v = Axis(volume, frame, 1);
    out->normals[2].v = Axis(volume, frame, 0);
    out->edges[0] = out->normals[0];
    out->dimensions.v =
        WithY(WithX(out->dimensions.v, volume->typeWords.words[0]), volume->typeWords.words[1]);
    out->numNormals = 1;
    out->numEdges = 1;
    return 1;
}

int TriangleFillPrimitive(Volume* volume, WorldPrimitive* out, const Matrix44Affine* frame)
{
    auto* triangle = static_cast<TriangleVolume*>(volume);
    // The frame's axis rows with fourth lane 0 and its translation with fourth lane 1.
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    Matrix44Affine m;
    if (frame != nullptr)
    {
        for (int i = 0; i < 4; ++i)
            m.row[i].v = _mm_and_ps(frame->row[i].v, xyz);
    }
    else
    {
        m = Matrix44Affine::Identity();
    }
    m.row[3].v = _mm_or_ps(m.row[3].v, _mm_setr_ps(0, 0, 0, 1));
    Vector3 normal;
    triangle->GetNormal(&normal, nullptr);
    FillCommon(out, volume, VolumeType_Triangle);
    FillTriangleFields(out, TransformPoint(m, volume->transform.row[0].v),
                       TransformPoint(m, volume->transform.row[1].v),
                       TransformPoint(m, volume->transform.row[2].v), Rotate(m, normal.v));
    out->SetEdgeCosines(triangle->GetEdgeCosine(0), triangle->GetEdgeCosine(1),
                        triangle->GetEdgeCosine(2));
    return 1;
}

int AggregateFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*)
{
    return 0;
}

} // namespace detail

void FillPrimitives(WorldPrimitive* outPrimitives, Volume* volumes,
                    const Matrix44Affine* transforms, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        volumes[i].FillPrimitive(&outPrimitives[i], &transforms[i]);
}

void FillPrimitivesIndirect(WorldPrimitive* outPrimitives, Volume* volumes,
                            const Matrix44Affine* const* transformPointers, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        volumes[i].FillPrimitive(&outPrimitives[i], transformPointers[i]);
}

void FillTrianglePrimitive(WorldPrimitive* out, const Vector3& vertex0, const Vector3& vertex1,
                           const Vector3& vertex2, const VecFloat& radius, uint32_t flags,
                           float cosine0, float cosine1, float cosine2, Volume* volume,
                           uint32_t tag, const Vector3& normal)
{
    FillTriangleFields(out, vertex0.v, vertex1.v, vertex2.v, normal.v);
    out->volume = volume;
    out->radius = radius.Get();
    out->tag = tag;
    out->type = VolumeType_Triangle;
    out->flags = flags;
    out->typeRoutine = PrimitiveRoutineTable[VolumeType_Triangle];
    out->SetEdgeCosines(cosine0, cosine1, cosine2);
}

} // namespace zw::collision
