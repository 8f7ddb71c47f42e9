// A kit shape of any type number with explicit children, for walking shape kinds the test back
// ends do not build (MOPP trees, convex wrappers, compressed meshes, unlisted types).
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <vector>

namespace km::test
{

class FakeShape final : public Platform::Physics::Shape
{
public:
    explicit FakeShape(int32_t type, std::vector<Platform::Physics::Shape*> children = {})
        : m_type(type), m_children(std::move(children))
    {
    }
    ~FakeShape() override = default;
    void addReference() override {}
    void removeReference() override {}
    Platform::Physics::ShapeType type() const override
    {
        return static_cast<Platform::Physics::ShapeType>(m_type);
    }
    void localBounds(float min[3], float max[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
            min[i] = max[i] = 0.0f;
    }
    int32_t childCount() const override { return static_cast<int32_t>(m_children.size()); }
    Platform::Physics::Shape* child(int32_t index) const override
    {
        return index >= 0 && index < childCount() ? m_children[static_cast<size_t>(index)]
                                                  : nullptr;
    }

private:
    int32_t m_type;
    std::vector<Platform::Physics::Shape*> m_children;
};

} // namespace km::test
