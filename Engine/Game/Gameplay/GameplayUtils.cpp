#include "Engine/Game/Gameplay/GameplayUtils.h"

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Settings/GameSettings.h"

namespace km
{

bool pointInPolygon(float a, float b, const Vec2* vertices, uint32_t count)
{
    bool inside = false;
    if (vertices == nullptr || count == 0)
        return false;
    for (uint32_t i = 0, j = count - 1; i < count; j = i++)
    {
        const float xi = vertices[i].x, yi = vertices[i].y;
        const float xj = vertices[j].x, yj = vertices[j].y;
        if ((b >= yi && b < yj) || (b >= yj && b < yi))
        {
            // The straddle test above guarantees yj != yi.
            const double cross = double(xi) + (double(b) - double(yi)) * (double(xj) - double(xi)) /
                                                  (double(yj) - double(yi));
            if (a < float(cross))
                inside = !inside;
        }
    }
    return inside;
}

void randomPointInCube(Vec4& out, float h, const Vec4& centre, Random& random)
{
    const float x = random.nextFloatRange(-h, h);
    const float y = random.nextFloatRange(-h, h);
    const float z = random.nextFloatRange(-h, h);
    out = {centre.x + x, centre.y + y, centre.z + z, centre.w};
}

void randomPointInSquareXZ(Vec4& out, float h, const Vec4& centre, Random& random)
{
    const float x = random.nextFloatRange(-h, h);
    const float z = random.nextFloatRange(-h, h);
    out = {centre.x + x, centre.y, centre.z + z, centre.w};
}

bool isWithinRadius(const Vec3& centre, float radius, const Vec3& point, bool notAbove)
{
    if (notAbove && point.y > centre.y)
        return false;
    const float dx = point.x - centre.x, dy = point.y - centre.y, dz = point.z - centre.z;
    return radius * radius > dx * dx + dy * dy + dz * dz;
}

void StageNotifier::addListener(uint16_t key, StageListener* listener)
{
    m_entries.push_back({key, listener});
}

void StageNotifier::removeListener(StageListener* listener)
{
    for (size_t i = 0; i < m_entries.size();)
    {
        if (m_entries[i].listener == listener)
            m_entries.erase(m_entries.begin() + i);
        else
            ++i;
    }
}

void StageNotifier::notifyStages(uint16_t key, int32_t from, bool afterFrom, int32_t last)
{
    if (key == 0 || (afterFrom && from == last))
        return;
    const int64_t first = afterFrom ? int64_t(from) + 1 : 0;
    for (const Entry& entry : m_entries)
    {
        if (entry.key != key)
            continue;
        for (int64_t stage = first; stage <= last; ++stage)
            entry.listener->onStage(int32_t(stage));
    }
}

void StageNotifier::advance(int32_t stage, uint16_t key)
{
    if (key == m_key)
    {
        notifyStages(key, m_stage, true, stage);
    }
    else
    {
        if (m_key != 0)
            notifyStages(m_key, m_stage, true, 3);
        notifyStages(key, 0, false, stage);
    }
    m_stage = stage;
    m_key = key;
}

bool isDamageableEntity(const Entity& entity)
{
    return isDamageableData(entity.getData());
}

bool isDamageableData(const GameObjectData* data)
{
    const GameSettings* settings = findGameSettings();
    if (settings != nullptr && settings->DisableDestructionAndDamage)
        return false;
    if (data == nullptr)
        return false;
    const TypeInfo* type = data->getType();
    for (const char* name : {"CharacterEntityData", "VehicleEntityData"})
    {
        const TypeInfo* damageable = TypeInfo::findByName(name);
        if (damageable != nullptr && type->isKindOf(damageable))
            return true;
    }
    return false;
}

uint32_t getDifficultyIndex()
{
    const SyncedGameSettings* settings = findSyncedGameSettings();
    return settings != nullptr ? settings->DifficultyIndex : 0;
}

} // namespace km
