// The COM-shaped object base of the graphics layer: interface ids, AddRef/Release reference
// counting and QueryInterface. An object is destroyed by the Release that drops its count to 0.
//
// Entry points: GUID, IUnknown, RefCountedObject.
#pragma once

#include "Platform/Graphics/HResult.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Platform
{
struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class IUnknown
{
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Reference counting for one implementation class; Interface is its most derived interface.
// QueryInterface answers E_NOINTERFACE unless a subclass overrides it.
template <class Interface> class RefCountedObject : public Interface
{
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object)
        {
            *object = nullptr;
        }
        return object ? E_NOINTERFACE : E_POINTER;
    }
    uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }
    uint32_t refCount() const { return m_refs.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_refs{1};
};
} // namespace Platform
