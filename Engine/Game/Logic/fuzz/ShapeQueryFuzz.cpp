// Shape queries on random shapes: the first byte picks the class, the rest fills its fields and
// the query point as raw floats (NaN and infinities included). Every query must return without
// reading outside the points, and random points must come back in bounded time.
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Game/Logic/ShapeQueries.h"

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
    float next()
    {
        float f = 0.0f;
        if (at + 4 <= size)
            std::memcpy(&f, data + at, 4);
        at += 4;
        return f;
    }
    Vec3 vec() { return Vec3{next(), next(), next(), 0.0f}; }
};

template <class T> T* make()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

void run(const BaseShapeData* shape, Floats& in)
{
    Random random(0, 99);
    const Vec3 point = in.vec();
    LinearTransform frame = LinearTransform::identity();
    frame.trans = in.vec();
    pointInsideShape(point, shape, nullptr);
    pointInsideShape(point, shape, &frame);
    distanceToShape(point, shape);
    randomPointInShape(shape, random);
    boundingRadius(shape);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    TypeInfo::initializeAll();
    Floats in{data + 1, size - 1};
    switch (data[0] % 5)
    {
    case 0:
    {
        auto* s = make<SphereData>();
        s->Position = in.vec();
        s->Radius = in.next();
        run(s, in);
        s->release();
        break;
    }
    case 1:
    {
        auto* s = make<AABBData>();
        s->Position = in.vec();
        s->HalfExtents = in.vec();
        run(s, in);
        s->release();
        break;
    }
    case 2:
    {
        auto* s = make<OBBData>();
        s->Transform.right = in.vec();
        s->Transform.up = in.vec();
        s->Transform.forward = in.vec();
        s->Transform.trans = in.vec();
        s->HalfExtents = in.vec();
        run(s, in);
        s->release();
        break;
    }
    default:
    {
        VectorShapeData* s =
            (data[0] % 5) == 3 ? make<VectorShapeData>() : make<VolumeVectorShapeData>();
        if (auto* volume = dynamic_cast<VolumeVectorShapeData*>(s))
            volume->Height = in.next();
        const uint32_t count = in.size > in.at ? uint32_t(in.data[in.at++] % 12) : 0;
        for (uint32_t i = 0; i < count; ++i)
            s->Points.pushBack(in.vec());
        run(s, in);
        s->release();
        break;
    }
    }
    return 0;
}
