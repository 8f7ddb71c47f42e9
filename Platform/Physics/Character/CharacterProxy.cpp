// The character proxy's manifold, support check and integration; see CharacterProxy.h.
#include "Platform/Physics/Character/CharacterProxy.h"

#include <algorithm>
#include <cmath>

namespace Platform::Physics
{

namespace
{

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void copy(float out[3], const float in[3])
{
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

// out = a + b * s
void madd(float out[3], const float a[3], const float b[3], float s)
{
    for (int32_t i = 0; i < 3; ++i)
        out[i] = a[i] + b[i] * s;
}

bool normalize(float v[3])
{
    const float length = std::sqrt(dot(v, v));
    if (length < 1e-6f)
        return false;
    for (int32_t i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

// Collects the closest points of a refresh through the proxy's filter.
class ManifoldCollector final : public PointCollector
{
public:
    ManifoldCollector(CharacterProxy& proxy, CharacterPointFilter* filter,
                      std::vector<CharacterContactPoint>& out)
        : m_proxy(proxy), m_filter(filter), m_out(out)
    {
    }
    void addPoint(const ClosestPoint& point) override
    {
        CharacterContactPoint contact;
        contact.body = point.body;
        copy(contact.position, point.position);
        copy(contact.normal, point.normal);
        contact.distance = point.distance;
        if (m_filter && !m_filter->accept(m_proxy, contact))
            return;
        m_out.push_back(contact);
    }

private:
    CharacterProxy& m_proxy;
    CharacterPointFilter* m_filter;
    std::vector<CharacterContactPoint>& m_out;
};

// The nearest hit of a sweep that the proxy moves into (hits it moves away from are passed by).
class SweepCollector final : public RayCollector
{
public:
    explicit SweepCollector(const float direction[3]) { copy(m_direction, direction); }
    float addHit(const RayHit& hit) override
    {
        if (dot(hit.normal, m_direction) >= 0.0f || hit.fraction < 0.0f)
            return 1.0f;
        if (!m_found || hit.fraction < m_hit.fraction)
        {
            m_hit = hit;
            m_found = true;
        }
        return m_hit.fraction;
    }
    bool found() const { return m_found; }
    const RayHit& hit() const { return m_hit; }

private:
    float m_direction[3];
    RayHit m_hit{};
    bool m_found = false;
};

void bodyVelocityAt(const Body* body, const float point[3], float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    if (body)
        body->pointVelocity(point, out);
}

} // namespace

void CharacterProxyGroup::add(CharacterProxy* proxy)
{
    if (proxy && std::find(m_proxies.begin(), m_proxies.end(), proxy) == m_proxies.end())
        m_proxies.push_back(proxy);
}

void CharacterProxyGroup::remove(CharacterProxy* proxy)
{
    m_proxies.erase(std::remove(m_proxies.begin(), m_proxies.end(), proxy), m_proxies.end());
}

CharacterProxy::CharacterProxy(World& world, const CharacterProxyDescription& description)
    : m_world(world), m_description(description), m_shape(description.shape)
{
    copy(m_position, description.position);
    copy(m_velocity, description.velocity);
    normalize(m_description.up);
    if (m_shape)
    {
        m_shape->addReference();
        m_phantom = m_world.createShapePhantom(*m_shape, m_position);
    }
    if (m_description.group)
        m_description.group->add(this);
}

CharacterProxy::~CharacterProxy()
{
    if (m_description.group)
        m_description.group->remove(this);
    if (m_phantom)
    {
        if (m_phantom->isAdded())
            m_world.removePhantom(m_phantom);
        m_world.destroyPhantom(m_phantom);
    }
    if (m_shape)
        m_shape->removeReference();
}

void CharacterProxy::setShape(Shape& shape)
{
    if (&shape == m_shape)
        return;
    shape.addReference();
    Phantom* next = m_world.createShapePhantom(shape, m_position);
    const bool added = m_phantom && m_phantom->isAdded();
    if (m_phantom)
    {
        if (added)
            m_world.removePhantom(m_phantom);
        m_world.destroyPhantom(m_phantom);
    }
    if (m_shape)
        m_shape->removeReference();
    m_shape = &shape;
    m_phantom = next;
    if (added && m_phantom)
        m_world.addPhantom(m_phantom);
}

void CharacterProxy::position(float out[3]) const
{
    copy(out, m_position);
}

void CharacterProxy::setPosition(const float position[3])
{
    copy(m_position, position);
    if (m_phantom)
        m_phantom->setPosition(m_position);
}

void CharacterProxy::velocity(float out[3]) const
{
    copy(out, m_velocity);
}

void CharacterProxy::setVelocity(const float velocity[3])
{
    copy(m_velocity, velocity);
}

void CharacterProxy::up(float out[3]) const
{
    copy(out, m_description.up);
}

void CharacterProxy::addListener(CharacterProxyListener* listener)
{
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CharacterProxy::removeListener(CharacterProxyListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void CharacterProxy::refreshManifold()
{
    std::vector<CharacterContactPoint> fresh;
    if (m_shape)
    {
        ManifoldCollector collector(*this, m_filter, fresh);
        m_world.closestPoints(*m_shape, m_position, m_description.keepContactTolerance, collector);
    }
    auto hasBody = [](const std::vector<CharacterContactPoint>& list, const Body* body)
    {
        for (const CharacterContactPoint& p : list)
            if (p.body == body)
                return true;
        return false;
    };
    for (const CharacterContactPoint& old : m_manifold)
        if (!hasBody(fresh, old.body))
            for (CharacterProxyListener* listener : m_listeners)
                listener->contactPointRemoved(*this, old);
    for (const CharacterContactPoint& p : fresh)
        if (!hasBody(m_manifold, p.body))
            for (CharacterProxyListener* listener : m_listeners)
                listener->contactPointAdded(*this, p);
    m_manifold.swap(fresh);

    // Other proxies: their shapes' boxes against ours, the normal pointing away from them.
    CharacterProxyGroup* group = m_description.group;
    if (!group || !m_shape || m_listeners.empty())
        return;
    float min[3], max[3];
    m_shape->localBounds(min, max);
    for (int32_t i = 0; i < group->count(); ++i)
    {
        CharacterProxy* other = group->at(i);
        if (other == this || !other->m_shape || &other->m_world != &m_world)
            continue;
        float omin[3], omax[3];
        other->m_shape->localBounds(omin, omax);
        bool touches = true;
        for (int32_t a = 0; a < 3; ++a)
            touches = touches &&
                      m_position[a] + min[a] <=
                          other->m_position[a] + omax[a] + m_description.keepContactTolerance &&
                      other->m_position[a] + omin[a] <=
                          m_position[a] + max[a] + m_description.keepContactTolerance;
        if (!touches)
            continue;
        CharacterContactPoint contact;
        for (int32_t a = 0; a < 3; ++a)
            contact.normal[a] = m_position[a] - other->m_position[a];
        // Sideways pushes only: the up component is taken out.
        const float along = dot(contact.normal, m_description.up);
        madd(contact.normal, contact.normal, m_description.up, -along);
        if (!normalize(contact.normal))
            copy(contact.normal, m_description.up);
        copy(contact.position, other->m_position);
        for (CharacterProxyListener* listener : m_listeners)
            listener->characterInteraction(*this, *other, contact);
    }
}

void CharacterProxy::checkSupport(const float direction[3], CharacterSurfaceInfo& out) const
{
    out = CharacterSurfaceInfo{};
    float down[3];
    copy(down, direction);
    if (!normalize(down))
    {
        out.supportState = CharacterSupportState::Unsupported;
        return;
    }
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float nearest = 0.0f;
    int32_t count = 0;
    for (const CharacterContactPoint& p : m_manifold)
    {
        // Only planes that face against the direction hold the proxy.
        if (dot(p.normal, down) > -0.001f)
            continue;
        float v[3];
        bodyVelocityAt(p.body, p.position, v);
        for (int32_t a = 0; a < 3; ++a)
        {
            normal[a] += p.normal[a];
            velocity[a] += v[a];
        }
        nearest = count == 0 ? p.distance : std::min(nearest, p.distance);
        out.surfaceIsDynamic =
            out.surfaceIsDynamic || (p.body && p.body->motionType() == MotionType::BoxInertia);
        ++count;
    }
    if (count == 0 || !normalize(normal))
    {
        out.supportState = CharacterSupportState::Unsupported;
        copy(out.surfaceNormal, m_description.up);
        return;
    }
    copy(out.surfaceNormal, normal);
    for (int32_t a = 0; a < 3; ++a)
        out.surfaceVelocity[a] = velocity[a] / static_cast<float>(count);
    out.surfaceDistanceExcess = nearest - m_description.keepDistance;
    out.supportState = dot(normal, m_description.up) >= m_description.maxSlopeCosine
                           ? CharacterSupportState::Supported
                           : CharacterSupportState::Sliding;
}

void CharacterProxy::addSlopePlanes(std::vector<CharacterConstraintPlane>& planes,
                                    size_t from) const
{
    // A plane too steep to walk up gets an upright wall beside it, so walking into it does not
    // climb it; falling down it stays free.
    const size_t count = planes.size();
    for (size_t i = from; i < count; ++i)
    {
        const CharacterConstraintPlane plane = planes[i];
        const float along = dot(plane.normal, m_description.up);
        if (along <= 0.0f || along >= m_description.maxSlopeCosine)
            continue;
        CharacterConstraintPlane wall = plane;
        madd(wall.normal, plane.normal, m_description.up, -along);
        if (!normalize(wall.normal))
            continue;
        wall.body = nullptr;
        planes.push_back(wall);
    }
}

void CharacterProxy::solve(std::vector<CharacterConstraintPlane>& planes, float dt,
                           float v[3]) const
{
    // The velocity nearest the wanted one that no plane forbids (Dykstra's alternating
    // projections onto the half-spaces): the relative velocity into each plane may not exceed
    // what closes its gap above the keep distance this step, and a sunken proxy is pushed out
    // at the recovery speed.
    const float invDt = dt > 1e-6f ? 1.0f / dt : 0.0f;
    std::vector<float> corrections(planes.size() * 3, 0.0f);
    for (int32_t iteration = 0; iteration < 1024; ++iteration)
    {
        float change = 0.0f;
        for (size_t i = 0; i < planes.size(); ++i)
        {
            const CharacterConstraintPlane& plane = planes[i];
            float* correction = &corrections[i * 3];
            const float gap = plane.distance - m_description.keepDistance;
            const float allowed =
                gap >= 0.0f ? -gap * invDt : -gap * m_description.penetrationRecoverySpeed;
            float y[3];
            for (int32_t a = 0; a < 3; ++a)
                y[a] = v[a] + correction[a];
            const float into = dot(y, plane.normal) - dot(plane.velocity, plane.normal);
            float projected[3];
            copy(projected, y);
            if (into < allowed)
                madd(projected, y, plane.normal, allowed - into);
            for (int32_t a = 0; a < 3; ++a)
            {
                change += std::fabs(projected[a] - v[a]);
                correction[a] = y[a] - projected[a];
                v[a] = projected[a];
            }
        }
        if (change < 1e-7f)
            break;
    }
}

void CharacterProxy::pushBodies(float dt, const float gravity[3])
{
    for (const CharacterContactPoint& p : m_manifold)
    {
        Body* body = p.body;
        if (!body || body->motionType() != MotionType::BoxInertia)
            continue;
        float bodyVelocity[3];
        bodyVelocityAt(body, p.position, bodyVelocity);
        float relative[3];
        for (int32_t a = 0; a < 3; ++a)
            relative[a] = m_velocity[a] - bodyVelocity[a];
        // n points from the body to the proxy: moving along -n pushes the body.
        const float into = -dot(relative, p.normal);
        float magnitude = into > 0.0f ? into * body->mass() : 0.0f;
        magnitude = std::min(magnitude, m_description.characterStrength * dt);
        // Standing on it: the proxy's weight.
        const float weight = -dot(gravity, p.normal);
        if (m_description.characterMass > 0.0f && weight < 0.0f)
            magnitude += -weight * m_description.characterMass * dt;
        if (magnitude <= 0.0f)
            continue;
        CharacterObjectInteraction event;
        event.body = body;
        copy(event.position, p.position);
        copy(event.normal, p.normal);
        for (int32_t a = 0; a < 3; ++a)
            event.impulse[a] = -p.normal[a] * magnitude;
        for (CharacterProxyListener* listener : m_listeners)
            listener->objectInteraction(*this, event);
        if (dot(event.impulse, event.impulse) > 0.0f)
            body->applyPointImpulse(event.impulse, event.position);
    }
}

void CharacterProxy::integrate(float dt, const float gravity[3])
{
    if (dt <= 0.0f)
        return;
    std::vector<CharacterConstraintPlane> planes;
    planes.reserve(m_manifold.size() * 2 + 4);
    for (const CharacterContactPoint& p : m_manifold)
    {
        CharacterConstraintPlane plane;
        copy(plane.normal, p.normal);
        plane.distance = p.distance;
        plane.body = p.body;
        bodyVelocityAt(p.body, p.position, plane.velocity);
        planes.push_back(plane);
    }
    for (CharacterProxyListener* listener : m_listeners)
        listener->processConstraints(*this, m_manifold.data(),
                                     static_cast<int32_t>(m_manifold.size()), planes.data(),
                                     static_cast<int32_t>(planes.size()));
    addSlopePlanes(planes, 0);

    pushBodies(dt, gravity);
    float v[3];
    copy(v, m_velocity);
    solve(planes, dt, v);

    float position[3];
    copy(position, m_position);
    float remaining = dt;
    for (int32_t iteration = 0; iteration < m_description.maxCastIterations && remaining > 0.0f;
         ++iteration)
    {
        float move[3] = {v[0] * remaining, v[1] * remaining, v[2] * remaining};
        const float length = std::sqrt(dot(move, move));
        if (length < 1e-6f || !m_shape)
            break;
        float target[3];
        madd(target, position, move, 1.0f);
        SweepCollector sweep(move);
        m_world.castLinear(*m_shape, position, target, sweep);
        if (!sweep.found())
        {
            copy(position, target);
            remaining = 0.0f;
            break;
        }
        const RayHit& hit = sweep.hit();
        // Stop keepDistance short of the hit, measured along its normal.
        const float approach = -dot(move, hit.normal) / length;
        const float back = approach > 1e-6f ? m_description.keepDistance / approach : 0.0f;
        const float fraction = std::max(0.0f, hit.fraction - back / length);
        madd(position, position, move, fraction);
        CharacterConstraintPlane plane;
        copy(plane.normal, hit.normal);
        plane.distance = m_description.keepDistance;
        plane.body = hit.body;
        if (hit.body)
            hit.body->linearVelocity(plane.velocity);
        planes.push_back(plane);
        addSlopePlanes(planes, planes.size() - 1);
        remaining *= 1.0f - std::min(1.0f, hit.fraction);
        solve(planes, remaining, v);
    }
    copy(m_velocity, v);
    setPosition(position);
}

} // namespace Platform::Physics
