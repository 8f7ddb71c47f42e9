// The Direct3D 11 device interface of the graphics layer: the descriptions, enumerations, flags
// and method names of the public documentation, as our own classes. A stand-in device
// (StandInDevice.h) implements it now; a GPU back end comes behind the same interface.
//
// Entry points: D3D11CreateDevice and the ID3D11* interfaces.
#pragma once

#include "Platform/Graphics/Format.h"
#include "Platform/Graphics/Unknown.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{
enum D3D_FEATURE_LEVEL : uint32_t
{
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xA000,
    D3D_FEATURE_LEVEL_10_1 = 0xA100,
    D3D_FEATURE_LEVEL_11_0 = 0xB000,
};

enum D3D_DRIVER_TYPE : uint32_t
{
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

constexpr uint32_t D3D11_SDK_VERSION = 7;
constexpr uint32_t D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr uint32_t D3D11_CREATE_DEVICE_DEBUG = 0x2;
constexpr uint32_t D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8;

enum D3D11_USAGE : uint32_t
{
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

constexpr uint32_t D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr uint32_t D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr uint32_t D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr uint32_t D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr uint32_t D3D11_BIND_STREAM_OUTPUT = 0x10;
constexpr uint32_t D3D11_BIND_RENDER_TARGET = 0x20;
constexpr uint32_t D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr uint32_t D3D11_BIND_UNORDERED_ACCESS = 0x80;

constexpr uint32_t D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr uint32_t D3D11_CPU_ACCESS_READ = 0x20000;

constexpr uint32_t D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
constexpr uint32_t D3D11_RESOURCE_MISC_SHARED = 0x2;
constexpr uint32_t D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
constexpr uint32_t D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10;
constexpr uint32_t D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20;
constexpr uint32_t D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40;
constexpr uint32_t D3D11_RESOURCE_MISC_RESOURCE_CLAMP = 0x80;

enum D3D11_MAP : uint32_t
{
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
constexpr uint32_t D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;

constexpr uint32_t D3D11_CLEAR_DEPTH = 0x1;
constexpr uint32_t D3D11_CLEAR_STENCIL = 0x2;

enum D3D11_RESOURCE_DIMENSION : uint32_t
{
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

struct DXGI_SAMPLE_DESC
{
    uint32_t Count;
    uint32_t Quality;
};

struct D3D11_BUFFER_DESC
{
    uint32_t ByteWidth;
    D3D11_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
    uint32_t StructureByteStride;
};

struct D3D11_TEXTURE1D_DESC
{
    uint32_t Width;
    uint32_t MipLevels;
    uint32_t ArraySize;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct D3D11_TEXTURE2D_DESC
{
    uint32_t Width;
    uint32_t Height;
    uint32_t MipLevels;
    uint32_t ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct D3D11_TEXTURE3D_DESC
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct D3D11_SUBRESOURCE_DATA
{
    const void* pSysMem;
    uint32_t SysMemPitch;
    uint32_t SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE
{
    void* pData;
    uint32_t RowPitch;
    uint32_t DepthPitch;
};

struct D3D11_BOX
{
    uint32_t left;
    uint32_t top;
    uint32_t front;
    uint32_t right;
    uint32_t bottom;
    uint32_t back;
};

// View descriptions: the format, the dimension and the first mip / slice / element a view
// starts at (the stand-in keeps what it is given; sizes are checked against the resource).
enum D3D11_VIEW_DIMENSION : uint32_t
{
    D3D11_VIEW_DIMENSION_UNKNOWN = 0,
    D3D11_VIEW_DIMENSION_BUFFER = 1,
    D3D11_VIEW_DIMENSION_TEXTURE1D = 2,
    D3D11_VIEW_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_VIEW_DIMENSION_TEXTURE2D = 4,
    D3D11_VIEW_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_VIEW_DIMENSION_TEXTURE2DMS = 6,
    D3D11_VIEW_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D11_VIEW_DIMENSION_TEXTURE3D = 8,
    D3D11_VIEW_DIMENSION_TEXTURECUBE = 9,
    D3D11_VIEW_DIMENSION_TEXTURECUBEARRAY = 10,
};

struct D3D11_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_VIEW_DIMENSION ViewDimension;
    uint32_t MipSlice;        // first mip (shader resources: most detailed mip)
    uint32_t FirstArraySlice; // first slice; first element for buffers
    uint32_t ArraySize;       // slices; elements for buffers
};
using D3D11_SHADER_RESOURCE_VIEW_DESC = D3D11_VIEW_DESC;
using D3D11_RENDER_TARGET_VIEW_DESC = D3D11_VIEW_DESC;
using D3D11_DEPTH_STENCIL_VIEW_DESC = D3D11_VIEW_DESC;

struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
using D3D11_RECT = RECT;

struct D3D11_VIEWPORT
{
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
};

enum D3D11_PRIMITIVE_TOPOLOGY : uint32_t
{
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

// State descriptions, field for field as documented (enumerated fields as plain numbers).
struct D3D11_SAMPLER_DESC
{
    uint32_t Filter;
    uint32_t AddressU;
    uint32_t AddressV;
    uint32_t AddressW;
    float MipLODBias;
    uint32_t MaxAnisotropy;
    uint32_t ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};

struct D3D11_RASTERIZER_DESC
{
    uint32_t FillMode; // 2 wireframe, 3 solid
    uint32_t CullMode; // 1 none, 2 front, 3 back
    int32_t FrontCounterClockwise;
    int32_t DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    int32_t DepthClipEnable;
    int32_t ScissorEnable;
    int32_t MultisampleEnable;
    int32_t AntialiasedLineEnable;
};

struct D3D11_DEPTH_STENCILOP_DESC
{
    uint32_t StencilFailOp;
    uint32_t StencilDepthFailOp;
    uint32_t StencilPassOp;
    uint32_t StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC
{
    int32_t DepthEnable;
    uint32_t DepthWriteMask;
    uint32_t DepthFunc;
    int32_t StencilEnable;
    uint8_t StencilReadMask;
    uint8_t StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RENDER_TARGET_BLEND_DESC
{
    int32_t BlendEnable;
    uint32_t SrcBlend;
    uint32_t DestBlend;
    uint32_t BlendOp;
    uint32_t SrcBlendAlpha;
    uint32_t DestBlendAlpha;
    uint32_t BlendOpAlpha;
    uint8_t RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC
{
    int32_t AlphaToCoverageEnable;
    int32_t IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

enum D3D11_INPUT_CLASSIFICATION : uint32_t
{
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

struct D3D11_INPUT_ELEMENT_DESC
{
    const char* SemanticName;
    uint32_t SemanticIndex;
    DXGI_FORMAT Format;
    uint32_t InputSlot;
    uint32_t AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    uint32_t InstanceDataStepRate;
};

enum D3D11_QUERY : uint32_t
{
    D3D11_QUERY_EVENT = 0,
    D3D11_QUERY_OCCLUSION = 1,
    D3D11_QUERY_TIMESTAMP = 2,
    D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
    D3D11_QUERY_PIPELINE_STATISTICS = 4,
    D3D11_QUERY_OCCLUSION_PREDICATE = 5,
    D3D11_QUERY_SO_STATISTICS = 6,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE = 7,
    D3D11_QUERY_SO_STATISTICS_STREAM0 = 8,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0 = 9,
    D3D11_QUERY_SO_STATISTICS_STREAM1 = 10,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1 = 11,
    D3D11_QUERY_SO_STATISTICS_STREAM2 = 12,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2 = 13,
    D3D11_QUERY_SO_STATISTICS_STREAM3 = 14,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3 = 15,
};

struct D3D11_QUERY_DESC
{
    D3D11_QUERY Query;
    uint32_t MiscFlags;
};

class ID3D11Device;

class ID3D11DeviceChild : public IUnknown
{
public:
    virtual void GetDevice(ID3D11Device** device) = 0;
};

class ID3D11Resource : public ID3D11DeviceChild
{
public:
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture1D : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_TEXTURE1D_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11Texture3D : public ID3D11Resource
{
public:
    virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild
{
public:
    // Adds a reference to the resource, as the original does.
    virtual void GetResource(ID3D11Resource** resource) = 0;
    virtual void GetDesc(D3D11_VIEW_DESC* desc) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View
{
};
class ID3D11RenderTargetView : public ID3D11View
{
};
class ID3D11DepthStencilView : public ID3D11View
{
};

// Shaders: the stand-in keeps the bytecode's hash (what draw snapshots name them by).
class ID3D11ShaderObject : public ID3D11DeviceChild
{
public:
    virtual uint64_t bytecodeHash() const = 0;
};
class ID3D11VertexShader : public ID3D11ShaderObject
{
};
class ID3D11PixelShader : public ID3D11ShaderObject
{
};
class ID3D11GeometryShader : public ID3D11ShaderObject
{
};
class ID3D11HullShader : public ID3D11ShaderObject
{
};
class ID3D11DomainShader : public ID3D11ShaderObject
{
};
class ID3D11ComputeShader : public ID3D11ShaderObject
{
};
class ID3D11ClassLinkage;

class ID3D11InputLayout : public ID3D11DeviceChild
{
};

class ID3D11SamplerState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};
class ID3D11RasterizerState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
class ID3D11DepthStencilState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
class ID3D11BlendState : public ID3D11DeviceChild
{
public:
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};

struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT
{
    uint64_t Frequency;
    int32_t Disjoint;
};

struct D3D11_QUERY_DATA_SO_STATISTICS
{
    uint64_t NumPrimitivesWritten;
    uint64_t PrimitivesStorageNeeded;
};

struct D3D11_QUERY_DATA_PIPELINE_STATISTICS
{
    uint64_t IAVertices;
    uint64_t IAPrimitives;
    uint64_t VSInvocations;
    uint64_t GSInvocations;
    uint64_t GSPrimitives;
    uint64_t CInvocations;
    uint64_t CPrimitives;
    uint64_t PSInvocations;
    uint64_t HSInvocations;
    uint64_t DSInvocations;
    uint64_t CSInvocations;
};

constexpr uint32_t D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1;

class ID3D11Asynchronous : public ID3D11DeviceChild
{
public:
    // Bytes GetData writes: 4 for event and predicate queries (a 32-bit boolean, stream-output
    // overflow predicates included), 8 for occlusion and time stamps, the record's size for the
    // others.
    virtual uint32_t GetDataSize() = 0;
};

class ID3D11Query : public ID3D11Asynchronous
{
public:
    virtual void GetDesc(D3D11_QUERY_DESC* desc) = 0;
};

enum D3D11_DEVICE_CONTEXT_TYPE : uint32_t
{
    D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
    D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};

enum D3D11_FEATURE : uint32_t
{
    D3D11_FEATURE_THREADING = 0,
    D3D11_FEATURE_DOUBLES = 1,
    D3D11_FEATURE_FORMAT_SUPPORT = 2,
    D3D11_FEATURE_FORMAT_SUPPORT2 = 3,
    D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS = 4,
};

struct D3D11_FEATURE_DATA_THREADING
{
    int32_t DriverConcurrentCreates;
    int32_t DriverCommandLists;
};

struct D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS
{
    int32_t ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x;
};

class ID3D11CommandList : public ID3D11DeviceChild
{
public:
    virtual uint32_t GetContextFlags() = 0;
};

class ID3D11DeviceContext : public ID3D11DeviceChild
{
public:
    virtual D3D11_DEVICE_CONTEXT_TYPE GetType() = 0;
    // Deferred contexts only: ends the recording. Without restoring, the deferred context's
    // state is cleared afterwards.
    virtual HRESULT FinishCommandList(int32_t restoreDeferredContextState,
                                      ID3D11CommandList** commandList) = 0;
    // Immediate context only: runs the list from the default state; afterwards the context's
    // previous state comes back when asked, else the state is cleared.
    virtual void ExecuteCommandList(ID3D11CommandList* commandList,
                                    int32_t restoreContextState) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t clearFlags,
                                       float depth, uint8_t stencil) = 0;
    virtual void UpdateSubresource(ID3D11Resource* destination, uint32_t subresource,
                                   const D3D11_BOX* box, const void* data, uint32_t rowPitch,
                                   uint32_t depthPitch) = 0;
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    // Copies the box of the source subresource (all of it without a box) to (x, y, z) of the
    // destination subresource; both must have the same element size. Boxes that do not fit
    // are ignored, as the original does.
    virtual void CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSub,
                                       uint32_t x, uint32_t y, uint32_t z, ID3D11Resource* source,
                                       uint32_t sourceSub, const D3D11_BOX* box) = 0;
    virtual HRESULT Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP mapType,
                        uint32_t mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, uint32_t subresource) = 0;
    virtual void Begin(ID3D11Asynchronous* async) = 0;
    virtual void End(ID3D11Asynchronous* async) = 0;
    // S_FALSE while the result is not ready; DXGI_ERROR_INVALID_CALL before the first End;
    // E_INVALIDARG when size is neither 0 nor the query's data size.
    virtual HRESULT GetData(ID3D11Asynchronous* async, void* data, uint32_t size,
                            uint32_t flags) = 0;

    // Pipeline state. The context holds a reference to every bound object.
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetVertexBuffers(uint32_t startSlot, uint32_t count,
                                    ID3D11Buffer* const* buffers, const uint32_t* strides,
                                    const uint32_t* offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader, void* const* instances,
                             uint32_t count) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, void* const* instances, uint32_t count) = 0;
    virtual void GSSetShader(ID3D11GeometryShader* shader, void* const* instances,
                             uint32_t count) = 0;
    virtual void HSSetShader(ID3D11HullShader* shader, void* const* instances, uint32_t count) = 0;
    virtual void DSSetShader(ID3D11DomainShader* shader, void* const* instances,
                             uint32_t count) = 0;
    virtual void CSSetShader(ID3D11ComputeShader* shader, void* const* instances,
                             uint32_t count) = 0;
#define KM_D3D11_STAGE_SETTERS(Stage)                                                              \
    virtual void Stage##SetConstantBuffers(uint32_t startSlot, uint32_t count,                     \
                                           ID3D11Buffer* const* buffers) = 0;                      \
    virtual void Stage##SetShaderResources(uint32_t startSlot, uint32_t count,                     \
                                           ID3D11ShaderResourceView* const* views) = 0;            \
    virtual void Stage##SetSamplers(uint32_t startSlot, uint32_t count,                            \
                                    ID3D11SamplerState* const* samplers) = 0;
    KM_D3D11_STAGE_SETTERS(VS)
    KM_D3D11_STAGE_SETTERS(PS)
    KM_D3D11_STAGE_SETTERS(GS)
    KM_D3D11_STAGE_SETTERS(HS)
    KM_D3D11_STAGE_SETTERS(DS)
    KM_D3D11_STAGE_SETTERS(CS)
#undef KM_D3D11_STAGE_SETTERS
    virtual void RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4],
                                 uint32_t sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depthStencil) = 0;
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                               uint32_t startVertex, uint32_t startInstance) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndex, int32_t baseVertex,
                                      uint32_t startInstance) = 0;
    virtual void DrawAuto() = 0;
    // Unbinds everything and restores the default state.
    virtual void ClearState() = 0;
};

class ID3D11Device : public IUnknown
{
public:
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                 const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture1D** texture) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture3D** texture) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements,
                                      uint32_t elementCount, const void* bytecode,
                                      size_t bytecodeLength, ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* bytecode, size_t length,
                                       ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, size_t length,
                                      ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* bytecode, size_t length,
                                         ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    virtual HRESULT CreateHullShader(const void* bytecode, size_t length,
                                     ID3D11ClassLinkage* linkage, ID3D11HullShader** shader) = 0;
    virtual HRESULT CreateDomainShader(const void* bytecode, size_t length,
                                       ID3D11ClassLinkage* linkage,
                                       ID3D11DomainShader** shader) = 0;
    virtual HRESULT CreateComputeShader(const void* bytecode, size_t length,
                                        ID3D11ClassLinkage* linkage,
                                        ID3D11ComputeShader** shader) = 0;
    virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                       ID3D11SamplerState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                          ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDeferredContext(uint32_t flags, ID3D11DeviceContext** context) = 0;
    virtual HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, uint32_t size) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    virtual uint32_t GetCreationFlags() = 0;
    // Adds a reference to the immediate context.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

constexpr IID IID_ID3D11Debug = {
    0x79cf2233, 0x7536, 0x4948, {0x9d, 0x36, 0x1e, 0x46, 0x92, 0xdc, 0x57, 0x60}};
constexpr IID IID_ID3D11InfoQueue = {
    0x6543dbb6, 0x1b48, 0x42f5, {0xab, 0x82, 0xe9, 0x7e, 0xc7, 0x43, 0x26, 0xf6}};

constexpr uint32_t D3D11_RLDO_SUMMARY = 0x1;
constexpr uint32_t D3D11_RLDO_DETAIL = 0x2;

// The debug layer's interfaces, offered by a device created with D3D11_CREATE_DEVICE_DEBUG.
class ID3D11Debug : public IUnknown
{
public:
    // Writes the live objects of the device to standard error.
    virtual HRESULT ReportLiveDeviceObjects(uint32_t flags) = 0;
};

enum D3D11_MESSAGE_SEVERITY : uint32_t
{
    D3D11_MESSAGE_SEVERITY_CORRUPTION = 0,
    D3D11_MESSAGE_SEVERITY_ERROR = 1,
    D3D11_MESSAGE_SEVERITY_WARNING = 2,
    D3D11_MESSAGE_SEVERITY_INFO = 3,
    D3D11_MESSAGE_SEVERITY_MESSAGE = 4,
};

class ID3D11InfoQueue : public IUnknown
{
public:
    virtual HRESULT SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY severity, int32_t enable) = 0;
    virtual int32_t GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY severity) = 0;
    // Breaking on one message id (on by default for every id).
    virtual HRESULT SetBreakOnID(uint32_t id, int32_t enable) = 0;
    virtual int32_t GetBreakOnID(uint32_t id) = 0;
    // Messages are the descriptions the device refused, one per refusal.
    virtual uint64_t GetNumStoredMessages() = 0;
    virtual void ClearStoredMessages() = 0;
};

class IDXGIAdapter;

// Creates a device and its immediate context at the first level of the list the adapter's
// driver supports (the default list 11_0 to 9_1 when none is given).
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                          uint32_t flags, const D3D_FEATURE_LEVEL* featureLevels,
                          uint32_t featureLevelCount, uint32_t sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);
} // namespace Platform
