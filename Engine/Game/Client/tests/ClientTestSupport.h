// Small fixtures of the client runtime's tests: a client level owner and its client world.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Client/ClientRealm.h"

#include <memory>

namespace km::game::test
{

// A client-realm level owner, released at the end of the scope.
struct ClientOwner
{
    ClientOwner()
        : owner(EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0))
    {
    }
    ~ClientOwner() { owner->release(); }
    EntityOwner* owner;
};

// A client entity world over its own level owner.
struct ClientLevel
{
    explicit ClientLevel(GhostManager* ghosts = nullptr, PhysicsManager* physics = nullptr)
        : world(std::make_unique<ClientEntityWorld>(owner.owner, physics, ghosts, 0, 0))
    {
    }
    ClientOwner owner;
    std::unique_ptr<ClientEntityWorld> world;
};

} // namespace km::game::test
