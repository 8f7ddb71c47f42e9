// Uniform scaling about the parent frame's zero point. With once set, a volume that carries the
// scale marker is left alone and every call leaves the marker set; without it every call scales
// and the marker is neither read nor written. Axis rows never scale.
#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/detail/VolumeOperations.h"

namespace zw::collision::detail
{

using namespace zw::math::vpu;

namespace
{

template <typename ScaleFields>
void ScaleOnce(Volume* volume, float factor, bool once, ScaleFields scale)
{
    if (!once || (volume->flags & VolumeFlag_Scaled) == 0)
        scale(volume, factor);
    if (once)
        volume->flags |= VolumeFlag_Scaled;
}

void ScalePositionAndRadius(Volume* volume, float factor)
{
    volume->transform.row[3].v = Mul(volume->transform.row[3].v, Splat(factor));
    volume->radius *= factor;
}

} // namespace

void SphereScaleUniformly(Volume* volume, float factor, bool once)
{
    ScaleOnce(volume, factor, once, &ScalePositionAndRadius);
}

void CapsuleScaleUniformly(Volume* volume, float factor, bool once)
{
    ScaleOnce(volume, factor, once,
              [](Volume* v, float f)
              {
                  ScalePositionAndRadius(v, f);
                  v->typeWords.words[0] *= f;
              });
}

void BoxScaleUniformly(Volume* volume, float factor, bool once)
{
    ScaleOnce(volume, factor, once,
              [](Volume* v, float f)
              {
                  ScalePositionAndRadius(v, f);
                  for (float& h : v->typeWords.words)
                      h *= f;
              });
}

void CylinderScaleUniformly(Volume* volume, float factor, bool once)
{
    ScaleOnce(volume, factor, once,
              [](Volume* v, float f)
              {
                  ScalePositionAndRadius(v, f);
                  v->typeWords.words[0] *= f;
                  v->typeWords.words[1] *= f;
              });
}

void TriangleScaleUniformly(Volume* volume, float factor, bool once)
{
    ScaleOnce(volume, factor, once,
              [](Volume* v, float f)
              {
                  v->radius *= f;
                  for (int i = 0; i < 3; ++i)
                      v->transform.row[i].v = Mul(v->transform.row[i].v, Splat(f));
                  // The cached normal stays; it is recomputed from the new vertices when next read.
                  v->flags |= VolumeFlag_NormalStale;
              });
}

void AggregateScaleUniformly(Volume* volume, float factor, bool once)
{
    ScaleOnce(volume, factor, once,
              [once](Volume* v, float f)
              {
                  v->transform.row[3].v = Mul(v->transform.row[3].v, Splat(f));
                  if (v->typeWords.aggregate != nullptr)
                      v->typeWords.aggregate->ScaleUniformly(f, once);
              });
}

void AggregateClearScaleMarkers(Volume* volume)
{
    volume->flags &= ~uint32_t(VolumeFlag_Scaled);
    if (volume->typeWords.aggregate != nullptr)
        volume->typeWords.aggregate->ClearScaleMarkers();
}

} // namespace zw::collision::detail
