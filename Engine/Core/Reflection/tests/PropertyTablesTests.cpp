// Field-name hash and property-connection tables: lookups, resolution steps, listeners, clones.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/PropertyTables.h"
#include "TestTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{

class PtSource : public DataContainer
{
    KM_REFLECTED_CLASS(PtSource)
public:
    int32_t m_enabled = 11;
    float m_speed = 2.0f;
};

// Declares a field whose name hashes like its ancestor's "Enabled".
class PtSourceDerived : public PtSource
{
    KM_REFLECTED_CLASS(PtSourceDerived)
public:
    int32_t m_enabledAgain = 99;
};

// Holds a reference field, the kind of source a reference-valued connection reads.
class PtHolder : public DataContainer
{
    KM_REFLECTED_CLASS(PtHolder)
public:
    RefPtr<PtSource> m_ref;
};

KM_CLASS(PtSource, DataContainer, Test, KM_FIELD(m_enabled, "Enabled") KM_FIELD(m_speed, "Speed"))
KM_CLASS(PtHolder, DataContainer, Test, KM_FIELD(m_ref, "Ref"))
KM_CLASS(PtSourceDerived, PtSource, Test, KM_FIELD(m_enabledAgain, "Enabled"))

namespace
{

template <class T> T* make()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

class Recorder final : public PropertyListener
{
public:
    void onPropertyChanged(const PropertyChangeEvent* event) override
    {
        data.push_back(event->userData);
    }
    std::vector<uintptr_t> data;
};

class PropertyTables : public ::testing::Test
{
protected:
    void SetUp() override { TypeInfo::initializeAll(); }
    void TearDown() override
    {
        for (DataContainer* o : objects)
            o->release();
    }
    template <class T> T* object()
    {
        T* o = make<T>();
        objects.push_back(o);
        return o;
    }
    void connect(DataBusData* bus, DataContainer* source, const char* sourceField,
                 DataContainer* target, const char* targetField)
    {
        PropertyConnection c;
        c.m_source.reset(source);
        c.m_target.reset(target);
        c.m_sourceFieldId = int32_t(fieldNameHash(sourceField));
        c.m_targetFieldId = int32_t(fieldNameHash(targetField));
        bus->m_propertyConnections.pushBack(c);
    }
    std::vector<DataContainer*> objects;
};

TEST(FieldNameHash, KnownValuesAndUnsignedBytes)
{
    EXPECT_EQ(fieldNameHash("Enabled"), 0x0028A000u);
    EXPECT_EQ(fieldNameHash("Transform"), 0x87525469u);
    EXPECT_EQ(fieldNameHash(""), 5381u);
    EXPECT_EQ(fieldNameHash("\xFF"), (5381u * 33u) ^ 0xFFu);
    EXPECT_EQ(fieldNameHashNoCase("ENABLED"), fieldNameHash("enabled"));
    static_assert(fieldNameHash("Enabled") == 0x0028A000u);
}

TEST_F(PropertyTables, UnconnectedFieldGivesTheDefault)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* a = object<PtSource>();
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    int32_t own = 5;
    EXPECT_EQ(lookup.get(a, int32_t(fieldNameHash("Enabled")), &own, &g_int32Type), &own);
    EXPECT_TRUE(lookup.contains(a, int32_t(fieldNameHash("Enabled"))));
}

TEST_F(PropertyTables, ConnectedFieldBindsToTheSourceField)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* source = object<PtSource>();
    PtSource* target = object<PtSource>();
    connect(bus, source, "Speed", target, "Speed");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(table.links().size(), 1u);
    EXPECT_EQ(table.values().size(), 1u);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    const float* value = static_cast<const float*>(
        lookup.get(target, int32_t(fieldNameHash("Speed")), &target->m_speed, &g_floatType));
    EXPECT_EQ(value, &source->m_speed);
    EXPECT_FALSE(lookup.contains(target, int32_t(fieldNameHash("Speed"))));

    // The substitute view: the replaced object is looked up as the substitute.
    PtSource* stranger = object<PtSource>();
    FieldValueLookup view{&table, target, stranger};
    EXPECT_EQ(view.get(stranger, int32_t(fieldNameHash("Speed")), &stranger->m_speed, &g_floatType),
              &source->m_speed);
}

TEST_F(PropertyTables, AncestorFieldWinsOnEqualHashes)
{
    DataBusData* bus = object<DataBusData>();
    PtSourceDerived* source = object<PtSourceDerived>();
    PtSource* target = object<PtSource>();
    connect(bus, source, "Enabled", target, "Enabled");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    EXPECT_EQ(
        lookup.get(target, int32_t(fieldNameHash("Enabled")), &target->m_enabled, &g_int32Type),
        &source->m_enabled);
}

TEST_F(PropertyTables, DataFieldTextsAndTheirFallback)
{
    DataBusData* bus = object<DataBusData>();
    DynamicDataContainer* source = object<DynamicDataContainer>();
    PtSource* target = object<PtSource>();
    DataField good;
    good.m_id = int32_t(fieldNameHash("A"));
    good.m_value = CString("42");
    DataField bad;
    bad.m_id = int32_t(fieldNameHash("B"));
    bad.m_value = CString("not a number");
    source->m_fields.pushBack(good);
    source->m_fields.pushBack(bad);
    connect(bus, source, "A", target, "Enabled");
    connect(bus, source, "B", target, "Speed");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    EXPECT_TRUE(lookup.contains(target, int32_t(fieldNameHash("Enabled"))));
    const int32_t* a = static_cast<const int32_t*>(
        lookup.get(target, int32_t(fieldNameHash("Enabled")), &target->m_enabled, &g_int32Type));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, 42);
    EXPECT_NE(a, &target->m_enabled);
    int32_t b = 0;
    const int32_t defaultB = -7;
    const int32_t* pb = static_cast<const int32_t*>(
        lookup.get(target, int32_t(fieldNameHash("Speed")), &defaultB, &g_int32Type));
    ASSERT_NE(pb, nullptr);
    b = *pb;
    EXPECT_EQ(b, -7);
    // Second query: the stored value.
    EXPECT_EQ(
        lookup.get(target, int32_t(fieldNameHash("Enabled")), &target->m_enabled, &g_int32Type), a);
}

TEST_F(PropertyTables, AddressesComeFromDataFieldsOrSourceFields)
{
    // A dynamic source's own record (bits 1 and 0): the DataField's object.
    DataBusData* bus = object<DataBusData>();
    DynamicDataContainer* source = object<DynamicDataContainer>();
    PtSource* target = object<PtSource>();
    PtSource* referenced = object<PtSource>();
    DataField field;
    field.m_id = int32_t(fieldNameHash("A"));
    field.m_valueRef.reset(referenced);
    source->m_fields.pushBack(field);
    PtSource* plain = object<PtSource>();
    connect(bus, source, "A", target, "Enabled");
    connect(bus, plain, "Speed", target, "Speed");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    int32_t fallback = 0;
    EXPECT_EQ(lookup.getAddress(target, int32_t(fieldNameHash("Enabled")), &fallback), referenced);
    EXPECT_EQ(lookup.getAddress(target, int32_t(fieldNameHash("Speed")), &fallback),
              &plain->m_speed);
    EXPECT_EQ(lookup.getAddress(target, int32_t(fieldNameHash("Other")), &fallback), &fallback);
}

TEST_F(PropertyTables, ReferencesComeFromWrittenValuesFieldsOrTheDefault)
{
    DataBusData* bus = object<DataBusData>();
    PtHolder* holder = object<PtHolder>();
    PtSource* target = object<PtSource>();
    PtSource* first = object<PtSource>();
    PtSource* second = object<PtSource>();
    PtSource* fallback = object<PtSource>();
    PtSource* output = object<PtSource>(); // stands for a live entity's output
    holder->m_ref.reset(first);
    const int32_t variation = int32_t(fieldNameHash("Variation"));
    const int32_t other = int32_t(fieldNameHash("Other"));
    connect(bus, holder, "Ref", target, "Variation");
    connect(bus, output, "Out", target, "Other");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};

    // Not connected: the default; connected to a reference field: what it holds now.
    EXPECT_EQ(lookup.getReference(target, int32_t(fieldNameHash("None")), fallback), fallback);
    EXPECT_EQ(lookup.getReference(target, variation, fallback), first);
    holder->m_ref.reset(second);
    EXPECT_EQ(lookup.getReference(target, variation, fallback), second);
    // An earlier read bound the record to the field: still the object, not the field.
    int32_t scratch = 0;
    EXPECT_EQ(lookup.getAddress(target, variation, &scratch), &holder->m_ref);
    EXPECT_EQ(lookup.getReference(target, variation, fallback), second);

    // A source without such a field gives the default until a reference is written.
    EXPECT_EQ(lookup.getReference(target, other, fallback), fallback);
    table.setValuePointer(output, int32_t(fieldNameHash("Out")), first, true);
    EXPECT_EQ(lookup.getReference(target, other, fallback), first);
    table.setValuePointer(output, int32_t(fieldNameHash("Out")), nullptr, true);
    EXPECT_EQ(lookup.getReference(target, other, fallback), nullptr);
    // Unbound deferred references are no objects.
    EXPECT_EQ(lookup.getReference(target, int32_t(fieldNameHash("None")),
                                  reinterpret_cast<DataContainer*>(uintptr_t(0x1001))),
              nullptr);
}

TEST_F(PropertyTables, ReferencesOfDynamicSourcesAndValueCells)
{
    DataBusData* bus = object<DataBusData>();
    DynamicDataContainer* source = object<DynamicDataContainer>();
    PtSource* target = object<PtSource>();
    PtSource* referenced = object<PtSource>();
    PtSource* plain = object<PtSource>();
    PtSource* fallback = object<PtSource>();
    DataField field;
    field.m_id = int32_t(fieldNameHash("A"));
    field.m_valueRef.reset(referenced);
    source->m_fields.pushBack(field);
    connect(bus, source, "A", target, "Variation");
    connect(bus, plain, "Speed", target, "Speed");
    connect(bus, plain, "Enabled", target, "Enabled");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    EXPECT_EQ(lookup.getReference(target, int32_t(fieldNameHash("Variation")), fallback),
              referenced);
    // A float field is no reference, whether read before or not.
    EXPECT_EQ(lookup.getReference(target, int32_t(fieldNameHash("Speed")), fallback), nullptr);
    lookup.get(target, int32_t(fieldNameHash("Speed")), &target->m_speed, &g_floatType);
    EXPECT_EQ(lookup.getReference(target, int32_t(fieldNameHash("Speed")), fallback), nullptr);
    // A written value cell is no reference either.
    const int32_t seven = 7;
    table.setValue(plain, int32_t(fieldNameHash("Enabled")), &seven, &g_int32Type, true, true);
    EXPECT_EQ(lookup.getReference(target, int32_t(fieldNameHash("Enabled")), fallback), nullptr);
}

TEST_F(PropertyTables, NoSourceFieldGivesACopyOfTheDefault)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* source = object<PtSource>();
    PtSource* target = object<PtSource>();
    connect(bus, source, "Missing", target, "Enabled");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    const int32_t* v = static_cast<const int32_t*>(
        lookup.get(target, int32_t(fieldNameHash("Enabled")), &target->m_enabled, &g_int32Type));
    ASSERT_NE(v, &target->m_enabled);
    EXPECT_EQ(*v, 11);
    // setValue writes into the same storage and notifies.
    const int32_t seven = 7;
    PropertyValueRecord* record = table.setValue(source, int32_t(fieldNameHash("Missing")), &seven,
                                                 &g_int32Type, true, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*v, 7);
}

TEST_F(PropertyTables, ListenersMoveBetweenInlineAndArray)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* source = object<PtSource>();
    PtSource* target = object<PtSource>();
    connect(bus, source, "Speed", target, "Speed");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    Recorder r1, r2;
    table.addListener(target, &r1, 1);
    PropertyValueRecord* record = table.values()[0].record();
    EXPECT_EQ(record->list.listenerWord, reinterpret_cast<uintptr_t>(&r1));
    table.addListener(target, &r2, 2);
    EXPECT_EQ(record->list.listenerWord & 1, 1u);
    EXPECT_EQ(record->list.third, 2u);
    const float value = 3.0f;
    table.setValue(source, int32_t(fieldNameHash("Speed")), &value, &g_floatType, true, false);
    EXPECT_EQ(r1.data, (std::vector<uintptr_t>{1}));
    EXPECT_EQ(r2.data, (std::vector<uintptr_t>{2}));
    table.removeListener(target, &r1, 1);
    EXPECT_EQ(record->list.listenerWord, reinterpret_cast<uintptr_t>(&r2));
    EXPECT_EQ(record->list.third, 2u);
    table.removeListener(target, &r2, 2);
    EXPECT_EQ(record->list.listenerWord, 0u);
}

TEST_F(PropertyTables, ConnectionStateBindsTargetsWithTheirFieldIds)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* source = object<PtSource>();
    PtSource* target = object<PtSource>();
    PtSource* unconnected = object<PtSource>();
    connect(bus, source, "Speed", target, "Enabled");
    PropertyConnectionState state;
    EXPECT_EQ(state.connectTarget(target, nullptr), 0); // never initialised: binds nothing
    ASSERT_TRUE(state.init(&g_defaultAllocator, bus, nullptr, nullptr, nullptr, nullptr));
    Recorder r;
    EXPECT_EQ(state.connectTarget(unconnected, &r), 0);
    EXPECT_NE(state.connectTarget(target, &r), 0);
    const float value = 3.0f;
    state.table()->setValue(source, int32_t(fieldNameHash("Speed")), &value, &g_floatType, true,
                            false);
    EXPECT_EQ(r.data, (std::vector<uintptr_t>{fieldNameHash("Enabled")}));
    state.disconnectTarget(target, &r);
    state.table()->setValue(source, int32_t(fieldNameHash("Speed")), &value, &g_floatType, true,
                            false);
    EXPECT_EQ(r.data.size(), 1u);
    EXPECT_EQ(PropertyConnectionState::sharedEmpty().table(), nullptr);
}

TEST_F(PropertyTables, CloneSharesConnectionsNotValues)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* source = object<PtSource>();
    PtSource* target = object<PtSource>();
    connect(bus, source, "Missing", target, "Enabled");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    const int32_t five = 5;
    table.setValue(source, int32_t(fieldNameHash("Missing")), &five, &g_int32Type, true, false);
    PropertyConnectionTable* copy =
        PropertyConnectionTable::clone(table, &g_defaultAllocator, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->links().size(), table.links().size());
    ASSERT_EQ(copy->values().size(), 1u);
    EXPECT_NE(copy->values()[0].record(), table.values()[0].record());
    EXPECT_EQ(copy->values()[0].record()->list.valueWord, 0u);
    EXPECT_EQ(copy->values()[0].recordWord & 1, 1u);
    FieldValueLookup lookup{copy, nullptr, nullptr};
    const int32_t* v = static_cast<const int32_t*>(
        lookup.get(target, int32_t(fieldNameHash("Enabled")), &target->m_enabled, &g_int32Type));
    EXPECT_EQ(*v, 11); // the clone has none of the values
    PropertyConnectionTable::destroy(copy);
}

TEST_F(PropertyTables, ChildForwardsToTheParentThroughTheInterface)
{
    // Parent: the instance object `key` has field "In" fed from source "Speed".
    DataBusData* parentBus = object<DataBusData>();
    PtSource* parentSource = object<PtSource>();
    DataContainer* key = object<PtSource>();
    connect(parentBus, parentSource, "Speed", key, "In");
    PropertyConnectionTable parent(&g_defaultAllocator);
    parent.build(parentBus, nullptr, nullptr, nullptr, nullptr);

    // Child: its interface object (dynamic) feeds an inner target.
    DataBusData* childBus = object<DataBusData>();
    DynamicDataContainer* interfaceObject = object<DynamicDataContainer>();
    PtSource* inner = object<PtSource>();
    connect(childBus, interfaceObject, "In", inner, "Speed");
    PropertyConnectionTable child(&g_defaultAllocator);
    child.build(childBus, &parent, key, nullptr, interfaceObject);
    // The child shares the parent's record: once the parent binds it, both see the source.
    FieldValueLookup parentLookup{&parent, nullptr, nullptr};
    float keyDefault = 0;
    EXPECT_EQ(parentLookup.get(key, int32_t(fieldNameHash("In")), &keyDefault, &g_floatType),
              &parentSource->m_speed);
    FieldValueLookup lookup{&child, nullptr, nullptr};
    EXPECT_EQ(lookup.get(inner, int32_t(fieldNameHash("Speed")), &inner->m_speed, &g_floatType),
              &parentSource->m_speed);

    // Chains copy root first; the copy owns its clones.
    PropertyTableChain chain(&child);
    PropertyTableChain copy(nullptr);
    ASSERT_TRUE(copy.copyFrom(chain, &g_defaultAllocator));
    ASSERT_NE(copy.leaf(), nullptr);
    ASSERT_NE(copy.leaf()->parent(), nullptr);
    EXPECT_EQ(copy.leaf()->parent()->parent(), nullptr);
    EXPECT_EQ(copy.leaf()->parentKeyObject(), key);
}

TEST_F(PropertyTables, LinkCyclesDoNotRecurseForever)
{
    DataBusData* bus = object<DataBusData>();
    PtSource* a = object<PtSource>();
    PtSource* b = object<PtSource>();
    connect(bus, a, "Speed", b, "Speed");
    connect(bus, b, "Speed", a, "Speed");
    PropertyConnectionTable table(&g_defaultAllocator);
    table.build(bus, nullptr, nullptr, nullptr, nullptr);
    FieldValueLookup lookup{&table, nullptr, nullptr};
    EXPECT_NE(lookup.get(a, int32_t(fieldNameHash("Speed")), &a->m_speed, &g_floatType), nullptr);
}

} // namespace
} // namespace km
