// The shader system: the hub through which renderers draw surface shaders. It owns the
// "ShaderSystem" settings (changes become effective at the next frame start, from a clone),
// the frame memory ("shaderFrame", bump allocation by atomic add, bounded by
// FrameMemoryBufferSize and rewound at every frame end), the surface shader handles by
// case-insensitive name hash, the interned geometry declarations, the loaded shader databases
// and the binding of handles to their solutions, and two wrapping shader times.
//
// Locks, in this order: the frame lock (entered by beginFrame, left by endFrame, which may run
// on another thread: the "renderDispatch" job), then the object lock (databases, handle and
// declaration maps); the pending lock guards the databases added since the last frame start
// and is taken alone or inside the object lock.
//
// Entry points: ShaderSystem, DxShaderSystem, g_shaderSystem, ShaderSystemSettings,
// createShaderSystemSettings, SurfaceShaderHandle, GeometryDeclarationObject,
// ShaderTextureHandle, FrameAllocator, shaderRenderPathForFeatureLevel,
// shaderRenderPathForRenderer, setShaderLogSink.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/ShaderTypes.h"
#include "External/Qv/Jobs/JobScheduler.h"
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class DxRenderer;
class SettingsManager;
class ShaderDatabase;
class ShaderSystem;
class Stream;
struct DrawListDesc;
struct SortList;
struct ShaderParameterRecord;
struct ShaderSolution;

KM_DECLARE_REFLECTION_MODULE(RenderShader)

// Where the shader system's and the databases' log lines go (standard error by default).
using ShaderLogSink = void (*)(void* user, const char* line);
void setShaderLogSink(ShaderLogSink sink, void* user);
void shaderLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

class ShaderSystemSettings : public DataContainer
{
    KM_REFLECTED_CLASS(ShaderSystemSettings)
public:
    uint32_t FrameMemoryBufferSize = 3145728;
    bool FlushEnable = true;
    bool DispatchDirectEnable = true;
    bool DrawStats = false;
    bool DrawAdvancedStats = false;
    bool DrawZOnly = true;
    bool DrawOpaque = true;
    bool DrawOpaqueAlphaTest = true;
    bool DrawOpaqueAlphaTestDecal = true;
    bool DrawOpaqueAlphaTestSimple = true;
    bool DrawTransparent = true;
    bool DrawTransparentDecal = true;
    bool DrawInlineBlocks = false;
    bool DrawStreamedTextureBlocks = false;
    bool DrawNonStreamedTextureBlocks = false;
    bool DrawInstancedBlocks = false;
    bool DrawNonInstancedBlocks = false;
    bool DrawTileClassifiedBlocks = false;
    bool TileClassificationEnable = false;
    bool OnDemandBuildingEnable = false;
    bool OnDemandPrimingEnable = false;
    bool OnDemandMonitoringEnable = false;
    bool DatabaseLoadingEnable = true;
    bool AlphaBlendEnable = false;
    bool ForceDoubleSided = false;
    bool ForcePointFiltering = false;
    bool ZeroViewportEnable = false;
    bool DepthEnable = false;
    bool DepthWriteEnable = false;
    bool DepthTestEnable = false;
    bool StencilEnable = false;
    bool ClipPlanesEnable = false;
    float MipmapBias = 0.0f;
    uint32_t MaxAnisotropy = 2;
    uint32_t ZOnlyMaxAnisotropy = 1;
    float XenonTrilinearThreshold = 0.0f;
    bool SinglePrimitiveEnable = false;
    bool DrawCallEnable = true;
    uint32_t DrawCallMultiplier = 1;
    bool PixBlockEventsEnable = false;
    bool ShaderPixScopeEnable = false;
    bool GcmReplayMarkersEnable = false;
    bool SortBlocksEnable = false;
    bool SimpleTexturesEnable = false;
    bool SimpleTextureFilteringEnable = false;
    Vec3 DebugNonFiniteColor{1, 0, 0, 0};
    bool LogEnable = false;
    bool SingleFrameLogEnable = false;
    bool SingleFrameLogOverwrite = false;
    bool SingleFrameBlockLogEnable = false;
    bool DumpAllocatorContents = false;
    uint32_t OverdrawMaxLayerCount = 0;
    uint32_t DxMaxInstructionCount = 0;
    bool SimplePixelShaderEnable = false;
    bool SimpleVertexShaderEnable = false;
    bool PseudoInstancingEnable = false;
    bool StatesEnable = true;
    bool PixelConstantsEnable = false;
    bool VertexConstantsEnable = false;
    bool PixelConstantRedundancyCheckingEnable = false;
    bool VertexConstantRedundancyCheckingEnable = false;
    bool BoneConstantOptimizationEnable = false;
    bool TextureGammaCorrectionEnable = false;
    bool DispatchExecuteEnable = true;
    int32_t DispatchPrepareJobCount = -1;
    bool DispatchPrepareBlockEnable = false;
    bool XenonDispatchJobEnable = false;
    uint32_t XenonDispatchJobCount = 0;
    uint32_t XenonDispatchBlocksPerJob = 0;
    uint32_t XenonDispatchMinJobBlockCount = 0;
    bool XenonDispatchOnlyJob = false;
    bool XenonDispatchBlockOnCmdBufEnable = false;
    uint32_t XenonDispatchCmdBufferSegmentSize = 0;
    uint32_t XenonDispatchCmdBufferSize = 0;
    bool XenonHiZEnable = false;
    bool XenonGprChangeEnable = false;
    bool Ps3PixelShaderRedundancyCheckingEnable = false;
    bool Ps3PixelShaderHashStoreEnable = false;
    bool Ps3DispatchPrepareSpuJobEnable = false;
    bool Ps3DispatchSetupSpuJobEnable = false;
    bool Ps3GeometryJobEnable = false;
    uint32_t Ps3GeometryJobCount = 0;
    uint32_t Ps3GeometryJobSpuCount = 0;
    bool Ps3GeometryJobWithoutDispatchJobEnable = false;
    bool Ps3GeometryDebugRenderEnable = false;
    bool Ps3DrawEdgeGeometryEnable = false;
    bool Ps3DrawNonEdgeGeometryEnable = false;
    bool Ps3TriangleCullEnable = false;
    bool Ps3TriangleFrustumCullEnable = false;
    bool Ps3TriangleBackfaceCullEnable = false;
    bool Ps3TriangleCullZPassEnable = false;
    bool Ps3TriangleCullDoubleSidedEnable = false;
    bool Ps3TriangleCull1BoneSkinningEnable = false;
    bool Ps3TriangleCull4BoneSkinningEnable = false;
    bool Ps3TrianglePartCullEnable = false;
    bool Ps3DrawBlockCullEnable = false;
    bool Ps3PartitionFrustumCullEnable = false;
    bool Ps3PartitionClipPlaneCullEnable = false;
    bool Ps3PartitionVolumeCullEnable = false;
    bool Ps3SpuInstancingEnable = false;
    bool Ps3SpuClipPlaneRejectEnable = false;
    bool Ps3SpuCullVolumesEnable = false;
    bool Ps3DispatchJobEnable = false;
    uint32_t Ps3DispatchJobCount = 0;
    uint32_t Ps3DispatchJobSpuCount = 0;
    bool Ps3DispatchOnlyJob = false;
    uint32_t Ps3DispatchBlocksPerJob = 0;
    bool Ps3DispatchSpuBufferLinkingEnable = false;
    bool Ps3DispatchFrameBlockEnable = false;
    bool Ps3SCullEnable = false;
    bool Ps3ZCullEnable = false;
    int32_t Ps3ZCullInFrontLimit = 0;
    int32_t Ps3ZCullBehindLimit = 0;
    uint32_t Ps3MinMipmap = 0;
    uint32_t Ps3MaxMipmap = 0;
    bool Ps3TxpDemotionEnable = false;
    bool Ps3CmdBufVertexShaderInlineEnable = false;
    bool Ps3CmdBufClearEnable = false;
    bool Ps3SpuYieldingEnable = true;
    uint32_t Ps3GeometryYieldGranularity = 0;
    bool Ps3FlushEnable = false;
    bool Ps3FinishEnable = false;
    bool DxMultisampleEnable = false;
    bool DxSamplerStatesEnable = true;
    bool DxBatchedSamplerStatesEnable = false;
    bool DxBatchedTexturesEnable = false;
    bool DxStatesEnable = true;
    uint32_t DxVsFunctionConstantBufferSize = 256;
    uint32_t DxPsFunctionConstantBufferSize = 92;
    uint32_t DxVsExternalConstantBufferSize = 32;
    uint32_t DxPsExternalConstantBufferSize = 64;
    bool DxDelayedShaderLoadingEnable = true;
    bool DxParallelShaderLoadingEnable = true;
    uint32_t DxMaxInstanceCount = 0;
    uint32_t DxFrameVertexBufferPoolSize = 0;
    uint32_t DxDispatchJobCount = 0;
    uint32_t DxDispatchJobMinBlockCount = 0;
    uint32_t DxDispatchJobBlocksPerCommandList = 256;
};

ShaderSystemSettings* createShaderSystemSettings();

// The render path of a feature-level index of the renderer's adapter: 1 ("10.0+") and 2
// ("10.1") Dx10Plus, 3 ("11") Dx11, 0 ("10.0") Dx10, for which no database body exists, so
// nothing draws rather than drawing with an unset path. No renderer: Dx11.
ShaderRenderPath shaderRenderPathForFeatureLevel(uint32_t featureLevelIndex);
ShaderRenderPath shaderRenderPathForRenderer(const DxRenderer* renderer);

// Per-frame memory: a block of a fixed size handed out by atomic add. An allocation that does
// not fit answers null; failures are counted and the first of each frame is logged.
class FrameAllocator
{
public:
    FrameAllocator(Allocator& allocator, uint32_t size, uint32_t alignment, const char* name);
    ~FrameAllocator();
    FrameAllocator(const FrameAllocator&) = delete;
    FrameAllocator& operator=(const FrameAllocator&) = delete;

    // size bytes aligned to alignment (a power of two, at most the block's alignment), or null.
    void* alloc(uint32_t size, uint32_t alignment = 16);
    // Back to offset 0: everything handed out is invalid from now on.
    void rewind();
    uint32_t size() const { return m_size; }
    uint32_t used() const { return m_offset.load(std::memory_order_relaxed); }
    uint64_t failedCount() const { return m_failed.load(std::memory_order_relaxed); }
    const char* name() const { return m_name; }
    bool owns(const void* p) const;
    const uint8_t* base() const { return m_base; }

private:
    Allocator* m_allocator;
    uint8_t* m_base;
    uint32_t m_size;
    uint32_t m_alignment;
    const char* m_name;
    std::atomic<uint32_t> m_offset{0};
    std::atomic<uint64_t> m_failed{0};
    std::atomic<bool> m_loggedThisFrame{false};
};

// One solution a handle resolves to, by permutation key hash.
struct SurfaceShaderSolutionEntry
{
    uint64_t keyHash;
    const ShaderSolution* solution;
};

// A surface shader as renderers hold it: created unresolved by getSurfaceShader, filled from
// the last-loaded live database that knows its name whenever the handles are bound.
class SurfaceShaderHandle
{
public:
    SurfaceShaderHandle(ShaderSystem* system, uint32_t nameHash);
    virtual ~SurfaceShaderHandle();
    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The release to zero makes the shader system forget the handle and destroys it.
    uint32_t release();
    virtual const char* name() const { return "Unknown"; }

    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }
    uint32_t nameHash() const { return m_nameHash; }
    // The object reference that draw states hold (DrawRefs.h).
    uint32_t drawRef() const { return m_drawRef; }
    bool isResolved() const { return m_resolved != 0; }
    SurfaceShaderType type() const { return m_type; }
    uint8_t flags() const { return m_flags; }
    uint8_t switchCount() const { return m_switchCount; }
    uint8_t defaultSwitchBits() const { return m_defaultSwitchBits; }
    const uint32_t* switchIds() const { return m_switchIds; }
    uint16_t valueParameterCount() const { return m_valueCount; }
    uint16_t textureParameterCount() const { return m_textureCount; }
    const ShaderParameterRecord* valueParameters() const { return m_values; }
    const ShaderParameterRecord* textureParameters() const { return m_textures; }
    uint32_t solutionCount() const { return m_solutionCount; }
    const SurfaceShaderSolutionEntry* solutions() const { return m_solutions; }
    // The solution of a key hash, or null.
    const ShaderSolution* findSolution(uint64_t keyHash) const;

private:
    friend class ShaderSystem;
    ShaderSystem* m_system;
    std::atomic<uint32_t> m_refCount{0};
    uint32_t m_nameHash;
    uint32_t m_drawRef;
    uint8_t m_resolved = 0;
    SurfaceShaderType m_type = SurfaceShaderType_Opaque;
    uint8_t m_flags = 0;
    uint8_t m_switchCount = 0;
    uint8_t m_defaultSwitchBits = 0;
    uint32_t m_switchIds[8] = {};
    uint16_t m_valueCount = 0;
    uint16_t m_textureCount = 0;
    const ShaderParameterRecord* m_values = nullptr;
    const ShaderParameterRecord* m_textures = nullptr;
    SurfaceShaderSolutionEntry* m_solutions = nullptr;
    uint32_t m_solutionCount = 0;
};

// An interned geometry declaration. Registered objects (made by the shader system) ask it to
// forget them when their last reference goes; databases hold unregistered ones of their own.
class GeometryDeclarationObject
{
public:
    GeometryDeclarationObject(ShaderSystem* system, const GeometryDeclaration& declaration,
                              uint32_t hash, bool registered);
    virtual ~GeometryDeclarationObject();
    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    uint32_t release();
    const GeometryDeclaration& declaration() const { return m_declaration; }
    virtual const char* name() const { return "Unknown"; }
    uint32_t hash() const { return m_hash; }
    // The object reference that draw records hold (DrawRefs.h).
    uint32_t drawRef() const { return m_drawRef; }
    bool isRegistered() const { return m_registered != 0; }
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    friend class ShaderSystem;
    ShaderSystem* m_system;
    std::atomic<uint32_t> m_refCount{0};
    uint32_t m_hash;
    uint8_t m_registered;
    uint32_t m_drawRef;
    GeometryDeclaration m_declaration;
};

// A counted object holding a texture name's case-insensitive hash; registered nowhere.
class ShaderTextureHandle
{
public:
    explicit ShaderTextureHandle(uint32_t nameHash) : m_nameHash(nameHash) {}
    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    uint32_t release();
    uint32_t nameHash() const { return m_nameHash; }

private:
    std::atomic<uint32_t> m_refCount{0};
    uint32_t m_nameHash;
};

// The frame lock: a binary gate that the thread holding it may enter again, and that endFrame
// may open from another thread (the frame moves to the dispatch job).
class ShaderFrameLock
{
public:
    ShaderFrameLock();
    ~ShaderFrameLock();
    void lock();
    void unlock();
    // Opens the gate whoever holds it (the end of a frame).
    void release();
    bool isHeld() const { return m_depth.load(std::memory_order_acquire) != 0; }

private:
    Event m_gate;
    std::atomic<uint32_t> m_owner{0};
    std::atomic<uint32_t> m_depth{0};
};

class ShaderSystem
{
public:
    // Creates and (when a manager is given) registers the "ShaderSystem" settings.
    ShaderSystem(Allocator& allocator, SettingsManager* settingsManager);
    virtual ~ShaderSystem();
    ShaderSystem(const ShaderSystem&) = delete;
    ShaderSystem& operator=(const ShaderSystem&) = delete;

    ShaderRenderPath getRenderPath() const { return m_renderPath; }
    // Null: a new default settings object. A clone becomes the pending settings, applied at
    // the next beginFrame.
    void setSettings(const ShaderSystemSettings* settings);
    ShaderSystemSettings* getSettings() const { return m_currentSettings; }
    // The object registered as "ShaderSystem" (made by the constructor).
    ShaderSystemSettings* getRegisteredSettings() const { return m_registeredSettings; }

    // The handle of a name (letter case ignored); created unresolved when new. The caller
    // takes a reference.
    SurfaceShaderHandle* getSurfaceShader(const char* name);
    ShaderTextureHandle* createTextureHandle(const char* name);
    GeometryDeclarationObject* getGeometryDeclaration(const GeometryDeclaration& declaration);

    void beginFrame();
    void clearFrameActive() { m_frameActive = false; }
    // Adds to both times, each wrapped into (-65536, 65536), and binds the handles.
    void advanceTime(float deltaA, float deltaB);
    // Rewinds the frame memory and leaves the frame lock (from any thread).
    void endFrame();
    // Draws one block at once; nothing at all for a null block or with FlushEnable or
    // DispatchDirectEnable off.
    void dispatchDirect(uint64_t userValue, const void* block, uint32_t categoryMask,
                        uint32_t renderMode, float passScalar, const void* viewBlock);
    FrameAllocator* getFrameAllocator() const { return m_frameAllocator; }
    // Time B for a non-zero which, else time A.
    float getTime(uint32_t which) const { return which ? m_timeB : m_timeA; }

    void addDatabase(ShaderDatabase* database);
    void removeDatabase(ShaderDatabase* database);
    void removeSurfaceShader(SurfaceShaderHandle* handle);
    void removeGeometryDeclaration(GeometryDeclarationObject* object);
    // Creates, loads (flag 1) and makes a database live at once; null when the body was not
    // for this path or malformed (nothing is added then).
    ShaderDatabase* loadDatabase(Allocator& allocator, const char* name, Stream& stream);
    virtual ShaderDatabase* createDatabase(Allocator& allocator, const char* name) = 0;
    // The draw state that applies where neither a draw nor its list's default state sets a
    // field, and its object reference.
    const DrawState& getDefaultDrawState() const { return m_defaultDrawState; }
    uint32_t getDefaultDrawStateRef() const { return m_defaultDrawStateRef; }
    // Prepares count draw lists (filter, resolve, sort; as "shaderPrepare" jobs when useJobs)
    // and hands them to the draw stage; answers its completion handle. recordSlots (one word
    // pointer per list, may be null) get 0 for a list with nothing to draw.
    Qv::Jobs::JobInstanceHandle dispatch(const DrawListDesc* descriptions, uint32_t count,
                                         uint32_t* const* recordSlots, bool useJobs);
    // The lists prepared by the last dispatch of this frame (for the draw stage and tests).
    const SortList* getLastSortLists() const { return m_lastSortLists; }
    // The missing-solution request has no effect.
    void requestMissingSolution(const void*, const void*, SurfaceShaderHandle*, uint64_t) {}

    bool isFrameActive() const { return m_frameActive; }
    bool isTimeAdvanced() const { return m_timeAdvanced; }
    bool areHandlesBound() const { return m_handlesBound; }
    uint32_t getLiveDatabaseCount() const { return uint32_t(m_liveDatabases.size()); }
    ShaderDatabase* getLiveDatabase(uint32_t index) const { return m_liveDatabases[index]; }
    uint32_t getPendingDatabaseCount();
    uint32_t getHandleCount();
    // Draw lists handed on by dispatchDirect (the draw path itself draws nothing yet).
    uint64_t getDirectDispatchCount() const { return m_directDispatchCount; }
    Allocator& allocator() const { return *m_allocator; }

protected:
    virtual void updateContexts() { applyPendingSettings(); }
    virtual void dispatchImpl() {}
    // The draw stage after the prepare stage. gate and barrier are the prepare jobs' start gate
    // and completion barrier when the stage itself must kick and wait (null otherwise). The
    // base draws nothing: it lets the prepare jobs run and waits for them.
    virtual Qv::Jobs::JobInstanceHandle drawStage(const DrawListDesc* descriptions, SortList* lists,
                                                  uint32_t count, uint32_t* const* recordSlots,
                                                  bool useJobs,
                                                  const Qv::Jobs::JobInstanceHandle* gate,
                                                  const Qv::Jobs::JobInstanceHandle* barrier);
    void applyPendingSettings();
    void promotePendingDatabases();
    void bindHandles();
    void bindHandle(SurfaceShaderHandle& handle);

    Allocator* m_allocator;
    ShaderRenderPath m_renderPath = ShaderRenderPath_Dx11;
    qvstl::vector<ShaderDatabase*> m_liveDatabases;
    qvstl::vector<ShaderDatabase*> m_pendingDatabases;
    qvstl::map<uint32_t, SurfaceShaderHandle*> m_handles;
    qvstl::map<uint32_t, GeometryDeclarationObject*> m_declarations;
    bool m_handlesBound = false;
    bool m_frameActive = false;
    bool m_timeAdvanced = false;
    float m_timeA = 0;
    float m_timeB = 0;
    ShaderSystemSettings* m_registeredSettings = nullptr;
    ShaderSystemSettings* m_currentSettings = nullptr;
    ShaderSystemSettings* m_pendingSettings = nullptr;
    FrameAllocator* m_frameAllocator = nullptr;
    CriticalSection m_objectLock{"ShaderSystem/Object"};
    ShaderFrameLock m_frameLock;
    CriticalSection m_pendingLock;
    uint64_t m_directDispatchCount = 0;
    DrawState m_defaultDrawState;
    uint32_t m_defaultDrawStateRef = 0;
    const SortList* m_lastSortLists = nullptr;
};

// The Direct3D 11 shader system: its render path follows the renderer's feature level.
class DxShaderSystem final : public ShaderSystem
{
public:
    DxShaderSystem(Allocator& allocator, SettingsManager* settingsManager, DxRenderer* renderer);
    ~DxShaderSystem() override;
    ShaderDatabase* createDatabase(Allocator& allocator, const char* name) override;
};

// The process's shader system, or null.
extern ShaderSystem* g_shaderSystem;

} // namespace km
