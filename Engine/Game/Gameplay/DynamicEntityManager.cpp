#include "Engine/Game/Gameplay/DynamicEntityManager.h"

#include "Engine/Camera/Camera.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Game/Messages/FrameworkMessages.h"

#include <cmath>

namespace km
{

// ---- Records

DynamicEntityRecord::DynamicEntityRecord(const DynamicEntityRecord& other)
{
    *this = other;
}

DynamicEntityRecord& DynamicEntityRecord::operator=(const DynamicEntityRecord& other)
{
    if (this == &other)
        return *this;
    m_sphere = other.m_sphere;
    m_rotation = other.m_rotation;
    m_data = other.m_data;
    setBus(other.m_bus);
    m_busContext = other.m_busContext;
    m_timer = other.m_timer;
    m_dormantValue = other.m_dormantValue;
    m_tag = other.m_tag;
    m_flag = other.m_flag;
    return *this;
}

DynamicEntityRecord::~DynamicEntityRecord()
{
    setBus(nullptr);
}

void DynamicEntityRecord::setBus(EntityBus* bus)
{
    if (bus)
        bus->addRef();
    EntityBus* old = m_bus;
    m_bus = bus;
    if (old)
        EntityBus::release(old);
}

// ---- Manager

DynamicEntityManager::DynamicEntityManager(uint32_t realm, uint32_t userValue, uint32_t flags,
                                           MessageManager* messages)
    : m_messages(messages), m_userValue(userValue), m_flags(flags), m_realm(realm & 1)
{
    m_entities.reserve(1000);
    if (m_flags & kFlagProximity)
        m_records.reserve(1000);
    m_timed.reserve(128);
    m_lifetimes.reserve(128);
    if (m_messages)
        m_messages->registerListener(kSubLevelCategory, this);
}

DynamicEntityManager::~DynamicEntityManager()
{
    if (m_messages)
        m_messages->unregisterListener(kSubLevelCategory, this);
}

uint32_t DynamicEntityManager::batchSize(uint32_t n)
{
    uint32_t b = n / 10;
    if (b > kMaxBatch)
        b = kMaxBatch;
    b &= ~3u;
    return b == 0 ? n : b;
}

bool DynamicEntityManager::culled(float d2, float radius, float viewScale)
{
    if (d2 < kNearSquared)
        return false;
    if (d2 > kFarSquared)
        return true;
    return radius * viewScale / std::sqrt(d2) < kMinScreenRatio;
}

LinearTransform DynamicEntityManager::transformOf(DynamicEntityHandle* handle)
{
    LinearTransform t = LinearTransform::identity();
    if (Entity* entity = getEntity(handle))
        entity->getTransform(&t);
    return t;
}

void DynamicEntityManager::addEntity(DynamicEntityHandle* handle)
{
    const float lifetime = getLifetime(handle);
    if (lifetime != 0.0f)
    {
        // The handle keeps its timed slot, so that its removal finds it.
        handle->index = int32_t(m_timed.size());
        m_timed.push_back(handle);
        m_lifetimes.push_back(lifetime);
        return;
    }
    if ((m_flags & kFlagProximity) == 0)
    {
        handle->index = int32_t(m_entities.size());
        m_entities.push_back(handle);
        return;
    }
    const int32_t i = handle->index;
    if (i >= 0 && uint32_t(i) < m_entities.size())
    {
        // A dormant record the subclass brought back.
        m_entities[uint32_t(i)] = handle;
        m_records[uint32_t(i)].m_timer = m_recheckDelay;
        return;
    }
    handle->index = int32_t(m_entities.size());
    m_entities.push_back(handle);
    DynamicEntityRecord record;
    AxisAlignedBox box{};
    getBounds(handle, &box);
    const float hx = (box.max.x - box.min.x) * 0.5f, hy = (box.max.y - box.min.y) * 0.5f,
                hz = (box.max.z - box.min.z) * 0.5f;
    const float radius = std::sqrt(hx * hx + hy * hy + hz * hz);
    record.m_sphere = Vec4{radius, radius, radius, radius};
    record.m_data = getRecordData(handle);
    if (Entity* entity = getEntity(handle))
    {
        record.setBus(entity->getBus());
        EntityUid uid;
        entity->getBusContext(&uid);
        record.m_busContext = uid.m_id;
    }
    record.m_tag = getRecordTag(handle);
    record.m_flag = handle->mark == 1 ? 1 : 0;
    m_records.push_back(record);
}

void DynamicEntityManager::addDormantRecord(const DynamicEntityRecord& record)
{
    m_records.push_back(record);
    m_entities.push_back(nullptr);
}

void DynamicEntityManager::eraseSlotAndRecord(uint32_t i)
{
    const uint32_t last = uint32_t(m_entities.size()) - 1;
    if (i != last)
    {
        m_entities[i] = m_entities[last];
        if (m_entities[i])
            m_entities[i]->index = int32_t(i);
        if (i < m_records.size() && last < m_records.size())
            m_records[i] = m_records[last];
    }
    m_entities.pop_back();
    if (m_records.size() > m_entities.size())
        m_records.pop_back(); // releases the bus of the record that went
}

void DynamicEntityManager::removeEntity(DynamicEntityHandle* handle)
{
    const int32_t index = handle->index;
    if (index == -1)
        return;
    const uint32_t i = uint32_t(index);
    if (getLifetime(handle) != 0.0f)
    {
        if (i < m_timed.size())
        {
            m_timed[i] = m_timed.back();
            m_timed[i]->index = int32_t(i);
            m_lifetimes[i] = m_lifetimes.back();
            m_timed.pop_back();
            m_lifetimes.pop_back();
            if (int32_t(i) == m_timedIndex)
                --m_timedIndex;
        }
    }
    else if ((m_flags & kFlagProximity) == 0)
    {
        if (i < m_entities.size())
        {
            m_entities[i] = m_entities.back();
            m_entities[i]->index = int32_t(i);
            m_entities.pop_back();
        }
    }
    else if (i < m_entities.size() && m_updating)
    {
        // Made dormant inside a tick: the record stays to bring the object back later.
        DynamicEntityRecord& r = m_records[i];
        const LinearTransform t = transformOf(handle);
        r.m_sphere = Vec4{t.trans.x, t.trans.y, t.trans.z, r.m_sphere.w};
        r.m_rotation = Quat::fromMatrix(t);
        r.m_timer = m_recheckDelay;
        r.m_dormantValue = getDormantValue(handle);
        m_entities[i] = nullptr;
    }
    else if (i < m_entities.size())
        eraseSlotAndRecord(i);
    handle->index = -1;
}

void DynamicEntityManager::removeRecord(uint32_t data, const EntityBus* bus)
{
    for (uint32_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].m_data == data && m_records[i].m_bus == bus)
        {
            if (m_entities[i])
                m_entities[i]->index = -1;
            eraseSlotAndRecord(i);
            return;
        }
}

void DynamicEntityManager::onMessage(const Message& message)
{
    if (!message.getType()->isKindOf(&SubLevelDestroyedMessage::s_typeInfo))
        return;
    const uintptr_t subLevel = static_cast<const SubLevelDestroyedMessage&>(message).m_subLevel;
    for (uint32_t i = 0; i < m_records.size();)
    {
        const EntityBus* bus = m_records[i].m_bus;
        if (bus && uintptr_t(bus->owner()) == subLevel)
        {
            if (m_entities[i])
                m_entities[i]->index = -1;
            eraseSlotAndRecord(i); // the moved record is examined next
        }
        else
            ++i;
    }
}

void DynamicEntityManager::expireLifetimes(float deltaTime)
{
    for (m_timedIndex = 0; m_timedIndex < int32_t(m_timed.size()); ++m_timedIndex)
    {
        float& left = m_lifetimes[uint32_t(m_timedIndex)];
        left -= deltaTime;
        if (left <= 0.0f)
            deactivateEntity(m_timed[uint32_t(m_timedIndex)]);
    }
    m_timedIndex = -1;
}

void DynamicEntityManager::proximityStep(float deltaTime)
{
    const uint32_t n = uint32_t(m_records.size());
    if (n == 0)
        return;
    CameraView* view = getCameraView();
    if (!view)
        return; // no view: nothing to measure against
    const float fov = view->getFieldOfView();
    const Vec3 eye = view->getViewTransform().trans;
    const float s = 1.0f / std::tan(fov * 3.14159265f / 180.0f * 0.5f);
    const uint32_t b = batchSize(n);
    const float t = deltaTime * float(n) / float(b);
    if (m_cursor >= n)
        m_cursor = 0;
    m_deactivations.clear();
    m_activations.clear();
    uint32_t i = m_cursor;
    for (uint32_t k = 0; k < b; ++k, i = (i + 1 == n) ? 0 : i + 1)
    {
        DynamicEntityRecord& r = m_records[i];
        DynamicEntityHandle* e = m_entities[i];
        r.m_timer = std::fmax(0.0f, r.m_timer - t);
        if (e && r.m_timer == 0.0f)
        {
            const LinearTransform tr = transformOf(e);
            r.m_sphere = Vec4{tr.trans.x, tr.trans.y, tr.trans.z, r.m_sphere.w};
        }
        const float dx = r.m_sphere.x - eye.x, dy = r.m_sphere.y - eye.y, dz = r.m_sphere.z - eye.z;
        const bool cull = culled(dx * dx + dy * dy + dz * dz, r.m_sphere.w, s);
        if (r.m_timer == 0.0f && cull == (e != nullptr))
            (cull ? m_deactivations : m_activations).push_back(i);
    }
    m_cursor = i;
    m_activeCount += int32_t(m_activations.size()) - int32_t(m_deactivations.size());
    for (uint32_t d : m_deactivations)
        if (d < m_entities.size() && m_entities[d])
            deactivateEntity(m_entities[d]);
    for (uint32_t a : m_activations)
        if (a < m_records.size())
        {
            const DynamicEntityRecord copy = m_records[a]; // the subclass may add entities
            activateRecord(copy, a);
        }
}

void DynamicEntityManager::tick(float deltaTime)
{
    m_updating = true;
    expireLifetimes(deltaTime);
    if (m_flags & kFlagProximity)
        proximityStep(deltaTime);
    update(deltaTime);
    m_updating = false;
}

void DynamicEntityManager::fullPass()
{
    if ((m_flags & kFlagProximity) == 0)
        return;
    m_updating = true;
    m_cursor = 0;
    // Every record once: steps from the start until the cursor wraps or stops.
    uint32_t examined = 0;
    while (examined < m_records.size())
    {
        const uint32_t n = uint32_t(m_records.size());
        proximityStep(0.0f);
        examined += batchSize(n);
        if (getCameraView() == nullptr)
            break;
    }
    m_updating = false;
}

} // namespace km
