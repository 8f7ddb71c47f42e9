// Query test fixtures: query blocks in std storage, placed spheres, and a counting part provider
// whose parts are spheres it holds itself. Its box query reports each overlapping part through a
// primitive volume and resumes from a part index kept in the workspace; its line query queues its
// parts through AddVolume. It records every transform it is handed.
#pragma once

#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"
#include "External/Qv/Collision/queries/VolumeLineQuery.h"
#include "External/Qv/Collision/queries/VolumePairQuery.h"
#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace querytest
{

using namespace zw::collision;
using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::Vector3;

struct AlignedFree
{
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, AlignedFree>;

inline Block AllocateBlock(const MemoryRequirement& requirement)
{
    const size_t size = (requirement.size + 15u) & ~size_t(15u);
    return Block(std::aligned_alloc(16, size));
}

inline Matrix44Affine Translation(float x, float y, float z)
{
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[3] = zw::math::vpu::Vector4(x, y, z, 1.0f);
    return m;
}

inline SphereVolume MakeSphere(float x, float y, float z, float radius)
{
    SphereVolume sphere(radius);
    sphere.transform = Translation(x, y, z);
    return sphere;
}

struct CountingProvider : PartProvider
{
    std::vector<SphereVolume> parts;
    std::vector<const Matrix44Affine*> bboxTransforms;
    std::vector<const Matrix44Affine*> lineTransforms;
    uint32_t bboxCalls = 0;
    uint32_t lineCalls = 0;
};

struct ProviderState
{
    uint32_t nextPart;
};

inline int CountingBBoxQuery(PartProvider* provider, VolumeBBoxQuery* query,
                             const Matrix44Affine* transform)
{
    auto* self = static_cast<CountingProvider*>(provider);
    ++self->bboxCalls;
    self->bboxTransforms.push_back(transform);
    auto* state = static_cast<ProviderState*>(query->m_workspace);
    if (query->m_aggregateState == nullptr)
    {
        state->nextPart = 0;
        query->m_aggregateState = state;
    }
    for (; state->nextPart < self->parts.size(); ++state->nextPart)
    {
        SphereVolume& part = self->parts[state->nextPart];
        BoundingBox box;
        part.GetBoundingBox(transform, nullptr, &box);
        if (!BoxesOverlap(box, query->m_queryBox))
            continue;
        Volume* primitive = query->TakePrimitive();
        if (primitive == nullptr)
        {
            query->m_flags |= BBoxQueryFlag_PrimitivesFull;
            return 0;
        }
        *primitive = part;
        uint32_t tag = query->m_parentTag;
        uint32_t bits = query->m_parentTagBits;
        self->AppendPartTag(&tag, &bits, state->nextPart);
        if (!query->AddResult(primitive, transform, box, tag, bits))
            return 0;
    }
    return 1;
}

inline int CountingLineQuery(PartProvider* provider, VolumeLineQuery* query,
                             const Matrix44Affine* transform)
{
    auto* self = static_cast<CountingProvider*>(provider);
    ++self->lineCalls;
    self->lineTransforms.push_back(transform);
    auto* state = static_cast<ProviderState*>(query->m_workspace);
    if (query->m_aggregateState == nullptr)
    {
        state->nextPart = 0;
        query->m_aggregateState = state;
    }
    for (; state->nextPart < self->parts.size(); ++state->nextPart)
    {
        uint32_t tag = query->m_parentTag;
        uint32_t bits = query->m_parentTagBits;
        self->AppendPartTag(&tag, &bits, state->nextPart);
        if (!query->AddVolume(&self->parts[state->nextPart], transform, tag, bits))
            return 0;
    }
    return 1;
}

inline uint32_t CountingSize(const PartProvider*)
{
    return sizeof(CountingProvider);
}

inline const PartProviderDescriptor CountingDescriptor{
    0x00080099u,        &CountingSize,      16, 1,       nullptr,
    &CountingLineQuery, &CountingBBoxQuery, 0,  nullptr, nullptr};

// A provider of count spheres of radius 0.25 at x = 0, 1, 2, ... along the x axis.
inline std::unique_ptr<CountingProvider> MakeRowProvider(uint32_t count)
{
    auto provider = std::make_unique<CountingProvider>();
    provider->Initialize(count, &CountingDescriptor);
    for (uint32_t i = 0; i < count; ++i)
        provider->parts.push_back(MakeSphere(float(i), 0, 0, 0.25f));
    provider->m_bbox =
        BoundingBox(Vector3(-0.25f, -0.25f, -0.25f), Vector3(float(count) - 0.75f, 0.25f, 0.25f));
    return provider;
}

} // namespace querytest
