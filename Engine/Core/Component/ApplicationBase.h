// The application object's base: the registry of its components, the per-frame update of its
// services, the lookup of components by type and name, and the list of named entries.
//
// Registering adds a reference to the component and keeps it in the component list; a component
// whose reflected type is of kind ServiceBase also joins the two service lists (the services the
// application holds, and the services still being updated). Each update pass works on a snapshot
// of the update list, so services may register or unregister others while it runs (a component
// added during a pass is updated from the next pass on); a service that signals finished during
// its update leaves the update list after the pass (it stays registered).
// The lists change only under the application's recursive lock (named "AppBase_" followed by the
// application's name); the update itself runs outside it, on the calling thread, and a pass
// never nests.
//
// There is one current application per process: the one constructed last and not yet destroyed.
// It creates the entry "main" (ApplicationEntry.h); entries made while it lives link into its
// list.
//
// Entry points: ApplicationBase (the current application of the process; registerComponent,
// unregisterComponent, updateServices: a pass over a snapshot of the services still being updated;
// a service that signals finished leaves the update list after the pass; a service unregistered
// during a pass is not updated again in it; nested passes return at once; findComponent by
// reflected type (or derived) and name, case ignored, a nameless component answering to its type's
// name; getTimeSource (null here); linkEntry / unlinkEntry; the lock is named "AppBase_" + the
// application's name, lockName). The application's add, remove and per-frame update are
// registerComponent, unregisterComponent and updateServices.
#pragma once

#include "Engine/Core/Component/ComponentLocator.h"
#include "Engine/Core/Component/RefCounted.h"
#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/List.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class ApplicationEntry;

class ApplicationBase : public ComponentBase, public ComponentLocator
{
    KM_REFLECTED_CLASS(ApplicationBase)

public:
    using ComponentVector = qvstl::vector<ComponentBase*, ContainerAllocator>;
    using EntryList = qvstl::list<ApplicationEntry*, ContainerAllocator>;
    static constexpr uint32_t kLockNameCapacity = 64;

    // Becomes the current application and creates the entry "main" (value 0).
    explicit ApplicationBase(const char* name);
    // Unregisters every component (last first), deletes the entry "main" and stops being the
    // current application.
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
    // The application's game time; this base has none (the game application supplies it).
    virtual TimeSource* getTimeSource() { return nullptr; }

    // The first registered component of the type (or derived) with the name (case ignored; a
    // component without a name answers to its type's name); any name when name is null.
    ComponentBase* findComponent(const ClassInfo* type, const char* name) override;

    // Entries: linking appends the entry; unlinking removes every node holding it. Both under
    // the lock.
    void linkEntry(ApplicationEntry* entry);
    void unlinkEntry(ApplicationEntry* entry);
    ApplicationEntry* mainEntry() const { return m_mainEntry; }
    uint32_t entryCount();
    const char* lockName() const { return m_lockName; }

    // Snapshots of the lists, for inspection (copied under the lock).
    uint32_t componentCount();
    uint32_t serviceCount();
    uint32_t updatingServiceCount();
    bool isRegistered(const ComponentBase* component);
    bool isUpdating(const ComponentBase* component);

private:
    static void removeFirst(ComponentVector& vector, const ComponentBase* component);

    EntryList m_entries;
    ComponentVector m_components;
    ComponentVector m_updatingServices; // the services updated each pass
    ComponentVector m_services;         // every registered service
    ComponentVector m_snapshot;         // the services of the running pass
    ApplicationEntry* m_mainEntry = nullptr;
    uint8_t m_updating = 0;
    CriticalSection m_lock;
    char m_lockName[kLockNameCapacity];
};

} // namespace km
