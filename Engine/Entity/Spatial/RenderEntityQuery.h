// The renderer's visibility query over a realm's four entity grids. "entityGRenQuery" jobs claim
// grid cells one at a time (an atomic add on the grid's cursor), test the cell's spheres against
// up to sixteen views, refine the survivors with their packed boxes (screen size, small-object
// and whole-on-screen culling, the occlusion grid) and append what stays to one shared output
// array, reserving room with one atomic add per cell. The output count is clamped to the
// capacity at the end. The owning manager's grid flushes wait for the query's group job.
#pragma once

#include "Engine/Core/Jobs/JobEntry.h"
#include "Engine/Core/Math/Frustum.h"
#include "Engine/Core/Math/MathTypes.h"
#include "External/Qv/Jobs/JobScheduler.h"

#include <atomic>
#include <cstdint>

namespace km
{

class EntityGrid;
class SpatialEntity;
class SpatialQueryManager;

constexpr uint32_t kRenderQueryMaxViews = 16;
constexpr uint32_t kRenderQueryMaxJobs = 16;
constexpr uint32_t kOcclusionGridWidth = 256;
constexpr uint32_t kOcclusionGridHeight = 114;

struct RenderQueryOutput
{
    SpatialEntity* entity;
    uint16_t viewMask; // bit v: view v sees the entity
    uint16_t classId;
    float size; // screen size times the size scale
    uint32_t unused;
};

// A view's eight planes as two groups of four (x, y, z and constant coefficients, four lanes
// each): a sphere is outside a plane when a*c.x + b*c.y + d*c.z + e > r.
using RenderQueryView = FrustumPlanesSoA;

struct RenderEntityQuery
{
    std::atomic<uint32_t> cursors[4];
    std::atomic<uint32_t>* cursorPointers[4];
    Vec4 cameraPosition;
    Mat4 viewProjection;           // row vectors: clip = (x, y, z, 1) * viewProjection
    const uint16_t* occlusionGrid; // 256 x 114 depths, row by row, or null
    float sizeScale;
    float minimumSize;
    uint16_t occlusionExemptMask;
    uint16_t terrainViewMask; // the exempt views the terrain test never takes away
    uint16_t smallObjectViewMask;
    // Terrain: a grid of heights (row by row, rowLength x rowCount cells of cellSize from
    // (startX, startZ)), or null for a floor 3 units below each box; terrainPresent enables the
    // test for entries left with exempt views only.
    const int16_t* heights;
    uint32_t rowLength;
    uint32_t rowCount;
    float cellSize;
    float heightScale;
    float startX, startZ;
    uint8_t terrainPresent;
    Vec4 sweep;                  // the box is also laid over the terrain moved by this
    RenderQueryView terrainView; // the second view volume
    Mat4 terrainTransform;       // depth of the kept part: w of (x, y, z, 1) * this
    uint32_t outputCapacity;
    uint32_t viewCount;
    const EntityGrid* grids[4];
    uint32_t gridCount;
    RenderQueryView views[kRenderQueryMaxViews];
    RenderQueryOutput* output;
    std::atomic<uint32_t>* outputCount;
    // The launch records of the query's jobs.
    JobEntry jobs[kRenderQueryMaxJobs];
};

// Sets up the grids and cursors, starts min(workers + 1, 16) jobs over the record and answers the
// handle of their group job (also handed to the manager, whose grid flushes wait for it). Without
// a job scheduler the query runs at once and the empty handle is answered.
// When parent is valid, every job waits for it to finish.
Qv::Jobs::JobInstanceHandle
startRenderEntityQuery(SpatialQueryManager& manager, RenderEntityQuery& query,
                       const Qv::Jobs::JobInstanceHandle& parent = Qv::Jobs::JobInstanceHandle());
void runRenderQueryJob(RenderEntityQuery& query);
uint32_t renderQueryJobCount(int32_t workers);

} // namespace km
