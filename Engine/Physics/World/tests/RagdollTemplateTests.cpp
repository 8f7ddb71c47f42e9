#include "Engine/Physics/World/RagdollTemplate.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "PhysicsResourceFixture.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <map>

using namespace km;
namespace pf = Platform::Physics::Packfile;

namespace
{

struct Resolver
{
    std::map<uintptr_t, RagdollResource*> resources;
    int calls = 0;

    static RagdollResource* resolve(const RagdollAsset* asset, void* context)
    {
        auto* self = static_cast<Resolver*>(context);
        ++self->calls;
        auto it = self->resources.find(reinterpret_cast<uintptr_t>(asset));
        return it == self->resources.end() ? nullptr : it->second;
    }
};

class RagdollTemplates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
    }
    void TearDown() override
    {
        for (RagdollResource* r : m_loaded)
            r->release();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }

    RagdollResource* loadRagdoll(const pf::PackfileWriter& writer)
    {
        pf::PackfileBytes bytes;
        EXPECT_TRUE(writer.write(bytes, true));
        test::ResourceImage image;
        image.bytes = bytes.packfile;
        image.metadata = {{uint32_t(image.bytes.size()), 0, 0, 0}};
        RagdollResourceLoader loader;
        const ResourceBatch batch = test::makeBatch(&image.metadata, 1);
        ResourceReadItem request;
        const uint32_t n = loader.fillReadItems(batch, &request, 1);
        test::fillRequests({image}, &request, n);
        ResourceObject* result = nullptr;
        loader.finish(batch, &request, n, nullptr, &result);
        auto* ragdoll = static_cast<RagdollResource*>(result);
        if (ragdoll)
        {
            ragdoll->addRef();
            m_loaded.push_back(ragdoll);
        }
        return ragdoll;
    }

    // Bodies listed child first so that preparation has to reorder them: "x" (hinge to
    // r_Spine), r_Spine (ragdoll joint to r_Hips), r_Hips.
    static pf::PackfileWriter threeBoneWriter(bool extraConstraint = false)
    {
        pf::PackfileWriter w;
        const char* names[] = {"x", "r_Spine", "r_Hips"};
        for (const char* name : names)
        {
            pf::BodyDesc b;
            b.shape = w.addShape(pf::ShapeDesc{});
            b.name = name;
            w.addBody(b);
        }
        pf::ConstraintDesc hinge;
        hinge.dataType = pf::ConstraintDataType::LimitedHinge;
        hinge.child = 0;
        hinge.parent = 1;
        pf::ConstraintDesc joint;
        joint.child = 1;
        joint.parent = 2;
        std::vector<int32_t> constraints = {w.addConstraint(hinge), w.addConstraint(joint)};
        if (extraConstraint)
            constraints.push_back(w.addConstraint(joint));
        w.addSystem({{0, 1, 2}, constraints, "ragdoll"});
        w.setPhysicsDataRoot({0});
        return w;
    }

    Platform::Physics::ScriptedSystem m_system;
    std::vector<RagdollResource*> m_loaded;
};

} // namespace

TEST_F(RagdollTemplates, BuiltOnceAndCached)
{
    Resolver resolver;
    const uintptr_t key = 0x1000;
    resolver.resources[key] = loadRagdoll(threeBoneWriter());
    ASSERT_NE(resolver.resources[key], nullptr);
    RagdollTemplateCache cache(77, &Resolver::resolve, &resolver);
    EXPECT_EQ(cache.findTemplate(key), nullptr);
    RagdollTemplate* t = cache.getTemplate(key);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cache.getTemplate(key), t);
    EXPECT_EQ(cache.findTemplate(key), t);
    EXPECT_EQ(resolver.calls, 1);

    ASSERT_EQ(t->boneCount(), 3u);
    // Parent first: r_Hips, r_Spine, x.
    EXPECT_STREQ(t->getBoneName(0), "Hips");
    EXPECT_STREQ(t->getBoneName(1), "Spine");
    EXPECT_STREQ(t->getBoneName(2), "x"); // shorter than the prefix: kept whole
    EXPECT_TRUE(t->isTorsoBone(0));
    EXPECT_TRUE(t->isTorsoBone(1));
    EXPECT_FALSE(t->isTorsoBone(2));
    for (int32_t j = 0; j < 3; ++j)
    {
        EXPECT_EQ(t->m_instance->body(j)->shape.get()->userData, uint32_t(j));
        EXPECT_EQ(t->m_instance->quality(j), 4);
        EXPECT_FLOAT_EQ(t->m_instance->maxLinearVelocity(j), 27.777779f);
        EXPECT_EQ(t->getBoneMaterial(uint32_t(j)), 77);
    }
    uint32_t bits;
    const float v = kRagdollMaxLinearVelocity;
    std::memcpy(&bits, &v, 4);
    EXPECT_EQ(bits, 0x41DE38E4u);
    const pf::PackConstraintData* joint = t->m_instance->constraint(0);
    const pf::PackConstraintData* hinge = t->m_instance->constraint(1);
    EXPECT_EQ(joint->priority, 3u);
    EXPECT_EQ(hinge->priority, 3u);
    for (float tau : joint->tauFactors)
        EXPECT_FLOAT_EQ(tau, 0.8f);
    EXPECT_FLOAT_EQ(hinge->tauFactors[0], 1.0f);
    EXPECT_FLOAT_EQ(hinge->tauFactors[1], 0.6f); // left as loaded

    const BoneMaterialEntry materials[] = {{0, 5}, {0, 0}, {0, 9}, {0, 11}};
    EXPECT_EQ(t->setBoneMaterials(materials, 4), 4u);
    EXPECT_EQ(t->getBoneMaterial(0), 5);
    EXPECT_EQ(t->getBoneMaterial(1), 77);
    EXPECT_EQ(t->getBoneMaterial(2), 9);
    EXPECT_STREQ(t->getBoneName(3), "");
}

TEST_F(RagdollTemplates, RefusedBuildsAreNotCached)
{
    Resolver resolver;
    // No resource, a resource without physics data, a system whose constraints do not fit.
    pf::PackfileWriter container;
    container.addShape(pf::ShapeDesc{});
    container.setContainerRoot({0}, {});
    resolver.resources[2] = loadRagdoll(container);
    ASSERT_NE(resolver.resources[2], nullptr);
    EXPECT_EQ(resolver.resources[2]->m_physicsData, nullptr);
    resolver.resources[3] = loadRagdoll(threeBoneWriter(true));
    ASSERT_NE(resolver.resources[3], nullptr);
    RagdollTemplateCache cache(0, &Resolver::resolve, &resolver);
    for (uintptr_t key : {uintptr_t(1), uintptr_t(2), uintptr_t(3)})
    {
        EXPECT_EQ(cache.getTemplate(key), nullptr) << key;
        EXPECT_EQ(cache.findTemplate(key), nullptr) << key;
    }
    EXPECT_EQ(cache.size(), 0u);
}
