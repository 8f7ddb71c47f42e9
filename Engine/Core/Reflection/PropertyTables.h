// Property-connection tables: where the effective value of a field of a blueprint instance's
// data objects lives. The blueprint's data bus says that a field of one object takes its value
// from a field of another; the table built from it answers, for (object, field id), the value
// record of the source: a value stored here, a field of the source object, a DataField of a
// dynamic source, or a record of the enclosing instance's table.
//
// Field ids are fieldNameHash of field names. Every vector is sorted by (object address as an
// unsigned number, field id as a signed number), so all entries of one object are one range and
// every query is a binary search. Records are 16-byte aligned; the record word of a value entry
// carries bit 0 (the record belongs to this table) and bit 1 (the source is dynamic). A record's
// first three words are a ListenerList: its value word (bit 0: storage owned, bit 1: value
// present), its listener word and its listener data or pair count. Nothing here locks: tables
// are built and read on the thread that instantiates and runs the entities.
#pragma once

#include "Engine/Core/Reflection/Asset.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

enum FieldAccessType : int32_t
{
    FieldAccessType_Source = 0,
    FieldAccessType_Target = 1,
    FieldAccessType_SourceAndTarget = 2,
};
KM_DECLARE_REFLECTED_ENUM(FieldAccessType)

// One field of a dynamic data object: its text value, object value, id and direction.
struct DataField
{
    KM_REFLECTED_VALUE_TYPE(DataField)
    CString m_value;
    RefPtr<DataContainer> m_valueRef;
    int32_t m_id = 0;
    FieldAccessType m_accessType = FieldAccessType_Source;
};

// A data object whose fields are a list (the interface of a blueprint, its inputs and outputs).
class DynamicDataContainer : public DataContainer
{
    KM_REFLECTED_CLASS(DynamicDataContainer)
public:
    Array<DataField> m_fields;

    // The first DataField of that id, or null.
    const DataField* findField(int32_t id) const;
};

struct PropertyConnection
{
    KM_REFLECTED_VALUE_TYPE(PropertyConnection)
    RefPtr<DataContainer> m_source;
    RefPtr<DataContainer> m_target;
    int32_t m_sourceFieldId = 0;
    int32_t m_targetFieldId = 0;
};

struct LinkConnection
{
    KM_REFLECTED_VALUE_TYPE(LinkConnection)
    RefPtr<DataContainer> m_source;
    RefPtr<DataContainer> m_target;
    int32_t m_sourceFieldId = 0;
    int32_t m_targetFieldId = 0;
};

// The data bus of a blueprint.
class DataBusData : public Asset
{
    KM_REFLECTED_CLASS(DataBusData)
public:
    Array<PropertyConnection> m_propertyConnections;
    Array<LinkConnection> m_linkConnections;
};

struct alignas(16) PropertyValueRecord
{
    static constexpr uintptr_t kOwnedStorage = 1;
    static constexpr uintptr_t kPresent = 2;

    ListenerList list; // value word, listener word, data or pair count
    const TypeInfo* type;

    void* storage() const { return list.storage(); }
    bool present() const { return (list.valueWord & kPresent) != 0; }
    // Marks the value present, copies it in (a CString by assignment, other types by size) and
    // tells the listeners. The record must have storage.
    void setAndNotify(const void* value, uint32_t size);
};

// Table entries (keys first).
struct PropertyLinkEntry
{
    DataContainer* target;
    int32_t targetFieldId;
    DataContainer* source;
    int32_t sourceFieldId;
};
struct PropertyValueEntry
{
    static constexpr uintptr_t kOwnedRecord = 1;
    static constexpr uintptr_t kDynamicSource = 2;

    DataContainer* object;
    int32_t fieldId;
    uintptr_t recordWord;
    PropertyValueRecord* record() const
    {
        return reinterpret_cast<PropertyValueRecord*>(recordWord & ~uintptr_t(3));
    }
};
struct PropertyLinkConnectionEntry
{
    DataContainer* source;
    int32_t sourceFieldId;
    DataContainer* target;
    int32_t targetFieldId;
};

// A vector of trivially copyable entries over an Allocator, doubling from 1.
template <class T> class TableVector
{
public:
    TableVector() = default;
    explicit TableVector(Allocator* allocator) : m_allocator(allocator) {}
    TableVector(const TableVector&) = delete;
    TableVector& operator=(const TableVector&) = delete;
    ~TableVector() { clear(); }

    void setAllocator(Allocator* allocator) { m_allocator = allocator; }
    uint32_t size() const { return m_size; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    bool reserve(uint32_t n);
    // Inserts at position; false when no memory (the vector is unchanged).
    bool insert(uint32_t position, const T& value);
    bool assign(const TableVector& other);
    void clear();

private:
    Allocator* m_allocator = nullptr;
    T* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

class PropertyConnectionTable
{
public:
    explicit PropertyConnectionTable(Allocator* allocator);
    ~PropertyConnectionTable();
    PropertyConnectionTable(const PropertyConnectionTable&) = delete;
    PropertyConnectionTable& operator=(const PropertyConnectionTable&) = delete;

    // Builds the table of one blueprint instance (any previous content stays).
    void build(const DataBusData* blueprint, PropertyConnectionTable* parent,
               DataContainer* parentKeyObject, const DynamicDataContainer* interfaceDescriptor,
               DataContainer* outerObject);

    // A new table with the source's connections and fresh empty records; null without memory.
    static PropertyConnectionTable* clone(const PropertyConnectionTable& source,
                                          Allocator* allocator, PropertyConnectionTable* parent);
    // Destroys and frees a table made by clone.
    static void destroy(PropertyConnectionTable* table);

    PropertyValueRecord* setValue(DataContainer* object, int32_t fieldId, const void* value,
                                  const TypeInfo* type, bool notify, bool create);
    PropertyValueRecord* setValuePointer(DataContainer* object, int32_t fieldId, void* pointer,
                                         bool force);
    void captureFields(DataContainer* object, DataContainer* instance);
    void addListener(DataContainer* object, PropertyListener* listener, uintptr_t data);
    void removeListener(DataContainer* object, PropertyListener* listener, uintptr_t data);
    // The same for every link that targets the object, each listener's data being the link's
    // target field id; answers how many records the listener was attached to.
    uint32_t addTargetListener(DataContainer* object, PropertyListener* listener);
    void removeTargetListener(DataContainer* object, PropertyListener* listener);

    // Binds the record to the first field (all-fields order) of the object's class whose name
    // hashes to fieldId; false when there is none.
    static bool bindObjectField(PropertyValueRecord* record, DataContainer* object,
                                int32_t fieldId);
    // That field of the object's class, or null.
    static const FieldInfo* findObjectField(DataContainer* object, int32_t fieldId);

    const PropertyLinkEntry* findLink(const DataContainer* object, int32_t fieldId) const;
    PropertyValueEntry* findValue(const DataContainer* object, int32_t fieldId);
    const TableVector<PropertyLinkEntry>& links() const { return m_links; }
    const TableVector<PropertyValueEntry>& values() const { return m_values; }
    const TableVector<PropertyLinkConnectionEntry>& linkConnections() const
    {
        return m_linkConnections;
    }
    PropertyConnectionTable* parent() const { return m_parent; }
    DataContainer* parentKeyObject() const { return m_parentKeyObject; }
    Allocator* allocator() const { return m_allocator; }

    // Value storage of the type (a CString cell starts as the empty text); null without memory.
    void* createStorage(const TypeInfo* type, const void* initialValue);

private:
    friend struct FieldValueLookup;

    uintptr_t resolveKey(DataContainer* object, int32_t fieldId, uint32_t depth);
    bool insertLink(const PropertyLinkEntry& entry);
    // Inserts (object, fieldId, word) unless an entry exists; answers the entry.
    PropertyValueEntry* insertValue(DataContainer* object, int32_t fieldId, uintptr_t word);
    PropertyValueRecord* newRecord(bool dynamicSource);
    bool attachListener(PropertyValueRecord* record, PropertyListener* listener, uintptr_t data);
    void detachListener(PropertyValueRecord* record, PropertyListener* listener, uintptr_t data);
    uint32_t forEachTargetRecord(DataContainer* object, bool attach, PropertyListener* listener,
                                 uintptr_t data, bool dataIsFieldId);
    void freeRecord(PropertyValueRecord* record);

    TableVector<PropertyLinkEntry> m_links;
    Allocator* m_allocator;
    TableVector<PropertyValueEntry> m_values;
    TableVector<PropertyLinkConnectionEntry> m_linkConnections;
    PropertyConnectionTable* m_parent = nullptr;
    DataContainer* m_parentKeyObject = nullptr;
};

// The view generated field accessors query: before every query an object equal to the replaced
// object is exchanged for the substitute (when there is one).
struct FieldValueLookup
{
    PropertyConnectionTable* table = nullptr;
    DataContainer* substitute = nullptr;
    DataContainer* replaced = nullptr;

    // True when no link targets the field, else whether the source's value is present.
    bool contains(DataContainer* object, int32_t fieldId) const;
    // The effective value of the field: the default (the object's own field) when nothing is
    // connected to it.
    const void* get(DataContainer* object, int32_t fieldId, const void* defaultValue,
                    const TypeInfo* type) const;
    // The address where the source's value lives (an object for dynamic sources).
    void* getAddress(DataContainer* object, int32_t fieldId, void* defaultValue) const;
    // The object a reference field refers to as seen here: the object a connection supplies (a
    // live output's reference, a dynamic source's ValueRef, or what the source object's own
    // reference field holds), else the default. Reads only; unbound deferred references are
    // null.
    DataContainer* getReference(DataContainer* object, int32_t fieldId,
                                DataContainer* defaultObject) const;

private:
    // Where a link chain ends: the table holding the record the field reads, with the link's
    // source.
    struct ResolvedLink
    {
        PropertyConnectionTable* table;
        DataContainer* source;
        int32_t sourceId;
        PropertyValueRecord* record;
        uintptr_t bits; // the entry's kDynamicSource / kOwnedRecord flags
    };

    DataContainer* substituted(DataContainer* object) const
    {
        return substitute && object == replaced ? substitute : object;
    }
    // Follows the field's link, and links forwarded to enclosing instances, to the record that
    // answers it; false when nothing is connected (the default value applies).
    bool resolve(DataContainer* object, int32_t fieldId, ResolvedLink& out) const;
};

// A leaf table and its ancestors. Copying a chain clones the tables from the root down, each
// clone parented to the previous one; the copy owns its clones.
class PropertyTableChain
{
public:
    explicit PropertyTableChain(PropertyConnectionTable* leaf) : m_leaf(leaf) {}
    ~PropertyTableChain();
    PropertyTableChain(const PropertyTableChain&) = delete;
    PropertyTableChain& operator=(const PropertyTableChain&) = delete;

    // False without memory (the chain is then empty).
    bool copyFrom(const PropertyTableChain& source, Allocator* allocator);
    PropertyConnectionTable* leaf() const { return m_leaf; }

private:
    void releaseOwned();

    PropertyConnectionTable* m_leaf;
    PropertyConnectionTable* m_owned[64] = {};
    uint32_t m_ownedCount = 0;
};

// The property and link connections of one live blueprint instance (an entity bus): the table
// built from its bus data, parented to the enclosing instance's state. A state that was never
// initialised is the shared empty state: it answers nothing and binds nothing.
class PropertyConnectionState
{
public:
    PropertyConnectionState() = default;
    ~PropertyConnectionState() { release(); }
    PropertyConnectionState(const PropertyConnectionState&) = delete;
    PropertyConnectionState& operator=(const PropertyConnectionState&) = delete;

    // Builds the table from the bus data's property and link connections; the interface object
    // is the object that stands for the instance in the parent state. False without memory.
    bool init(Allocator* allocator, const DataBusData* busData, PropertyConnectionState* parent,
              DataContainer* interfaceObject, const DynamicDataContainer* descriptor,
              DataContainer* creationArgument);
    // Frees the table and every record and value storage it owns.
    void release();

    // Attaches (detaches) the peer as a listener of every property connection that targets the
    // data object; connect answers non-zero when something was bound.
    uint8_t connectTarget(DataContainer* data, PropertyListener* peer);
    void disconnectTarget(DataContainer* data, PropertyListener* peer);

    PropertyConnectionTable* table() const { return m_table; }
    DataContainer* creationArgument() const { return m_creationArgument; }
    // The view field getters read through for objects of this instance.
    FieldValueLookup lookup() const { return FieldValueLookup{m_table, nullptr, nullptr}; }

    static PropertyConnectionState& sharedEmpty();

private:
    PropertyConnectionTable* m_table = nullptr;
    DataContainer* m_creationArgument = nullptr;
};

} // namespace km
