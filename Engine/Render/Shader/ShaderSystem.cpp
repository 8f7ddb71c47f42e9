// The shader system: settings, frame memory, handles, declarations, databases and binding.
#include "Engine/Render/Shader/ShaderSystem.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Platform/System/System.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace km
{

ShaderSystem* g_shaderSystem = nullptr;

KM_REFLECTION_MODULE(RenderShader)

#define KM_SHADER_SYSTEM_SETTINGS_FIELDS                                                           \
    KM_FIELD(FrameMemoryBufferSize, "FrameMemoryBufferSize")                                       \
    KM_FIELD(FlushEnable, "FlushEnable")                                                           \
    KM_FIELD(DispatchDirectEnable, "DispatchDirectEnable")                                         \
    KM_FIELD(DrawStats, "DrawStats")                                                               \
    KM_FIELD(DrawAdvancedStats, "DrawAdvancedStats")                                               \
    KM_FIELD(DrawZOnly, "DrawZOnly")                                                               \
    KM_FIELD(DrawOpaque, "DrawOpaque")                                                             \
    KM_FIELD(DrawOpaqueAlphaTest, "DrawOpaqueAlphaTest")                                           \
    KM_FIELD(DrawOpaqueAlphaTestDecal, "DrawOpaqueAlphaTestDecal")                                 \
    KM_FIELD(DrawOpaqueAlphaTestSimple, "DrawOpaqueAlphaTestSimple")                               \
    KM_FIELD(DrawTransparent, "DrawTransparent")                                                   \
    KM_FIELD(DrawTransparentDecal, "DrawTransparentDecal")                                         \
    KM_FIELD(DrawInlineBlocks, "DrawInlineBlocks")                                                 \
    KM_FIELD(DrawStreamedTextureBlocks, "DrawStreamedTextureBlocks")                               \
    KM_FIELD(DrawNonStreamedTextureBlocks, "DrawNonStreamedTextureBlocks")                         \
    KM_FIELD(DrawInstancedBlocks, "DrawInstancedBlocks")                                           \
    KM_FIELD(DrawNonInstancedBlocks, "DrawNonInstancedBlocks")                                     \
    KM_FIELD(DrawTileClassifiedBlocks, "DrawTileClassifiedBlocks")                                 \
    KM_FIELD(TileClassificationEnable, "TileClassificationEnable")                                 \
    KM_FIELD(OnDemandBuildingEnable, "OnDemandBuildingEnable")                                     \
    KM_FIELD(OnDemandPrimingEnable, "OnDemandPrimingEnable")                                       \
    KM_FIELD(OnDemandMonitoringEnable, "OnDemandMonitoringEnable")                                 \
    KM_FIELD(DatabaseLoadingEnable, "DatabaseLoadingEnable")                                       \
    KM_FIELD(AlphaBlendEnable, "AlphaBlendEnable")                                                 \
    KM_FIELD(ForceDoubleSided, "ForceDoubleSided")                                                 \
    KM_FIELD(ForcePointFiltering, "ForcePointFiltering")                                           \
    KM_FIELD(ZeroViewportEnable, "ZeroViewportEnable")                                             \
    KM_FIELD(DepthEnable, "DepthEnable")                                                           \
    KM_FIELD(DepthWriteEnable, "DepthWriteEnable")                                                 \
    KM_FIELD(DepthTestEnable, "DepthTestEnable")                                                   \
    KM_FIELD(StencilEnable, "StencilEnable")                                                       \
    KM_FIELD(ClipPlanesEnable, "ClipPlanesEnable")                                                 \
    KM_FIELD(MipmapBias, "MipmapBias")                                                             \
    KM_FIELD(MaxAnisotropy, "MaxAnisotropy")                                                       \
    KM_FIELD(ZOnlyMaxAnisotropy, "ZOnlyMaxAnisotropy")                                             \
    KM_FIELD(XenonTrilinearThreshold, "XenonTrilinearThreshold")                                   \
    KM_FIELD(SinglePrimitiveEnable, "SinglePrimitiveEnable")                                       \
    KM_FIELD(DrawCallEnable, "DrawCallEnable")                                                     \
    KM_FIELD(DrawCallMultiplier, "DrawCallMultiplier")                                             \
    KM_FIELD(PixBlockEventsEnable, "PixBlockEventsEnable")                                         \
    KM_FIELD(ShaderPixScopeEnable, "ShaderPixScopeEnable")                                         \
    KM_FIELD(GcmReplayMarkersEnable, "GcmReplayMarkersEnable")                                     \
    KM_FIELD(SortBlocksEnable, "SortBlocksEnable")                                                 \
    KM_FIELD(SimpleTexturesEnable, "SimpleTexturesEnable")                                         \
    KM_FIELD(SimpleTextureFilteringEnable, "SimpleTextureFilteringEnable")                         \
    KM_FIELD(DebugNonFiniteColor, "DebugNonFiniteColor")                                           \
    KM_FIELD(LogEnable, "LogEnable")                                                               \
    KM_FIELD(SingleFrameLogEnable, "SingleFrameLogEnable")                                         \
    KM_FIELD(SingleFrameLogOverwrite, "SingleFrameLogOverwrite")                                   \
    KM_FIELD(SingleFrameBlockLogEnable, "SingleFrameBlockLogEnable")                               \
    KM_FIELD(DumpAllocatorContents, "DumpAllocatorContents")                                       \
    KM_FIELD(OverdrawMaxLayerCount, "OverdrawMaxLayerCount")                                       \
    KM_FIELD(DxMaxInstructionCount, "DxMaxInstructionCount")                                       \
    KM_FIELD(SimplePixelShaderEnable, "SimplePixelShaderEnable")                                   \
    KM_FIELD(SimpleVertexShaderEnable, "SimpleVertexShaderEnable")                                 \
    KM_FIELD(PseudoInstancingEnable, "PseudoInstancingEnable")                                     \
    KM_FIELD(StatesEnable, "StatesEnable")                                                         \
    KM_FIELD(PixelConstantsEnable, "PixelConstantsEnable")                                         \
    KM_FIELD(VertexConstantsEnable, "VertexConstantsEnable")                                       \
    KM_FIELD(PixelConstantRedundancyCheckingEnable, "PixelConstantRedundancyCheckingEnable")       \
    KM_FIELD(VertexConstantRedundancyCheckingEnable, "VertexConstantRedundancyCheckingEnable")     \
    KM_FIELD(BoneConstantOptimizationEnable, "BoneConstantOptimizationEnable")                     \
    KM_FIELD(TextureGammaCorrectionEnable, "TextureGammaCorrectionEnable")                         \
    KM_FIELD(DispatchExecuteEnable, "DispatchExecuteEnable")                                       \
    KM_FIELD(DispatchPrepareJobCount, "DispatchPrepareJobCount")                                   \
    KM_FIELD(DispatchPrepareBlockEnable, "DispatchPrepareBlockEnable")                             \
    KM_FIELD(XenonDispatchJobEnable, "XenonDispatchJobEnable")                                     \
    KM_FIELD(XenonDispatchJobCount, "XenonDispatchJobCount")                                       \
    KM_FIELD(XenonDispatchBlocksPerJob, "XenonDispatchBlocksPerJob")                               \
    KM_FIELD(XenonDispatchMinJobBlockCount, "XenonDispatchMinJobBlockCount")                       \
    KM_FIELD(XenonDispatchOnlyJob, "XenonDispatchOnlyJob")                                         \
    KM_FIELD(XenonDispatchBlockOnCmdBufEnable, "XenonDispatchBlockOnCmdBufEnable")                 \
    KM_FIELD(XenonDispatchCmdBufferSegmentSize, "XenonDispatchCmdBufferSegmentSize")               \
    KM_FIELD(XenonDispatchCmdBufferSize, "XenonDispatchCmdBufferSize")                             \
    KM_FIELD(XenonHiZEnable, "XenonHiZEnable")                                                     \
    KM_FIELD(XenonGprChangeEnable, "XenonGprChangeEnable")                                         \
    KM_FIELD(Ps3PixelShaderRedundancyCheckingEnable, "Ps3PixelShaderRedundancyCheckingEnable")     \
    KM_FIELD(Ps3PixelShaderHashStoreEnable, "Ps3PixelShaderHashStoreEnable")                       \
    KM_FIELD(Ps3DispatchPrepareSpuJobEnable, "Ps3DispatchPrepareSpuJobEnable")                     \
    KM_FIELD(Ps3DispatchSetupSpuJobEnable, "Ps3DispatchSetupSpuJobEnable")                         \
    KM_FIELD(Ps3GeometryJobEnable, "Ps3GeometryJobEnable")                                         \
    KM_FIELD(Ps3GeometryJobCount, "Ps3GeometryJobCount")                                           \
    KM_FIELD(Ps3GeometryJobSpuCount, "Ps3GeometryJobSpuCount")                                     \
    KM_FIELD(Ps3GeometryJobWithoutDispatchJobEnable, "Ps3GeometryJobWithoutDispatchJobEnable")     \
    KM_FIELD(Ps3GeometryDebugRenderEnable, "Ps3GeometryDebugRenderEnable")                         \
    KM_FIELD(Ps3DrawEdgeGeometryEnable, "Ps3DrawEdgeGeometryEnable")                               \
    KM_FIELD(Ps3DrawNonEdgeGeometryEnable, "Ps3DrawNonEdgeGeometryEnable")                         \
    KM_FIELD(Ps3TriangleCullEnable, "Ps3TriangleCullEnable")                                       \
    KM_FIELD(Ps3TriangleFrustumCullEnable, "Ps3TriangleFrustumCullEnable")                         \
    KM_FIELD(Ps3TriangleBackfaceCullEnable, "Ps3TriangleBackfaceCullEnable")                       \
    KM_FIELD(Ps3TriangleCullZPassEnable, "Ps3TriangleCullZPassEnable")                             \
    KM_FIELD(Ps3TriangleCullDoubleSidedEnable, "Ps3TriangleCullDoubleSidedEnable")                 \
    KM_FIELD(Ps3TriangleCull1BoneSkinningEnable, "Ps3TriangleCull1BoneSkinningEnable")             \
    KM_FIELD(Ps3TriangleCull4BoneSkinningEnable, "Ps3TriangleCull4BoneSkinningEnable")             \
    KM_FIELD(Ps3TrianglePartCullEnable, "Ps3TrianglePartCullEnable")                               \
    KM_FIELD(Ps3DrawBlockCullEnable, "Ps3DrawBlockCullEnable")                                     \
    KM_FIELD(Ps3PartitionFrustumCullEnable, "Ps3PartitionFrustumCullEnable")                       \
    KM_FIELD(Ps3PartitionClipPlaneCullEnable, "Ps3PartitionClipPlaneCullEnable")                   \
    KM_FIELD(Ps3PartitionVolumeCullEnable, "Ps3PartitionVolumeCullEnable")                         \
    KM_FIELD(Ps3SpuInstancingEnable, "Ps3SpuInstancingEnable")                                     \
    KM_FIELD(Ps3SpuClipPlaneRejectEnable, "Ps3SpuClipPlaneRejectEnable")                           \
    KM_FIELD(Ps3SpuCullVolumesEnable, "Ps3SpuCullVolumesEnable")                                   \
    KM_FIELD(Ps3DispatchJobEnable, "Ps3DispatchJobEnable")                                         \
    KM_FIELD(Ps3DispatchJobCount, "Ps3DispatchJobCount")                                           \
    KM_FIELD(Ps3DispatchJobSpuCount, "Ps3DispatchJobSpuCount")                                     \
    KM_FIELD(Ps3DispatchOnlyJob, "Ps3DispatchOnlyJob")                                             \
    KM_FIELD(Ps3DispatchBlocksPerJob, "Ps3DispatchBlocksPerJob")                                   \
    KM_FIELD(Ps3DispatchSpuBufferLinkingEnable, "Ps3DispatchSpuBufferLinkingEnable")               \
    KM_FIELD(Ps3DispatchFrameBlockEnable, "Ps3DispatchFrameBlockEnable")                           \
    KM_FIELD(Ps3SCullEnable, "Ps3SCullEnable")                                                     \
    KM_FIELD(Ps3ZCullEnable, "Ps3ZCullEnable")                                                     \
    KM_FIELD(Ps3ZCullInFrontLimit, "Ps3ZCullInFrontLimit")                                         \
    KM_FIELD(Ps3ZCullBehindLimit, "Ps3ZCullBehindLimit")                                           \
    KM_FIELD(Ps3MinMipmap, "Ps3MinMipmap")                                                         \
    KM_FIELD(Ps3MaxMipmap, "Ps3MaxMipmap")                                                         \
    KM_FIELD(Ps3TxpDemotionEnable, "Ps3TxpDemotionEnable")                                         \
    KM_FIELD(Ps3CmdBufVertexShaderInlineEnable, "Ps3CmdBufVertexShaderInlineEnable")               \
    KM_FIELD(Ps3CmdBufClearEnable, "Ps3CmdBufClearEnable")                                         \
    KM_FIELD(Ps3SpuYieldingEnable, "Ps3SpuYieldingEnable")                                         \
    KM_FIELD(Ps3GeometryYieldGranularity, "Ps3GeometryYieldGranularity")                           \
    KM_FIELD(Ps3FlushEnable, "Ps3FlushEnable")                                                     \
    KM_FIELD(Ps3FinishEnable, "Ps3FinishEnable")                                                   \
    KM_FIELD(DxMultisampleEnable, "DxMultisampleEnable")                                           \
    KM_FIELD(DxSamplerStatesEnable, "DxSamplerStatesEnable")                                       \
    KM_FIELD(DxBatchedSamplerStatesEnable, "DxBatchedSamplerStatesEnable")                         \
    KM_FIELD(DxBatchedTexturesEnable, "DxBatchedTexturesEnable")                                   \
    KM_FIELD(DxStatesEnable, "DxStatesEnable")                                                     \
    KM_FIELD(DxVsFunctionConstantBufferSize, "DxVsFunctionConstantBufferSize")                     \
    KM_FIELD(DxPsFunctionConstantBufferSize, "DxPsFunctionConstantBufferSize")                     \
    KM_FIELD(DxVsExternalConstantBufferSize, "DxVsExternalConstantBufferSize")                     \
    KM_FIELD(DxPsExternalConstantBufferSize, "DxPsExternalConstantBufferSize")                     \
    KM_FIELD(DxDelayedShaderLoadingEnable, "DxDelayedShaderLoadingEnable")                         \
    KM_FIELD(DxParallelShaderLoadingEnable, "DxParallelShaderLoadingEnable")                       \
    KM_FIELD(DxMaxInstanceCount, "DxMaxInstanceCount")                                             \
    KM_FIELD(DxFrameVertexBufferPoolSize, "DxFrameVertexBufferPoolSize")                           \
    KM_FIELD(DxDispatchJobCount, "DxDispatchJobCount")                                             \
    KM_FIELD(DxDispatchJobMinBlockCount, "DxDispatchJobMinBlockCount")                             \
    KM_FIELD(DxDispatchJobBlocksPerCommandList, "DxDispatchJobBlocksPerCommandList")

KM_CLASS(ShaderSystemSettings, DataContainer, RenderShader, KM_SHADER_SYSTEM_SETTINGS_FIELDS)

#undef KM_SHADER_SYSTEM_SETTINGS_FIELDS

namespace
{

void defaultLogSink(void*, const char* line)
{
    Platform::debugOutput(line);
    Platform::debugOutput("\n");
}

std::atomic<ShaderLogSink> s_logSink{&defaultLogSink};
std::atomic<void*> s_logUser{nullptr};

} // namespace

void setShaderLogSink(ShaderLogSink sink, void* user)
{
    s_logUser.store(user);
    s_logSink.store(sink ? sink : &defaultLogSink);
}

void shaderLog(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_logSink.load()(s_logUser.load(), line);
}

ShaderSystemSettings* createShaderSystemSettings()
{
    TypeInfo::initializeAll();
    return static_cast<ShaderSystemSettings*>(
        ShaderSystemSettings::s_typeInfo.createInstance(false, true, nullptr, nullptr));
}

ShaderRenderPath shaderRenderPathForRenderer(const DxRenderer* renderer)
{
    return renderer ? shaderRenderPathForFeatureLevel(renderer->getAdapterInfo().featureLevelIndex)
                    : ShaderRenderPath_Dx11;
}

ShaderRenderPath shaderRenderPathForFeatureLevel(uint32_t featureLevelIndex)
{
    switch (featureLevelIndex)
    {
    case 1:
    case 2:
        return ShaderRenderPath_Dx10Plus;
    case 3:
        return ShaderRenderPath_Dx11;
    default:
        return ShaderRenderPath_Dx10;
    }
}

// ---- Frame memory ----------------------------------------------------------------------------

FrameAllocator::FrameAllocator(Allocator& allocator, uint32_t size, uint32_t alignment,
                               const char* name)
    : m_allocator(&allocator), m_base(nullptr), m_size(0), m_alignment(alignment), m_name(name)
{
    if (size)
        m_base = static_cast<uint8_t*>(allocator.alloc(size, alignment));
    if (m_base)
        m_size = size;
    else if (size)
        shaderLog("ShaderSystem: frame memory \"%s\" of %u bytes could not be allocated", name,
                  size);
}

FrameAllocator::~FrameAllocator()
{
    if (m_base)
        m_allocator->free(m_base);
}

void* FrameAllocator::alloc(uint32_t size, uint32_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > m_alignment)
        alignment = m_alignment;
    uint32_t current = m_offset.load(std::memory_order_relaxed);
    for (;;)
    {
        const uint64_t start = (uint64_t(current) + alignment - 1) & ~uint64_t(alignment - 1);
        const uint64_t end = start + size;
        if (end > m_size)
        {
            m_failed.fetch_add(1, std::memory_order_relaxed);
            if (!m_loggedThisFrame.exchange(true, std::memory_order_relaxed))
                shaderLog("ShaderSystem: frame memory \"%s\" exhausted: %u bytes asked, %u of "
                          "%u used",
                          m_name, size, current, m_size);
            return nullptr;
        }
        if (m_offset.compare_exchange_weak(current, uint32_t(end), std::memory_order_relaxed))
            return m_base + start;
    }
}

void FrameAllocator::rewind()
{
    m_offset.store(0, std::memory_order_relaxed);
    m_loggedThisFrame.store(false, std::memory_order_relaxed);
}

bool FrameAllocator::owns(const void* p) const
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return m_base && b >= m_base && b < m_base + m_size;
}

// ---- Handles and declarations ----------------------------------------------------------------

SurfaceShaderHandle::SurfaceShaderHandle(ShaderSystem* system, uint32_t nameHash)
    : m_system(system), m_nameHash(nameHash), m_drawRef(registerDrawObject(this))
{
}

SurfaceShaderHandle::~SurfaceShaderHandle()
{
    unregisterDrawObject(m_drawRef);
    delete[] m_solutions;
}

uint32_t SurfaceShaderHandle::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        if (m_system)
            m_system->removeSurfaceShader(this);
        delete this;
    }
    return left;
}

const ShaderSolution* SurfaceShaderHandle::findSolution(uint64_t keyHash) const
{
    // The list is sorted by key hash.
    uint32_t lo = 0;
    uint32_t hi = m_solutionCount;
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (m_solutions[mid].keyHash < keyHash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_solutionCount && m_solutions[lo].keyHash == keyHash ? m_solutions[lo].solution
                                                                      : nullptr;
}

GeometryDeclarationObject::GeometryDeclarationObject(ShaderSystem* system,
                                                     const GeometryDeclaration& declaration,
                                                     uint32_t hash, bool registered)
    : m_system(system), m_hash(hash), m_registered(registered ? 1 : 0),
      m_drawRef(registerDrawObject(this)), m_declaration(declaration)
{
}

GeometryDeclarationObject::~GeometryDeclarationObject()
{
    unregisterDrawObject(m_drawRef);
}

uint32_t GeometryDeclarationObject::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        if (m_registered && m_system)
            m_system->removeGeometryDeclaration(this);
        delete this;
    }
    return left;
}

uint32_t ShaderTextureHandle::release()
{
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- Frame lock ------------------------------------------------------------------------------

ShaderFrameLock::ShaderFrameLock()
{
    m_gate.create(false, true);
}

ShaderFrameLock::~ShaderFrameLock()
{
    m_gate.close();
}

void ShaderFrameLock::lock()
{
    const uint32_t self = getCurrentThreadId();
    if (m_depth.load(std::memory_order_acquire) != 0 &&
        m_owner.load(std::memory_order_relaxed) == self)
    {
        m_depth.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    waitForHandle(&m_gate, -1, false);
    m_owner.store(self, std::memory_order_relaxed);
    m_depth.store(1, std::memory_order_release);
}

void ShaderFrameLock::unlock()
{
    if (m_depth.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        m_owner.store(0, std::memory_order_relaxed);
        m_gate.set();
    }
}

void ShaderFrameLock::release()
{
    if (m_depth.exchange(0, std::memory_order_acq_rel) != 0)
    {
        m_owner.store(0, std::memory_order_relaxed);
        m_gate.set();
    }
}

namespace
{

class FrameLockScope
{
public:
    explicit FrameLockScope(ShaderFrameLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~FrameLockScope() { m_lock.unlock(); }

private:
    ShaderFrameLock& m_lock;
};

} // namespace

// ---- Shader system ---------------------------------------------------------------------------

ShaderSystem::ShaderSystem(Allocator& allocator, SettingsManager* settingsManager)
    : m_allocator(&allocator)
{
    ShaderSystemSettings* settings = createShaderSystemSettings();
    settings->addRef(); // held as the registered object
    settings->addRef(); // held as the current settings
    settings->MaxAnisotropy = 4;
    initDefaultDrawState(m_defaultDrawState);
    m_defaultDrawStateRef = registerDrawObject(&m_defaultDrawState);
    m_currentSettings = settings;
    m_registeredSettings = settings;
    if (settingsManager)
        settingsManager->addSettings("ShaderSystem", settings); // takes its own reference
}

ShaderSystem::~ShaderSystem()
{
    unregisterDrawObject(m_defaultDrawStateRef);
    delete m_frameAllocator;
    if (m_pendingSettings)
        m_pendingSettings->release();
    if (m_currentSettings)
        m_currentSettings->release();
    if (m_registeredSettings)
        m_registeredSettings->release();
    for (ShaderDatabase* database : m_liveDatabases)
        database->detachSystem();
    for (ShaderDatabase* database : m_pendingDatabases)
        database->detachSystem();
    // Handles and declarations still held elsewhere no longer reach this system; those nobody
    // took a reference on go with it.
    for (auto& entry : m_handles)
    {
        if (entry.second->refCount() == 0)
            delete entry.second;
        else
            entry.second->m_system = nullptr;
    }
    for (auto& entry : m_declarations)
    {
        if (entry.second->refCount() == 0)
            delete entry.second;
        else
            entry.second->m_system = nullptr;
    }
    if (g_shaderSystem == this)
        g_shaderSystem = nullptr;
}

void ShaderSystem::setSettings(const ShaderSystemSettings* settings)
{
    FrameLockScope frame(m_frameLock);
    ShaderSystemSettings* fresh = nullptr;
    if (settings)
        fresh = static_cast<ShaderSystemSettings*>(settings->clone(m_allocator, nullptr, false));
    else
        fresh = createShaderSystemSettings();
    if (!fresh)
        return;
    fresh->addRef();
    if (m_pendingSettings)
        m_pendingSettings->release();
    m_pendingSettings = fresh;
}

void ShaderSystem::applyPendingSettings()
{
    if (!m_pendingSettings || m_pendingSettings == m_currentSettings)
        return;
    ScopedLock object(m_objectLock);
    ShaderSystemSettings* old = m_currentSettings;
    m_currentSettings = m_pendingSettings;
    m_pendingSettings = nullptr;
    if (old)
        old->release();
    const uint32_t size = m_currentSettings->FrameMemoryBufferSize;
    if (!m_frameAllocator || m_frameAllocator->size() != size)
    {
        delete m_frameAllocator;
        m_frameAllocator = new FrameAllocator(*m_allocator, size, 16, "shaderFrame");
    }
}

SurfaceShaderHandle* ShaderSystem::getSurfaceShader(const char* name)
{
    const uint32_t hash = hashStringNoCase(name ? name : "");
    ScopedLock object(m_objectLock);
    auto it = m_handles.find(hash);
    if (it != m_handles.end())
        return it->second;
    SurfaceShaderHandle* handle = new SurfaceShaderHandle(this, hash);
    m_handles.insert_or_assign(hash, handle);
    m_handlesBound = false;
    return handle;
}

ShaderTextureHandle* ShaderSystem::createTextureHandle(const char* name)
{
    return new ShaderTextureHandle(hashStringNoCase(name ? name : ""));
}

GeometryDeclarationObject*
ShaderSystem::getGeometryDeclaration(const GeometryDeclaration& declaration)
{
    const uint32_t hash = geometryDeclarationHash(declaration);
    ScopedLock object(m_objectLock);
    auto it = m_declarations.find(hash);
    if (it != m_declarations.end())
        return it->second;
    GeometryDeclarationObject* created =
        new GeometryDeclarationObject(this, declaration, hash, true);
    m_declarations.insert_or_assign(hash, created);
    m_handlesBound = false;
    return created;
}

void ShaderSystem::beginFrame()
{
    m_frameLock.lock();
    promotePendingDatabases();
    m_frameActive = true;
    updateContexts();
    bindHandles();
}

void ShaderSystem::advanceTime(float deltaA, float deltaB)
{
    m_timeAdvanced = true;
    auto wrap = [](float t)
    {
        const float q = t / 65536.0f;
        return (q - std::trunc(q)) * 65536.0f;
    };
    m_timeA = wrap(m_timeA + deltaA);
    m_timeB = wrap(m_timeB + deltaB);
    bindHandles();
}

void ShaderSystem::endFrame()
{
    m_lastSortLists = nullptr;
    m_timeAdvanced = false;
    if (m_frameAllocator)
        m_frameAllocator->rewind();
    m_frameLock.release();
}

void ShaderSystem::dispatchDirect(uint64_t, const void* block, uint32_t, uint32_t, float,
                                  const void*)
{
    if (!block)
        return;
    const ShaderSystemSettings* settings = m_currentSettings;
    if (!settings->FlushEnable || !settings->DispatchDirectEnable)
        return;
    ++m_directDispatchCount;
    dispatchImpl();
}

void ShaderSystem::addDatabase(ShaderDatabase* database)
{
    ScopedLock pending(m_pendingLock);
    for (ShaderDatabase* d : m_pendingDatabases)
        if (d == database)
            return;
    m_pendingDatabases.push_back(database);
}

void ShaderSystem::removeDatabase(ShaderDatabase* database)
{
    FrameLockScope frame(m_frameLock);
    ScopedLock object(m_objectLock);
    for (auto it = m_liveDatabases.begin(); it != m_liveDatabases.end(); ++it)
    {
        if (*it == database)
        {
            m_liveDatabases.erase(it);
            break;
        }
    }
    // A database going away before its promotion must not become live afterwards.
    {
        ScopedLock pending(m_pendingLock);
        for (auto it = m_pendingDatabases.begin(); it != m_pendingDatabases.end(); ++it)
        {
            if (*it == database)
            {
                m_pendingDatabases.erase(it);
                break;
            }
        }
    }
    m_handlesBound = false;
}

void ShaderSystem::removeSurfaceShader(SurfaceShaderHandle* handle)
{
    ScopedLock object(m_objectLock);
    auto it = m_handles.find(handle->nameHash());
    if (it != m_handles.end() && it->second == handle)
        m_handles.erase(it);
}

void ShaderSystem::removeGeometryDeclaration(GeometryDeclarationObject* object)
{
    ScopedLock lock(m_objectLock);
    for (auto it = m_declarations.begin(); it != m_declarations.end();)
    {
        if (it->second == object)
            it = m_declarations.erase(it);
        else
            ++it;
    }
}

ShaderDatabase* ShaderSystem::loadDatabase(Allocator& allocator, const char* name, Stream& stream)
{
    FrameLockScope frame(m_frameLock);
    ShaderDatabase* database = createDatabase(allocator, name);
    if (!database)
        return nullptr;
    database->addRef();
    if (!database->load(stream, 1))
    {
        database->release();
        return nullptr;
    }
    database->createResources();
    ScopedLock object(m_objectLock);
    bool live = false;
    for (ShaderDatabase* d : m_liveDatabases)
        live = live || d == database;
    if (!live)
        m_liveDatabases.push_back(database);
    m_handlesBound = false;
    return database;
}

uint32_t ShaderSystem::getPendingDatabaseCount()
{
    ScopedLock pending(m_pendingLock);
    return uint32_t(m_pendingDatabases.size());
}

uint32_t ShaderSystem::getHandleCount()
{
    ScopedLock object(m_objectLock);
    return uint32_t(m_handles.size());
}

void ShaderSystem::promotePendingDatabases()
{
    ScopedLock pending(m_pendingLock);
    for (ShaderDatabase* database : m_pendingDatabases)
    {
        bool live = false;
        for (ShaderDatabase* d : m_liveDatabases)
            live = live || d == database;
        if (!live)
        {
            m_liveDatabases.push_back(database);
            m_handlesBound = false;
        }
    }
    m_pendingDatabases.clear();
}

void ShaderSystem::bindHandles()
{
    ScopedLock object(m_objectLock);
    promotePendingDatabases();
    if (m_handlesBound)
        return;
    for (auto& entry : m_handles)
        bindHandle(*entry.second);
    m_handlesBound = true;
}

void ShaderSystem::bindHandle(SurfaceShaderHandle& h)
{
    qvstl::map<uint64_t, const ShaderSolution*> found;
    // A handle no live database knows is unresolved, whatever it was bound to before.
    h.m_resolved = 0;
    h.m_valueCount = 0;
    h.m_textureCount = 0;
    h.m_values = nullptr;
    h.m_textures = nullptr;
    bool filled = false;
    for (size_t i = m_liveDatabases.size(); i-- > 0;)
    {
        const ShaderDatabase* database = m_liveDatabases[i];
        if (!database->isReady())
            continue;
        const SurfaceShaderEntry* entry = database->findSurfaceShader(h.m_nameHash);
        if (!entry)
            continue;
        if (!filled)
        {
            filled = true;
            h.m_resolved = 1;
            h.m_type = entry->type;
            h.m_flags = entry->flags;
            h.m_switchCount = entry->switchCount;
            h.m_defaultSwitchBits = entry->defaultSwitchBits;
            for (uint32_t s = 0; s < 8; ++s)
                h.m_switchIds[s] = entry->switchIds[s];
            h.m_valueCount = uint16_t(entry->values.size());
            h.m_textureCount = uint16_t(entry->textures.size());
            h.m_values = entry->values.empty() ? nullptr : entry->values.data();
            h.m_textures = entry->textures.empty() ? nullptr : entry->textures.data();
        }
        for (uint16_t index : entry->solutionIndexes)
        {
            const ShaderSolution* solution = database->getSolution(index);
            if (solution)
                found.try_emplace(solution->keyHash, solution);
        }
    }
    delete[] h.m_solutions;
    h.m_solutions = nullptr;
    h.m_solutionCount = uint32_t(found.size());
    if (h.m_solutionCount)
    {
        h.m_solutions = new SurfaceShaderSolutionEntry[h.m_solutionCount];
        uint32_t i = 0;
        for (auto& entry : found)
            h.m_solutions[i++] = {entry.first, entry.second};
    }
}

// ---- Direct3D 11 -----------------------------------------------------------------------------

DxShaderSystem::DxShaderSystem(Allocator& allocator, SettingsManager* settingsManager,
                               DxRenderer* renderer)
    : ShaderSystem(allocator, settingsManager)
{
    m_renderPath = shaderRenderPathForRenderer(renderer);
    setSettings(m_currentSettings);
    updateContexts();
}

DxShaderSystem::~DxShaderSystem() = default;

ShaderDatabase* DxShaderSystem::createDatabase(Allocator& allocator, const char* name)
{
    return new DxShaderDatabase(allocator, name, this);
}

} // namespace km
