// The attribute database: the type table, the class table (probe limit 16) and the deferred
// deletion of collections and classes. Releasing the last reference only queues the object
// (under the database lock); flush, on the loading thread, deletes what is still unreferenced,
// cascading to parents and classes in the same flush. One database is current at a time.
#pragma once

#include "Engine/Core/Attrib/KeyTable.h"
#include "Engine/Core/Attrib/Types.h"

#include <cstdint>

namespace km::Attrib
{

class Class;
class Collection;
class TypeLibrary;

class Database;

// The table of core functions other modules create and edit collections through.
class CoreFunctions
{
public:
    virtual ~CoreFunctions() = default;
    virtual void adjustMemory(size_t bytes, bool add);
    virtual uint64_t peakMemory();
    virtual uint64_t currentMemory();
    virtual void lock();
    virtual void unlock();
    virtual Key generateUniqueKey(Key classKey, const char* name);
    virtual bool addAttribute(Collection& collection, Key key, uint32_t count);
    virtual bool copyAttribute(Collection& collection, Key key, const Collection& source);
    virtual bool removeAttribute(Collection& collection, Key key);
    virtual void clearAttributes(Collection& collection);
    virtual void releaseReferences(Collection& collection);
    virtual void relocateCollection(Collection& collection, ptrdiff_t delta, const void* oldBegin,
                                    const void* oldEnd);
    virtual Collection* createCollection(Class* cls, Collection* parent, Key key, uint32_t count);
};

class Database
{
public:
    // Becomes the current database; the type library is the installed one.
    explicit Database(const DatabaseLoadData& data);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    virtual Class* findClass(Key key) const;
    virtual uint32_t classCount() const { return m_classes.count; }
    virtual Key firstClassKey() const { return m_classes.firstKey(); }
    virtual Key nextClassKey(Key key) const { return m_classes.nextKey(key); }
    virtual uint32_t typeCount() const { return m_typeCount; }
    // Type 0 for an index past the table.
    virtual const TypeRecord& typeByIndex(uint32_t index) const;
    // Type 0 for an unknown key.
    virtual const TypeRecord& typeByKey(Key key) const;
    // Deletes what the deferred lists hold; only on the loading thread (false elsewhere).
    virtual bool flush();
    virtual void beforeDestroy(uint32_t) {}
    virtual void deferCollection(Collection* collection);
    virtual void deferClass(Class* cls);
    virtual bool addClass(Class* cls);
    virtual bool removeClass(Class* cls);

    uint16_t typeIndexOf(Key key) const;
    CoreFunctions& coreFunctions() { return m_core; }
    TypeLibrary* typeLibrary() const { return m_typeLibrary; }
    bool isDeferred(const void* object) const;

    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

private:
    struct DeferredList
    {
        void** items = nullptr;
        uint32_t count = 0;
        uint32_t capacity = 0;
        bool append(void* item);
        bool contains(const void* item) const;
        void destroy();
    };

    PointerTable m_classes;
    uint32_t m_typeCount = 0;
    TypeRecord* m_types = nullptr;
    uint16_t* m_typeOrder = nullptr; // type indexes 1.. sorted by key: the type map
    DeferredList m_deferredCollections;
    DeferredList m_deferredClasses;
    CoreFunctions m_core;
    TypeLibrary* m_typeLibrary = nullptr;
};

// The current database (null before the first and after the last one).
Database* currentDatabase();
// Installs the type library every later database uses.
void installTypeLibrary(TypeLibrary* library);
TypeLibrary* installedTypeLibrary();
// Marks the database for deletion: the next flush deletes it once no class is left.
void setDestroyPending();
bool destroyPending();
// The thread that may flush (the first one to flush, or the one set here).
void setLoadingThread();
bool onLoadingThread();
// The type record of an index in the current database (type 0 without one).
const TypeRecord& typeOf(uint32_t index);
uint16_t typeIndexOf(Key key);

} // namespace km::Attrib
