#include "Engine/Physics/Entities/PhysicsEntityDump.h"

#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::Shape;

namespace
{

// An entity that answers the dump's four questions as the test sets them.
class DumpedEntity : public PhysicsEntityBase
{
public:
    explicit DumpedEntity(HavokPhysicsManager* manager)
        : PhysicsEntityBase(EntityCreationInfo{}, manager, 0, PhysicsKind_Phantom, 1)
    {
    }
    float getMass() const override { return 0.0f; }
    float getInverseMass() const override { return 0.0f; }
    bool isStaticOrInactive() const override { return true; }
    bool isInWorld() const override { return false; }
    void removeFromWorld() override {}
    uint32_t getPartCount() const override { return 1; }
    SpatialEntity* getPartEntity(uint32_t) const override { return nullptr; }
    bool hasRigidBody() const override { return body != nullptr; }
    bool hasRayCastShape() const override { return rayShape != nullptr; }
    Body* getRigidBody() const override { return body; }
    Shape* getRayCastShape() const override { return rayShape; }

    Body* body = nullptr;
    Shape* rayShape = nullptr;
};

class PhysicsEntityDumpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
    }
    void TearDown() override
    {
        m_manager.reset();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }

    Platform::Physics::ScriptedSystem m_system;
    std::unique_ptr<HavokPhysicsManager> m_manager;
};

} // namespace

TEST_F(PhysicsEntityDumpTest, NullAndBareEntities)
{
    EXPECT_STREQ(PhysicsEntityDump(nullptr).text(), "PhysicsEntityBase is null!\r\n");
    DumpedEntity bare(m_manager.get());
    EXPECT_STREQ(PhysicsEntityDump(&bare).text(), "Asset Name: <N/A>\r\n");
}

TEST_F(PhysicsEntityDumpTest, CollisionBodyThenRayCastShapeAtTheirOwnDepths)
{
    Shape* sphere = m_system.createSphere(1.0f);
    Shape* children[2] = {sphere, sphere};
    Shape* list = m_system.createList(children, nullptr, 2);
    Platform::Physics::BodyDescription description;
    description.shape = list;
    Body* body = m_manager->getKitWorld()->createBody(description);
    DumpedEntity entity(m_manager.get());
    entity.body = body;
    entity.rayShape = sphere;
    EXPECT_STREQ(PhysicsEntityDump(&entity).text(), "Asset Name: <N/A>\r\n"
                                                    "Collision Body:\r\n"
                                                    "\tHK_SHAPE_LIST #children: 2 userdata: 0\r\n"
                                                    "\t\tHK_SHAPE_SPHERE userdata: 0\r\n"
                                                    "\t\tHK_SHAPE_SPHERE userdata: 0\r\n"
                                                    "Raycast Shape:\r\n"
                                                    "\tHK_SHAPE_SPHERE userdata: 0\r\n");
    entity.body = nullptr;
    EXPECT_STREQ(PhysicsEntityDump(&entity).text(),
                 "Asset Name: <N/A>\r\nRaycast Shape:\r\n\tHK_SHAPE_SPHERE userdata: 0\r\n");
    m_manager->getKitWorld()->destroyBody(body);
    list->removeReference();
    sphere->removeReference();
}
