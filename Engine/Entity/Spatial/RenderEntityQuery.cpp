// Render query jobs: cell claiming, view masks, box refinement and output batching.
#include "Engine/Entity/Spatial/RenderEntityQuery.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/Spatial/EntityGrid.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace km
{

namespace
{

struct Projected
{
    float minX, minY, maxX, maxY;
    float screenSize;
    bool cameraInside;
    float axes[3][3];
};

Vec4 transformPoint(const Mat4& m, float x, float y, float z)
{
    return Vec4{
        x * m.m11 + y * m.m21 + z * m.m31 + m.m41, x * m.m12 + y * m.m22 + z * m.m32 + m.m42,
        x * m.m13 + y * m.m23 + z * m.m33 + m.m43, x * m.m14 + y * m.m24 + z * m.m34 + m.m44};
}

// The packed box's eight corners on screen.
Projected project(const RenderEntityQuery& q, const GridSphere& sphere, const GridPackedBox& box)
{
    Projected p{};
    const float dx = q.cameraPosition.x - sphere.x, dy = q.cameraPosition.y - sphere.y,
                dz = q.cameraPosition.z - sphere.z;
    p.cameraInside = dx * dx + dy * dy + dz * dz <= sphere.radius * sphere.radius;

    float x = EntityGrid::dequantiseRotation(box.rotation[0]);
    float y = EntityGrid::dequantiseRotation(box.rotation[1]);
    float z = EntityGrid::dequantiseRotation(box.rotation[2]);
    float w = EntityGrid::dequantiseRotation(box.rotation[3]);
    const float n = x * x + y * y + z * z + w * w;
    const float s = n > 0.0f ? 2.0f / n : 0.0f;
    // Rows of the rotation (row-vector convention), each scaled by its half extent and length.
    const float rows[3][3] = {{1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)},
                              {s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x)},
                              {s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y)}};
    float(&axes)[3][3] = p.axes;
    for (int a = 0; a < 3; ++a)
    {
        const float scale =
            EntityGrid::unpackHalf(box.values[4 + a]) * EntityGrid::unpackHalf(box.values[7 + a]);
        for (int k = 0; k < 3; ++k)
            axes[a][k] = rows[a][k] * scale;
    }
    p.minX = p.minY = 1e30f;
    p.maxX = p.maxY = -1e30f;
    for (int corner = 0; corner < 8; ++corner)
    {
        float c[3] = {sphere.x, sphere.y, sphere.z};
        for (int a = 0; a < 3; ++a)
        {
            const float sign = (corner >> a) & 1 ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k)
                c[k] += sign * axes[a][k];
        }
        Vec4 clip = transformPoint(q.viewProjection, c[0], c[1], c[2]);
        const float cw = clip.w > 1e-6f ? clip.w : 1e-6f;
        p.minX = std::min(p.minX, clip.x / cw);
        p.maxX = std::max(p.maxX, clip.x / cw);
        p.minY = std::min(p.minY, clip.y / cw);
        p.maxY = std::max(p.maxY, clip.y / cw);
    }
    const float ex = std::clamp(p.maxX, -1.0f, 1.0f) - std::clamp(p.minX, -1.0f, 1.0f);
    const float ey = std::clamp(p.maxY, -1.0f, 1.0f) - std::clamp(p.minY, -1.0f, 1.0f);
    p.screenSize = std::clamp(0.5f * std::max(ex, ey), 0.0f, 1.0f);
    if (p.cameraInside)
        p.screenSize = 1.0f;
    return p;
}

// True when some occlusion cell under the rectangle lies farther than the entry's nearest depth.
bool visibleInOcclusionGrid(const RenderEntityQuery& q, const Projected& p, const GridSphere& s)
{
    auto unit = [](float v) { return (std::clamp(v, -1.0f, 1.0f) + 1.0f) * 0.5f; };
    auto column = [](int32_t c) {
        return c < 0 || c > int32_t(kOcclusionGridWidth) - 2 ? kOcclusionGridWidth - 1
                                                             : uint32_t(c);
    };
    auto row = [](int32_t r) {
        return r < 0 || r > int32_t(kOcclusionGridHeight) - 2 ? kOcclusionGridHeight - 1
                                                              : uint32_t(r);
    };
    const int32_t c0 = int32_t(unit(p.minX) * kOcclusionGridWidth);
    int32_t c1 = int32_t(unit(p.maxX) * kOcclusionGridWidth);
    const int32_t r0 = int32_t(unit(p.minY) * kOcclusionGridHeight);
    int32_t r1 = int32_t(unit(p.maxY) * kOcclusionGridHeight);
    c1 = std::max(c1, c0 + 1);
    r1 = std::max(r1, r0 + 1);
    const float dx = q.cameraPosition.x - s.x, dy = q.cameraPosition.y - s.y,
                dz = q.cameraPosition.z - s.z;
    const float nearest = std::max(0.0f, std::sqrt(dx * dx + dy * dy + dz * dz) - s.radius);
    const uint16_t depth = uint16_t(std::min(nearest, 65535.0f));
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c)
            if (q.occlusionGrid[row(r) * kOcclusionGridWidth + column(c)] > depth)
                return true;
    return false;
}

struct WorldBox
{
    float lo[3], hi[3];
};

// The axis-aligned box around the packed box.
WorldBox worldBoxOf(const GridSphere& s, const float axes[3][3])
{
    WorldBox b;
    const float c[3] = {s.x, s.y, s.z};
    for (int k = 0; k < 3; ++k)
    {
        const float e = std::fabs(axes[0][k]) + std::fabs(axes[1][k]) + std::fabs(axes[2][k]);
        b.lo[k] = c[k] - e;
        b.hi[k] = c[k] + e;
    }
    return b;
}

// The terrain floor under the box and its swept copy; false when the test is skipped (more than
// 16 cells, or cells outside the grid).
bool terrainFloor(const RenderEntityQuery& q, const WorldBox& b, float* floor)
{
    if (q.heights == nullptr)
    {
        *floor = b.lo[1] - 3.0f;
        return true;
    }
    if (!(q.cellSize > 0.0f))
        return false;
    const float x0 = std::min(b.lo[0], b.lo[0] + q.sweep.x),
                x1 = std::max(b.hi[0], b.hi[0] + q.sweep.x);
    const float z0 = std::min(b.lo[2], b.lo[2] + q.sweep.z),
                z1 = std::max(b.hi[2], b.hi[2] + q.sweep.z);
    const float c0 = std::floor((x0 - q.startX) / q.cellSize),
                c1 = std::floor((x1 - q.startX) / q.cellSize);
    const float r0 = std::floor((z0 - q.startZ) / q.cellSize),
                r1 = std::floor((z1 - q.startZ) / q.cellSize);
    if (!(c0 >= 0.0f && r0 >= 0.0f && c1 < float(q.rowLength) && r1 < float(q.rowCount)))
        return false;
    if ((c1 - c0 + 1.0f) * (r1 - r0 + 1.0f) > 16.0f)
        return false;
    uint16_t lowest = 0xffff;
    for (uint32_t r = uint32_t(r0); r <= uint32_t(r1); ++r)
        for (uint32_t c = uint32_t(c0); c <= uint32_t(c1); ++c)
            lowest = std::min(lowest, uint16_t(q.heights[r * q.rowLength + c]));
    *floor = float(lowest) * q.heightScale;
    return true;
}

// The part of the box above the terrain: false when the terrain hides it from the views it
// tests.
bool terrainHides(const RenderEntityQuery& q, WorldBox b)
{
    float floor;
    if (!terrainFloor(q, b, &floor))
        return false;
    if (b.hi[1] <= floor)
        return true; // wholly under the terrain
    b.lo[1] = std::max(b.lo[1], floor);
    const float* cam = &q.cameraPosition.x;
    bool inside = true;
    for (int k = 0; k < 3; ++k)
        inside = inside && cam[k] >= b.lo[k] && cam[k] <= b.hi[k];
    if (inside)
        return false;
    Projected p{};
    p.minX = p.minY = 1e30f;
    p.maxX = p.maxY = -1e30f;
    float nearest = 1e30f;
    for (int corner = 0; corner < 8; ++corner)
    {
        const float x = corner & 1 ? b.hi[0] : b.lo[0];
        const float y = corner & 2 ? b.hi[1] : b.lo[1];
        const float z = corner & 4 ? b.hi[2] : b.lo[2];
        const Vec4 clip = transformPoint(q.viewProjection, x, y, z);
        const float cw = clip.w > 1e-6f ? clip.w : 1e-6f;
        p.minX = std::min(p.minX, clip.x / cw);
        p.maxX = std::max(p.maxX, clip.x / cw);
        p.minY = std::min(p.minY, clip.y / cw);
        p.maxY = std::max(p.maxY, clip.y / cw);
        nearest = std::min(nearest, transformPoint(q.terrainTransform, x, y, z).w);
    }
    if (p.maxX < -1.0f || p.minX > 1.0f || p.maxY < -1.0f || p.minY > 1.0f)
        return true;
    AxisAlignedBox box;
    box.min = Vec3{b.lo[0], b.lo[1], b.lo[2], 0.0f};
    box.max = Vec3{b.hi[0], b.hi[1], b.hi[2], 0.0f};
    if (q.terrainView.classifyBox(box) == FrustumOutside)
        return true;
    if (q.occlusionGrid == nullptr)
        return false;
    // A sphere of radius 0 at the nearest depth stands for the kept part.
    const GridSphere probe{cam[0], cam[1], cam[2] + std::max(nearest, 0.0f), 0.0f};
    return !visibleInOcclusionGrid(q, p, probe);
}

void runCell(RenderEntityQuery& q, const GridCell& cell, uint32_t count)
{
    RenderQueryOutput batch[kGridCellSlots];
    uint32_t batchCount = 0;
    for (uint32_t slot = 0; slot < count; ++slot)
    {
        const GridSphere& s = cell.spheres[slot];
        uint16_t mask = 0;
        for (uint32_t v = 0; v < q.viewCount && v < kRenderQueryMaxViews; ++v)
        {
            const RenderQueryView& view = q.views[v];
            bool inside = true;
            for (int group = 0; group < 2 && inside; ++group)
                for (int lane = 0; lane < 4; ++lane)
                {
                    const float(*g)[4] = &view.v[group * 4];
                    if (g[0][lane] * s.x + g[1][lane] * s.y + g[2][lane] * s.z + g[3][lane] >
                        s.radius)
                    {
                        inside = false;
                        break;
                    }
                }
            if (inside)
                mask |= uint16_t(1u << v);
        }
        const GridEntry& entry = cell.entries[slot];
        if (mask == 0 || entry.bit13 == 0 || entry.entity == nullptr)
            continue;
        const Projected p = project(q, s, cell.boxes[slot]);
        const float size = p.screenSize * q.sizeScale;
        if (size < q.minimumSize)
            mask &= uint16_t(~q.smallObjectViewMask);
        if (mask != 0 && entry.cullSize > size && p.minX >= -1.0f && p.maxX <= 1.0f &&
            p.minY >= -1.0f && p.maxY <= 1.0f)
            continue;
        if (mask != 0 && q.occlusionGrid != nullptr && !p.cameraInside &&
            !visibleInOcclusionGrid(q, p, s))
        {
            mask &= q.occlusionExemptMask;
            // Views exempt from the occlusion grid may still lose the entity behind the terrain.
            if (mask != 0 && q.terrainPresent && terrainHides(q, worldBoxOf(s, p.axes)))
                mask &= q.terrainViewMask;
        }
        if (mask == 0)
            continue;
        batch[batchCount++] = RenderQueryOutput{entry.entity, mask, entry.classId, size, 0};
    }
    if (batchCount == 0)
        return;
    const uint32_t position = q.outputCount->fetch_add(batchCount);
    if (position >= q.outputCapacity)
        return;
    const uint32_t fit = std::min(batchCount, q.outputCapacity - position);
    std::memcpy(static_cast<void*>(q.output + position), batch, fit * sizeof(RenderQueryOutput));
}

void renderJobEntry(uintptr_t query, uintptr_t, uintptr_t, uintptr_t)
{
    runRenderQueryJob(*reinterpret_cast<RenderEntityQuery*>(query));
}

} // namespace

uint32_t renderQueryJobCount(int32_t workers)
{
    return uint32_t(std::clamp(workers + 1, 1, int32_t(kRenderQueryMaxJobs)));
}

void runRenderQueryJob(RenderEntityQuery& q)
{
    for (uint32_t g = 0; g < q.gridCount && g < 4; ++g)
    {
        const EntityGrid* grid = q.grids[g];
        if (grid == nullptr)
            continue;
        // Only block 0 of a grid is ever filled.
        const GridBlock& block = grid->block(0);
        for (;;)
        {
            const uint32_t next = q.cursorPointers[g]->fetch_add(1);
            if (next >= block.cellsUsed)
                break;
            runCell(q, *block.cells[next], block.counts[next]);
        }
    }
    const uint32_t count = q.outputCount->load();
    if (count > q.outputCapacity)
        q.outputCount->exchange(q.outputCapacity);
}

Qv::Jobs::JobInstanceHandle startRenderEntityQuery(SpatialQueryManager& manager,
                                                   RenderEntityQuery& q,
                                                   const Qv::Jobs::JobInstanceHandle& parent)
{
    q.gridCount = 4;
    for (uint32_t g = 0; g < 4; ++g)
    {
        q.grids[g] = manager.grid(g);
        q.cursors[g].store(0);
        q.cursorPointers[g] = &q.cursors[g];
    }
    if (g_jobScheduler == nullptr)
    {
        runRenderQueryJob(q);
        return Qv::Jobs::JobInstanceHandle();
    }
    const Qv::Jobs::JobDeclaration declaration("entityGRenQuery", &renderJobEntry, 128, 63);
    const uint32_t jobs = renderQueryJobCount(g_jobScheduler->GetWorkerCount());
    Qv::Jobs::JobInstanceHandle handles[kRenderQueryMaxJobs];
    for (uint32_t i = 0; i < jobs; ++i)
    {
        if (parent.IsValid())
        {
            handles[i] = g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&q));
            // Dispatched when the parent completes.
            handles[i].AddContinuation(parent);
            continue;
        }
        q.jobs[i].setDeclaration(declaration);
        q.jobs[i].setUserData(&q, 0, 0, 0);
        addJobEntry(*g_jobScheduler, handles[i], q.jobs[i]);
    }
    // Job names are cut to 15 characters.
    Qv::Jobs::JobInstanceHandle group =
        scheduleGroupJob(nullptr, int32_t(jobs), handles, 63, "entityGRenQGrp");
    manager.setRenderQueryHandle(group);
    return group;
}

} // namespace km
