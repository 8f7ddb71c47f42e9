// Partition documents to instances and back: the header, unknown types, every reference form,
// deferred references, failure reports, reloads, the writer's forms and the reader's and
// writer's configuration slots.
#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Partition/PartitionDocumentWriter.h"
#include "Engine/Core/Partition/PartitionInstanceReader.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(DocTest)
KM_REFLECTION_MODULE(DocTest)

class DocCar : public DataContainer
{
    KM_REFLECTED_CLASS(DocCar)
public:
    int32_t m_wheels = 4;
    RefPtr<DocCar> m_link;
    RefArray<DocCar> m_links;
};

class DocTruck : public DocCar
{
    KM_REFLECTED_CLASS(DocTruck)
public:
    float m_load = 0.5f;
};

KM_CLASS(DocCar, DataContainer, DocTest,
         KM_FIELD(m_wheels, "Wheels") KM_FIELD(m_link, "Link") KM_FIELD(m_links, "Links"))
KM_CLASS(DocTruck, DocCar, DocTest, KM_FIELD(m_load, "Load"))

namespace
{

const char* const kA = "aaaaaaaa-0000-0000-0000-000000000001";
const char* const kB = "aaaaaaaa-0000-0000-0000-000000000002";
const char* const kC = "aaaaaaaa-0000-0000-0000-000000000003";
const char* const kPartA = "bbbbbbbb-0000-0000-0000-00000000000a";
const char* const kPartB = "bbbbbbbb-0000-0000-0000-00000000000b";

std::string instance(const char* guid, const char* type, const std::string& fields,
                     bool exported = false)
{
    return std::string("<instance guid=\"") + guid + "\" type=\"DocTest." + type + "\"" +
           (exported ? " exported=\"True\"" : "") + ">" + fields + "</instance>";
}

std::string partition(const char* guid, const char* primary, const std::string& body,
                      const char* exportMode = "All")
{
    return std::string("<partition guid=\"") + guid + "\" primaryInstance=\"" + primary +
           "\" exportMode=\"" + exportMode + "\">" + body + "</partition>";
}

std::string ref(const char* field, const std::string& text, const char* partitionGuid = nullptr)
{
    std::string e = std::string("<field name=\"") + field + "\" ref=\"" + text + "\"";
    if (partitionGuid)
        e += std::string(" partitionGuid=\"") + partitionGuid + "\"";
    return e + "/>";
}

Guid guidOf(const char* text)
{
    Guid g{};
    EXPECT_TRUE(Guid::fromString(text, g)) << text;
    return g;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Report
{
    std::string partition, instance, requester, detail, message;
};

class RecordingListener final : public DatabaseFailureListener
{
public:
    int reportFailure(const char* partitionPath, const char* instanceText, const char* requester,
                      const char* requesterDetail, const char* message) override
    {
        reports.push_back({partitionPath ? partitionPath : "", instanceText ? instanceText : "",
                           requester ? requester : "", requesterDetail ? requesterDetail : "",
                           message ? message : ""});
        return 0;
    }
    int decideUnknownType(const char* typeText, const char*) override
    {
        unknown.push_back(typeText);
        return answer;
    }
    std::vector<Report> reports;
    std::vector<std::string> unknown;
    int answer = 4;
};

class Documents : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TypeInfo::initializeAll(); }
    void SetUp() override
    {
        if (!DocCar::s_typeInfo.getDefaultInstance())
            ClassInfo::makeDefaultInstances(&DocCar::s_typeInfo);
        ASSERT_TRUE(files.mount(&memory, "/data"));
        ASSERT_TRUE(files.createDirectory("/data/win32"));
        ASSERT_TRUE(files.createDirectory("/data/win32/Level"));
        ASSERT_TRUE(files.createDirectory("/data/win32/Level/Sub"));
        const std::string manifest =
            "<Database id=\"T\"><Domain name=\"Win32\" root=\"/data/win32\"/>"
            "<TypeMap><Type name=\"Gone*\" action=\"IGNORE\"/>"
            "<Type name=\"OldCar\" newType=\"DocCar\"/></TypeMap></Database>";
        MemoryInBuffer in(manifest.data(), manifest.size(), "manifest");
        std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
        ASSERT_TRUE(document && manager.readManifest(*document));
        database = manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 0);
        ASSERT_NE(database, nullptr);
        manager.setFailureListener(&listener);
    }
    void TearDown() override
    {
        manager.setFailureListener(nullptr);
        database->unloadAll(true);
        files.unmount("/data");
    }
    void write(const std::string& path, const std::string& text)
    {
        std::unique_ptr<Stream> out(files.open(BcfWrite, path.c_str()));
        ASSERT_NE(out, nullptr) << path;
        ASSERT_EQ(out->write(text.data(), text.size()), 0);
    }
    // Reads text into a new partition of the name; null when the read fails.
    DatabasePartition* read(const char* name, const std::string& text, bool defer = false,
                            bool reload = false)
    {
        DatabasePartition* p = database->findPartitionByName(name);
        if (!p)
            p = database->createPartition(name, nullptr, false, false);
        PartitionInstanceReader reader(database, defer);
        MemoryInBuffer in(text.data(), text.size(), name);
        if (!reader.readDocument(in) || !reader.readInstances(*p, reload))
            return nullptr;
        return p;
    }
    static DocCar* car(DatabasePartition* p, const char* guid)
    {
        return static_cast<DocCar*>(p->findInstanceByGuid(guidOf(guid)));
    }

    MemoryFileSystem memory{&g_defaultAllocator};
    VirtualFileSystem files{&g_defaultAllocator, "/data"};
    DatabaseManager manager{&files, nullptr, nullptr, 1, false};
    Database* database = nullptr;
    RecordingListener listener;
};

} // namespace

TEST_F(Documents, TheHeaderReadsExportModeGuidsAndEntries)
{
    struct Case
    {
        const char* mode;
        bool limited;
    };
    for (const Case& c :
         {Case{"Limited", true}, Case{"lImItEd", true}, Case{"All", false}, Case{"Partly", false}})
    {
        const std::string text = partition(
            kPartA, kB, instance(kA, "DocCar", "") + instance(kB, "DocCar", "", true), c.mode);
        PartitionInstanceReader reader(database, false);
        MemoryInBuffer in(text.data(), text.size(), "x");
        ASSERT_TRUE(reader.readDocument(in));
        EXPECT_EQ(reader.header().limitedExport, c.limited) << c.mode;
        EXPECT_EQ(reader.header().partitionGuid, guidOf(kPartA));
        EXPECT_EQ(reader.header().primaryGuid, guidOf(kB));
        ASSERT_EQ(reader.header().entries.size(), 2u);
        EXPECT_STREQ(reader.header().entries[0].type, "DocTest.DocCar");
        EXPECT_FALSE(reader.header().entries[0].exported);
        EXPECT_TRUE(reader.header().entries[1].exported);
    }
    PartitionInstanceReader broken(database, false);
    MemoryInBuffer in("<partition>", 11, "x");
    EXPECT_FALSE(broken.readDocument(in));
}

TEST_F(Documents, InstancesTakeTypesGuidsFlagsFieldsAndThePrimary)
{
    DatabasePartition* p =
        read("Cars", partition(kPartA, kB,
                               instance(kA, "DocCar", "<field name=\"Wheels\">6</field>") +
                                   instance(kB, "DocTruck", "<field name=\"Load\">2</field>")));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->guid(), guidOf(kPartA));
    EXPECT_EQ(database->findPartitionByGuid(guidOf(kPartA), false), p);
    ASSERT_EQ(p->instances().size(), 2u);
    DocCar* a = car(p, kA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_wheels, 6);
    EXPECT_FALSE(a->hasFlag(DataContainerFlag_Exported));
    auto* b = static_cast<DocTruck*>(car(p, kB));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getType(), &DocTruck::s_typeInfo);
    EXPECT_EQ(b->m_load, 2.0f);
    EXPECT_EQ(p->primaryInstance(), b);
    EXPECT_TRUE(b->hasFlag(DataContainerFlag_Exported));
    EXPECT_FALSE(b->hasFlag(DataContainerFlag_NotOwned));
}

TEST_F(Documents, UnknownTypesAreSkippedOrAbortTheRead)
{
    const std::string body = instance(kA, "DocCar", "<field name=\"Wheels\">1</field>") +
                             "<instance guid=\"" + kB + "\" type=\"X.Nothing\"><field " +
                             "name=\"Wheels\">9</field></instance>" +
                             instance(kC, "DocCar", "<field name=\"Wheels\">3</field>");
    struct Case
    {
        int answer;
        bool read;
    };
    int n = 0;
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{4, true}, Case{3, false}})
    {
        listener.answer = c.answer;
        const std::string name = "Unknown" + std::to_string(n++);
        DatabasePartition* p = read(name.c_str(), partition(kPartB, kA, body));
        EXPECT_EQ(p != nullptr, c.read) << c.answer;
        if (!p)
            continue;
        ASSERT_EQ(p->instances().size(), 2u) << c.answer;
        // The skipped instance does not shift the fields of the next one.
        EXPECT_EQ(car(p, kA)->m_wheels, 1);
        EXPECT_EQ(car(p, kC)->m_wheels, 3);
        EXPECT_EQ(car(p, kB), nullptr);
        database->removePartition(p);
    }
    EXPECT_EQ(listener.unknown.size(), 4u);

    // Without a listener the type map decides; a new type it names is still a skip.
    manager.setFailureListener(nullptr);
    const std::string mapped = partition(
        kPartB, kA,
        "<instance guid=\"" + std::string(kA) + "\" type=\"Old.OldCar\"/>" + "<instance guid=\"" +
            kB + "\" type=\"Old.GoneThing\"/>" + instance(kC, "DocCar", ""));
    DatabasePartition* p = read("Mapped", mapped);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->instances().size(), 1u);
    EXPECT_NE(car(p, kC), nullptr);
}

TEST_F(Documents, ReferencesWithinThePartition)
{
    const std::string body =
        instance(kA, "DocCar", ref("Link", "#")) + instance(kB, "DocCar", ref("Link", "$0")) +
        instance(kC, "DocCar",
                 ref("Link", lower(kB)) +
                     "<array name=\"Links\"><item ref=\"$2\"/><item ref=\"null\"/></array>");
    DatabasePartition* p = read("Refs", partition(kPartA, kB, body));
    ASSERT_NE(p, nullptr);
    DocCar* a = car(p, kA);
    DocCar* b = car(p, kB);
    DocCar* c = car(p, kC);
    EXPECT_EQ(a->m_link.get(), b); // "#": the primary
    EXPECT_EQ(b->m_link.get(), a); // "$0": the first of the list
    EXPECT_EQ(c->m_link.get(), b); // a GUID text
    ASSERT_EQ(c->m_links.size(), 2u);
    EXPECT_EQ(c->m_links[0], c); // "$2"
    EXPECT_EQ(c->m_links[1], nullptr);
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(Documents, IndexReferencesOutOfRangeAreReported)
{
    for (const char* text : {"$7", "$99999999999999999999999", "$", "$1x", "$-1"})
    {
        listener.reports.clear();
        const std::string name = std::string("Index") + std::to_string(text[1]);
        DatabasePartition* p =
            read(name.c_str(), partition(kPartA, kA, instance(kA, "DocCar", ref("Link", text))));
        ASSERT_NE(p, nullptr) << text;
        EXPECT_EQ(car(p, kA)->m_link.get(), nullptr) << text;
        ASSERT_EQ(listener.reports.size(), 1u) << text;
        EXPECT_EQ(listener.reports[0].instance, text);
        EXPECT_EQ(listener.reports[0].message, "Instance not found in partition. ");
        EXPECT_EQ(listener.reports[0].requester, kA);
        EXPECT_EQ(listener.reports[0].detail, name);
        database->removePartition(p);
    }
}

TEST_F(Documents, CrossPartitionReferencesLoadSplitAtTheLastSlashAndPreferTheGuid)
{
    write("/data/win32/Level/Sub/Root.dbx",
          partition(kPartB, kC, instance(kC, "DocCar", "<field name=\"Wheels\">8</field>")));
    const std::string body = instance(kA, "DocCar", ref("Link", "Level/Sub/Root/#")) +
                             instance(kB, "DocCar", ref("Link", "Wrong/Name/" + lower(kC), kPartB));
    DatabasePartition* p = read("Main", partition(kPartA, kA, body));
    ASSERT_NE(p, nullptr);
    DatabasePartition* root = database->findPartitionByName("Level/Sub/Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(car(p, kA)->m_link.get(), root->primaryInstance());
    EXPECT_EQ(car(p, kA)->m_link->m_wheels, 8);
    // "partitionGuid" names a loaded partition: the name in the text does not matter.
    EXPECT_EQ(car(p, kB)->m_link.get(), car(root, kC));
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_EQ(database->findPartitionByName("Wrong/Name"), nullptr);
}

TEST_F(Documents, UnresolvedCrossReferencesAreReportedAndConfinedToTheRoot)
{
    write("/data/escape.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    const std::string body = instance(kA, "DocCar", ref("Link", "Missing/#")) +
                             instance(kB, "DocCar", ref("Link", "../escape/#"));
    DatabasePartition* p = read("Main", partition(kPartA, kA, body));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(car(p, kA)->m_link.get(), nullptr);
    EXPECT_EQ(car(p, kB)->m_link.get(), nullptr);
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[0].partition, "Missing");
    EXPECT_EQ(listener.reports[0].instance, "#");
    EXPECT_EQ(listener.reports[0].message, "Partition not found. ");
    EXPECT_EQ(listener.reports[1].partition, "../escape");
    EXPECT_EQ(database->findPartitionByName("../escape"), nullptr);
    EXPECT_TRUE(database->hasFailed("../escape"));

    // A loaded partition without the instance.
    listener.reports.clear();
    write("/data/win32/Other.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    DatabasePartition* q = read(
        "Second", partition(kPartA, kA, instance(kA, "DocCar", ref("Link", "Other/" + lower(kA)))));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].message, "Instance not found in partition. ");
    EXPECT_EQ(listener.reports[0].partition, "Other");
}

TEST_F(Documents, DeferredReferencesLoadNothingAndBindLater)
{
    write("/data/win32/Later.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    DatabasePartition* p =
        read("Main", partition(kPartA, kA, instance(kA, "DocCar", ref("Link", "Later/#", kPartB))),
             true);
    ASSERT_NE(p, nullptr);
    const auto value = reinterpret_cast<uintptr_t>(car(p, kA)->m_link.get());
    EXPECT_TRUE(isDeferredReference(value));
    EXPECT_EQ(database->findPartitionByName("Later"), nullptr);
    EXPECT_EQ(database->waitingFieldCount(), 1u);

    DatabasePartition* later = database->loadPartitionByName("Later", false, nullptr);
    ASSERT_NE(later, nullptr);
    database->bindDeferredReferences(later);
    EXPECT_EQ(car(p, kA)->m_link.get(), later->primaryInstance());
    EXPECT_EQ(database->waitingFieldCount(), 0u);
}

TEST_F(Documents, AReloadRemovesExactlyTheVanishedInstances)
{
    DatabasePartition* p =
        read("Cars", partition(kPartA, kA,
                               instance(kA, "DocCar", "<field name=\"Wheels\">1</field>") +
                                   instance(kB, "DocCar", "") + instance(kC, "DocCar", "")));
    ASSERT_NE(p, nullptr);
    DocCar* a = car(p, kA);
    DocCar* c = car(p, kC);
    a->addRef();
    c->addRef();
    ASSERT_NE(read("Cars",
                   partition(kPartA, kA, instance(kC, "DocCar", "") + instance(kA, "DocCar", "")),
                   false, true),
              nullptr);
    ASSERT_EQ(p->instances().size(), 2u);
    EXPECT_EQ(p->instances()[0], c); // document order
    EXPECT_EQ(p->instances()[1], a);
    EXPECT_EQ(car(p, kA), a);
    EXPECT_EQ(a->m_wheels, 4); // reset to the default and read again
    EXPECT_EQ(car(p, kB), nullptr);
    EXPECT_EQ(p->primaryInstance(), a);
    a->release();
    c->release();
}

TEST_F(Documents, TheWriterForms)
{
    write("/data/win32/Other.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    DatabasePartition* other = database->loadPartitionByName("Other", false, nullptr);
    ASSERT_NE(other, nullptr);
    const std::string upperA = "AAAAAAAA-0000-0000-0000-0000000000AB";
    DatabasePartition* p = read(
        "Main", partition(kPartA, kA,
                          instance(kA, "DocCar",
                                   "<field name=\"Wheels\">5</field>" + ref("Link", lower(kB))) +
                              instance(kB, "DocCar", ref("Link", "Other/#"), true)));
    ASSERT_NE(p, nullptr);
    for (bool binary : {false, true})
    {
        GrowingMemoryOutBuffer out(4096);
        PartitionDocumentWriter writer(database, binary);
        ASSERT_TRUE(writer.write(out, *p));
        MemoryInBuffer in(out.data(), out.memoryBufferSize(), "doc");
        std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->mode(), binary ? uint32_t(PartitionDocument::Mode_Dbxng1)
                                           : uint32_t(PartitionDocument::Mode_Xml));
        const XmlElement* top = document->root()->firstChildElement();
        ASSERT_STREQ(top->name, "partition");
        EXPECT_STREQ(top->findAttribute("guid"), kPartA);
        EXPECT_STREQ(top->findAttribute("primaryInstance"), kA);
        EXPECT_STREQ(top->findAttribute("exportMode"), "All");
        const XmlElement* first = top->firstChildElement();
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->findAttribute("guid"), kA);
        if (binary)
        {
            // Short stubs under "partition", the complete elements after it.
            EXPECT_EQ(first->firstChild, nullptr);
            EXPECT_STREQ(first->nextSiblingElement()->findAttribute("exported"), "True");
            EXPECT_EQ(document->root()->childCount(), 3u);
        }
        else
            EXPECT_NE(first->firstChild, nullptr);

        // Read back: the same instances, GUIDs, flags, primary and references.
        PartitionInstanceReader reader(database, false);
        reader.setSource(document.get());
        DatabasePartition* copy =
            database->createPartition(binary ? "CopyB" : "CopyX", nullptr, false, false);
        ASSERT_TRUE(reader.read(*copy, false));
        ASSERT_EQ(copy->instances().size(), 2u);
        DocCar* a = car(copy, kA);
        DocCar* b = car(copy, kB);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(copy->primaryInstance(), a);
        EXPECT_EQ(a->m_wheels, 5);
        EXPECT_TRUE(b->hasFlag(DataContainerFlag_Exported));
        EXPECT_EQ(b->m_link.get(), other->primaryInstance());
        EXPECT_EQ(a->m_link.get(), car(copy, kB)); // same-partition GUID text, read in the copy
    }
    (void)upperA;
}

TEST_F(Documents, CrossPartitionReferencesAreWrittenWithTheOwner)
{
    write("/data/win32/Level/Other.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    DatabasePartition* p =
        read("Main", partition(kPartA, kA, instance(kA, "DocCar", ref("Link", "Level/Other/#"))));
    ASSERT_NE(p, nullptr);
    GrowingMemoryOutBuffer out(4096);
    PartitionDocumentWriter writer(database, false);
    ASSERT_TRUE(writer.write(out, *p));
    const std::string text(reinterpret_cast<const char*>(out.data()), out.memoryBufferSize());
    EXPECT_NE(text.find("ref=\"Level/Other/" + lower(kC) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("partitionGuid=\"" + std::string(kPartB) + "\""), std::string::npos)
        << text;
}

TEST_F(Documents, StoragePathsAreNotFoldedOrConverted)
{
    DatabasePartition* p = database->createPartition("Level/Root", nullptr, false, false);
    String path;
    EXPECT_STREQ(p->getStoragePath(path).c_str(), "/data/win32/Level/Root.dbx");
    DatabasePartition* q = database->createPartition("Mixed\\Case/Name", nullptr, false, false);
    String second("x:");
    EXPECT_STREQ(q->getStoragePath(second).c_str(), "x:/data/win32/Mixed\\Case/Name.dbx");
    EXPECT_FALSE(p->hasNamedInstance("anything"));
    EXPECT_EQ(p->instanceIndex(nullptr), -1);

    // A storage node whose root is empty.
    const std::string manifest = "<Database id=\"E\"><Domain name=\"Bare\" root=\"\"/></Database>";
    MemoryInBuffer in(manifest.data(), manifest.size(), "manifest");
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
    DatabaseManager bare(&files, nullptr, nullptr, 1, false);
    ASSERT_TRUE(document && bare.readManifest(*document));
    Database* empty = bare.findOrCreateDatabase(&g_defaultAllocator, "Bare", false, 0);
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->domain()->root.empty());
    DatabasePartition* r = empty->createPartition("Name", nullptr, false, false);
    String third;
    EXPECT_STREQ(r->getStoragePath(third).c_str(), "/Name.dbx");
}

TEST_F(Documents, ReaderAndWriterStates)
{
    const std::string text = partition(kPartA, kA, instance(kA, "DocCar", ""));
    MemoryInBuffer in(text.data(), text.size(), "x");
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
    ASSERT_NE(document, nullptr);
    PartitionInstanceReader reader(database, false);
    DatabasePartition* p = database->createPartition("States", nullptr, false, false);
    EXPECT_EQ(reader.state(), 0);
    EXPECT_FALSE(reader.read(*p, false)); // no source
    reader.setGenerateGuids(true);
    reader.setMarkInstances(0);
    EXPECT_TRUE(reader.markInstances());
    reader.setSource(document.get());
    EXPECT_EQ(reader.state(), 1);
    ASSERT_TRUE(reader.read(*p, false));
    EXPECT_EQ(reader.state(), 2);
    EXPECT_FALSE(reader.read(*p, false)); // read once
    ASSERT_EQ(p->instances().size(), 1u);
    EXPECT_TRUE(p->instances()[0]->hasFlag(kInstanceFlagReadOnly));
    EXPECT_NE(*p->instances()[0]->getInstanceGuid(), guidOf(kA)); // a generated GUID

    PartitionDocumentWriter writer;
    EXPECT_EQ(writer.state(), 0);
    EXPECT_FALSE(writer.writeToOutput(*p));
    GrowingMemoryOutBuffer out(1024);
    writer.setOutput(&out);
    writer.setOption(1);
    EXPECT_EQ(writer.state(), 1);
    EXPECT_EQ(writer.option(), 1);
    ASSERT_TRUE(writer.writeToOutput(*p));
    EXPECT_EQ(writer.state(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 8), "{dbxng1}");
}

TEST_F(Documents, TheDatabaseLoadsAndSavesThroughTheDocumentForms)
{
    write("/data/win32/Saved.dbx",
          partition(kPartA, kA, instance(kA, "DocCar", "<field name=\"Wheels\">3</field>")));
    DatabasePartition* p = database->loadPartitionByName("Saved", false, nullptr);
    ASSERT_NE(p, nullptr);
    car(p, kA)->m_wheels = 12;
    ASSERT_TRUE(database->savePartition(p));
    DocCar* before = car(p, kA);
    p->setFlag(DatabasePartition::Flag_Stale, true);
    ASSERT_EQ(database->loadPartitionByName("Saved", true, nullptr), p);
    EXPECT_EQ(car(p, kA), before); // reloaded in place
    EXPECT_EQ(before->m_wheels, 12);
}

} // namespace km

namespace km
{

TEST_F(Documents, AReloadForgetsTheFieldsItReadsAgain)
{
    write("/data/win32/Later.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    const std::string text =
        partition(kPartA, kA,
                  instance(kA, "DocCar",
                           "<array name=\"Links\"><item ref=\"Later/#\" partitionGuid=\"" +
                               std::string(kPartB) + "\"/><item ref=\"Later/#\" partitionGuid=\"" +
                               kPartB + "\"/></array>"));
    DatabasePartition* p = read("Main", text, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(database->waitingFieldCount(), 2u);
    // The array's storage is replaced by the reload: its old slots must not be bound.
    ASSERT_NE(read("Main", text, true, true), nullptr);
    EXPECT_EQ(database->waitingFieldCount(), 2u);
    DatabasePartition* later = database->loadPartitionByName("Later", false, nullptr);
    ASSERT_NE(later, nullptr);
    database->bindDeferredReferences(later);
    ASSERT_EQ(car(p, kA)->m_links.size(), 2u);
    EXPECT_EQ(car(p, kA)->m_links[1], later->primaryInstance());
}

} // namespace km

namespace km
{

TEST_F(Documents, DocumentStreamsLoadDeferBindAndMarkReadOnlyNodes)
{
    // A document stream reads with the defer flag: the reference waits for "Later".
    const std::string main =
        partition(kPartA, kA, instance(kA, "DocCar", ref("Link", "Later/#", kPartB)));
    MemoryInBuffer mainStream(main.data(), main.size(), "main");
    DatabasePartition* p = nullptr;
    ASSERT_TRUE(database->loadPartitionLocked("Main", mainStream, false, false, &p));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(isDeferredReference(reinterpret_cast<uintptr_t>(car(p, kA)->m_link.get())));
    EXPECT_FALSE(car(p, kA)->hasFlag(kInstanceFlagReadOnly)); // a writable node

    const std::string later = partition(kPartB, kC, instance(kC, "DocCar", ""));
    MemoryInBuffer laterStream(later.data(), later.size(), "later");
    DatabasePartition* l = nullptr;
    ASSERT_TRUE(database->loadPartitionLocked("Later", laterStream, false, false, &l));
    EXPECT_EQ(car(p, kA)->m_link.get(), l->primaryInstance()); // bound after the load

    // A forced document load keeps the identity of the instances that remain.
    DocCar* kept = car(p, kA);
    MemoryInBuffer again(main.data(), main.size(), "main");
    ASSERT_TRUE(database->loadPartitionLocked("Main", again, true, false, &p));
    EXPECT_EQ(car(p, kA), kept);
    EXPECT_EQ(p->instances().size(), 1u);

    // A malformed document fails the load and leaves nothing behind.
    MemoryInBuffer broken("<partition>", 11, "broken");
    DatabasePartition* none = nullptr;
    EXPECT_FALSE(database->loadPartitionLocked("Broken", broken, false, false, &none));
    EXPECT_EQ(database->findPartitionByName("Broken"), nullptr);
    EXPECT_TRUE(database->hasFailed("Broken"));

    // A read-only node marks every instance.
    const std::string manifest = "<Database id=\"R\"><Domain name=\"Ro\" root=\"/data/win32\" "
                                 "isReadOnly=\"true\"/></Database>";
    MemoryInBuffer in(manifest.data(), manifest.size(), "manifest");
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
    DatabaseManager readOnly(&files, nullptr, nullptr, 1, false);
    ASSERT_TRUE(document && readOnly.readManifest(*document));
    Database* ro = readOnly.findOrCreateDatabase(&g_defaultAllocator, "Ro", false, 0);
    ASSERT_NE(ro, nullptr);
    MemoryInBuffer roStream(later.data(), later.size(), "later");
    DatabasePartition* r = nullptr;
    ASSERT_TRUE(ro->loadPartitionLocked("Later", roStream, false, false, &r));
    for (DataContainer* instance : r->instances())
        EXPECT_TRUE(instance->hasFlag(kInstanceFlagReadOnly));
}

} // namespace km

namespace km
{

TEST_F(Documents, DeferredReferencesByNameAloneBindToThatName)
{
    write("/data/win32/Level/Later.dbx", partition(kPartB, kC, instance(kC, "DocCar", "")));
    DatabasePartition* p = read(
        "Main", partition(kPartA, kA, instance(kA, "DocCar", ref("Link", "Level/Later/#"))), true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(isDeferredReference(reinterpret_cast<uintptr_t>(car(p, kA)->m_link.get())));
    EXPECT_EQ(database->findPartitionByName("Level/Later"), nullptr);
    // The awaited partition is loaded by the name the reference gave, and bound.
    database->loadAwaitedPartitions();
    DatabasePartition* later = database->findPartitionByName("level/later");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(car(p, kA)->m_link.get(), later->primaryInstance());
    EXPECT_EQ(database->waitingFieldCount(), 0u);
}

} // namespace km

namespace km
{

TEST_F(Documents, AFirstReadIntoAPartitionWithInstancesAppendsAndCountsInTheDocument)
{
    DatabasePartition* p = database->createPartition("Mixed", nullptr, false, false);
    DataContainer* existing = DocCar::s_typeInfo.createInstance(false, true, nullptr, nullptr);
    p->addInstance(existing);
    ASSERT_EQ(read("Mixed", partition(kPartA, kA,
                                      instance(kA, "DocCar", ref("Link", "$1")) +
                                          instance(kB, "DocCar", ref("Link", "$0")))),
              p);
    ASSERT_EQ(p->instances().size(), 3u);
    EXPECT_EQ(p->instances()[0], existing);
    EXPECT_EQ(car(p, kA)->m_link.get(), car(p, kB));
    EXPECT_EQ(car(p, kB)->m_link.get(), car(p, kA));
}

} // namespace km
