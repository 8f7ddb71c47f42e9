// Saving and deleting partition files: the document path under the storage node's root, the
// encoding the storage node asks for, the save hook and the XML copy, adoption of unowned
// referenced objects, and names that would leave the root.
#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Partition/StorageNodeWriter.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/Stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(PartitionSaveTest)
KM_REFLECTION_MODULE(PartitionSaveTest)

class SaveTestThing : public DataContainer
{
    KM_REFLECTED_CLASS(SaveTestThing)
public:
    RefPtr<SaveTestThing> m_link;
};

KM_CLASS(SaveTestThing, DataContainer, PartitionSaveTest, KM_FIELD(m_link, "Link"))

namespace
{

// Writes "<encoding>:<name>:<instance count>", then ":guid" unless the GUID is all zeros.
class FakeWriter : public PartitionDocumentWriting
{
public:
    bool writeDocument(DatabasePartition& partition, bool binary, OutStream& out) override
    {
        if (fail)
            return false;
        std::string text = std::string(binary ? "binary:" : "xml:") + partition.name() + ":" +
                           std::to_string(partition.instances().size());
        if (partition.guid() != Guid{})
            text += ":guid";
        return out.write(text.data(), text.size()) == 0;
    }
    bool fail = false;
};

struct SavedFile
{
    std::string path;
    std::string data;
    uint32_t copy;
};

class SaveTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TypeInfo::initializeAll(); }
    void SetUp() override
    {
        ASSERT_TRUE(files.mount(&memory, "/data"));
        ASSERT_TRUE(files.createDirectory("/data/Cars"));
        database = manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
        ASSERT_NE(database, nullptr);
        database->setDocumentWriter(&writer);
    }
    void TearDown() override { files.unmount("/data"); }
    std::string readFile(const char* path)
    {
        std::unique_ptr<Stream> in(files.openFile(path));
        if (!in)
            return "<missing>";
        std::string text(size_t(in->remaining()), '\0');
        in->read(text.data(), text.size());
        return text;
    }
    static bool hook(void* user, const char* path, const void* data, uint64_t size,
                     DatabasePartition*, uint32_t copy)
    {
        static_cast<std::vector<SavedFile>*>(user)->push_back(
            {path, std::string(static_cast<const char*>(data), size_t(size)), copy});
        return true;
    }
    SaveTestThing* newThing()
    {
        return static_cast<SaveTestThing*>(
            SaveTestThing::s_typeInfo.createInstance(false, true, nullptr, nullptr));
    }

    MemoryFileSystem memory{&g_defaultAllocator};
    VirtualFileSystem files{&g_defaultAllocator, "/data"};
    DatabaseManager manager{&files, nullptr, nullptr, 1, false};
    FakeWriter writer;
    Database* database = nullptr;
};

TEST_F(SaveTest, SaveWritesTheDocumentUnderTheRootAndDeleteRemovesIt)
{
    DatabasePartition* partition = database->createPartition("Cars\\Sedan", nullptr, false, false);
    partition->addInstance(newThing());
    ASSERT_TRUE(database->savePartition(partition));
    EXPECT_EQ(readFile("/data/Cars/Sedan.dbx"), "xml:Cars\\Sedan:1:guid");

    database->deletePartition(partition);
    EXPECT_EQ(database->findPartitionByName("Cars\\Sedan"), nullptr);
    EXPECT_EQ(readFile("/data/Cars/Sedan.dbx"), "<missing>");

    // A partition that was never saved: its missing file is no error.
    DatabasePartition* unsaved = database->createPartition("Cars/Unsaved", nullptr, false, false);
    database->deletePartition(unsaved);
    EXPECT_EQ(database->partitions().size(), 0u);
}

TEST_F(SaveTest, BinaryNodesWriteBinaryAndTheHookGetsTheXmlCopy)
{
    std::vector<SavedFile> saved;
    manager.setSaveHook(&SaveTest::hook, &saved);
    auto* domain = const_cast<DomainConfig*>(database->domain());
    domain->flags |= DomainFlag_UseBinaryXml;
    DatabasePartition* partition = database->createPartition("Level", nullptr, false, false);
    ASSERT_TRUE(database->savePartition(partition));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].path, "/data/Level.dbx");
    EXPECT_EQ(saved[0].data, "binary:Level:0:guid");
    EXPECT_EQ(saved[0].copy, 0u);

    domain->flags |= DomainFlag_XmlCopy;
    saved.clear();
    ASSERT_TRUE(database->savePartition(partition));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].path, "/data/Level.dbx");
    EXPECT_EQ(saved[1].data, "xml:Level:0:guid");
    EXPECT_EQ(saved[1].copy, 1u);
    EXPECT_EQ(readFile("/data/Level.dbx"), "<missing>"); // the hook stores instead
    domain->flags &= ~uint32_t(DomainFlag_UseBinaryXml | DomainFlag_XmlCopy);
}

TEST_F(SaveTest, NamesLeavingTheRootAreNeitherWrittenNorDeleted)
{
    ASSERT_TRUE(files.createDirectory("/data/Keep"));
    {
        std::unique_ptr<Stream> out(files.open(BcfWrite, "/data/Keep/x.dbx"));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->write("keep", 4), 0);
    }
    for (const char* name : {"../Keep/x", "/data/Keep/x", "C:/x", "Cars/../../x"})
    {
        SCOPED_TRACE(name);
        DatabasePartition* partition = database->createPartition(name, nullptr, false, false);
        ASSERT_NE(partition, nullptr);
        EXPECT_FALSE(database->savePartition(partition));
        database->deletePartition(partition);
    }
    EXPECT_EQ(readFile("/data/Keep/x.dbx"), "keep");
}

TEST_F(SaveTest, FailuresAreReported)
{
    DatabasePartition* partition = database->createPartition("Cars/Van", nullptr, false, false);
    writer.fail = true;
    EXPECT_FALSE(database->savePartition(partition));
    writer.fail = false;
    database->setDocumentWriter(nullptr);
    EXPECT_FALSE(database->savePartition(partition));
    database->setDocumentWriter(&writer);
    std::vector<SavedFile> saved;
    manager.setSaveHook([](void*, const char*, const void*, uint64_t, DatabasePartition*, uint32_t)
                        { return false; },
                        &saved);
    EXPECT_FALSE(database->savePartition(partition));
    manager.setSaveHook(nullptr, nullptr);
    EXPECT_TRUE(database->savePartition(partition));
}

TEST_F(SaveTest, AdoptionTakesUnownedReferencedObjectsInRounds)
{
    DatabasePartition* partition = database->createPartition("Cars/Bus", nullptr, false, false);
    SaveTestThing* root = newThing();
    SaveTestThing* first = newThing();
    SaveTestThing* second = newThing();
    SaveTestThing* skipped = newThing();
    root->m_link.reset(first);
    first->m_link.reset(second);
    second->m_link.reset(skipped);
    skipped->setFlags(DataContainerFlag_WrittenAsNull);
    partition->addInstance(root);
    const Guid before = *first->getInstanceGuid();

    partition->setAdoptionMode(0);
    ASSERT_TRUE(database->savePartition(partition));
    EXPECT_EQ(partition->instances().size(), 1u);

    partition->setAdoptionMode(1);
    ASSERT_TRUE(database->savePartition(partition));
    ASSERT_EQ(partition->instances().size(), 3u);
    EXPECT_EQ(partition->instances()[1], first);
    EXPECT_EQ(partition->instances()[2], second);
    EXPECT_NE(*first->getInstanceGuid(), before); // derived for this partition
    EXPECT_EQ(readFile("/data/Cars/Bus.dbx"), "xml:Cars/Bus:3:guid");
    // Owned objects are not adopted again.
    ASSERT_TRUE(database->savePartition(partition));
    EXPECT_EQ(partition->instances().size(), 3u);
}

TEST_F(SaveTest, StorageNodeWriterWritesOneObjectAndLeavesNothingBehind)
{
    StorageNodeWriter storage(&writer);
    SaveTestThing* object = newThing();
    SaveTestThing* linked = newThing();
    object->addRef();
    object->m_link.reset(linked);
    for (bool newGuid : {false, true, false})
    {
        GrowingMemoryOutBuffer out(64);
        ASSERT_TRUE(storage.write(out, object, newGuid));
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(out.data()), size_t(out.memoryBufferSize())),
            newGuid ? "xml:storageNode:2:guid" : "xml:storageNode:2");
    }
    // The caller's objects and their references are as they were.
    EXPECT_EQ(object->m_link.get(), linked);
    EXPECT_TRUE(object->hasFlag(kInstanceFlagPrimary));
    EXPECT_EQ(object->release(), 0u);

    writer.fail = true;
    SaveTestThing* other = newThing();
    other->addRef();
    GrowingMemoryOutBuffer out(64);
    EXPECT_FALSE(storage.write(out, other, false));
    EXPECT_EQ(out.memoryBufferSize(), 0u);
    other->release();
}

} // namespace
} // namespace km
