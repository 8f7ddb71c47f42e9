// Float physics: the controller interface every floating body shares (accumulated point forces
// and torques, the in-water flag with its friction swap, the water level override, intact
// damage and its replicated state), the action that steps a controller inside every kit step,
// and box buoyancy, which floats an entity as its local bounding box.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Entities/EntityBoundAction.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class BitStreamReader;
class BitStreamWriter;
class FloatPhysicsData;
class HavokPhysicsManager;
class PhysicsEntity;

constexpr float kNoWaterLevel = -3.4028235e38f;

// Where the water is: the height of the water surface at a world position, kNoWaterLevel for
// none. Stands for the physics manager's water query until the water entities answer it.
class WaterHeightSource
{
public:
    virtual ~WaterHeightSource() = default;
    virtual float waterHeightAt(const Vec4& position) const = 0;
};

// Told the water level every update (effects and sounds).
class WaterLevelReceiver
{
public:
    virtual ~WaterLevelReceiver() = default;
    virtual void setWaterLevel(float level) = 0;
};

// The replicated form of a controller's damage: value 0-3 (thirds intact), 4 for none.
class FloatPhysicsState
{
public:
    virtual ~FloatPhysicsState() = default;
    int32_t value = 4;
};

struct FloatPointForce
{
    Vec4 force;
    Vec4 point;
};

struct FloatTorque
{
    Vec4 torque;
    Vec4 unused;
};

class FloatPhysicsController
{
public:
    // Saves the entity's current friction; no water level override.
    explicit FloatPhysicsController(PhysicsEntity* entity);
    virtual ~FloatPhysicsController() = default;

    virtual void update(float dt, uint32_t word) = 0;
    virtual bool isHull() const = 0;
    virtual void reduceIntact(float amount) = 0;
    // column and row each -1, 0 or 1.
    virtual void reduceIntactAt(int32_t column, int32_t row, float amount) = 0;
    virtual float getAverageHealth() const = 0;
    bool isInWater() const { return m_inWater != 0; }
    // On entering the water the saved friction comes back; on leaving it the current friction is
    // saved and the friction becomes 20.
    void setInWater(bool inWater);
    void setWaterLevelOverride(float level) { m_waterLevelOverride = level; }
    float getWaterLevelOverride() const { return m_waterLevelOverride; }
    virtual bool hasSamplePointsA() const = 0;
    virtual void setSamplePointsA(const Vec4* points, uint32_t count) = 0;
    // Where the water touches the body at each sample point (for spray and wake effects): one
    // world position and velocity per point, zeros where none is found. False, with both outputs
    // empty, when there is no water or ground under the body; a controller without sample points
    // always answers false.
    virtual bool sampleWaterContactA(qvstl::vector<Vec4>& positions,
                                     qvstl::vector<Vec4>& velocities)
    {
        positions.clear();
        velocities.clear();
        return false;
    }
    virtual bool hasSamplePointsB() const = 0;
    virtual void setSamplePointsB(const Vec4* points, uint32_t count) = 0;
    virtual bool sampleWaterContactB(qvstl::vector<Vec4>& positions,
                                     qvstl::vector<Vec4>& velocities)
    {
        positions.clear();
        velocities.clear();
        return false;
    }
    virtual void notify() {}
    PhysicsEntity* getEntity() const { return m_entity; }
    virtual const FloatPhysicsData* getData() const = 0;

    // Replicated state: construction in place (null memory reports the size), allocation,
    // apply, capture and the stream form.
    virtual FloatPhysicsState* constructState(void* memory, uint32_t* sizeOut) const = 0;
    virtual FloatPhysicsState* allocateState() const = 0;
    virtual void applyState(const FloatPhysicsState& state) = 0;
    virtual void captureState(FloatPhysicsState& state) const = 0;
    virtual void writeState(BitStreamWriter& writer, const FloatPhysicsState& state) const = 0;
    // False when the stream ran out.
    virtual bool readState(BitStreamReader& reader, FloatPhysicsState& state) const = 0;

    // Applies every point force at its point, then every torque, over dt.
    void applyAccumulatedForces(float dt);
    void clearAccumulatedForces();
    const qvstl::vector<FloatPointForce>& pointForces() const { return m_pointForces; }
    const qvstl::vector<FloatTorque>& torques() const { return m_torques; }
    float getSavedFriction() const { return m_savedFriction; }

protected:
    PhysicsEntity* m_entity;
    qvstl::vector<FloatPointForce> m_pointForces;
    qvstl::vector<FloatTorque> m_torques;
    float m_savedFriction = 0.0f;
    uint8_t m_inWater = 0;
    float m_waterLevelOverride = kNoWaterLevel;
};

// Steps a float controller inside every kit step of the controller's entity's body.
class FloatPhysicsAction : public EntityBoundAction
{
public:
    explicit FloatPhysicsAction(FloatPhysicsController* controller);
    void applyAction(Platform::Physics::Body& body, float dt) override;
    void setController(FloatPhysicsController* controller) { m_controller = controller; }
    FloatPhysicsController* getController() const { return m_controller; }

private:
    FloatPhysicsController* m_controller;
};

// The submerged fraction of a box and its buoyancy centre, from the depths of its eight corners
// (transformed by the body transform) below the water level.
struct SubmergedBox
{
    float fraction;
    Vec4 centre;
};
SubmergedBox submergedBox(const AxisAlignedBox& box, const LinearTransform& transform, float level);

// Box buoyancy: the controller of an entity whose float physics data is a box.
class BoxFloatPhysics : public FloatPhysicsController
{
public:
    // Enters itself in the manager's controller map under the entity (when the entity has a
    // manager) and creates its action on the entity's body.
    BoxFloatPhysics(const FloatPhysicsData* data, PhysicsEntity* entity);
    ~BoxFloatPhysics() override;

    void update(float dt, uint32_t word) override;
    bool isHull() const override { return false; }
    void reduceIntact(float amount) override;
    void reduceIntactAt(int32_t column, int32_t row, float amount) override;
    float getAverageHealth() const override { return 0.0f; }
    bool hasSamplePointsA() const override { return false; }
    void setSamplePointsA(const Vec4*, uint32_t) override {}
    bool hasSamplePointsB() const override { return false; }
    void setSamplePointsB(const Vec4*, uint32_t) override {}
    const FloatPhysicsData* getData() const override { return m_data; }

    FloatPhysicsState* constructState(void* memory, uint32_t* sizeOut) const override;
    FloatPhysicsState* allocateState() const override;
    void applyState(const FloatPhysicsState& state) override;
    void captureState(FloatPhysicsState& state) const override;
    void writeState(BitStreamWriter& writer, const FloatPhysicsState& state) const override;
    bool readState(BitStreamReader& reader, FloatPhysicsState& state) const override;

    void setWaterHeightSource(const WaterHeightSource* source) { m_waterSource = source; }
    void setWaterLevelReceiver(WaterLevelReceiver* receiver) { m_receiver = receiver; }
    float getIntact() const { return m_intact; }
    float getSavedAngularDamping() const { return m_savedAngularDamping; }
    FloatPhysicsAction* getAction() const { return m_action; }
    const AxisAlignedBox& getBox() const { return m_box; }
    // The density the box floats with: 1 - the intact thirds + Density, within
    // [0.01, FilledDensity].
    float effectiveDensity() const;

private:
    void leaveWater();

    AxisAlignedBox m_box{};
    const FloatPhysicsData* m_data;
    FloatPhysicsAction* m_action = nullptr;
    WaterLevelReceiver* m_receiver = nullptr;
    const WaterHeightSource* m_waterSource = nullptr;
    HavokPhysicsManager* m_manager = nullptr;
    float m_intact = 1.0f;
    float m_savedAngularDamping = 1.0f;
};

} // namespace km
