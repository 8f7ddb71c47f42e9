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

struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT
{
    uint64_t Frequency;
    int32_t Disjoint;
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
    // Bytes GetData writes: 4 for event and predicate queries (a 32-bit boolean), 8 for
    // occlusion and time stamps, the record's size for the others.
    virtual uint32_t GetDataSize() = 0;
};

class ID3D11Query : public ID3D11Asynchronous
{
public:
    virtual void GetDesc(D3D11_QUERY_DESC* desc) = 0;
};

class ID3D11DeviceContext : public ID3D11DeviceChild
{
public:
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t clearFlags,
                                       float depth, uint8_t stencil) = 0;
    virtual void UpdateSubresource(ID3D11Resource* destination, uint32_t subresource,
                                   const D3D11_BOX* box, const void* data, uint32_t rowPitch,
                                   uint32_t depthPitch) = 0;
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    virtual HRESULT Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP mapType,
                        uint32_t mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, uint32_t subresource) = 0;
    virtual void Begin(ID3D11Asynchronous* async) = 0;
    virtual void End(ID3D11Asynchronous* async) = 0;
    // S_FALSE while the result is not ready; DXGI_ERROR_INVALID_CALL before the first End;
    // E_INVALIDARG when size is neither 0 nor the query's data size.
    virtual HRESULT GetData(ID3D11Asynchronous* async, void* data, uint32_t size,
                            uint32_t flags) = 0;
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
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    virtual uint32_t GetCreationFlags() = 0;
    // Adds a reference to the immediate context.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

class IDXGIAdapter;

// Creates a device and its immediate context at the first level of the list the adapter's
// driver supports (the default list 11_0 to 9_1 when none is given).
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                          uint32_t flags, const D3D_FEATURE_LEVEL* featureLevels,
                          uint32_t featureLevelCount, uint32_t sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);
} // namespace Platform
