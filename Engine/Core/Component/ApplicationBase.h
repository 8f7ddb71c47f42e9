// The application object's base: the registry of its components and the per-frame update of its
// services.
//
// Registering adds a reference to the component and keeps it in the component list; a component
// whose reflected type is of kind ServiceBase also joins the two service lists (the services the
// application holds, and the services still being updated). Each update pass works on a snapshot
// of the update list, so services may register or unregister others while it runs; a service that
// signals finished during its update leaves the update list after the pass (it stays registered).
// The lists change only under the application's lock; the update itself runs outside it, on the
// calling thread, and a pass never nests.
//
// There is one current application per process: the one constructed last and not yet destroyed.
#pragma once

#include "Engine/Core/Component/RefCounted.h"
#include "Engine/Core/Reflection/ContainerAllocator.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/List.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

// A thread known to the application, by name.
struct RegistrationToken
{
    const char* name;
    uint32_t threadId;
};

class ApplicationBase : public ComponentBase
{
    KM_REFLECTED_CLASS(ApplicationBase)

public:
    using ComponentVector = qvstl::vector<ComponentBase*, ContainerAllocator>;

    // Becomes the current application and registers the creating thread as "main".
    explicit ApplicationBase(const char* name);
    // Unregisters every component (last first) and stops being the current application.
    ~ApplicationBase() override;

    static ApplicationBase* current();

    // Adds a reference and lists the component (and, for a service, in both service lists).
    // Null is ignored.
    void registerComponent(ComponentBase* component);
    // Takes the component out of every list (the others keep their order) and releases the
    // reference. Null, or a component that is not registered, changes nothing.
    void unregisterComponent(ComponentBase* component);
    // One pass over the services still being updated; answers true (also when a pass is already
    // running, which returns at once).
    virtual bool updateServices();
    // An extension point that this base does not use.
    virtual void* queryExtension() { return nullptr; }

    // Snapshots of the lists, for inspection (copied under the lock).
    uint32_t componentCount();
    uint32_t serviceCount();
    uint32_t updatingServiceCount();
    bool isRegistered(const ComponentBase* component);
    bool isUpdating(const ComponentBase* component);
    const RegistrationToken& mainToken() const { return m_mainToken; }

private:
    static void removeFirst(ComponentVector& vector, const ComponentBase* component);

    qvstl::list<RegistrationToken, ContainerAllocator> m_tokens;
    ComponentVector m_components;
    ComponentVector m_updatingServices; // the services updated each pass
    ComponentVector m_services;         // every registered service
    ComponentVector m_snapshot;         // the services of the running pass
    RegistrationToken m_mainToken;
    uint8_t m_updating = 0;
    CriticalSection m_lock;
};

} // namespace km
