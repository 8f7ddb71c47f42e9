// The ghost manager as the client runtime calls it: entities leave its entity table when they
// are destroyed or deactivated. NullGhostManager stands in until replication is built.
#pragma once

namespace km
{

class Entity;

class GhostManager
{
public:
    virtual ~GhostManager() = default;
    virtual void unregisterEntity(Entity* entity) = 0;
};

class NullGhostManager final : public GhostManager
{
public:
    void unregisterEntity(Entity*) override {}
};

} // namespace km
