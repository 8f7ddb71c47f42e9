// The five effect classes whose playing belongs to other systems: sound, controller rumble,
// camera effects, visual-environment blends and debris clusters. Each holds its data and takes
// over the operations its system drives; what those operations do is that system's, reached
// through the EffectDriver it installs for the class (once, at start-up, before any effect of
// the class exists). Without a driver an operation keeps the effect base's behaviour, except
// that a sound effect's queryFlag answers false.
#pragma once

#include "Engine/Audio/SoundData.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EffectEntity.h"

#include <cstdint>

namespace km
{

// A rumble description of the input side (its kinds add the actuator data).
class ControllerEffectAsset : public Asset
{
    KM_REFLECTED_CLASS(ControllerEffectAsset)
};

// A camera effect of the camera side (shakes and the like derive from it).
class CameraEffectAsset : public Asset
{
    KM_REFLECTED_CLASS(CameraEffectAsset)
public:
    float m_delay = 0.0f;
};

// An object blueprint whose object is the visual environment to instantiate.
class VisualEnvironmentBlueprint : public ObjectBlueprint
{
    KM_REFLECTED_CLASS(VisualEnvironmentBlueprint)
};

class SoundEffectEntityData : public EffectEntityData
{
    KM_REFLECTED_CLASS(SoundEffectEntityData)
public:
    RefPtr<SoundAsset> m_sound;
};

class ControllerEffectEntityData : public EffectEntityData
{
    KM_REFLECTED_CLASS(ControllerEffectEntityData)
public:
    RefPtr<ControllerEffectAsset> m_asset;
    bool m_isGlobalEffect = false;
};

class CameraEffectEntityData : public EffectEntityData
{
    KM_REFLECTED_CLASS(CameraEffectEntityData)
public:
    RefPtr<CameraEffectAsset> m_asset;
};

class VisualEnvironmentEffectEntityData : public EffectEntityData
{
    KM_REFLECTED_CLASS(VisualEnvironmentEffectEntityData)
public:
    // Cubic curves (c0 x^3 + c1 x^2 + c2 x + c3); the default is the constant 1.
    Vec4 m_lifetimeCurve = {0, 0, 0, 1};
    Vec4 m_cullDistanceCurve = {0, 0, 0, 1};
    Vec4 m_cullAngleCurve = {0, 0, 0, 1};
    float m_lifetime = -1.0f; // not positive: no lifetime fade
    RefPtr<VisualEnvironmentBlueprint> m_visualEnvironment;
    bool m_sampleOnStartOnly = false;
};

class DebrisClusterEffectEntityData : public EffectEntityData
{
    KM_REFLECTED_CLASS(DebrisClusterEffectEntityData)
public:
    RefPtr<ObjectBlueprint> m_debrisCluster;
};

// The system side of an effect class. Every operation defaults to the effect base's behaviour,
// so a driver overrides only what its system does.
class EffectDriver
{
public:
    virtual ~EffectDriver() = default;

    // The effect is being destroyed (its children and updater registration still stand).
    virtual void onDestroy(EffectEntity& effect) { (void)effect; }
    virtual void onEvent(EffectEntity& effect, EntityEvent& event)
    {
        effect.EffectEntity::onEvent(event);
    }
    virtual bool queryFlag(EffectEntity& effect, uint32_t argument)
    {
        return effect.EffectEntity::queryFlag(argument);
    }
    virtual void start(EffectEntity& effect) { effect.EffectEntity::start(); }
    virtual void stop(EffectEntity& effect) { effect.EffectEntity::stop(); }
    virtual void cancelPendingStart(EffectEntity& effect)
    {
        effect.EffectEntity::cancelPendingStart();
    }
    virtual void reset(EffectEntity& effect) { effect.EffectEntity::reset(); }
    virtual bool isActive(EffectEntity& effect) { return effect.EffectEntity::isActive(); }
    virtual bool isFinished(EffectEntity& effect) { return effect.EffectEntity::isFinished(); }
    virtual void setBoolParameter(EffectEntity& effect, const char* name, bool value)
    {
        effect.EffectEntity::setBoolParameter(name, value);
    }
    virtual void setIntParameter(EffectEntity& effect, const char* name, int32_t value)
    {
        effect.EffectEntity::setIntParameter(name, value);
    }
    virtual void setFloatParameter(EffectEntity& effect, const char* name, float value)
    {
        effect.EffectEntity::setFloatParameter(name, value);
    }
    virtual void setVec4Parameter(EffectEntity& effect, const char* name, const Vec4& value)
    {
        effect.EffectEntity::setVec4Parameter(name, value);
    }
    virtual void forwardOne(EffectEntity& effect, void* a) { effect.EffectEntity::forwardOne(a); }
    virtual void onParentStarted(EffectEntity& effect) { effect.EffectEntity::onParentStarted(); }
    virtual void onParentUpdated(EffectEntity& effect) { effect.EffectEntity::onParentUpdated(); }

    // The driver of a class without one: the base behaviour throughout.
    static EffectDriver& base();
};

// One driver per effect class, typed data.
template <class Self, class Data> class DrivenEffectEntity : public EffectEntity
{
public:
    DrivenEffectEntity(const EntityCreationInfo& info, Data* data) : EffectEntity(info, data) {}
    ~DrivenEffectEntity() override { hooks().onDestroy(*this); }

    // Installs the class's driver (null: the base behaviour).
    static void setDriver(EffectDriver* driver) { s_driver = driver; }
    static EffectDriver* driver() { return s_driver; }
    Data* data() const { return static_cast<Data*>(effectData()); }

protected:
    static EffectDriver& hooks() { return s_driver ? *s_driver : EffectDriver::base(); }

private:
    static inline EffectDriver* s_driver = nullptr;
};

class SoundEffectEntity : public DrivenEffectEntity<SoundEffectEntity, SoundEffectEntityData>
{
    KM_REFLECTED_CLASS(SoundEffectEntity)
public:
    using DrivenEffectEntity::DrivenEffectEntity;

    void onEvent(EntityEvent& event) override { hooks().onEvent(*this, event); }
    bool queryFlag(uint32_t) override { return false; }
    void start() override { hooks().start(*this); }
    void stop() override { hooks().stop(*this); }
    void cancelPendingStart() override { hooks().cancelPendingStart(*this); }
    void reset() override { hooks().reset(*this); }
    bool isActive() override { return hooks().isActive(*this); }
    bool isFinished() override { return hooks().isFinished(*this); }
    void setBoolParameter(const char* name, bool value) override
    {
        hooks().setBoolParameter(*this, name, value);
    }
    void setIntParameter(const char* name, int32_t value) override
    {
        hooks().setIntParameter(*this, name, value);
    }
    void setFloatParameter(const char* name, float value) override
    {
        hooks().setFloatParameter(*this, name, value);
    }
    void forwardOne(void* a) override { hooks().forwardOne(*this, a); }
};

class ControllerEffectEntity
    : public DrivenEffectEntity<ControllerEffectEntity, ControllerEffectEntityData>
{
    KM_REFLECTED_CLASS(ControllerEffectEntity)
public:
    using DrivenEffectEntity::DrivenEffectEntity;

    void onEvent(EntityEvent& event) override { hooks().onEvent(*this, event); }
    bool queryFlag(uint32_t argument) override { return hooks().queryFlag(*this, argument); }
    void cancelPendingStart() override { hooks().cancelPendingStart(*this); }
    bool isActive() override { return hooks().isActive(*this); }
    bool isFinished() override { return hooks().isFinished(*this); }
    void setBoolParameter(const char* name, bool value) override
    {
        hooks().setBoolParameter(*this, name, value);
    }
    void setIntParameter(const char* name, int32_t value) override
    {
        hooks().setIntParameter(*this, name, value);
    }
    void setFloatParameter(const char* name, float value) override
    {
        hooks().setFloatParameter(*this, name, value);
    }
    void setVec4Parameter(const char* name, const Vec4& value) override
    {
        hooks().setVec4Parameter(*this, name, value);
    }
    void forwardOne(void* a) override { hooks().forwardOne(*this, a); }
};

class CameraEffectEntity : public DrivenEffectEntity<CameraEffectEntity, CameraEffectEntityData>
{
    KM_REFLECTED_CLASS(CameraEffectEntity)
public:
    using DrivenEffectEntity::DrivenEffectEntity;

    void onEvent(EntityEvent& event) override { hooks().onEvent(*this, event); }
    bool queryFlag(uint32_t argument) override { return hooks().queryFlag(*this, argument); }
    bool isActive() override { return hooks().isActive(*this); }
    bool isFinished() override { return hooks().isFinished(*this); }
    void setBoolParameter(const char* name, bool value) override
    {
        hooks().setBoolParameter(*this, name, value);
    }
    void setIntParameter(const char* name, int32_t value) override
    {
        hooks().setIntParameter(*this, name, value);
    }
    void setFloatParameter(const char* name, float value) override
    {
        hooks().setFloatParameter(*this, name, value);
    }
    void setVec4Parameter(const char* name, const Vec4& value) override
    {
        hooks().setVec4Parameter(*this, name, value);
    }
};

class VisualEnvironmentEffectEntity
    : public DrivenEffectEntity<VisualEnvironmentEffectEntity, VisualEnvironmentEffectEntityData>
{
    KM_REFLECTED_CLASS(VisualEnvironmentEffectEntity)
public:
    using DrivenEffectEntity::DrivenEffectEntity;

    void onEvent(EntityEvent& event) override { hooks().onEvent(*this, event); }
    void forwardOne(void* a) override { hooks().forwardOne(*this, a); }
    void onParentUpdated() override { hooks().onParentUpdated(*this); }
};

class DebrisClusterEffectEntity
    : public DrivenEffectEntity<DebrisClusterEffectEntity, DebrisClusterEffectEntityData>
{
    KM_REFLECTED_CLASS(DebrisClusterEffectEntity)
public:
    using DrivenEffectEntity::DrivenEffectEntity;

    void start() override { hooks().start(*this); }
    void stop() override { hooks().stop(*this); }
    void onParentStarted() override { hooks().onParentStarted(*this); }
};

} // namespace km
