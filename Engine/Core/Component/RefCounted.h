// The reference-counted bases of long-lived application parts: RefCountedInterface (unreflected,
// the base of shared abstract interfaces), ComponentBase (reflected root) and ServiceBase (a
// component the application updates each frame until it signals that it is finished).
//
// The count starts at 0 and changes only by atomic adds; addRef and release answer the new count,
// and the release that brings it to 0 destroys the object exactly once, through its deleting
// destructor (the memory goes back through the global operator delete, so these objects are made
// with new). A release on a count of 0 is a broken holder and stops the program.
//
// ServiceBase derives from ComponentBase in its layout but is recorded as a reflected root of its
// own, so a reflected kind test of a service against ComponentBase answers no.
//
// Entry points: RefCountedInterface (unreflected base of shared interfaces), ComponentBase
// (reflected root; name and kind text), ServiceBase (a component updated each frame; reflected as a
// root of its own, so a reflected kind test against ComponentBase answers no), g_serviceFinished
// (the byte a service's default update sets), isReflectedKindOf. addRef/release are atomic adds
// answering the new count; the release that reaches 0 destroys the object once through
// destroy(kDestroyFreeMemory) (objects are made with new); a release at 0 stops the program.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <atomic>
#include <cstdint>

namespace km
{

// Deleting-destructor flag: free the memory after destruction.
constexpr uint32_t kDestroyFreeMemory = 1;

class RefCountedInterface
{
public:
    RefCountedInterface() = default;
    RefCountedInterface(const RefCountedInterface&) = delete;
    RefCountedInterface& operator=(const RefCountedInterface&) = delete;

    virtual uint32_t addRef();
    // At 0 calls destroy(kDestroyFreeMemory).
    virtual uint32_t release();

    uint32_t getRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // The deleting destructor: destruction, then with bit 0 of flags the memory is freed.
    virtual void destroy(uint32_t flags);

protected:
    virtual ~RefCountedInterface() = default;

private:
    std::atomic<uint32_t> m_refCount{0};
};

class ComponentBase
{
    KM_REFLECTED_ROOT_CLASS(ComponentBase)

public:
    // The two words are the component's name and the text naming what kind of part it is (the
    // application passes its name and "Unspecified").
    ComponentBase(const char* name, const char* kindText) : m_name(name), m_kindText(kindText) {}
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    virtual uint32_t addRef();
    virtual uint32_t release();
    virtual void destroy(uint32_t flags);

    uint32_t getRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    const char* getName() const { return m_name; }
    const char* getKindText() const { return m_kindText; }

protected:
    virtual ~ComponentBase() = default;

private:
    std::atomic<uint32_t> m_refCount{0};
    const char* m_name;
    const char* m_kindText;
};

// The process-wide byte a service's update sets to say it is finished; the application clears it
// before each update and reads it after (on the updating thread).
extern std::atomic<uint8_t> g_serviceFinished;

class ServiceBase : public ComponentBase
{
    KM_REFLECTED_CLASS(ServiceBase)

public:
    ServiceBase(const char* name, const char* kindText) : ComponentBase(name, kindText) {}

    // The default signals finished, so a service that does not override it runs once.
    virtual void update();

protected:
    ~ServiceBase() override = default;
};

// The reflected kind test on a class tree: by class-id range once the types are numbered, by the
// super chain before that.
bool isReflectedKindOf(const ClassInfo* type, const ClassInfo* base);

} // namespace km
