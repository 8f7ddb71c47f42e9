// The effect entity base and its parameter list.
#include "Engine/Entity/EffectEntity.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "Platform/System/System.h"

#include <cmath>
#include <cstring>
#include <new>

namespace km
{

KM_CLASS(EffectEntityData, SpatialEntityData, Entity,
         KM_FIELD(m_components, "Components") KM_FIELD(m_maxInstanceCount, "MaxInstanceCount")
             KM_FIELD(m_cullDistance, "CullDistance") KM_FIELD(m_startDelay, "StartDelay")
                 KM_FIELD(m_blackboardAssociations, "BlackboardAssociations")
                     KM_FIELD(m_resetInstanceWhenStarted, "ResetInstanceWhenStarted"))
KM_CLASS(EffectEntity, SpatialEntity, Entity, )

namespace
{

constexpr int32_t kStart = int32_t(fieldNameHash("Start"));
constexpr int32_t kStop = int32_t(fieldNameHash("Stop"));
constexpr int32_t kReset = int32_t(fieldNameHash("Reset"));
constexpr uint32_t kTransform = fieldNameHash("Transform");
constexpr uint32_t kBlueprintTransform = fieldNameHash("BlueprintTransform");

Platform::CriticalSection& effectLock()
{
    static Platform::CriticalSection s_lock(4000);
    return s_lock;
}

EntityListUpdater* s_effectUpdater = nullptr;

class EffectUpdater final : public EntityListUpdater
{
public:
    EffectUpdater() : EntityListUpdater("Effect", 8, 0, 2, &s_effectUpdater) {}

    void update(const UpdateInfo& info, intptr_t) override
    {
        effectLock().enter();
        applyPendingOps();
        effectLock().leave();
        for (uint32_t i = 0; i < entityCount(); ++i)
            static_cast<EffectEntity*>(entityAt(i))->updateEffect(info.deltaTime);
    }
    void onLevelDestroyed(int32_t realm, int32_t pass) override
    {
        effectLock().enter();
        applyPendingOps();
        effectLock().leave();
        EntityListUpdater::onLevelDestroyed(realm, pass);
    }
};

void queueAdd(EffectEntity* effect)
{
    effectLock().enter();
    if (!s_effectUpdater)
        if (void* memory = g_defaultAllocator.alloc(sizeof(EffectUpdater), 16))
            s_effectUpdater = new (memory) EffectUpdater();
    if (s_effectUpdater && !s_effectUpdater->isMember(effect))
        s_effectUpdater->queueEntityAdd(effect);
    effectLock().leave();
}

void queueRemove(EffectEntity* effect)
{
    effectLock().enter();
    if (s_effectUpdater && s_effectUpdater->isMember(effect))
        s_effectUpdater->queueEntityRemove(effect);
    effectLock().leave();
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 normalised(const Vec3& v)
{
    const float length = std::sqrt(dot(v, v));
    return length > 0.0f ? Vec3{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

} // namespace

// ---- NamedFloatList

int32_t NamedFloatList::append(const char* name, uint32_t type, const void* value, uint32_t size)
{
    if (m_count >= kCapacity)
        return -1;
    Entry& e = m_entries[m_count];
    e.name = name;
    e.type = type;
    std::memset(e.value, 0, sizeof(e.value));
    std::memcpy(e.value, value, size);
    return int32_t(16 * m_count++);
}

int32_t NamedFloatList::find(const char* name) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].name && name && equalsNoCase(m_entries[i].name, name))
            return int32_t(i);
    return -1;
}

void NamedFloatList::set(const char* name, uint32_t type, const void* value, uint32_t size)
{
    const int32_t i = find(name);
    if (i < 0)
    {
        append(name, type, value, size);
        return;
    }
    std::memset(m_entries[i].value, 0, sizeof(m_entries[i].value));
    std::memcpy(m_entries[i].value, value, size);
}

int32_t NamedFloatList::add(const char* name, float value)
{
    return append(name, Type_Float, &value, sizeof(value));
}
int32_t NamedFloatList::addInt(const char* name, int32_t value)
{
    return append(name, Type_Int, &value, sizeof(value));
}
int32_t NamedFloatList::addBool(const char* name, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    return append(name, Type_Bool, &byte, 1);
}
int32_t NamedFloatList::addVec4(const char* name, const Vec4& value)
{
    return append(name, Type_Vec4, &value, 16);
}

namespace
{
const char* const s_extraParamNames[2] = {"extraParam0", "extraParam1"};
}

int32_t NamedFloatList::addExtraParam(uint32_t index, const Vec4& value)
{
    return addVec4(s_extraParamNames[index & 1], value);
}

void NamedFloatList::setFloat(const char* name, float value)
{
    set(name, Type_Float, &value, sizeof(value));
}
void NamedFloatList::setInt(const char* name, int32_t value)
{
    set(name, Type_Int, &value, sizeof(value));
}
void NamedFloatList::setBool(const char* name, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    set(name, Type_Bool, &byte, 1);
}
void NamedFloatList::setVec4(const char* name, const Vec4& value)
{
    set(name, Type_Vec4, &value, 16);
}

void NamedFloatList::setExtraParam(uint32_t index, const Vec4& value)
{
    const char digit = char('0' + (index & 1));
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const char* n = m_entries[i].name;
        if (n && compareNoCaseUpTo(n, "extraParam", 10) == 0 && std::strlen(n) >= 11 &&
            n[10] == digit)
        {
            std::memcpy(m_entries[i].value, &value, 16);
            return;
        }
    }
    addExtraParam(index, value);
}

void NamedFloatList::merge(const NamedFloatList& other)
{
    for (uint32_t i = 0; i < other.m_count; ++i)
    {
        const Entry& e = other.m_entries[i];
        const int32_t at = find(e.name);
        if (at < 0)
        {
            append(e.name, e.type, e.value, 16);
            continue;
        }
        m_entries[at].type = e.type;
        std::memcpy(m_entries[at].value, e.value, 16);
    }
}

// ---- EffectEntity

EffectEntity::EffectEntity(const EntityCreationInfo& info, EffectEntityData* data)
    : TypedEntity(info, data)
{
    m_parent =
        info.parentEffect && info.parentEffect->getType()->isKindOf(&EffectEntity::s_typeInfo)
            ? static_cast<EffectEntity*>(info.parentEffect)
            : nullptr;
    if (m_parent)
    {
        m_nextSibling = m_parent->m_firstChild;
        m_parent->m_firstChild = this;
        EntityPropertyContext context;
        if (m_bus)
            m_bus->getPropertyContext(context);
        m_transform = data->getTransform(context.lookup());
    }
    else
    {
        if (info.deferred == 0)
        {
            this->setFlags(EntityFlag_SpatialA);
            if (!this->hasFlag(EntityFlag_Enabled))
                this->setEnabledInWorld(true);
        }
        this->attachToBus(m_bus, m_data);
        if (info.transform)
            m_transform = *info.transform;
        else if (m_bus)
            computeRelativeTransform(data, &m_transform, m_bus);
        else
            m_transform = data->m_transform;
    }
    m_state = uint8_t((m_state & State_Subclass) | State_OwnsChildren);
    if (info.deferred == 0 && data->m_cullDistance != 0.0f)
        m_state |= State_Culled;
}

EffectEntity::~EffectEntity()
{
    if (m_state & State_Playing)
        queueRemove(this);
    if (!m_parent && this->hasFlag(EntityFlag_Attached))
    {
        this->detachFromBus(m_bus, m_data);
        this->clearFlags(EntityFlag_Attached);
    }
    if (m_state & State_OwnsChildren)
    {
        EffectEntity* child = m_firstChild;
        m_firstChild = nullptr;
        while (child)
        {
            EffectEntity* next = child->m_nextSibling;
            if ((child->flags() & EntityFlag_HasUid) == (flags() & EntityFlag_HasUid))
            {
                child->m_parent = nullptr; // it must not detach from a bus it never joined
                child->clearFlags(EntityFlag_Attached);
                child->destroy(); // its own children first, by its destructor
            }
            child = next;
        }
    }
}

void EffectEntity::onCreate(const EntityCreationInfo& info)
{
    (void)info;
    this->setFlags(0x2);
}

EntityListUpdater* EffectEntity::updater()
{
    return s_effectUpdater;
}

LinearTransform* EffectEntity::computeTransform(LinearTransform* out)
{
    *out = m_transform;
    return out;
}

LinearTransform* EffectEntity::getTransform(LinearTransform* out)
{
    if (!m_parent)
        return computeTransform(out);
    LinearTransform parent;
    m_parent->getTransform(&parent);
    *out = multiplyTransforms(m_transform, parent);
    return out;
}

void EffectEntity::setTransform(const LinearTransform& transform)
{
    LinearTransform t = transform;
    const Vec3 up = normalised(transform.up);
    Vec3 forward = normalised(cross(transform.right, up));
    const Vec3 right = normalised(cross(up, forward));
    if (dot(forward, transform.forward) < 0.0f)
        forward = {-forward.x, -forward.y, -forward.z, 0.0f};
    t.right = right;
    t.up = up;
    t.forward = forward;
    m_transform = t;
    for (EffectEntity* child = m_firstChild; child; child = child->m_nextSibling)
        child->setTransform(child->m_transform);
}

void EffectEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    if ((id != kTransform && id != kBlueprintTransform) || !m_bus)
        return;
    LinearTransform t;
    computeRelativeTransform(effectData(), &t, m_bus);
    setTransform(t);
}

void EffectEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == kReset)
    {
        m_elapsed = 0.0f;
        for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
            c->m_elapsed = 0.0f;
    }
    else if (event.m_id == kStart)
    {
        if (m_state & State_Culled)
        {
            m_state |= State_StartPending;
            return;
        }
        if (!(m_state & State_Bound) && !m_parent)
            bindBlackboardAssociations();
        if (!(m_state & State_Playing))
            queueAdd(this);
        m_state |= State_Playing;
        m_elapsed = 0.0f;
        for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        {
            c->m_elapsed = 0.0f;
            c->onParentStarted();
        }
        return;
    }
    else if (event.m_id == kStop)
    {
        if (m_state & State_Playing)
            queueRemove(this);
        m_state &= uint8_t(~State_Playing);
        if (m_state & State_Culled)
        {
            m_state &= uint8_t(~State_StartPending);
            return;
        }
    }
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        c->onEvent(event);
}

bool EffectEntity::queryFlag(uint32_t)
{
    return true;
}

void EffectEntity::start()
{
    EntityEvent event(kStart);
    onEvent(event);
}

void EffectEntity::stop()
{
    EntityEvent event(kStop);
    onEvent(event);
}

void EffectEntity::reset()
{
    EntityEvent event(kReset);
    onEvent(event);
}

void EffectEntity::cancelPendingStart()
{
    if (m_state & State_Culled)
    {
        m_state &= uint8_t(~State_StartPending);
        return;
    }
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        c->cancelPendingStart();
}

bool EffectEntity::withinStartDelay() const
{
    return (m_state & State_Playing) && m_elapsed <= effectData()->m_startDelay;
}

bool EffectEntity::isActive()
{
    if (withinStartDelay())
        return true;
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        if (c->withinStartDelay() || c->isActive())
            return true;
    return false;
}

bool EffectEntity::isFinished()
{
    if (withinStartDelay())
        return false;
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        if (c->withinStartDelay() || !c->isFinished())
            return false;
    return true;
}

void EffectEntity::setBoolParameter(const char*, bool) {}
void EffectEntity::setIntParameter(const char*, int32_t) {}
void EffectEntity::setFloatParameter(const char*, float) {}
void EffectEntity::setVec4Parameter(const char*, const Vec4&) {}

void EffectEntity::forwardPair(void* a, void* b)
{
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        c->forwardPair(a, b);
}

void EffectEntity::forwardOne(void* a)
{
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        c->forwardOne(a);
}

float EffectEntity::queryValue()
{
    return -1.0f;
}

void EffectEntity::setCulled(bool culled)
{
    if (((m_state & State_Culled) != 0) == culled)
        return;
    if (culled)
    {
        if (isActive())
            m_state |= State_StartPending;
        else
            m_state &= uint8_t(~State_StartPending);
        stop();
        m_state |= State_Culled;
    }
    else if (m_state & State_StartPending)
    {
        m_state &= uint8_t(~State_Culled);
        start();
        m_state &= uint8_t(~State_StartPending);
    }
}

namespace
{

const char* const kParameterNames[3] = {"EmitterParameter1", "EmitterParameter2",
                                        "EmitterParameter3"};

// The value cell of a level-scope blackboard field, on the root of the cursor's chain.
const ListenerList* bindLevelField(const ParentChainCursor& cursor, const BlackboardFieldRef* ref)
{
    if (!ref || isTaggedReference(ref) || !ref->getType()->isKindOf(&BBField::s_typeInfo))
        return nullptr;
    const auto* field = static_cast<const BBField*>(ref);
    if (field->m_scope != BlackboardScope_Level)
        return nullptr;
    // No initial value and no type: the cell is found or made, never overwritten.
    return cursor.readProperty(false, fieldNameHash(field->m_name.c_str()), nullptr, nullptr, false,
                               true);
}

// A float field's current value; 0 while it has none or holds another type.
float fieldFloat(const ListenerList* cell)
{
    const auto* record = reinterpret_cast<const PropertyValueRecord*>(cell);
    const void* storage = record->storage();
    if (!storage || !record->present() || !record->type ||
        record->type->getKind() != TypeKind_Float32)
        return 0.0f;
    float value;
    std::memcpy(&value, storage, sizeof(value));
    return value;
}

} // namespace

void EffectEntity::bindBlackboardAssociations()
{
    m_state |= State_Bound;
    ParentChainCursor cursor;
    cursor.init(m_bus, m_data);
    const RefArray<ParameterBlackboardAssociation>& associations =
        effectData()->m_blackboardAssociations;
    for (uint32_t i = 0; i < associations.size(); ++i)
    {
        const ParameterBlackboardAssociation* a = associations[i];
        if (!a || isTaggedReference(a))
            continue;
        const int32_t p = a->m_emitterParameter;
        if (p < EmitterParameter1 || p > EmitterParameter3)
            continue;
        BoundParameter& bound = m_parameters[p - EmitterParameter1];
        bound.firstField = bindLevelField(cursor, a->m_blackboardField1.get());
        const BBMap* mapping = a->m_blackboardMapping.get();
        bound.mapping = mapping && !isTaggedReference(mapping) ? mapping : nullptr;
        if (bound.mapping && bound.mapping->m_numInputsRequired > 1)
            bound.secondField = bindLevelField(cursor, a->m_blackboardField2.get());
    }
}

void EffectEntity::collectParameters(NamedFloatList& list)
{
    for (uint32_t p = 0; p < 3; ++p)
    {
        const BoundParameter& bound = m_parameters[p];
        if (!bound.firstField)
            continue;
        float value = fieldFloat(bound.firstField);
        if (const BBMap* mapping = bound.mapping)
        {
            if (mapping->m_numInputsRequired > 1)
            {
                // Without a second field, a two-input mapping takes its scalar.
                float second = 0.0f;
                if (bound.secondField)
                    second = fieldFloat(bound.secondField);
                else if (mapping->getType()->isKindOf(&BBMap2::s_typeInfo))
                    second = static_cast<const BBMap2*>(mapping)->m_scalar;
                value = mapping->map2(value, second);
            }
            else
                value = mapping->map1(value);
        }
        list.add(kParameterNames[p], value);
    }
}

void EffectEntity::destroy()
{
    if (EntityWorld* world = EntityWorld::forRealm(Realm_Client))
        world->removeEntity(this, m_bus, false);
    Entity::destroy(this);
}

void EffectEntity::applyParameters(const NamedFloatList& list)
{
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
        c->applyParameters(list);
    for (uint32_t i = 0; i < list.count(); ++i)
    {
        const NamedFloatList::Entry& e = list.entry(i);
        switch (e.type)
        {
        case NamedFloatList::Type_Float:
        {
            float v;
            std::memcpy(&v, e.value, sizeof(v));
            setFloatParameter(e.name, v);
            break;
        }
        case NamedFloatList::Type_Int:
        {
            int32_t v;
            std::memcpy(&v, e.value, sizeof(v));
            setIntParameter(e.name, v);
            break;
        }
        case NamedFloatList::Type_Bool:
            setBoolParameter(e.name, e.value[0] != 0);
            break;
        case NamedFloatList::Type_Vec4:
        {
            Vec4 v;
            std::memcpy(&v, e.value, sizeof(v));
            setVec4Parameter(e.name, v);
            break;
        }
        default:
            break;
        }
    }
}

void EffectEntity::updateEffect(float deltaTime)
{
    if (!(m_state & State_Playing))
        return;
    m_elapsed += deltaTime;
    if (m_elapsed < effectData()->m_startDelay)
        return;
    NamedFloatList list;
    collectParameters(list);
    applyParameters(list);
    for (EffectEntity* c = m_firstChild; c; c = c->m_nextSibling)
    {
        const float delay = c->effectData()->m_startDelay;
        if (delay >= c->m_elapsed && delay < c->m_elapsed + deltaTime)
            c->start();
        c->m_elapsed += deltaTime;
        c->onParentUpdated();
    }
}

} // namespace km
