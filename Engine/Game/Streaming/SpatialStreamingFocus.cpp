#include "Engine/Game/Streaming/SpatialStreamingFocus.h"

#include "Engine/Camera/Camera.h"

#include <cmath>
#include <cstdio>

namespace km
{

namespace
{

// The first three components of every row match.
bool sameRows(const LinearTransform& a, const LinearTransform& b)
{
    const Vec3* ra = &a.right;
    const Vec3* rb = &b.right;
    for (int i = 0; i < 4; ++i)
        if (ra[i].x != rb[i].x || ra[i].y != rb[i].y || ra[i].z != rb[i].z)
            return false;
    return true;
}

LinearTransform rows(float rx, float uy, float fz)
{
    LinearTransform t{};
    t.right.x = rx;
    t.up.y = uy;
    t.forward.z = fz;
    return t;
}

} // namespace

CameraSpatialStreamingFocus::CameraSpatialStreamingFocus(const char* label)
    : m_reference(rows(-1, 1, -1))
{
    std::snprintf(m_name, sizeof(m_name), "Camera Focus( %s ):", label);
}

void CameraSpatialStreamingFocus::getPosition(float& x, float& z) const
{
    x = m_x;
    z = m_z;
}

void CameraSpatialStreamingFocus::getLookAheadPosition(float seconds, float& x, float& z) const
{
    x = m_x + m_dirX * m_speed * seconds;
    z = m_z + m_dirZ * m_speed * seconds;
}

void CameraSpatialStreamingFocus::update(float dt)
{
    m_valid = false;
    ClientCameraManager* manager = getClientCameraManager();
    if (!manager)
        return;
    Camera* camera = manager->getActiveCamera();
    if (!camera || !camera->isTargetCamera())
        return;
    const float oldX = m_x, oldZ = m_z;
    const LinearTransform m = manager->getCameraTransform();
    if (sameRows(m, rows(1, 1, 1)) || sameRows(m, m_reference) || sameRows(m, rows(0, 0, 0)))
        return;
    m_x = m.trans.x;
    m_z = m.trans.z;
    m_valid = true;
    if (dt != 0)
    {
        const float dx = m_x - oldX, dz = m_z - oldZ;
        const float length = std::sqrt(dx * dx + dz * dz);
        if (length > 0.00001f)
        {
            m_dirX = dx / length;
            m_dirZ = dz / length;
            m_speed = length / dt;
        }
        else
            m_speed = 0;
    }
}

PositionSpatialStreamingFocus::PositionSpatialStreamingFocus(float x, float z, bool resettable,
                                                             const char* label)
    : m_x(x), m_z(z), m_resettable(resettable)
{
    setName(label);
}

void PositionSpatialStreamingFocus::setName(const char* label)
{
    std::snprintf(m_name, sizeof(m_name), "Position Focus( %s ):", label);
}

void PositionSpatialStreamingFocus::getPosition(float& x, float& z) const
{
    x = m_x;
    z = m_z;
}

void PositionSpatialStreamingFocus::getLookAheadPosition(float, float& x, float& z) const
{
    x = m_x;
    z = m_z;
}

void PositionSpatialStreamingFocus::setPosition(float x, float z)
{
    m_x = x;
    m_z = z;
}

SpatialStreamingFocusStack::SpatialStreamingFocusStack(Qv::Allocator::ICoreAllocator* allocator)
    : m_allocator(allocator), m_default("Default"), m_freeCamera(0, 0, false, "FreeCam")
{
}

void SpatialStreamingFocusStack::push(SpatialStreamingFocus* focus)
{
    if (m_count && m_foci[m_count - 1] == focus)
        return;
    if (m_count < kCapacity)
        m_foci[m_count++] = focus;
}

SpatialStreamingFocus* SpatialStreamingFocusStack::remove(SpatialStreamingFocus* focus)
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_foci[i] == focus)
        {
            for (uint32_t j = i + 1; j < m_count; ++j)
                m_foci[j - 1] = m_foci[j];
            --m_count;
            return focus;
        }
    return nullptr;
}

void SpatialStreamingFocusStack::removeResettable()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        if (!m_foci[i]->isResettable())
            m_foci[kept++] = m_foci[i];
    m_count = kept;
}

SpatialStreamingFocus* SpatialStreamingFocusStack::top()
{
    return m_count ? m_foci[m_count - 1] : &m_default;
}

void SpatialStreamingFocusStack::update(float dt)
{
    if (FreeCamera* freeCamera = getFreeCamera())
    {
        if (freeCamera->isActive())
        {
            push(&m_freeCamera);
            const LinearTransform t = freeCamera->getTransform();
            m_freeCamera.setPosition(t.trans.x, t.trans.z);
        }
        else if (m_count && m_foci[m_count - 1] == &m_freeCamera)
            --m_count;
    }
    for (uint32_t i = 0; i < m_count; ++i)
        m_foci[i]->update(dt);
    m_default.update(dt);
}

} // namespace km
