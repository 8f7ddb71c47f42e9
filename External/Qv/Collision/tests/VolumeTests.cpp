#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

void ExpectLanes(const Vector4& v, float x, float y, float z, float tol = 0.0f)
{
    EXPECT_NEAR(v.X(), x, tol);
    EXPECT_NEAR(v.Y(), y, tol);
    EXPECT_NEAR(v.Z(), z, tol);
}

class Registered : public ::testing::Test
{
protected:
    void SetUp() override { RegisterVolumeTypes(); }
};

} // namespace

TEST(VolumeRegistry, NullBeforeRegistrationAndFilledAfter)
{
    // Other tests may have registered already; start from the empty registry.
    UnregisterVolumeTypes();
    for (uint32_t k = 0; k < VolumeType_Count; ++k)
        EXPECT_EQ(GetRegisteredVolumeType(k), nullptr) << k;

    // A volume built before registration dispatches to nothing.
    alignas(16) SphereVolume early(1.0f);
    EXPECT_EQ(early.typeRecord, nullptr);
    EXPECT_EQ(early.GetType(), 0u);
    BoundingBox box(Vector3(7, 7, 7), Vector3(7, 7, 7));
    EXPECT_FALSE(early.GetBoundingBox(nullptr, nullptr, &box));
    ExpectLanes(box.m_min, 7, 7, 7);
    EXPECT_FALSE(early.IntersectLineSegment(nullptr, nullptr, nullptr, nullptr, 0.0f));
    early.ScaleUniformly(2.0f, false);
    EXPECT_EQ(early.radius, 1.0f);

    const char* names[] = {nullptr,     "SphereVolume",   "CapsuleVolume",  "TriangleVolume",
                           "BoxVolume", "CylinderVolume", "AggregateVolume"};
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE(RegisterVolumeTypes());
        EXPECT_EQ(GetRegisteredVolumeType(0), nullptr);
        for (uint32_t k = 1; k < VolumeType_Count; ++k)
        {
            const VolumeTypeRecord* r = GetRegisteredVolumeType(k);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->typeId, k);
            EXPECT_EQ(std::string(r->name), names[k]);
            EXPECT_EQ(r, VolumeTypeRecords[k]);
        }
    }
    EXPECT_EQ(GetRegisteredVolumeType(7), nullptr);

    SphereVolume built(1.0f);
    EXPECT_TRUE(UnregisterVolumeTypes());
    for (uint32_t k = 0; k < VolumeType_Count; ++k)
        EXPECT_EQ(GetRegisteredVolumeType(k), nullptr);
    EXPECT_EQ(built.typeRecord, VolumeTypeRecords[VolumeType_Sphere]);
    EXPECT_EQ(built.GetType(), 1u);
    RegisterVolumeTypes();
}

TEST(VolumeRegistry, RecordSlots)
{
    const VolumeTypeRecord::ReservedFn reserved = VolumeTypeRecords[1]->Reserved;
    ASSERT_NE(reserved, nullptr);
    for (uint32_t k = 1; k < VolumeType_Count; ++k)
    {
        const VolumeTypeRecord& r = *VolumeTypeRecords[k];
        EXPECT_NE(r.GetBoundingBox, nullptr);
        EXPECT_NE(r.GetBoundingSize, nullptr);
        EXPECT_EQ(r.unusedOperations[0], nullptr);
        EXPECT_EQ(r.unusedOperations[1], nullptr);
        EXPECT_NE(r.FillPrimitive, nullptr);
        EXPECT_EQ(r.IntersectLineSegment == nullptr, k == VolumeType_Aggregate) << k;
        EXPECT_EQ(r.Reserved, reserved);
        EXPECT_EQ(r.unusedWords[0] | r.unusedWords[1] | r.unusedWords[2], 0u);
        EXPECT_EQ(r.ClearScaleMarkers == nullptr, k != VolumeType_Aggregate) << k;
        EXPECT_NE(r.ScaleUniformly, nullptr);
    }
    EXPECT_EQ(VolumeTypeRecords[0], nullptr);
}

TEST_F(Registered, InitializeWritesExactlyItsFields)
{
    alignas(16) unsigned char raw[sizeof(Volume)];
    std::memset(raw, 0xA5, sizeof raw);
    auto* v = reinterpret_cast<Volume*>(raw);
    v->Initialize(VolumeType_Box, 0.5f);
    const Matrix44Affine id = Matrix44Affine::Identity();
    EXPECT_EQ(std::memcmp(&v->transform, &id, sizeof id), 0);
    EXPECT_EQ(v->GetType(), 4u);
    EXPECT_EQ(v->radius, 0.5f);
    EXPECT_EQ(v->group, 0u);
    EXPECT_EQ(v->surface, 0u);
    EXPECT_EQ(v->flags, 1u);
    // The type-specific words are untouched.
    const unsigned char* words = reinterpret_cast<const unsigned char*>(&v->typeWords);
    for (size_t i = 0; i < 3 * sizeof(float); ++i)
        EXPECT_EQ(words[i], 0xA5) << i;
}

TEST_F(Registered, TriangleFlagsNormalAndCosines)
{
    TriangleVolume t(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0f);
    EXPECT_EQ(t.GetFlags(), 0x1E3u);
    EXPECT_EQ(t.GetType(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(t.GetEdgeCosine(i), -1.0f);
    ExpectLanes(t.transform.row[3], 0, 0, 0);
    Vector3 n;
    t.GetNormal(&n, nullptr);
    ExpectLanes(n, 0, 0, 1, 1e-6f);
    EXPECT_EQ(t.GetFlags(), 0x1E1u);

    // Rotated by a given frame: 90 degrees about z leaves z.
    Matrix44Affine turn = Matrix44Affine::Identity();
    turn.row[0] = Vector4(0, 1, 0, 0);
    turn.row[1] = Vector4(-1, 0, 0, 0);
    t.GetNormal(&n, &turn);
    ExpectLanes(n, 0, 0, 1, 1e-6f);

    // Stale again after new vertices; the normal follows the right-hand rule.
    t.SetVertices(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));
    EXPECT_EQ(t.GetFlags() & VolumeFlag_NormalStale, uint32_t(VolumeFlag_NormalStale));
    t.GetNormal(&n, nullptr);
    ExpectLanes(n, 0, 0, -1, 1e-6f);

    Vector3 a, b, c;
    Matrix44Affine shift = Matrix44Affine::Identity();
    shift.row[3] = Vector4(5, 0, 0, 0);
    t.GetVertices(&a, &b, &c, &shift);
    ExpectLanes(a, 5, 0, 0);
    ExpectLanes(b, 5, 1, 0);
    ExpectLanes(c, 6, 0, 0);

    t.SetEdgeCosines(0.1f, 0.2f, 0.3f);
    const struct
    {
        uint32_t index;
        float cosine;
    } cases[] = {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {7, 0.3f}, {0xFFFFFFFFu, 0.3f}};
    for (const auto& c : cases)
        EXPECT_EQ(t.GetEdgeCosine(c.index), c.cosine) << c.index;
}

TEST_F(Registered, DegenerateTriangleKeepsRawNormal)
{
    TriangleVolume same(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), 0.0f);
    Vector3 n;
    same.GetNormal(&n, nullptr);
    ExpectLanes(n, 0, 0, 0);
    EXPECT_EQ(same.GetFlags() & VolumeFlag_NormalStale, 0u);

    // A tiny triangle whose cross product is below the epsilon square stays unnormalised.
    TriangleVolume tiny(Vector3(0, 0, 0), Vector3(1e-4f, 0, 0), Vector3(0, 1e-4f, 0), 0.0f);
    tiny.GetNormal(&n, nullptr);
    EXPECT_NEAR(n.Z(), 1e-8f, 1e-12f);
}

TEST_F(Registered, DisabledVolumeLineTestWritesNothing)
{
    alignas(16) SphereVolume s(1.0f);
    s.SetFlags(0);
    alignas(16) unsigned char result[64];
    std::memset(result, 0x5A, sizeof result);
    Vector3 a(-5, 0, 0), b(5, 0, 0);
    EXPECT_FALSE(
        s.IntersectLineSegment(&a, &b, nullptr, reinterpret_cast<LineSegmentHit*>(result), 0.0f));
    for (unsigned char byte : result)
        EXPECT_EQ(byte, 0x5A);
}

TEST_F(Registered, EnabledAggregateLineTestAnswersFalse)
{
    AggregateVolume agg(nullptr);
    EXPECT_EQ(agg.radius, 0.0f);
    Vector3 a(-5, 0, 0), b(5, 0, 0);
    EXPECT_FALSE(agg.IntersectLineSegment(&a, &b, nullptr, nullptr, 0.0f));
}

TEST_F(Registered, ConstructorsTable)
{
    alignas(16) unsigned char memory[sizeof(Volume) + 16];
    const MemoryBlock block(memory);
    const MemoryBlock none;
    const MemoryBlock misaligned(memory + 4);

    EXPECT_EQ(SphereVolume::Construct(none), nullptr);
    EXPECT_EQ(SphereVolume::Construct(misaligned, 1.0f), nullptr);
    EXPECT_EQ(CapsuleVolume::Construct(misaligned), nullptr);
    EXPECT_EQ(
        TriangleVolume::Construct(none, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0f),
        nullptr);
    EXPECT_EQ(BoxVolume::Construct(misaligned, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(CylinderVolume::Construct(none), nullptr);
    EXPECT_EQ(AggregateVolume::Construct(misaligned), nullptr);

    SphereVolume* s = SphereVolume::Construct(block, 2.0f);
    ASSERT_EQ(static_cast<void*>(s), memory);
    EXPECT_EQ(s->GetType(), 1u);
    EXPECT_EQ(s->radius, 2.0f);
    EXPECT_EQ(SphereVolume::Construct(block)->radius, 0.0f);

    CapsuleVolume* c = CapsuleVolume::Construct(block, 0.5f, 2.0f);
    EXPECT_EQ(c->GetType(), 2u);
    EXPECT_EQ(c->GetHalfHeightRef(), 2.0f);
    c->GetHalfHeightRef() = 3.0f;
    EXPECT_EQ(c->typeWords.words[0], 3.0f);

    BoxVolume* b = BoxVolume::Construct(block, 1, 2, 3, 0.25f);
    Vector3 h;
    b->GetHalfExtents(&h);
    EXPECT_EQ(h.X(), 1.0f);
    EXPECT_EQ(h.Y(), 2.0f);
    EXPECT_EQ(h.Z(), 3.0f);
    EXPECT_EQ(h.W(), 3.0f);
    EXPECT_EQ(b->radius, 0.25f);
    b = BoxVolume::Construct(block);
    b->GetHalfExtents(&h);
    EXPECT_EQ(h.X(), 0.0f);

    CylinderVolume* cy = CylinderVolume::Construct(block, 1.5f, 2.5f, 0.1f);
    EXPECT_EQ(cy->GetType(), 5u);
    EXPECT_EQ(cy->GetDiscRadius(), 1.5f);
    EXPECT_EQ(cy->GetHalfHeight(), 2.5f);
    EXPECT_EQ(cy->radius, 0.1f);

    PartProvider provider{};
    AggregateVolume* a = AggregateVolume::Construct(block, &provider);
    EXPECT_EQ(a->GetType(), 6u);
    EXPECT_EQ(a->GetAggregate(), &provider);
    EXPECT_EQ(static_cast<void*>(&a->GetTransform()), static_cast<void*>(a));

    TriangleVolume* t = TriangleVolume::Construct(block, Vector3(0, 0, 0), Vector3(1, 0, 0),
                                                  Vector3(0, 1, 0), 0.0f);
    EXPECT_EQ(t->GetFlags(), 0x1E3u);

    // Copies are independent volumes of the same type.
    BoxVolume original(Vector3(1, 2, 3), 0.0f);
    BoxVolume copy = original;
    copy.SetGroup(9);
    copy.SetSurface(4);
    EXPECT_EQ(copy.typeRecord, original.typeRecord);
    EXPECT_EQ(copy.GetGroup(), 9u);
    EXPECT_EQ(original.GetGroup(), 0u);
    EXPECT_EQ(copy.surface, 4u);
}

TEST(VolumeRegistry, ConcurrentRegistrationAndConstruction)
{
    // Registration may be repeated from several threads while others build volumes: every volume
    // sees either no record or its own, never a torn or foreign one.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&wrong, t]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    if (t % 2 == 0)
                    {
                        RegisterVolumeTypes();
                    }
                    else
                    {
                        BoxVolume b(Vector3(1, 1, 1), 0.0f);
                        if (b.typeRecord != nullptr &&
                            b.typeRecord != VolumeTypeRecords[VolumeType_Box])
                            ++wrong;
                    }
                }
            });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    BoxVolume after(Vector3(1, 1, 1), 0.0f);
    EXPECT_EQ(after.GetType(), 4u);
}
