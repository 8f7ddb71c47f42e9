// The deterministic physics back end for tests: it records every kit call it receives in order,
// keeps the kit's per-thread slots, and gives each world step a fixed number of dummy jobs, so
// tests can see which kit thread ran which job.
//
// Invariants: the call log is append-only and guarded by one lock (any thread may call); job
// counters are atomics; a ScriptedSystem must outlive everything it created.
//
// Bodies move by velocity x dt at each step's finish and nothing else acts on them; ray casts
// answer the hits a test scripts.
//
// Entry points: ScriptedSystem (call log, jobsPerStep, thread-slot queries, setRayHits),
// ScriptedCall.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Platform::Physics
{

enum class ScriptedOp : uint8_t
{
    StartMemory,
    QuitMemory,
    StartBase,
    QuitBase,
    SetErrorHandler,
    ConstructThreadMemory,
    DestroyThreadMemory,
    InitThreadMemory,
    QuitThreadMemory,
    InitThread,
    QuitThread,
    CreateJobQueue,
    DestroyJobQueue,
    CreateWorld,
    DestroyWorld,
    BeginStep,
    FinishStep,
    AddBody,
    RemoveBody,
    RefreshFilter,
};

struct ScriptedCall
{
    ScriptedOp op;
    const void* object; // the memory, queue, world or handler concerned
    int64_t value;      // flags, solver bytes, jobs queued, ...
    const char* text;   // names given with the call (static texts only)
};

class ScriptedSystem final : public System
{
public:
    static constexpr int32_t kLogCapacity = 4096;
    static constexpr int32_t kMaxThreadNumbers = 16;

    explicit ScriptedSystem(int32_t jobsPerStep = 8) : m_jobsPerStep(jobsPerStep) {}
    ~ScriptedSystem() override;

    // ---- Test controls ----------------------------------------------------------------------
    void setJobsPerStep(int32_t jobs) { m_jobsPerStep = jobs; }
    int32_t callCount() const;
    ScriptedCall call(int32_t index) const;
    int32_t countOf(ScriptedOp op) const;
    void clearLog();
    // Jobs run so far by kit thread number n (threads without a number count under 0).
    int32_t jobsRunBy(int32_t threadNumber) const;
    // The calling thread's installed memory and thread number.
    static ThreadMemory* currentThreadMemory();
    static int32_t currentThreadNumber();
    ErrorHandler* errorHandler() const { return m_handler; }
    KitAllocator* allocator() const { return m_allocator; }
    // Live thread memories (constructed and not destroyed) and whether one is registered.
    int32_t liveThreadMemories() const { return m_liveMemories.load(); }
    static bool isRegistered(const ThreadMemory& memory);
    static const char* registeredName(const ThreadMemory& memory);

    // ---- System ------------------------------------------------------------------------------
    ThreadMemory* startMemory(KitAllocator& allocator, int32_t solverBufferBytes) override;
    void quitMemory() override;
    void startBase(ThreadMemory& memory) override;
    void quitBase() override;
    void setErrorHandler(ErrorHandler* handler) override;
    size_t threadMemorySize() const override;
    ThreadMemory* constructThreadMemory(void* block) override;
    void destroyThreadMemory(ThreadMemory& memory) override;
    void initThreadMemory(ThreadMemory& memory, const char* name, uint32_t flags) override;
    void quitThreadMemory(ThreadMemory& memory, uint32_t flags) override;
    void initThread(ThreadMemory& memory) override;
    void quitThread() override;
    void setThreadNumber(int32_t number) override;
    JobQueue* createJobQueue() override;
    void destroyJobQueue(JobQueue* queue) override;
    World* createWorld(const WorldDescription& description) override;
    Shape* createSphere(float radius) override;
    Shape* createBox(const float halfExtents[3]) override;
    Shape* createHeightfield(const HeightfieldDescription& description) override;
    Shape* createList(Shape* const* children, const float (*offsets)[3], int32_t count) override;
    Shape* createMesh(const MeshDescription& description) override;
    Shape* createSimpleMesh(const MeshDescription& description) override;
    Shape* createCapsule(const float a[3], const float b[3], float radius) override;
    Shape* createCylinder(const float a[3], const float b[3], float radius,
                          float convexRadius) override;
    Shape* createTransform(Shape* child, const float translation[3],
                           const float rotation[4]) override;
    // Answers the closest scripted hit without a body.
    bool castRayLocal(const Shape& shape, const float from[3], const float to[3],
                      RayHit& hit) override;
    // Hands every scripted hit without a body, in the order set, while the collector's
    // early-out fraction admits it.
    void castRayLocal(const Shape& shape, const float from[3], const float to[3],
                      RayCollector& collector) override;

    // Ray casts of every world answer these hits, in this order (bodies not added are skipped);
    // hits without a body answer shape-local casts.
    void setRayHits(const RayHit* hits, int32_t count);
    const std::vector<RayHit>& rayHits() const { return m_rayHits; }
    // Closest-point queries answer these points (those beyond the query's tolerance or on bodies
    // not added are left out).
    void setClosestPoints(const ClosestPoint* points, int32_t count);
    const std::vector<ClosestPoint>& closestPointsScript() const { return m_closestPoints; }
    // The bodies that overlap the phantom from now on (those not added are left out); an added
    // phantom's listeners are told at once, and again after each step.
    void raiseOverlaps(Phantom& phantom, Body* const* bodies, int32_t count);
    // Tells the two bodies' contact listeners of a new contact; answers the event as they left
    // it (disabled, friction, inverse-mass scales).
    static ContactEvent raiseContactEvent(Body& a, Body& b, const float normal[3], float distance);
    // The same, answering only whether a listener disabled the contact.
    static bool raiseContact(Body& a, Body& b, const float normal[3], float distance)
    {
        return raiseContactEvent(a, b, normal, distance).isDisabled();
    }

    // Used by the back end's queue and world.
    void record(ScriptedOp op, const void* object, int64_t value, const char* text = nullptr);
    void noteJobRun();
    int32_t jobsPerStep() const { return m_jobsPerStep; }

private:
    mutable std::mutex m_lock;
    ScriptedCall m_log[kLogCapacity] = {};
    int32_t m_logCount = 0;
    int32_t m_jobsPerStep;
    std::atomic<int32_t> m_jobsRun[kMaxThreadNumbers] = {};
    std::atomic<int32_t> m_liveMemories{0};
    KitAllocator* m_allocator = nullptr;
    ThreadMemory* m_mainMemory = nullptr;
    ErrorHandler* m_handler = nullptr;
    std::vector<RayHit> m_rayHits;
    std::vector<ClosestPoint> m_closestPoints;
};

} // namespace Platform::Physics
