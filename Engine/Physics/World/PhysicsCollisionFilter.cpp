// The engine's collision filter; see the header.
#include "Engine/Physics/World/PhysicsCollisionFilter.h"

#include "Engine/Physics/World/PhysicsBodyInfo.h"

namespace km
{

using Platform::Physics::Body;
using Platform::Physics::Shape;
using Platform::Physics::ShapeType;

namespace
{

bool isSingleBodyKind(uint32_t kind)
{
    return kind == PhysicsKind_Static || kind == PhysicsKind_Dynamic;
}

int64_t userIndex(const Shape* shape)
{
    return shape ? static_cast<int64_t>(static_cast<int32_t>(shape->userData())) : -1;
}

} // namespace

int64_t getShapePartIndex(const Shape* shape)
{
    if (!shape)
        return -1;
    if (shape->type() == ShapeType::List)
        return userIndex(shape->child(0));
    return userIndex(shape);
}

bool isPartKeyEnabled(const PhysicsEntityBodyInfo* entity, const Shape* container, uint32_t key)
{
    if (!entity)
        return true;
    const uint32_t kind = entity->kind();
    if (kind != PhysicsKind_Group && !isSingleBodyKind(kind))
        return true;
    if (kind != PhysicsKind_Group && entity->isSinglePart())
        return entity->isPartEnabled(0);
    // A key names a child of a list; other containers carry the part themselves.
    const Shape* child = container;
    if (container && container->type() == ShapeType::List)
    {
        if (static_cast<int64_t>(key) >= container->childCount())
            return false;
        child = container->child(static_cast<int32_t>(key));
    }
    if (!child)
        return false;
    const int64_t index = kind == PhysicsKind_Group
                              ? static_cast<int64_t>(child->userData() & 0xFFu)
                              : userIndex(child);
    return entity->isPartEnabled(index);
}

bool isCollidableShapeEnabled(const Body* body, const Shape* shape, uint32_t key)
{
    const PhysicsEntityBodyInfo* entity = bodyInfoOf(body);
    if (!entity)
        return true;
    const int64_t index = getShapePartIndex(shape);
    if (index == -1)
        return true;
    switch (entity->kind())
    {
    case PhysicsKind_Group:
        return key == Platform::Physics::kNoShapeKey || entity->isPartEnabled(index);
    case PhysicsKind_Static:
    case PhysicsKind_Dynamic:
        return entity->isPartEnabled(index);
    default:
        return true;
    }
}

PhysicsCollisionFilter::PhysicsCollisionFilter(bool keepLayer7SelfCollision)
{
    for (uint32_t& mask : m_table)
        mask = 0xFFFFFFFFu;
    enableCollisionsUsingBitfield(0x00FFFFFEu, 0x00FFFFFEu);
    enableCollisionsUsingBitfield(0x00000001u, 0xFFFFFFFFu);
    disableCollisionsBetween(5, 5);
    disableCollisionsBetween(5, 1);
    disableCollisionsBetween(1, 1);
    disableCollisionsBetween(22, 16);
    if (!keepLayer7SelfCollision)
        disableCollisionsBetween(7, 7);
    disableCollisionsUsingBitfield(0xFFFFFFFEu, 0x00080000u);
    static const int32_t kLayer19[][2] = {{1, 19},  {5, 19},  {2, 19},  {22, 19}, {19, 19},
                                          {12, 19}, {15, 19}, {19, 16}, {19, 14}};
    for (const auto& pair : kLayer19)
        enableCollisionsBetween(pair[0], pair[1]);
    disableCollisionsUsingBitfield(0x00000100u, 0xFFFFFFFEu);
    enableCollisionsBetween(8, 1);
    enableCollisionsBetween(8, 16);
    disableCollisionsUsingBitfield(0x00800000u, 0xFFFFFFFEu);
    enableCollisionsBetween(23, 1);
    disableCollisionsUsingBitfield(0x00000200u, 0xFFFFFFFEu);
    for (int32_t other : {1, 2, 5, 15, 16, 22})
        enableCollisionsBetween(9, other);
    disableCollisionsUsingBitfield(0x00000400u, 0xFFFFFFFEu);
    disableCollisionsUsingBitfield(0x00000800u, 0xFFFFFFFEu);
    for (int32_t other : {2, 5, 12, 15, 14, 22})
        enableCollisionsBetween(11, other);
    disableCollisionsUsingBitfield(0x00040000u, 0xFFFFFFFEu);
    for (int32_t other : {13, 19, 9})
        enableCollisionsBetween(18, other);
    disableCollisionsUsingBitfield(0xFFFFFFFEu, 0x00200000u);
    enableCollisionsBetween(21, 13);
    disableCollisionsBetween(9, 13);
    disableCollisionsBetween(15, 12);
    disableCollisionsBetween(13, 14);
    disableCollisionsBetween(16, 5);
    disableCollisionsUsingBitfield(0x00020000u, 0xFFFFFFFEu);
    enableCollisionsBetween(17, 16);
    for (int32_t other : {20, 12, 7, 6})
        disableCollisionsBetween(20, other);
}

void PhysicsCollisionFilter::enableCollisionsUsingBitfield(uint32_t layerBitsA, uint32_t layerBitsB)
{
    for (int32_t i = 0; i < kLayerCount; ++i)
    {
        const uint32_t bit = 1u << i;
        if (layerBitsA & bit)
            m_table[i] |= layerBitsB;
        if (layerBitsB & bit)
            m_table[i] |= layerBitsA;
    }
}

void PhysicsCollisionFilter::disableCollisionsUsingBitfield(uint32_t layerBitsA,
                                                            uint32_t layerBitsB)
{
    for (int32_t i = 0; i < kLayerCount; ++i)
    {
        const uint32_t bit = 1u << i;
        if (layerBitsA & bit)
            m_table[i] &= ~layerBitsB;
        if (layerBitsB & bit)
            m_table[i] &= ~layerBitsA;
    }
}

void PhysicsCollisionFilter::enableCollisionsBetween(int32_t layerA, int32_t layerB)
{
    m_table[layerA & 31] |= 1u << (layerB & 31);
    m_table[layerB & 31] |= 1u << (layerA & 31);
}

void PhysicsCollisionFilter::disableCollisionsBetween(int32_t layerA, int32_t layerB)
{
    m_table[layerA & 31] &= ~(1u << (layerB & 31));
    m_table[layerB & 31] &= ~(1u << (layerA & 31));
}

bool PhysicsCollisionFilter::isCollisionEnabled(uint32_t infoA, uint32_t infoB) const
{
    // Members of one non-zero system group test their subsystem ids instead of their layers.
    if (((infoA ^ infoB) & 0xFFFF0000u) == 0 && (infoA & 0xFFFF0000u) != 0)
    {
        const uint32_t idA = (infoA >> 5) & 0x1Fu;
        const uint32_t idB = (infoB >> 5) & 0x1Fu;
        const uint32_t ignoreA = (infoA >> 10) & 0x1Fu;
        const uint32_t ignoreB = (infoB >> 10) & 0x1Fu;
        return idA != ignoreB && idB != ignoreA;
    }
    return isLayerCollisionEnabled(static_cast<int32_t>(infoA & 31u),
                                   static_cast<int32_t>(infoB & 31u));
}

bool PhysicsCollisionFilter::isCollisionEnabled(const Body& a, const Body& b) const
{
    return isCollisionEnabled(a.filterWord(), b.filterWord());
}

bool PhysicsCollisionFilter::isShapeKeyEnabled(const Body& a, const Shape* leafA, const Body& b,
                                               const Shape* containerB, uint32_t keyB) const
{
    const PhysicsEntityBodyInfo* entityA = bodyInfoOf(&a);
    if (entityA && isSingleBodyKind(entityA->kind()))
    {
        const int64_t index = entityA->isSinglePart() ? 0 : userIndex(leafA);
        if (!entityA->isPartEnabled(index))
            return false;
    }
    return isPartKeyEnabled(bodyInfoOf(&b), containerB, keyB);
}

bool PhysicsCollisionFilter::isShapeKeyPairEnabled(const Body& a, const Shape* containerA,
                                                   uint32_t keyA, const Body& b,
                                                   const Shape* containerB, uint32_t keyB) const
{
    return isPartKeyEnabled(bodyInfoOf(&a), containerA, keyA) &&
           isPartKeyEnabled(bodyInfoOf(&b), containerB, keyB);
}

} // namespace km
