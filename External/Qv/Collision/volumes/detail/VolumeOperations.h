// The per-type operations that the volume type records name, shared between the volume sources.
#pragma once

#include "External/Qv/Collision/volumes/Volume.h"

namespace zw::collision::detail
{

bool SphereBoundingBox(const Volume*, const Matrix44Affine*, const void*, BoundingBox*);
bool CapsuleBoundingBox(const Volume*, const Matrix44Affine*, const void*, BoundingBox*);
bool TriangleBoundingBox(const Volume*, const Matrix44Affine*, const void*, BoundingBox*);
bool BoxBoundingBox(const Volume*, const Matrix44Affine*, const void*, BoundingBox*);
bool CylinderBoundingBox(const Volume*, const Matrix44Affine*, const void*, BoundingBox*);
bool AggregateBoundingBox(const Volume*, const Matrix44Affine*, const void*, BoundingBox*);

Vector3* SphereBoundingSize(const Volume*, Vector3*);
Vector3* CapsuleBoundingSize(const Volume*, Vector3*);
Vector3* TriangleBoundingSize(const Volume*, Vector3*);
Vector3* BoxBoundingSize(const Volume*, Vector3*);
Vector3* CylinderBoundingSize(const Volume*, Vector3*);
Vector3* AggregateBoundingSize(const Volume*, Vector3*);

int SphereFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*);
int CapsuleFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*);
int TriangleFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*);
int BoxFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*);
int CylinderFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*);
int AggregateFillPrimitive(Volume*, WorldPrimitive*, const Matrix44Affine*);

void SphereScaleUniformly(Volume*, float, bool);
void CapsuleScaleUniformly(Volume*, float, bool);
void TriangleScaleUniformly(Volume*, float, bool);
void BoxScaleUniformly(Volume*, float, bool);
void CylinderScaleUniformly(Volume*, float, bool);
void AggregateScaleUniformly(Volume*, float, bool);
void AggregateClearScaleMarkers(Volume*);

} // namespace zw::collision::detail
