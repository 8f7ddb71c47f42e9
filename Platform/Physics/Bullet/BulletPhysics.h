// The physics back end over Debian's Bullet (float build). Nothing of Bullet shows outside
// this directory's .cpp files.
//
// Bullet is not thread-safe: each world has one lock taken around its step and its queries, and
// a world step is one unit of work on the job queue (whichever thread takes it runs the whole
// step). Bullet keeps no per-thread memory, so thread memory here is a bookkeeping record only;
// Bullet allocates through its own allocator.
//
// Entry points: createBulletSystem / destroyBulletSystem.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

namespace Platform::Physics
{

System* createBulletSystem();
void destroyBulletSystem(System* system);

} // namespace Platform::Physics
