#include "Engine/Core/Attrib/Database.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/TypeLibrary.h"

#include "External/Qv/Thread/Mutex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace km::Attrib
{

namespace
{

Database* g_current = nullptr;
TypeRecord* g_typeTableStart = nullptr;
uint32_t g_typeTableCount = 0;
TypeLibrary* g_typeLibrary = nullptr;
bool g_destroyPending = false;
const TypeRecord g_noType{};
std::atomic<std::thread::id> g_loadingThread{};

Qv::Thread::Mutex& databaseLock()
{
    static Qv::Thread::Mutex lock;
    return lock;
}

struct LockGuard
{
    LockGuard() { databaseLock().Lock(); }
    ~LockGuard() { databaseLock().Unlock(); }
};

} // namespace

Database* currentDatabase()
{
    return g_current;
}
void installTypeLibrary(TypeLibrary* library)
{
    g_typeLibrary = library;
}
TypeLibrary* installedTypeLibrary()
{
    return g_typeLibrary;
}
void setDestroyPending()
{
    g_destroyPending = true;
}
bool destroyPending()
{
    return g_destroyPending;
}
void setLoadingThread()
{
    g_loadingThread.store(std::this_thread::get_id());
}

bool onLoadingThread()
{
    std::thread::id id = g_loadingThread.load();
    return id == std::thread::id{} || id == std::this_thread::get_id();
}

const TypeRecord& typeOf(uint32_t index)
{
    if (g_typeTableStart && index < g_typeTableCount)
        return g_typeTableStart[index];
    return g_typeTableStart ? g_typeTableStart[0] : g_noType;
}

uint16_t typeIndexOf(Key key)
{
    return g_current ? g_current->typeIndexOf(key) : 0;
}

// ---- deferred lists ------------------------------------------------------------------------

bool Database::DeferredList::contains(const void* item) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] == item)
            return true;
    return false;
}

bool Database::DeferredList::append(void* item)
{
    if (contains(item))
        return true;
    if (count == capacity)
    {
        uint32_t grown = capacity ? capacity * 2 : 16;
        auto* fresh = static_cast<void**>(allocate(grown * sizeof(void*), "Attrib::deferred"));
        if (!fresh)
            return false;
        if (count)
            std::memcpy(fresh, items, count * sizeof(void*));
        release(items, capacity * sizeof(void*));
        items = fresh;
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

void Database::DeferredList::destroy()
{
    release(items, capacity * sizeof(void*));
    items = nullptr;
    count = capacity = 0;
}

// ---- Database ------------------------------------------------------------------------------

void* Database::operator new(size_t bytes)
{
    return allocate(bytes, "Attrib::Database");
}
void Database::operator delete(void* block, size_t bytes)
{
    release(block, bytes);
}

Database::Database(const DatabaseLoadData& data)
{
    m_classes.reserve(data.classCount > kMaxTableSize ? kMaxTableSize : data.classCount, 16);
    g_current = this;
    m_typeLibrary = g_typeLibrary;
    // Type indexes are 15 bits in array headers: more types cannot be told apart.
    uint32_t named = data.typeCount < 0x7fff ? data.typeCount : 0x7ffe;
    m_typeCount = named + 1;
    m_types = static_cast<TypeRecord*>(allocate(sizeof(TypeRecord) * m_typeCount, "Attrib::types"));
    if (!m_types)
        m_typeCount = 0;
    if (m_typeLibrary)
        m_typeLibrary->defaultData(data.defaultDataSize);
    const char* name = named ? data.typeNames.get() : "";
    for (uint32_t i = 0; i < m_typeCount; ++i)
    {
        TypeRecord& t = *new (&m_types[i]) TypeRecord{};
        if (i > 0)
        {
            t.name = name;
            t.key = hash32(name);
            t.sizeAndFlags = data.typeSizes[i - 1] & 0xffffffu;
            name += std::strlen(name) + 1;
        }
        t.handler = m_typeLibrary ? m_typeLibrary->findTypeHandler(t.key) : nullptr;
        if (t.handler)
        {
            // A handler's value never gets less room than the handler reads and writes.
            if (t.handler->nativeSize() > t.size())
                t.sizeAndFlags = t.handler->nativeSize() & 0xffffffu;
            t.sizeAndFlags |= uint32_t(t.handler->flags()) << 24;
        }
    }
    if (m_typeCount > 1)
    {
        m_typeOrder =
            static_cast<uint16_t*>(allocate(sizeof(uint16_t) * (m_typeCount - 1), "Attrib::types"));
        if (m_typeOrder)
        {
            for (uint32_t i = 1; i < m_typeCount; ++i)
                m_typeOrder[i - 1] = uint16_t(i);
            // Equal keys keep their table order, so the first record of a key is found.
            std::stable_sort(m_typeOrder, m_typeOrder + (m_typeCount - 1),
                             [this](uint16_t a, uint16_t b)
                             { return m_types[a].key < m_types[b].key; });
        }
    }
    g_typeTableStart = m_types;
    g_typeTableCount = m_typeCount;
}

Database::~Database()
{
    if (g_typeTableStart == m_types)
    {
        g_typeTableStart = nullptr;
        g_typeTableCount = 0;
    }
    release(m_types, sizeof(TypeRecord) * m_typeCount);
    if (m_typeCount > 1)
        release(m_typeOrder, sizeof(uint16_t) * (m_typeCount - 1));
    m_deferredCollections.destroy();
    m_deferredClasses.destroy();
    m_classes.destroy();
    if (g_current == this)
        g_current = nullptr;
}

Class* Database::findClass(Key key) const
{
    return static_cast<Class*>(m_classes.get(key));
}

const TypeRecord& Database::typeByIndex(uint32_t index) const
{
    if (m_typeCount == 0)
        return g_noType;
    return index < m_typeCount ? m_types[index] : m_types[0];
}

uint16_t Database::typeIndexOf(Key key) const
{
    if (key == 0 || !m_typeOrder)
        return 0;
    uint32_t lo = 0, hi = m_typeCount - 1;
    while (lo < hi)
    {
        uint32_t mid = (lo + hi) / 2;
        if (m_types[m_typeOrder[mid]].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_typeCount - 1 && m_types[m_typeOrder[lo]].key == key ? m_typeOrder[lo] : 0;
}

const TypeRecord& Database::typeByKey(Key key) const
{
    return typeByIndex(typeIndexOf(key));
}

void Database::deferCollection(Collection* collection)
{
    LockGuard guard;
    m_deferredCollections.append(collection);
}

void Database::deferClass(Class* cls)
{
    LockGuard guard;
    m_deferredClasses.append(cls);
}

bool Database::isDeferred(const void* object) const
{
    LockGuard guard;
    return m_deferredCollections.contains(object) || m_deferredClasses.contains(object);
}

bool Database::addClass(Class* cls)
{
    return m_classes.insertChecked(cls->key(), cls, 16);
}

bool Database::removeClass(Class* cls)
{
    if (m_classes.get(cls->key()) != cls)
        return false;
    m_classes.remove(cls->key());
    return true;
}

bool Database::flush()
{
    if (!onLoadingThread())
        return false;
    setLoadingThread();
    for (;;)
    {
        void* item = nullptr;
        bool isClass = false;
        {
            LockGuard guard;
            if (m_deferredCollections.count)
            {
                item = m_deferredCollections.items[0];
                std::memmove(m_deferredCollections.items, m_deferredCollections.items + 1,
                             --m_deferredCollections.count * sizeof(void*));
            }
            else if (m_deferredClasses.count)
            {
                item = m_deferredClasses.items[0];
                isClass = true;
                std::memmove(m_deferredClasses.items, m_deferredClasses.items + 1,
                             --m_deferredClasses.count * sizeof(void*));
            }
        }
        if (!item)
            break;
        // Deleting outside the lock: the destructors release parents and classes, which defer.
        if (!isClass)
        {
            auto* collection = static_cast<Collection*>(item);
            if (collection->referenceCount() == 0)
                delete collection;
        }
        else
        {
            auto* cls = static_cast<Class*>(item);
            if (cls->referenceCount() == 0)
                cls->releasePrivate();
        }
    }
    // The database goes only once no class is left: classes and collections refer to its types.
    if (g_destroyPending && g_current == this && m_classes.count == 0)
    {
        beforeDestroy(0);
        delete this;
        g_destroyPending = false;
    }
    return true;
}

// ---- CoreFunctions -------------------------------------------------------------------------

void CoreFunctions::adjustMemory(size_t bytes, bool add)
{
    Attrib::adjustMemory(bytes, add);
}
uint64_t CoreFunctions::peakMemory()
{
    return Attrib::peakMemory();
}
uint64_t CoreFunctions::currentMemory()
{
    return Attrib::currentMemory();
}
void CoreFunctions::lock()
{
    databaseLock().Lock();
}
void CoreFunctions::unlock()
{
    databaseLock().Unlock();
}

Key CoreFunctions::generateUniqueKey(Key classKey, const char* name)
{
    Class* cls = g_current ? g_current->findClass(classKey) : nullptr;
    return Attrib::generateUniqueKey(
        name,
        [](void* context, Key key)
        { return context && static_cast<Class*>(context)->findCollection(key) != nullptr; },
        cls);
}

bool CoreFunctions::addAttribute(Collection& c, Key key, uint32_t count)
{
    return c.addAttribute(key, count);
}
bool CoreFunctions::copyAttribute(Collection& c, Key key, const Collection& source)
{
    return c.copyAttribute(key, source);
}
bool CoreFunctions::removeAttribute(Collection& c, Key key)
{
    return c.removeAttribute(key);
}
void CoreFunctions::clearAttributes(Collection& c)
{
    c.clearAttributes();
}
void CoreFunctions::releaseReferences(Collection& c)
{
    c.releaseReferences();
}
void CoreFunctions::relocateCollection(Collection& c, ptrdiff_t delta, const void* oldBegin,
                                       const void* oldEnd)
{
    c.relocate(delta, oldBegin, oldEnd);
}
Collection* CoreFunctions::createCollection(Class* cls, Collection* parent, Key key, uint32_t count)
{
    return new Collection(cls, parent, key, count);
}

} // namespace km::Attrib
