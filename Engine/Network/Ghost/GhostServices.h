// The ghost manager as the client runtime calls it: networked entities enter its entity table
// when they are made and leave it when they are destroyed or deactivated. NullGhostManager stands
// in until replication is built.
#pragma once

#include <cstdint>

namespace km
{

class Entity;

class GhostManager
{
public:
    virtual ~GhostManager() = default;
    virtual void registerEntity(Entity* entity) = 0;
    virtual void unregisterEntity(Entity* entity) = 0;
};

class NullGhostManager final : public GhostManager
{
public:
    void registerEntity(Entity*) override {}
    void unregisterEntity(Entity*) override {}
};

// One of the client's two network objects: it answers the index it registers under and has
// two per-step operations.
class ClientNetworkObject
{
public:
    virtual ~ClientNetworkObject() = default;
    virtual uint32_t registrationIndex() const = 0;
    virtual void operationA() = 0;
    virtual void operationB() = 0;

    uint32_t m_flags = 0;
};

// How the client's network objects are made (with a null owner) and how all registered network
// objects are stepped and torn down together.
class ClientNetworkServices
{
public:
    virtual ~ClientNetworkServices() = default;
    // which: 0 or 1. The caller owns the object (deleted with delete).
    virtual ClientNetworkObject* createObject(uint32_t which) = 0;
    virtual void stepAllA() = 0;
    virtual void stepAllB() = 0;
    virtual void teardownAll() = 0;
};

} // namespace km
