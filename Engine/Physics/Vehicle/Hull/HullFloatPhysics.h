// Float physics of vehicle hulls (boats and hovercraft): a coarse triangle mesh of the hull built
// from the hull tuning, a support plane of water (or, for a hovercraft, ground) under four probe
// points, and per submerged triangle buoyancy, pressure drag, skin friction and vertical damping,
// scaled by the submerged fraction and the health of the triangle's hull sector. Forces are
// gathered as (force, point) pairs and applied to the vehicle's entity at the end of the step.
// The nine sector health values replicate as thirds.
//
// Entry points: HullFloatPhysics, HullFloatPhysicsData (and the boat and hovercraft data),
// HullVehicle, HullState, nonEngineSteerStrength.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/FloatPhysics.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class VehicleInputFilter;

class HullFloatPhysicsData : public FloatPhysicsData
{
    KM_REFLECTED_CLASS(HullFloatPhysicsData)
public:
    Vec3 m_waterResistanceAxisMod{1.0f, 1.0f, 1.0f, 0.0f};
    Vec3 m_waterFrictionAxisMod{1.0f, 1.0f, 1.0f, 0.0f};
    Vec3 m_offset{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_subSurfaceSplits = 4;
    float m_depth = 0.0f;
    float m_width = 0.0f;
    float m_length = 0.0f;
    float m_frontCurveDegree = 2.0f;
    float m_sideCurveDegree = 2.0f;
    float m_nonEngineSteer = 0.0f;
    float m_nonEngineSteerMinSpeed = 0.0f;
    float m_nonEngineSteerMaxSpeed = 0.0f; // km/h
    float m_waterDampeningMod = 1.0f;
    float m_liftModifier = 1.0f;
    float m_supportSizeMod = 1.0f;
    float m_angularDampening = 0.0f;
    float m_frictionThrottleModifier = 0.0f;
};

class BoatFloatPhysicsData : public HullFloatPhysicsData
{
    KM_REFLECTED_CLASS(BoatFloatPhysicsData)
public:
    float m_frontRatio = 0.3f;
};

class HovercraftFloatPhysicsData : public HullFloatPhysicsData
{
    KM_REFLECTED_CLASS(HovercraftFloatPhysicsData)
public:
    Vec3 m_landResistanceAxisMod{1.0f, 1.0f, 1.0f, 0.0f};
    Vec3 m_landFrictionAxisMod{1.0f, 1.0f, 1.0f, 0.0f};
    float m_frontLength = 0.0f;
    float m_sideLength = 0.0f;
};

// One propulsion unit of the owning vehicle: its current value and its data's bounds.
struct HullPropulsionUnit
{
    float value;
    float lower;
    float upper;
};

// What the hull asks of the vehicle that owns it.
class HullVehicle
{
public:
    virtual ~HullVehicle() = default;
    virtual float bodyMass() const = 0;
    virtual float steeringValue() const = 0;
    virtual uint32_t stateWord() const = 0;
    // The water level the support probes last found.
    virtual void setWaterLevel(float level) = 0;
    virtual uint32_t propulsionUnitCount() const { return 0; }
    virtual HullPropulsionUnit* propulsionUnit(uint32_t index)
    {
        (void)index;
        return nullptr;
    }
};

// The replicated sector health: nine levels 0-3 (thirds), 4 for none.
class HullState : public FloatPhysicsState
{
public:
    int32_t levels[9] = {4, 4, 4, 4, 4, 4, 4, 4, 4};
};

// The non-engine steering strength at speed (km/h): steer, fading linearly to 0 between the
// minimum and maximum speeds when both are positive; 0 from the maximum on.
float nonEngineSteerStrength(float steer, float minSpeed, float maxSpeed, float speed);

// The lift of a submerged triangle: none when its world normal faces up, else the weight of the
// water column of its area and depth, times the lift modifier.
float hullBuoyancy(const Vec4& worldNormal, float area, float depth, float liftModifier);

struct HullVertexRef
{
    uint16_t list;
    uint16_t index;
};

struct HullTriangle
{
    Vec4 normal;
    float area;
    Vec4 centroid;
    float radius;
    HullVertexRef vertices[3];
    uint16_t neighbours[2]; // the next higher and the previous lower triangle, 0xFFFF for none
    uint8_t sector;
};

class HullFloatPhysics : public FloatPhysicsController
{
public:
    static constexpr uint16_t kNoTriangle = 0xFFFF;

    // data is not owned; a hull of other data than boat or hovercraft has no mesh.
    HullFloatPhysics(PhysicsEntity* entity, HullFloatPhysicsData* data, HullVehicle* vehicle);
    ~HullFloatPhysics() override = default;

    void update(float dt, uint32_t word) override
    {
        updateWithInput(dt, nullptr);
        (void)word;
    }
    // The step with the driver's shaped input (throttle and hull steering; null for none).
    void updateWithInput(float dt, const VehicleInputFilter* input);
    bool isHull() const override { return true; }
    void reduceIntact(float amount) override;
    // column and row each -1, 0 or 1; other values are ignored.
    void reduceIntactAt(int32_t column, int32_t row, float amount) override;
    float getAverageHealth() const override;
    bool hasSamplePointsA() const override { return !m_samplePointsA.empty(); }
    void setSamplePointsA(const Vec4* points, uint32_t count) override;
    // A sample point (x, y, z, w) is in body space. w <= 0: the water surface straight above or
    // below the point (within 1 unit). w > 0: the water line on the hull triangle under the point,
    // found by walking the mesh's height chains from the triangle cached for the point (list A:
    // one per point; list B: the one found for the previous point).
    bool sampleWaterContactA(qvstl::vector<Vec4>& positions,
                             qvstl::vector<Vec4>& velocities) override;
    bool hasSamplePointsB() const override { return !m_samplePointsB.empty(); }
    void setSamplePointsB(const Vec4* points, uint32_t count) override;
    bool sampleWaterContactB(qvstl::vector<Vec4>& positions,
                             qvstl::vector<Vec4>& velocities) override;
    const FloatPhysicsData* getData() const override { return m_data; }

    FloatPhysicsState* constructState(void* memory, uint32_t* sizeOut) const override;
    FloatPhysicsState* allocateState() const override;
    void applyState(const FloatPhysicsState& state) override;
    void captureState(FloatPhysicsState& state) const override;
    void writeState(BitStreamWriter& writer, const FloatPhysicsState& state) const override;
    bool readState(BitStreamReader& reader, FloatPhysicsState& state) const override;

    void setWaterHeightSource(const WaterHeightSource* source) { m_waterSource = source; }

    // ---- Inspection ---------------------------------------------------------------------------
    const qvstl::vector<HullTriangle>& triangles() const { return m_triangles; }
    Vec4 vertex(const HullVertexRef& ref) const;
    float health(uint32_t sector) const { return sector < 9 ? m_health[sector] : 0.0f; }
    const Vec4& flowOffset() const { return m_flowOffset; }
    float planeHeight() const { return m_planeHeight; }

private:
    struct HullKey
    {
        float depth, width, length, frontRatio;
        int32_t splits;
        float frontDegree, sideDegree, bodyMass;
        bool operator==(const HullKey& o) const;
    };
    HullKey currentKey() const;
    void buildMesh();
    void buildHovercraft(const HovercraftFloatPhysicsData& data, float w, float d, float l,
                         int32_t n);
    void buildBoat(const BoatFloatPhysicsData& data, float w, float d, float l, int32_t n);
    void computeBalancePoint(float d, float l, int32_t n);
    uint32_t addQuad(uint16_t listA, uint16_t listB, uint16_t j, uint8_t sector, bool flip);
    bool addTriangle(HullVertexRef a, HullVertexRef b, HullVertexRef c, uint8_t sector, bool flip);
    // The support plane (normal, -d) under the four probes; 0 none, 1 water, 2 ground.
    int32_t supportPlane(Vec4& plane);
    float waterHeightAt(const Vec4& position) const;
    // caches holds one cached triangle per point, or when shared a single one for all points.
    bool sampleWaterContact(const qvstl::vector<Vec4>& points, uint16_t* caches, bool shared,
                            qvstl::vector<Vec4>& positions, qvstl::vector<Vec4>& velocities);
    uint16_t nearestTriangle(const Vec4& point) const;

    HullFloatPhysicsData* m_data;
    HullVehicle* m_vehicle;
    Vec4 m_flowOffset{};
    HullKey m_key{};
    qvstl::vector<HullTriangle> m_triangles;
    qvstl::vector<qvstl::vector<Vec4>> m_vertexLists;
    float m_health[9];
    qvstl::vector<Vec4> m_samplePointsA;
    qvstl::vector<uint16_t> m_samplePointTriangles;
    qvstl::vector<Vec4> m_samplePointsB;
    uint16_t m_lastTriangleB = kNoTriangle;
    float m_planeHeight = 0.0f;
    const WaterHeightSource* m_waterSource = nullptr;
    bool m_warnedSplits = false;
};

} // namespace km
