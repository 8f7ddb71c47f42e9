// What the game renderer asks of the mesh subsystem: the mesh manager's frame, start-up and
// shut-down steps, the mesh streaming manager (pending work, request count, its frame job, the
// job currently running and the start of the next streaming job) and the variation manager's
// pending changes, plus the "Mesh" settings. The mesh subsystem is not built yet: the Null
// versions do nothing and stream nothing.
//
// Entry points: MeshManager, MeshStreamingManager, MeshVariationManager and their Null
// versions, g_meshManager, g_meshStreamingManager, g_meshVariationManager, MeshSettings.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "External/Qv/Jobs/JobScheduler.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(RenderMesh)

// The "Mesh" settings.
class MeshSettings : public DataContainer
{
    KM_REFLECTED_CLASS(MeshSettings)
public:
    CString OverrideShadersShaderName;
    CString OverrideShadersMeshName;
    int32_t ForceLod = -1;
    float GlobalLodScale = 1.0f;
    bool LoadingEnabled = true;
};

MeshSettings* createMeshSettings();

class MeshManager
{
public:
    virtual ~MeshManager() = default;
    virtual void startup() = 0;
    virtual void shutdown() = 0;
    virtual void frame() = 0;
};

class MeshStreamingManager
{
public:
    virtual ~MeshStreamingManager() = default;
    virtual bool hasPending() const = 0;
    virtual bool isBusy() const = 0;
    virtual uint32_t requestCount() const = 0;
    // This frame's streaming job (may be empty).
    virtual Qv::Jobs::JobInstanceHandle frameJob() = 0;
    virtual Qv::Jobs::JobInstanceHandle currentJob() const = 0;
    // Starts the next streaming job after predecessor (none when it is empty).
    virtual Qv::Jobs::JobInstanceHandle
    startStreamingJob(const Qv::Jobs::JobInstanceHandle& predecessor) = 0;

    // A level start-up re-creates the pool; false while the old pool still holds data that
    // cannot be released yet. bytes 0: the size from the manager's own settings.
    virtual bool recreatePool(uint64_t bytes) { return (void)bytes, true; }
    // Called when a load that had to be forced into the pool did not fit.
    virtual void setForceLoadNotFitCallback(void (*callback)()) { (void)callback; }
    // The "DumpPoolOnForceLoadNotFitting" setting, and the dump it asks for (which also clears
    // the "DebugDumpPool" request).
    virtual bool dumpsPoolOnForceLoadNotFitting() const { return false; }
    virtual void dumpPool() {}
};

class MeshVariationManager
{
public:
    virtual ~MeshVariationManager() = default;
    virtual void applyPendingChanges() = 0;
};

class NullMeshManager final : public MeshManager
{
public:
    void startup() override {}
    void shutdown() override {}
    void frame() override {}
};

class NullMeshStreamingManager final : public MeshStreamingManager
{
public:
    bool hasPending() const override { return false; }
    bool isBusy() const override { return false; }
    uint32_t requestCount() const override { return 0; }
    Qv::Jobs::JobInstanceHandle frameJob() override { return {}; }
    Qv::Jobs::JobInstanceHandle currentJob() const override { return {}; }
    Qv::Jobs::JobInstanceHandle startStreamingJob(const Qv::Jobs::JobInstanceHandle&) override
    {
        return {};
    }
};

class NullMeshVariationManager final : public MeshVariationManager
{
public:
    void applyPendingChanges() override {}
};

// The installed managers, or null (callers test before use).
extern MeshManager* g_meshManager;
extern MeshStreamingManager* g_meshStreamingManager;
extern MeshVariationManager* g_meshVariationManager;

} // namespace km
