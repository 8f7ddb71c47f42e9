// The database manager: manifest texts and defaults, storage nodes with imports and emergency
// bindings, settings, the type map's rules, and databases found by node name without case.
#include "Engine/Core/Partition/DatabaseManager.h"

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Partition/PartitionNames.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(PartitionTest)
KM_REFLECTION_MODULE(PartitionTest)

class PartitionTestCar : public DataContainer
{
    KM_REFLECTED_CLASS(PartitionTestCar)
public:
    int32_t m_wheels = 4;
};

class PartitionTestTruck : public PartitionTestCar
{
    KM_REFLECTED_CLASS(PartitionTestTruck)
};

KM_CLASS(PartitionTestCar, DataContainer, PartitionTest, KM_FIELD(m_wheels, "Wheels"))
KM_CLASS(PartitionTestTruck, PartitionTestCar, PartitionTest, )

namespace
{

std::unique_ptr<PartitionDocument> parseText(const std::string& text)
{
    MemoryInBuffer in(text.data(), text.size(), "manifest");
    return std::unique_ptr<PartitionDocument>(PartitionDocument::parse(in));
}

std::string sampleManifest()
{
    const std::string car = PartitionTestCar::s_typeInfo.getName();
    return "<Database id=\"Kelmor\" displayName=\"Kelmor data\" pipelineTag=\"ship\">"
           "<Domain name=\"Win32\" root=\"\\data\\win32\" isReadOnly=\"true\" useBinaryXml=\"1\">"
           "<Import domain=\"Shared\"/><Import domain=\"Editor\" readOnly=\"false\"/>"
           "<Import domain=\"Odd\" readOnly=\"maybe\"/>"
           "<EmergencyBindings><Type name=\"" +
           car +
           "\" target=\"Cars/Default\"/><Type name=\"No.Such.Type\" target=\"x\"/>"
           "</EmergencyBindings></Domain>"
           "<Domain name=\"Shared\" root=\"/data/shared\" isEphemeral=\"TRUE\" "
           "isTargetDomain=\"yes\"/>"
           "<Settings><Setting name=\"usesparseserialization\" value=\"true\"/>"
           "<Setting name=\"Other\" value=\"false\"/></Settings>"
           "<TypeMap><Type name=\"OldCar\" newType=\"" +
           car +
           "\"/><Type name=\"Game.Debug*\" action=\"IGNORE\"/>"
           "<Type name=\"Old?ar\" newType=\"" +
           std::string(PartitionTestTruck::s_typeInfo.getName()) +
           "\"/><Type name=\"Gone\" newType=\"No.Such.Type\"/></TypeMap>"
           "</Database>";
}

class ManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TypeInfo::initializeAll(); }
};

TEST_F(ManagerTest, ReadsTheManifestTextsDomainsAndSettings)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    auto document = parseText(sampleManifest());
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(manager.readManifest(*document));
    EXPECT_STREQ(manager.id().c_str(), "Kelmor");
    EXPECT_STREQ(manager.family().c_str(), "Kelmor"); // the id when "family" is absent
    EXPECT_STREQ(manager.displayName().c_str(), "Kelmor data");
    EXPECT_STREQ(manager.pipelineTag().c_str(), "ship");
    EXPECT_TRUE(manager.useSparseSerialization());
    ASSERT_EQ(manager.domains().size(), 2u);

    const DomainConfig* win32 = manager.domains()[0];
    EXPECT_STREQ(win32->name.c_str(), "Win32");
    EXPECT_STREQ(win32->root.c_str(), "/data/win32");
    EXPECT_EQ(win32->flags, uint32_t(DomainFlag_IsReadOnly | DomainFlag_UseBinaryXml));
    ASSERT_EQ(win32->imports.size(), 3u);
    EXPECT_STREQ(win32->imports[0].domain.c_str(), "Shared");
    EXPECT_TRUE(win32->imports[0].readOnly);        // absent: read-only
    EXPECT_FALSE(win32->imports[1].readOnly);       // "false"
    EXPECT_TRUE(win32->imports[2].readOnly);        // unreadable: read-only
    ASSERT_EQ(win32->emergencyBindings.size(), 1u); // the unknown type is dropped
    EXPECT_EQ(win32->emergencyBindings[0].type, &PartitionTestCar::s_typeInfo);
    EXPECT_STREQ(win32->emergencyBindings[0].target.c_str(), "Cars/Default/#");

    const DomainConfig* shared = manager.domains()[1];
    // "yes" is not a Boolean text: false.
    EXPECT_EQ(shared->flags, uint32_t(DomainFlag_IsEphemeral));

    const DomainConfig& neutral = manager.neutralDomain();
    EXPECT_STREQ(neutral.name.c_str(), "NeutralDomain");
    EXPECT_STREQ(neutral.root.c_str(), "/data");
    EXPECT_EQ(neutral.flags, uint32_t(DomainFlag_IsEphemeral));
    EXPECT_EQ(neutral.imports.size(), 0u);
}

TEST_F(ManagerTest, TypeMapRules)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    ASSERT_TRUE(manager.readManifest(*parseText(sampleManifest())));
    ASSERT_EQ(manager.typeMap().size(), 4u);
    EXPECT_EQ(manager.typeMap()[3].newType, nullptr); // an unknown new type stays none

    struct Case
    {
        const char* type;
        int answer;
        const TypeInfo* newType;
    } cases[] = {
        // Both "OldCar" and "Old?ar" match: the last matching new type is kept.
        {"OldCar", DatabaseManager::kUnknownTypeUndecided, &PartitionTestTruck::s_typeInfo},
        // A pattern without a namespace matches in any namespace, without regard to case.
        {"Legacy.oldcar", DatabaseManager::kUnknownTypeUndecided, &PartitionTestTruck::s_typeInfo},
        {"OldBar", DatabaseManager::kUnknownTypeUndecided, &PartitionTestTruck::s_typeInfo},
        {"game.debugDraw", DatabaseManager::kUnknownTypeIgnore, nullptr},
        {"Other.Thing", DatabaseManager::kUnknownTypeUndecided, nullptr},
    };
    for (const Case& c : cases)
    {
        const TypeInfo* newType = nullptr;
        EXPECT_EQ(manager.resolveUnknownType(c.type, "Cars/Sedan", &newType), c.answer) << c.type;
        EXPECT_EQ(newType, c.newType) << c.type;
    }

    // An earlier ignore wins over a later new type.
    DatabaseManager ignoring(nullptr, nullptr, nullptr, 1, true);
    ASSERT_TRUE(ignoring.readManifest(*parseText(
        "<Database><TypeMap><Type name=\"*Car\" action=\"ignore\"/>"
        "<Type name=\"OldCar\" newType=\"" +
        std::string(PartitionTestCar::s_typeInfo.getName()) + "\"/></TypeMap></Database>")));
    const TypeInfo* newType = nullptr;
    EXPECT_EQ(ignoring.resolveUnknownType("OldCar", "p", &newType),
              DatabaseManager::kUnknownTypeIgnore);
    EXPECT_EQ(newType, nullptr);
}

TEST_F(ManagerTest, ReadsTheManifestFileAndTheConstructorIdWins)
{
    MemoryFileSystem memory(&g_defaultAllocator);
    VirtualFileSystem files(&g_defaultAllocator, "/data");
    ASSERT_TRUE(files.mount(&memory, "/data"));
    {
        std::unique_ptr<Stream> out(files.open(BcfWrite, "/data/database.dbmanifest"));
        ASSERT_NE(out, nullptr);
        const std::string text = sampleManifest();
        ASSERT_EQ(out->write(text.data(), text.size()), 0);
    }
    DatabaseManager manager(&files, "/data/database.dbmanifest", "Override", 1, true);
    EXPECT_STREQ(manager.id().c_str(), "Override");
    EXPECT_STREQ(manager.family().c_str(), "Kelmor");
    EXPECT_EQ(manager.domains().size(), 2u);

    // A manifest that cannot be opened leaves the defaults: only the neutral node.
    DatabaseManager missing(&files, "/data/none.dbmanifest", nullptr, 1, true);
    EXPECT_STREQ(missing.id().c_str(), "");
    EXPECT_EQ(missing.domains().size(), 0u);
    EXPECT_EQ(missing.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 216), nullptr);
    Database* neutral = missing.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    ASSERT_NE(neutral, nullptr);
    EXPECT_EQ(neutral->domain(), &missing.neutralDomain());
    files.unmount("/data");
}

TEST_F(ManagerTest, DatabasesAreFoundByNodeNameWithoutCase)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, false);
    ASSERT_TRUE(manager.readManifest(*parseText(sampleManifest())));
    Database* a = manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 216);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager.findOrCreateDatabase(&g_defaultAllocator, "WIN32", false, 216), a);
    EXPECT_EQ(manager.findOrCreateDatabase(&g_defaultAllocator, "win32", false, 216), a);
    EXPECT_EQ(manager.findDatabase("wIn32"), a);
    EXPECT_EQ(manager.findDatabase("Shared"), nullptr); // not made yet
    EXPECT_EQ(manager.findOrCreateDatabase(&g_defaultAllocator, "Unknown", false, 0), nullptr);
    EXPECT_TRUE(a->isReadOnly());
    EXPECT_TRUE(a->hasGlobalInstanceTable());
    EXPECT_EQ(manager.databases().size(), 1u);
    // The lock is recursive: an operation may run inside a held scope.
    DatabaseLockScope scope(manager);
    EXPECT_EQ(manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 216), a);
}

TEST_F(ManagerTest, EachManagerHasItsOwnLock)
{
    DatabaseManager a(nullptr, nullptr, nullptr, 1, true);
    DatabaseManager b(nullptr, nullptr, nullptr, 1, true);
    DatabaseLockScope scope(a);
    bool aFree = true, bFree = false;
    std::thread other(
        [&]
        {
            aFree = a.lock().tryLock();
            if (aFree)
                a.lock().unlock();
            bFree = b.lock().tryLock();
            if (bFree)
                b.lock().unlock();
        });
    other.join();
    EXPECT_FALSE(aFree);
    EXPECT_TRUE(bFree);
    scope.release();
    std::thread after(
        [&]
        {
            aFree = a.lock().tryLock();
            if (aFree)
                a.lock().unlock();
        });
    after.join();
    EXPECT_TRUE(aFree);
}

class RecordingListener : public DatabaseFailureListener
{
public:
    int reportFailure(const char* path, const char* instance, const char*, const char*,
                      const char* message) override
    {
        last = std::string(path) + "|" + instance + "|" + message;
        return 7;
    }
    int decideUnknownType(const char*, const char*) override { return 0; }
    std::string last;
};

TEST_F(ManagerTest, FailuresGoToTheListener)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    EXPECT_EQ(manager.reportFailure("p", "i", "r", "d", "m"), 0);
    RecordingListener listener;
    manager.setFailureListener(&listener);
    EXPECT_EQ(manager.reportFailure("p", "i", "r", "d", "m"), 7);
    EXPECT_EQ(listener.last, "p|i|m");
}

TEST_F(ManagerTest, AManifestWithoutDatabaseIsRefused)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    EXPECT_FALSE(manager.readManifest(*parseText("<Other id=\"x\"/>")));
    EXPECT_STREQ(manager.id().c_str(), "");
}

// ---- Databases and partitions ----------------------------------------------------------------

DataContainer* newCar(bool withGuid = true)
{
    DataContainer* car =
        PartitionTestCar::s_typeInfo.createInstance(!withGuid, withGuid, nullptr, nullptr);
    car->addRef();
    return car;
}

TEST_F(ManagerTest, CreatePartitionReusesAndExcludes)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, false);
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    ASSERT_NE(database, nullptr);
    const Guid guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    DatabasePartition* a = database->createPartition("Cars/Sedan", &guid, false, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(database->createPartition("cars/SEDAN", nullptr, false, false), nullptr);
    DataContainer* car = newCar();
    a->addInstance(car);
    EXPECT_EQ(database->createPartition("Cars/Sedan", nullptr, true, false), a);
    EXPECT_TRUE(a->instances().empty()); // reused partitions are cleared
    EXPECT_EQ(car->getRefCount(), 1u);
    EXPECT_EQ(database->findPartitionByGuid(guid, false), a);
    EXPECT_EQ(database->findPartitionByName("CARS/sedan"), a);

    const Guid hidden{9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    DatabasePartition* excluded = database->createPartition("Hidden", &hidden, false, true);
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(database->findPartitionByGuid(hidden, false), nullptr);
    EXPECT_EQ(database->findPartitionByName("hidden"), excluded);
    // New partitions without a GUID get a fresh one each.
    DatabasePartition* b = database->createPartition("B", nullptr, false, false);
    DatabasePartition* c = database->createPartition("C", nullptr, false, false);
    EXPECT_NE(b->guid(), c->guid());
    car->release();
}

TEST_F(ManagerTest, GuidSearchesOverImportsEndOnCycles)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, false);
    ASSERT_TRUE(manager.readManifest(
        *parseText("<Database id=\"d\"><Domain name=\"X\" root=\"/x\"><Import domain=\"Y\"/>"
                   "<Import domain=\"Missing\"/></Domain><Domain name=\"Y\" root=\"/y\">"
                   "<Import domain=\"X\"/><Import domain=\"Z\"/></Domain>"
                   "<Domain name=\"Z\" root=\"/z\"><Import domain=\"Y\"/></Domain></Database>")));
    Database* x = manager.findOrCreateDatabase(&g_defaultAllocator, "X", false, 0);
    Database* y = manager.findOrCreateDatabase(&g_defaultAllocator, "Y", false, 0);
    Database* z = manager.findOrCreateDatabase(&g_defaultAllocator, "Z", false, 0);
    const Guid inZ{7, 0, 0, {}};
    DatabasePartition* partition = z->createPartition("P", &inZ, false, false);
    EXPECT_EQ(x->findPartitionByGuid(inZ, true), partition);
    EXPECT_EQ(x->findPartitionByGuid(inZ, false), nullptr);
    EXPECT_EQ(y->findOrLoadPartitionByGuid(inZ, true), partition);
    const Guid nowhere{8, 0, 0, {}};
    EXPECT_EQ(x->findPartitionByGuid(nowhere, true), nullptr);
    EXPECT_EQ(z->findPartitionByGuid(nowhere, true), nullptr);
}

// Reads a document by making one instance per top-level child and the first the primary; can
// load another name from inside its read.
class FakeReader : public PartitionDocumentReading
{
public:
    bool readDocument(DatabasePartition& partition, PartitionDocument& document) override
    {
        ++reads;
        if (!document.root()->firstChild)
            return false;
        if (nested)
            nestedResult = partition.database()->loadPartitionByName(nested, false, nullptr);
        for (XmlNode* node = document.root()->firstChild->firstChild; node;
             node = node->nextSibling)
        {
            DataContainer* car = newCar();
            partition.addInstance(car);
            if (!partition.primaryInstance())
                partition.setPrimaryInstance(car);
            car->release();
        }
        return true;
    }
    int reads = 0;
    const char* nested = nullptr;
    DatabasePartition* nestedResult = nullptr;
};

class LoadTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.mount(&memory, "/data"));
        ASSERT_TRUE(files.createDirectory("/data/win32"));
        ASSERT_TRUE(files.createDirectory("/data/win32/Cars"));
        write("/data/win32/Cars/Sedan.dbx", "<partition><i/><i/></partition>");
        write("/data/win32/Broken.dbx", "<partition>");
    }
    void TearDown() override { files.unmount("/data"); }
    void write(const char* path, const std::string& text)
    {
        std::unique_ptr<Stream> out(files.open(BcfWrite, path));
        ASSERT_NE(out, nullptr) << path;
        ASSERT_EQ(out->write(text.data(), text.size()), 0);
    }
    MemoryFileSystem memory{&g_defaultAllocator};
    VirtualFileSystem files{&g_defaultAllocator, "/data"};
};

TEST_F(LoadTest, LoadPathFailedSetAndReentrantLoad)
{
    DatabaseManager manager(&files, nullptr, nullptr, 1, false);
    ASSERT_TRUE(manager.readManifest(*parseText(sampleManifest())));
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 216);
    ASSERT_NE(database, nullptr);
    FakeReader reader;
    database->setDocumentReader(&reader);

    reader.nested = "Cars/Sedan"; // the read asks for the partition being loaded
    DatabasePartition* sedan = database->loadPartitionByName("Cars/Sedan", false, nullptr);
    ASSERT_NE(sedan, nullptr);
    EXPECT_EQ(reader.nestedResult, sedan);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(sedan->instances().size(), 2u);
    EXPECT_EQ(sedan->flags() & DatabasePartition::Flag_NotLoadedYet, 0u);
    reader.nested = nullptr;
    EXPECT_EQ(database->loadPartitionByName("CARS/sedan", false, nullptr), sedan);
    EXPECT_EQ(reader.reads, 1);

    // The Win32 node is read-only: its instances are marked.
    for (DataContainer* instance : sedan->instances())
        EXPECT_TRUE(instance->hasFlag(kInstanceFlagReadOnly));
    EXPECT_TRUE(sedan->primaryInstance()->hasFlag(kInstanceFlagPrimary));
    EXPECT_EQ(database->findInstanceByPath("Cars/Sedan/#", false), sedan->primaryInstance());
    EXPECT_EQ(database->findPartitionOfInstance(sedan->instances()[1]), sedan);
    char text[37];
    Guid::toString(*sedan->instances()[1]->getInstanceGuid(), text);
    EXPECT_EQ(database->findInstanceByPath(("Cars/Sedan/" + std::string(text)).c_str(), false),
              sedan->instances()[1]);
    EXPECT_EQ(database->findInstanceByPath("Cars/Other/#", false), nullptr);

    // Failures: a missing file, a malformed document, a name leaving the root.
    for (const char* name : {"Missing", "Broken", "../win32/Cars/Sedan", "/etc/x"})
    {
        EXPECT_EQ(database->loadPartitionByName(name, false, nullptr), nullptr) << name;
        EXPECT_TRUE(database->hasFailed(name)) << name;
        EXPECT_EQ(database->findPartitionByName(name), nullptr) << name;
    }
    const int reads = reader.reads;
    EXPECT_EQ(database->loadPartitionByName("Broken", false, nullptr), nullptr);
    EXPECT_EQ(reader.reads, reads); // not tried again

    // The recently loaded partitions are handed out once.
    Array<DatabasePartition*> recent;
    database->takeRecentlyLoaded(recent);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0], sedan);
    database->takeRecentlyLoaded(recent);
    EXPECT_EQ(recent.size(), 0u);

    // Unloading forgets everything, failures included.
    database->unloadAll(true);
    EXPECT_EQ(database->findPartitionByName("Cars/Sedan"), nullptr);
    EXPECT_FALSE(database->hasFailed("Broken"));
}

TEST_F(LoadTest, AStalePartitionIsReadAgainOnlyWithTheCheckFlag)
{
    DatabaseManager manager(&files, nullptr, nullptr, 1, false);
    ASSERT_TRUE(manager.readManifest(*parseText(sampleManifest())));
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 0);
    FakeReader reader;
    database->setDocumentReader(&reader);
    DatabasePartition* sedan = database->loadPartitionByName("Cars/Sedan", true, nullptr);
    ASSERT_NE(sedan, nullptr);
    sedan->setFlag(DatabasePartition::Flag_Stale, true);
    EXPECT_EQ(database->loadPartitionByName("Cars/Sedan", false, nullptr), sedan);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(database->loadPartitionByName("Cars/Sedan", true, nullptr), sedan);
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(sedan->instances().size(), 2u); // refilled, not doubled
    EXPECT_EQ(sedan->flags() & DatabasePartition::Flag_Stale, 0u);
}

TEST_F(LoadTest, MissingFileLeavesNoTraceInTheFileStep)
{
    DatabaseManager manager(&files, nullptr, nullptr, 1, false);
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    FakeReader reader;
    database->setDocumentReader(&reader);
    bool missing = false;
    EXPECT_EQ(database->loadPartitionFile("/data/none.dbx", "none", &missing), nullptr);
    EXPECT_TRUE(missing);
    EXPECT_FALSE(database->hasFailed("none"));
    EXPECT_EQ(database->findPartitionByName("none"), nullptr);
}

TEST_F(ManagerTest, InstancesAreHeldOnceAndReleasedOnClear)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, false);
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    DatabasePartition* partition = database->createPartition("P", nullptr, false, false);
    DataContainer* a = newCar();
    DataContainer* b = newCar();
    partition->addInstance(a);
    partition->addInstance(b);
    partition->setPrimaryInstance(a);
    partition->setPrimaryInstance(a);
    EXPECT_EQ(a->getRefCount(), 3u);
    EXPECT_EQ(partition->findInstanceByGuid(*b->getInstanceGuid()), b);
    EXPECT_EQ(database->findPartitionOfInstance(b), partition);
    partition->removeInstance(b);
    EXPECT_EQ(b->getRefCount(), 1u);
    EXPECT_EQ(partition->findInstanceByGuid(*b->getInstanceGuid()), nullptr);
    EXPECT_EQ(database->findPartitionOfInstance(b), nullptr);
    partition->clear();
    EXPECT_EQ(a->getRefCount(), 1u);
    EXPECT_EQ(partition->primaryInstance(), nullptr);
    a->release();
    b->release();
}

TEST_F(ManagerTest, CheckedAddsDeriveGuidsAndSkipHeldInstances)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, false);
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    const Guid partitionGuid{42, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    DatabasePartition* partition = database->createPartition("P", &partitionGuid, false, false);
    DataContainer* a = newCar();
    DataContainer* b = newCar();
    partition->addInstanceChecked(a, true, 1);
    partition->addInstanceChecked(b, true, 1);
    const char* typeName = PartitionTestCar::s_typeInfo.getName();
    EXPECT_EQ(*a->getInstanceGuid(), deriveInstanceGuid(partitionGuid, 0, typeName, 0));
    EXPECT_EQ(*b->getInstanceGuid(), deriveInstanceGuid(partitionGuid, 1, typeName, 0));
    EXPECT_NE(*a->getInstanceGuid(), *b->getInstanceGuid());
    partition->addInstanceChecked(a, true, 0);
    EXPECT_EQ(partition->instances().size(), 2u);
    // Another manager's databases are not searched; this one's are.
    EXPECT_EQ(manager.findPartitionOfInstance(b), partition);
    DatabaseManager other(nullptr, nullptr, nullptr, 1, false);
    EXPECT_EQ(other.findPartitionOfInstance(b), nullptr);
    a->release();
    b->release();
}

// ---- Deferred references ---------------------------------------------------------------------

class DeferredTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
        holder = database->createPartition("Holder", nullptr, false, false);
    }
    // Stores a deferred reference into field as a reader would.
    void defer(uintptr_t& field, const Guid& instanceGuid, DatabasePartition* by = nullptr)
    {
        const uintptr_t value = database->createDeferredReference(
            "Cars/Late", lateGuid, instanceGuid, &field, by ? by : holder);
        ASSERT_NE(value, 0u);
        EXPECT_EQ(value & 1u, 0u);
        field = value | 1u;
    }
    DatabaseManager manager{nullptr, nullptr, nullptr, 1, false};
    Database* database = nullptr;
    DatabasePartition* holder = nullptr;
    const Guid lateGuid{0x1a7e, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
};

TEST_F(DeferredTest, BindingGivesEachWaitingFieldOneReference)
{
    DataContainer* primary = newCar();
    DataContainer* other = newCar();
    uintptr_t first = 0, second = 0, toPrimary = 0, toMissing = 0;
    defer(first, *other->getInstanceGuid());
    defer(second, *other->getInstanceGuid());
    defer(toPrimary, Guid{});
    defer(toMissing, Guid{5, 5, 5, {}});
    EXPECT_TRUE(isDeferredReference(first));
    EXPECT_EQ(first, second); // one record per instance
    EXPECT_EQ(database->waitingFieldCount(), 4u);

    DatabasePartition* late = database->createPartition("Cars/Late", &lateGuid, false, false);
    late->addInstance(primary);
    late->addInstance(other);
    late->setPrimaryInstance(primary);
    const uint32_t before = other->getRefCount();
    database->bindDeferredReferences(late);
    EXPECT_EQ(first, reinterpret_cast<uintptr_t>(other));
    EXPECT_EQ(second, reinterpret_cast<uintptr_t>(other));
    EXPECT_EQ(other->getRefCount(), before + 2);
    EXPECT_EQ(toPrimary, reinterpret_cast<uintptr_t>(primary));
    EXPECT_EQ(toMissing, 0u);
    EXPECT_EQ(database->waitingFieldCount(), 0u);
    // Ours and the two fields'; the partition releases its own.
    other->release();
    other->release();
    other->release();
    primary->release();
    primary->release();
}

TEST_F(DeferredTest, OverwrittenFieldsAreLeftAloneAndDroppingReleasesThem)
{
    DataContainer* stand = newCar();
    uintptr_t overwritten = 0, waiting = 0;
    defer(overwritten, Guid{1, 0, 0, {}});
    defer(waiting, Guid{1, 0, 0, {}});
    overwritten = reinterpret_cast<uintptr_t>(stand);
    stand->addRef(); // the field's reference
    database->dropDeferredReferences();
    EXPECT_EQ(overwritten, 0u);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(stand->getRefCount(), 1u);
    EXPECT_EQ(database->waitingFieldCount(), 0u);

    // Binding leaves an overwritten field as it is.
    defer(overwritten, Guid{1, 0, 0, {}});
    overwritten = reinterpret_cast<uintptr_t>(stand);
    DatabasePartition* late = database->createPartition("Cars/Late", &lateGuid, false, false);
    database->bindDeferredReferences(late);
    EXPECT_EQ(overwritten, reinterpret_cast<uintptr_t>(stand));
    EXPECT_EQ(stand->getRefCount(), 1u);
    stand->release();
}

TEST_F(DeferredTest, FieldsOfClearedOrRemovedPartitionsAreNotWritten)
{
    DatabasePartition* other = database->createPartition("Other", nullptr, false, false);
    // The slots stand for fields of instances the partitions held; after a clear they may be
    // freed memory, so the binding must not touch them: sentinels show whether it did.
    uintptr_t ofCleared = 0, ofRemoved = 0, kept = 0;
    defer(ofCleared, Guid{});
    defer(ofRemoved, Guid{}, other);
    kept = database->createDeferredReference("Cars/Late", lateGuid, Guid{}, &kept, nullptr) | 1u;
    holder->clear();
    database->removePartition(other);
    ofCleared = 0x5555;
    ofRemoved = 0x7777;
    EXPECT_EQ(database->waitingFieldCount(), 1u);
    DataContainer* primary = newCar();
    DatabasePartition* late = database->createPartition("Cars/Late", &lateGuid, false, false);
    late->addInstance(primary);
    late->setPrimaryInstance(primary);
    database->bindDeferredReferences(late);
    EXPECT_EQ(ofCleared, 0x5555u);
    EXPECT_EQ(ofRemoved, 0x7777u);
    EXPECT_EQ(kept, reinterpret_cast<uintptr_t>(primary));
    primary->release();
    primary->release();
}

class NestedResolver : public PartitionReferenceResolver
{
public:
    using PartitionReferenceResolver::PartitionReferenceResolver;
    std::string nestedMessage;
    bool nest = false;

protected:
    DataContainer* resolveTarget(const char* target, const TypeInfo* type) override
    {
        if (nest)
        {
            String message;
            rebind(type, message);
            nestedMessage = message.c_str();
            return nullptr;
        }
        return PartitionReferenceResolver::resolveTarget(target, type);
    }
};

TEST_F(ManagerTest, RebindingUsesEmergencyBindingsInKindOfDirection)
{
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, false);
    ASSERT_TRUE(manager.readManifest(*parseText(sampleManifest())));
    Database* database = manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 0);
    DatabasePartition* target = database->createPartition("Cars/Default", nullptr, false, false);
    DataContainer* standIn = newCar();
    target->addInstance(standIn);
    target->setPrimaryInstance(standIn);

    NestedResolver resolver(database);
    String message;
    // A type derived from the binding's type uses it.
    EXPECT_EQ(resolver.rebind(&PartitionTestTruck::s_typeInfo, message), standIn);
    EXPECT_STREQ(message.c_str(), "Rebound to 'Cars/Default/#'");
    EXPECT_EQ(resolver.rebind(&PartitionTestCar::s_typeInfo, message), standIn);
    // A base of it does not.
    EXPECT_EQ(resolver.rebind(&DataContainer::s_typeInfo, message), nullptr);
    EXPECT_STREQ(message.c_str(), "");
    // A rebinding inside a rebinding stops at once.
    resolver.nest = true;
    EXPECT_EQ(resolver.rebind(&PartitionTestCar::s_typeInfo, message), nullptr);
    EXPECT_EQ(resolver.nestedMessage, "Rebind failed due to recursion");
    EXPECT_STREQ(message.c_str(), "Failed rebind to 'Cars/Default/#'");
    EXPECT_FALSE(manager.rebinding());

    // The guard belongs to its manager: another manager rebinds meanwhile.
    DatabaseManager second(nullptr, nullptr, nullptr, 1, false);
    ASSERT_TRUE(second.readManifest(*parseText(sampleManifest())));
    Database* secondDatabase = second.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 0);
    DatabasePartition* secondTarget =
        secondDatabase->createPartition("Cars/Default", nullptr, false, false);
    secondTarget->addInstance(standIn);
    secondTarget->setPrimaryInstance(standIn);
    manager.setRebinding(true);
    PartitionReferenceResolver other(secondDatabase);
    EXPECT_EQ(other.rebind(&PartitionTestCar::s_typeInfo, message), standIn);
    manager.setRebinding(false);
    standIn->release();
}

#ifdef KM_FUZZ_CORPUS_DIR
// The manifest fuzz target's seeds: the sample manifest as XML text and as "{binxml}".
// KM_WRITE_FUZZ_SEEDS=1 rewrites them.
TEST_F(ManagerTest, ManifestSeedsAreTheSample)
{
    auto document = parseText(sampleManifest());
    ASSERT_NE(document, nullptr);
    for (uint32_t mode : {PartitionDocument::Mode_Xml, PartitionDocument::Mode_BinXml})
    {
        GrowingMemoryOutBuffer out(1024, 1024);
        ASSERT_TRUE(PartitionDocument::write(out, *document->root(), mode, false));
        const std::string bytes(reinterpret_cast<const char*>(out.data()), out.memoryBufferSize());
        const std::string path = std::string(KM_FUZZ_CORPUS_DIR) + "/ManifestFuzz/sample-" +
                                 (mode == PartitionDocument::Mode_Xml ? "xml" : "binxml");
        if (std::getenv("KM_WRITE_FUZZ_SEEDS"))
            std::ofstream(path, std::ios::binary) << bytes;
        std::ifstream file(path, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes);
        auto reread = parseText(stored);
        ASSERT_NE(reread, nullptr);
        DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
        EXPECT_TRUE(manager.readManifest(*reread));
        EXPECT_EQ(manager.domains().size(), 2u);
    }
}
#endif

} // namespace
} // namespace km
