// The character proxy: a convex shape phantom that a walking character moves with. It keeps a
// manifold of the contact points around it (refreshManifold), tells whether the ground holds it
// (checkSupport) and moves it along its velocity, sliding over the planes of its contacts and of
// what a linear cast meets on the way (integrate). Everything goes through the kit interface's
// closest points and linear casts, so the proxy runs on every back end.
//
// Invariants: the phantom is created by the proxy, owned by it and placed at the proxy's
// position; manifold points are within keepContactTolerance of the shape; listeners and the
// point filter are not owned and must outlive their registration.
//
// Entry points: CharacterProxy, CharacterProxyDescription, CharacterSurfaceInfo,
// CharacterContactPoint, CharacterConstraintPlane, CharacterObjectInteraction,
// CharacterProxyListener, CharacterPointFilter, CharacterProxyGroup.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>
#include <vector>

namespace Platform::Physics
{

class CharacterProxy;

// Support states as checkSupport answers them.
enum class CharacterSupportState : int32_t
{
    Unsupported = 0,
    Sliding = 1,
    Supported = 2,
};

struct CharacterSurfaceInfo
{
    CharacterSupportState supportState = CharacterSupportState::Supported;
    float surfaceNormal[3] = {0.0f, 1.0f, 0.0f};
    float surfaceVelocity[3] = {0.0f, 0.0f, 0.0f};
    // How far the proxy floats above its keep distance (negative while it sinks in).
    float surfaceDistanceExcess = 0.0f;
    bool surfaceIsDynamic = false;
};

// A contact of the proxy: the point on the partner, the normal from the partner towards the
// proxy, the distance (negative in penetration), and what the filter added.
struct CharacterContactPoint
{
    Body* body = nullptr;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float distance = 0.0f;
    uint32_t shapeKey = kNoShapeKey;
    int32_t material = -1;
};

// One plane the proxy's velocity is solved against: it may not move closer than distance along
// -normal faster than the plane itself moves.
struct CharacterConstraintPlane
{
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float distance = 0.0f;
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    Body* body = nullptr; // null for planes without a partner (the slope walls)
};

// A push of the proxy against a dynamic body; a listener may change the impulse.
struct CharacterObjectInteraction
{
    Body* body = nullptr;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float impulse[3] = {0.0f, 0.0f, 0.0f};
};

class CharacterProxyListener
{
public:
    virtual ~CharacterProxyListener() = default;
    // The planes before the solve; the first count planes belong to manifold[i].
    virtual void processConstraints(CharacterProxy& proxy, const CharacterContactPoint* manifold,
                                    int32_t manifoldCount, CharacterConstraintPlane* planes,
                                    int32_t planeCount)
    {
        (void)proxy, (void)manifold, (void)manifoldCount, (void)planes, (void)planeCount;
    }
    virtual void contactPointAdded(CharacterProxy& proxy, const CharacterContactPoint& point)
    {
        (void)proxy, (void)point;
    }
    virtual void contactPointRemoved(CharacterProxy& proxy, const CharacterContactPoint& point)
    {
        (void)proxy, (void)point;
    }
    // Another proxy of the same group touches this one; the normal points from it to this one.
    virtual void characterInteraction(CharacterProxy& proxy, CharacterProxy& other,
                                      const CharacterContactPoint& contact)
    {
        (void)proxy, (void)other, (void)contact;
    }
    virtual void objectInteraction(CharacterProxy& proxy, CharacterObjectInteraction& event)
    {
        (void)proxy, (void)event;
    }
};

// Sees each closest point before it enters the manifold: may change it (the normal, the
// material) or answer false to leave it out.
class CharacterPointFilter
{
public:
    virtual ~CharacterPointFilter() = default;
    virtual bool accept(CharacterProxy& proxy, CharacterContactPoint& point) = 0;
};

// Proxies that may touch each other (phantoms do not collide in the kit). Proxies enter their
// group at construction and leave it at destruction: the group must outlive them.
class CharacterProxyGroup
{
public:
    void add(CharacterProxy* proxy);
    void remove(CharacterProxy* proxy);
    int32_t count() const { return static_cast<int32_t>(m_proxies.size()); }
    CharacterProxy* at(int32_t index) const { return m_proxies[static_cast<size_t>(index)]; }

private:
    std::vector<CharacterProxy*> m_proxies;
};

struct CharacterProxyDescription
{
    Shape* shape = nullptr; // convex (sphere or box); the phantom takes a reference
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float keepDistance = 0.05f;
    float keepContactTolerance = 0.1f;
    // Cosine of the steepest slope the proxy walks up; steeper planes hold it back.
    float maxSlopeCosine = 0.5f;
    // The largest impulse per second the proxy gives a body it pushes.
    float characterStrength = 5000.0f;
    // Weight put on dynamic bodies the proxy stands on (0: none).
    float characterMass = 0.0f;
    float penetrationRecoverySpeed = 1.0f;
    int32_t maxCastIterations = 10;
    CharacterProxyGroup* group = nullptr;
};

class CharacterProxy
{
public:
    CharacterProxy(World& world, const CharacterProxyDescription& description);
    ~CharacterProxy();
    CharacterProxy(const CharacterProxy&) = delete;
    CharacterProxy& operator=(const CharacterProxy&) = delete;

    World& world() const { return m_world; }
    // The proxy's phantom (owned); the caller adds it to and removes it from the world.
    Phantom* phantom() const { return m_phantom; }
    Shape* shape() const { return m_shape; }
    // Swaps the shape: a new phantom at the same place, added when the old one was.
    void setShape(Shape& shape);

    void position(float out[3]) const;
    void setPosition(const float position[3]);
    void velocity(float out[3]) const;
    void setVelocity(const float velocity[3]);
    void up(float out[3]) const;
    float keepDistance() const { return m_description.keepDistance; }
    float maxSlopeCosine() const { return m_description.maxSlopeCosine; }
    void setMaxSlopeCosine(float cosine) { m_description.maxSlopeCosine = cosine; }
    float characterStrength() const { return m_description.characterStrength; }
    void setCharacterStrength(float strength) { m_description.characterStrength = strength; }
    void setCharacterMass(float mass) { m_description.characterMass = mass; }
    uintptr_t userData() const { return m_userData; }
    void setUserData(uintptr_t data) { m_userData = data; }

    void addListener(CharacterProxyListener* listener);
    void removeListener(CharacterProxyListener* listener);
    void setPointFilter(CharacterPointFilter* filter) { m_filter = filter; }

    // Gathers the contacts around the shape anew; tells the listeners of points that came and
    // went (matched by body) and of other proxies of the group that touch this one.
    void refreshManifold();
    int32_t manifoldCount() const { return static_cast<int32_t>(m_manifold.size()); }
    const CharacterContactPoint& manifoldPoint(int32_t index) const
    {
        return m_manifold[static_cast<size_t>(index)];
    }
    // Whether the manifold holds the proxy against direction (usually down).
    void checkSupport(const float direction[3], CharacterSurfaceInfo& out) const;
    // Solves the velocity against the manifold, pushes dynamic bodies, and moves for dt seconds
    // with linear casts, sliding along what it meets. Gravity sets the weight on bodies below.
    void integrate(float dt, const float gravity[3]);

private:
    void solve(std::vector<CharacterConstraintPlane>& planes, float dt, float v[3]) const;
    void addSlopePlanes(std::vector<CharacterConstraintPlane>& planes, size_t from) const;
    void pushBodies(float dt, const float gravity[3]);

    World& m_world;
    CharacterProxyDescription m_description;
    Shape* m_shape = nullptr;
    Phantom* m_phantom = nullptr;
    float m_position[3];
    float m_velocity[3];
    uintptr_t m_userData = 0;
    CharacterPointFilter* m_filter = nullptr;
    std::vector<CharacterProxyListener*> m_listeners;
    std::vector<CharacterContactPoint> m_manifold;
};

} // namespace Platform::Physics
