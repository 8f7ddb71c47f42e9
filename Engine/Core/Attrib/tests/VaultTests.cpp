// Vault images: chunk scan, dependency binding, pointer fix-ups and their checks, export
// creation through the export manager, unloading and keep-copies relocation.
#include "VaultImage.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/TypeLibrary.h"

#include <gtest/gtest.h>

namespace
{

using namespace vaulttest;

std::vector<std::string> g_warnings;
void collect(const char* message)
{
    g_warnings.emplace_back(message);
}

class VaultTest : public ::testing::Test
{
protected:
    RecordingReleaser releaser;
    uint64_t memoryBefore = 0;

    void SetUp() override
    {
        g_warnings.clear();
        setWarningListener(collect);
        installTypeLibrary(&TypeLibrary::get());
        memoryBefore = currentMemory();
    }
    void TearDown() override
    {
        destroyExportManager();
        if (currentDatabase())
        {
            setDestroyPending();
            currentDatabase()->flush();
        }
        EXPECT_EQ(currentDatabase(), nullptr);
        EXPECT_EQ(currentMemory(), memoryBefore);
        installTypeLibrary(nullptr);
        setWarningListener(nullptr);
    }

    Vault* make(Block& image, bool keepCopies = false)
    {
        return Vault::create(exportManager(), image.data(), image.size, 1, &releaser, keepCopies);
    }
};

TEST(VaultFourCC, MostSignificantCharacterFirst)
{
    EXPECT_EQ(fourCC("Vers"), 0x56657273u);
    EXPECT_EQ(fourCC("EndC"), 0x456E6443u);
    const uint32_t id = fourCC("Vers");
    char stored[4];
    std::memcpy(stored, &id, 4);
    EXPECT_EQ(std::string(stored, 4), "sreV");
}

TEST_F(VaultTest, ScanReadsVersionAndStopsAtEndC)
{
    ImageBuilder b;
    b.chunk(fourCC("Vers"), Bytes().u32(7).u32(9));
    b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "sub"}}));
    b.end();
    b.chunk(fourCC("ExpN"), ImageBuilder::expN({{5, databaseLoadDataKind(), 20, 0}}));
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->versionWord(0), 7u);
    EXPECT_EQ(v->versionWord(1), 9u);
    EXPECT_EQ(v->dependencyCount(), 1u);
    EXPECT_EQ(v->dependencyKey(0), 2u);
    EXPECT_STREQ(v->dependencyName(0), "sub");
    EXPECT_EQ(v->exportEntryCount(), 0u); // the ExpN after EndC is not seen
    EXPECT_EQ(v->exportSlots(), 0u);
    EXPECT_EQ(v->boundCount(), 1u);
    v->releaseReference();
}

TEST_F(VaultTest, ZeroSizedChunkEndsTheScan)
{
    ImageBuilder b;
    b.chunk(fourCC("Sign"), 0, Bytes().u32(0));
    b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "sub"}}));
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dependencyCount(), 0u);
    v->releaseReference();
}

TEST_F(VaultTest, TablesOutsideTheirChunkOrImageAreRefused)
{
    struct Case
    {
        const char* name;
        ImageBuilder image;
    };
    std::vector<Case> cases(4);
    cases[0].name = "chunk past the image";
    cases[0].image.chunk(fourCC("Vers"), 64, Bytes().u32(1).u32(2));
    cases[1].name = "DepN count past the chunk";
    cases[1].image.chunk(fourCC("DepN"), Bytes().u32(1000).u32(0).u32(0));
    cases[2].name = "ExpN count past the chunk";
    cases[2].image.chunk(fourCC("ExpN"), Bytes().u32(2).u32(0).u32(0).u32(0).u32(0));
    cases[3].name = "DepN with no entries";
    cases[3].image.chunk(fourCC("DepN"), Bytes().u32(0));
    for (auto& c : cases)
    {
        Block image(c.image.bytes);
        EXPECT_EQ(make(image), nullptr) << c.name;
    }
}

TEST_F(VaultTest, DependencyNameOffsetOutsideThePoolReadsEmpty)
{
    ImageBuilder b;
    Bytes dep;
    dep.u32(2).u32(1).u32(2).u32(0).u32(4000).text("main").pad(4);
    b.chunk(fourCC("DepN"), dep);
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->dependencyName(0), "");
    EXPECT_STREQ(v->dependencyName(5), "");
    v->releaseReference();
}

TEST_F(VaultTest, BindingADependencyTwiceCountsOnce)
{
    ImageBuilder b;
    b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "a"}, {3, "b"}}));
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    uint8_t one[16], two[32];
    EXPECT_TRUE(v->bindDependency(0, one, 16, 1));
    EXPECT_TRUE(v->bindDependency(0, two, 32, 1));
    EXPECT_EQ(v->boundCount(), 2u);
    EXPECT_EQ(v->dependencyBlock(0).address, two);
    EXPECT_EQ(v->dependencyBlock(0).size(), 32u);
    EXPECT_TRUE(v->bindDependency(1, one, 16, 1));
    EXPECT_EQ(v->boundCount(), 3u);
    EXPECT_FALSE(v->bindDependency(2, one, 16, 1));
    EXPECT_EQ(v->boundCount(), 3u);
    v->releaseReference();
}

TEST_F(VaultTest, BlocksOf24BitsOrMoreWarnAndAreRefused)
{
    ImageBuilder b;
    b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "a"}}));
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    uint8_t one[16];
    EXPECT_FALSE(v->bindDependency(0, one, 0x1000000, 1));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(
        g_warnings[0],
        "AttribSys implementation limits file size to 24 MB (16777216 byte block encountered)");
    EXPECT_TRUE(v->dependencyBlock(0).empty());
    EXPECT_TRUE(v->bindDependency(0, one, 0xffffff, 1));
    v->releaseReference();

    g_warnings.clear();
    EXPECT_EQ(Vault::create(exportManager(), image.data(), 0x1000001, 1, &releaser, false),
              nullptr);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("(16777217 byte block"), std::string::npos);
}

TEST_F(VaultTest, FindChunkByIdInADependency)
{
    ImageBuilder b;
    b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "a"}}));
    Block image(b.bytes);
    ImageBuilder sub;
    sub.chunk(fourCC("SubV"), Bytes().u32(0).u32(0));
    sub.chunk(fourCC("TofC"), Bytes().u32(1).u32(0).u32(5).u32(6));
    sub.end();
    sub.chunk(fourCC("Late"), Bytes().u32(0));
    Block dep(sub.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(v->findChunk(0, fourCC("TofC"), &size), nullptr); // not bound yet
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    EXPECT_EQ(v->findChunk(0, fourCC("TofC"), &size), dep.data() + 16);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(v->findChunk(0, fourCC("Late"), &size), nullptr);
    EXPECT_EQ(v->findChunk(0, fourCC("Nope"), &size), nullptr);
    EXPECT_EQ(v->findChunk(3, fourCC("TofC"), &size), nullptr);
    v->releaseReference();
}

// Main image: a "Data" chunk whose body holds target words at 0, 4, 8 and 12, then DepN and PtrN.
struct FixupImage
{
    ImageBuilder b;
    size_t data = 0;
    explicit FixupImage(const std::vector<Fixup>& fixups)
    {
        data = b.chunk(fourCC("Data"), Bytes().u32(0).u32(0).u32(0).u32(0));
        b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "a"}}));
        b.chunk(fourCC("PtrN"), ImageBuilder::ptrN(fixups));
        b.end();
    }
};

TEST_F(VaultTest, FixupKindsWriteSelfRelativeWords)
{
    FixupImage f({{8, 3, 1, 4},      // before any base: goes nowhere
                  {0, 2, 0, 0},      // base = block 0
                  {8 + 0, 3, 1, 4},  // block 1 + 4
                  {8 + 4, 1, 0, 0},  // null
                  {8 + 8, 4, 0, 77}, // no such export: null
                  {8 + 12, 3, 0, 0}, // block 0 itself
                  {0, 0, 0, 0},      // ends the list
                  {8 + 4, 3, 1, 0}});
    Block image(f.b.bytes);
    std::memset(image.data() + 8 + 4, 0x55, 8); // words that kinds 1 and 4 must clear
    Bytes depBytes;
    depBytes.u32(0x11111111).u32(0x22222222);
    Block dep(depBytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    ASSERT_TRUE(v->bindExports());
    EXPECT_EQ(image.target(8), dep.data() + 4);
    EXPECT_EQ(image.word(12), 0);
    EXPECT_EQ(image.word(16), 0);
    EXPECT_EQ(image.target(20), image.data());
    // Block 0 was handed to the releaser once the exports were bound.
    ASSERT_EQ(releaser.released.size(), 1u);
    EXPECT_EQ(releaser.released[0].address, image.data());
    EXPECT_EQ(releaser.released[0].key, 1u);
    EXPECT_EQ(releaser.released[0].size, image.size);
    EXPECT_EQ(releaser.released[0].type, 1);
    EXPECT_TRUE(v->bound());
    v->releaseReference();
    // The destructor released the dependency.
    ASSERT_EQ(releaser.released.size(), 2u);
    EXPECT_EQ(releaser.released[1].address, dep.data());
    EXPECT_EQ(releaser.released[1].key, 2u);
}

TEST_F(VaultTest, FixupsLeavingTheirBlocksRefuseTheVaultUnchanged)
{
    struct Case
    {
        const char* name;
        std::vector<Fixup> fixups;
    };
    const std::vector<Case> cases = {
        {"target past the base block", {{0, 2, 0, 0}, {4000, 3, 1, 0}}},
        {"target straddling the block end", {{0, 2, 1, 0}, {6, 1, 0, 0}}},
        {"base block index past n", {{0, 2, 9, 0}, {8, 1, 0, 0}}},
        {"value block index past n", {{0, 2, 0, 0}, {8, 3, 2, 0}}},
        {"value past the block", {{0, 2, 0, 0}, {8, 3, 1, 9}}},
        {"target inside the fix-up list", {{0, 2, 0, 0}, {64, 1, 0, 0}}},
    };
    for (const auto& c : cases)
    {
        FixupImage f(c.fixups);
        Block image(f.b.bytes);
        const std::vector<uint8_t> before(image.data(), image.data() + image.size);
        Bytes depBytes;
        depBytes.u32(1).u32(2);
        Block dep(depBytes);
        Vault* v = make(image);
        ASSERT_NE(v, nullptr) << c.name;
        ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
        EXPECT_FALSE(v->bindExports()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + image.size), before) << c.name;
        EXPECT_FALSE(v->bound());
        EXPECT_TRUE(releaser.released.empty()) << c.name;
        // Destroyed unbound, the vault hands both images back.
        v->releaseReference();
        ASSERT_EQ(releaser.released.size(), 2u) << c.name;
        EXPECT_EQ(releaser.released[0].address, image.data());
        EXPECT_EQ(releaser.released[1].address, dep.data());
        releaser.released.clear();
    }
}

TEST_F(VaultTest, VaultWithoutDependenciesReleasesItsImageAfterBinding)
{
    ImageBuilder b;
    b.chunk(fourCC("Vers"), Bytes().u32(1).u32(0));
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dependencyCount(), 0u);
    ASSERT_TRUE(v->bindExports());
    ASSERT_EQ(releaser.released.size(), 1u);
    EXPECT_EQ(releaser.released[0].key, 0u);
    EXPECT_TRUE(v->block(0).empty());
    v->releaseReference();
    EXPECT_EQ(releaser.released.size(), 1u);
}

TEST_F(VaultTest, ExportsBecomeTheDatabaseAndUnloadFlushesIt)
{
    DatabaseVault dv(false);
    Block image(dv.main.bytes), dep(dv.sub.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->exportSlots(), 1u); // only the database claims a block
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    ASSERT_TRUE(v->bindExports());
    Database* db = currentDatabase();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(v->exportCount(), 1u);
    EXPECT_EQ(v->exportBlock(0).address, db);
    EXPECT_EQ(v->exportBlock(0).type(), 2);
    EXPECT_EQ(v->exportKey(0), DatabaseVault::kDatabase);
    EXPECT_EQ(db->typeByKey(km::Attrib::hash32("int32")).size(), 4u);
    Class* cls = db->findClass(DatabaseVault::kClass);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->owner(), v);
    ASSERT_NE(cls->getCollection(DatabaseVault::kFirst), nullptr);
    ASSERT_NE(cls->getCollection(DatabaseVault::kSecond), nullptr);
    EXPECT_EQ(cls->getCollection(DatabaseVault::kFirst)->layout(), dep.data() + dv.layoutAt);
    EXPECT_TRUE(exportManager()
                    .findHandler(databaseLoadDataKind())
                    ->hasContent(*v, databaseLoadDataKind(), DatabaseVault::kDatabase));
    EXPECT_TRUE(exportManager().isInUse(*v)); // the collections hold the class
    // One reference for creation, the database, the class and each collection.
    EXPECT_EQ(v->referenceCount(), 5u);

    v->prepareUnload();
    v->unload(false, false);
    EXPECT_EQ(currentDatabase(), nullptr);
    EXPECT_EQ(v->exportBlock(0).address, nullptr);
    EXPECT_EQ(v->referenceCount(), 1u);
    EXPECT_TRUE(v->unloaded());
    EXPECT_FALSE(v->blocksReleased());
    v->releaseReference();
}

TEST_F(VaultTest, ReleaseWithTheFlagFollowsTheTableOfContents)
{
    DatabaseVault dv(true);
    Block image(dv.main.bytes), dep(dv.sub.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    ASSERT_TRUE(v->bindExports());
    Class* cls = currentDatabase()->findClass(DatabaseVault::kClass);
    ASSERT_NE(cls, nullptr);
    Collection* second = cls->getCollection(DatabaseVault::kSecond);
    second->addReference(); // held elsewhere: survives its vault's release
    v->unload(true, false);
    // Only the listed collection went; the second keeps its class and the database alive.
    ASSERT_NE(currentDatabase(), nullptr);
    EXPECT_EQ(cls->getCollection(DatabaseVault::kFirst), nullptr);
    EXPECT_EQ(cls->getCollection(DatabaseVault::kSecond), second);
    EXPECT_EQ(second->referenceCount(), 2u);
    second->releaseReference();
    second->releaseReference();
    currentDatabase()->flush();
    EXPECT_EQ(currentDatabase(), nullptr);
    v->releaseReference();
}

TEST_F(VaultTest, UnknownExportKindsAreSkipped)
{
    DatabaseVault dv(false, 0x1234u);
    Block image(dv.main.bytes), dep(dv.sub.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    ASSERT_TRUE(v->bindExports());
    ASSERT_NE(currentDatabase(), nullptr);
    EXPECT_EQ(currentDatabase()->findClass(DatabaseVault::kClass), nullptr);
    v->unload(false, true);
    EXPECT_EQ(currentDatabase(), nullptr);
    v->releaseReference();
}

// A type library with a 64-byte static block for the test class.
struct StaticLibrary final : TypeLibrary
{
    uint8_t block[64] = {};
    DefaultDataBlock entry{DatabaseVault::kClass, block, sizeof(block)};
    DefaultDataBlock* findDefaultDataBlock(Key key) override
    {
        return key == DatabaseVault::kClass ? &entry : TypeLibrary::findDefaultDataBlock(key);
    }
};

TEST_F(VaultTest, StaticDataIsCopiedUpToTheLibraryBlock)
{
    StaticLibrary library;
    installTypeLibrary(&library);
    DatabaseVault dv(false, classLoadDataKind(), 100);
    Block image(dv.main.bytes), dep(dv.sub.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    ASSERT_TRUE(v->bindExports());
    Class* cls = currentDatabase()->findClass(DatabaseVault::kClass);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->staticData(), library.block);
    EXPECT_EQ(cls->staticSize(), 64u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(library.block[i], uint8_t(i + 1)) << i;
    v->unload(false, false);
    v->releaseReference();
    EXPECT_EQ(currentDatabase(), nullptr);
}

TEST_F(VaultTest, LoadDataLeavingItsRecordOrVaultIsIgnored)
{
    // Offsets in the main image of words of the load data (the "Data" body starts at 8).
    struct Case
    {
        const char* name;
        uint32_t at;
        uint32_t value;
        bool database, cls, first;
    };
    const Case cases[] = {
        {"type count past the record", 8 + 8, 1000, false, false, false},
        {"default data past 24 bits", 8 + 4, 0x1000000, false, false, false},
        {"definitions past the sub-vault", 8 + 20 + 8, 1000, true, false, false},
        {"entries past the record", 8 + 52 + 20, 1000, true, true, false},
        {"type keys past the record", 8 + 52 + 24, 0x00ff0000, true, true, false},
        {"class key 0", 8 + 20, 0, true, false, false},
        {"collection key 0", 8 + 52, 0, true, true, false},
    };
    for (const Case& c : cases)
    {
        DatabaseVault dv(false);
        Block image(dv.main.bytes), dep(dv.sub.bytes);
        std::memcpy(image.data() + c.at, &c.value, 4);
        g_warnings.clear();
        Vault* v = make(image);
        ASSERT_NE(v, nullptr) << c.name;
        ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
        ASSERT_TRUE(v->bindExports()) << c.name;
        Database* db = currentDatabase();
        EXPECT_EQ(db != nullptr, c.database) << c.name;
        Class* cls = db ? db->findClass(DatabaseVault::kClass) : nullptr;
        EXPECT_EQ(cls != nullptr, c.cls) << c.name;
        EXPECT_EQ(cls && cls->getCollection(DatabaseVault::kFirst), c.first) << c.name;
        EXPECT_FALSE(g_warnings.empty()) << c.name;
        v->unload(false, false);
        v->releaseReference();
        EXPECT_EQ(currentDatabase(), nullptr) << c.name;
    }
}

TEST_F(VaultTest, ExportRecordsOutsideTheImageAreSkipped)
{
    ImageBuilder b;
    b.chunk(fourCC("ExpN"), ImageBuilder::expN({{1, databaseLoadDataKind(), 20, 4000},
                                                {2, databaseLoadDataKind(), 0xffffffff, 8}}));
    Block image(b.bytes);
    Vault* v = make(image);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindExports());
    EXPECT_EQ(currentDatabase(), nullptr);
    EXPECT_EQ(v->exportCount(), 0u);
    v->releaseReference();
}

TEST_F(VaultTest, KeepCopiesRelocationReappliesFixups)
{
    DatabaseVault dv(false);
    Block image(dv.main.bytes), dep(dv.sub.bytes), moved(dv.sub.bytes);
    Vault* v = make(image, true);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindDependency(0, dep.data(), dep.size, 1));
    ASSERT_TRUE(v->bindExports());
    EXPECT_TRUE(v->copiesKept());
    Class* cls = currentDatabase()->findClass(DatabaseVault::kClass);
    ASSERT_NE(cls, nullptr);
    ASSERT_EQ(cls->findDefinition(0x5EED), reinterpret_cast<Definition*>(dep.data() + dv.defsAt));
    ASSERT_TRUE(v->relocateDependency(0, moved.data()));
    EXPECT_EQ(v->dependencyBlock(0).address, moved.data());
    EXPECT_EQ(cls->findDefinition(0x5EED), reinterpret_cast<Definition*>(moved.data() + dv.defsAt));
    EXPECT_EQ(cls->getCollection(DatabaseVault::kFirst)->layout(), moved.data() + dv.layoutAt);
    EXPECT_FALSE(v->relocateDependency(4, moved.data()));
    v->unload(false, false);
    v->releaseReference();
}

TEST_F(VaultTest, RelocationBeyond32BitOffsetsIsRefusedUnchanged)
{
    // A word of dependency a points into dependency b; a moves to a static block, which lies in
    // the program image, far from the vault region on this platform.
    alignas(16) static uint8_t far[16];
    ImageBuilder b;
    b.chunk(fourCC("DepN"), ImageBuilder::depN({{1, "main"}, {2, "a"}, {3, "b"}}));
    b.chunk(fourCC("PtrN"), ImageBuilder::ptrN({{0, 2, 1, 0}, {0, 3, 2, 4}}));
    b.end();
    Block image(b.bytes), a(Bytes().u32(0).u32(0)), other(Bytes().u32(7).u32(8));
    const int64_t distance =
        int64_t(reinterpret_cast<uintptr_t>(far) - reinterpret_cast<uintptr_t>(other.data()));
    if (distance > -(int64_t(1) << 32) && distance < (int64_t(1) << 32))
        GTEST_SKIP() << "the program image lies near the vault region here";
    Vault* v = make(image, true);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->bindDependency(0, a.data(), a.size, 1));
    ASSERT_TRUE(v->bindDependency(1, other.data(), other.size, 1));
    ASSERT_TRUE(v->bindExports());
    EXPECT_EQ(a.target(0), other.data() + 4);
    std::memcpy(far, a.data(), a.size);
    EXPECT_FALSE(v->relocateDependency(0, far));
    EXPECT_EQ(v->dependencyBlock(0).address, a.data());
    EXPECT_EQ(a.target(0), other.data() + 4);
    EXPECT_EQ(std::memcmp(far, a.data(), a.size), 0); // nothing written at the refused place
    v->releaseReference();
}

TEST_F(VaultTest, ExportManagerSortsByKindAndRefusesPastCapacity)
{
    ExportManager& m = exportManager();
    EXPECT_TRUE(m.sorted());
    ASSERT_EQ(m.count(), 3u);
    EXPECT_EQ(databaseLoadDataKind(), 0xcbbc628fu);
    EXPECT_EQ(classLoadDataKind(), 0x5e970cbcu);
    EXPECT_EQ(collectionLoadDataKind(), 0x8e112eb7u);
    EXPECT_EQ(m.kindAt(0), classLoadDataKind());
    EXPECT_EQ(m.kindAt(1), collectionLoadDataKind());
    EXPECT_EQ(m.kindAt(2), databaseLoadDataKind());
    EXPECT_EQ(m.indexOf(databaseLoadDataKind()), 2);
    EXPECT_EQ(m.indexOf(0xffffffffu), -1);
    EXPECT_EQ(m.indexOf(0), 0);
    EXPECT_EQ(m.kindAt(3), 0u);
    EXPECT_EQ(m.handlerAt(3), nullptr);
    EXPECT_EQ(m.findHandler(0x1234u), nullptr);

    auto* small = new ExportManager(2);
    ExportHandler* h = m.handlerAt(0);
    EXPECT_TRUE(small->add(30, h));
    EXPECT_TRUE(small->add(10, h));
    EXPECT_FALSE(small->sorted());
    g_warnings.clear();
    EXPECT_FALSE(small->add(20, h));
    EXPECT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(small->count(), 2u);
    small->sort();
    EXPECT_EQ(small->kindAt(0), 10u);
    EXPECT_EQ(small->findHandler(30), h);
    delete small;

    g_warnings.clear();
    auto* big = new ExportManager(300);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "Attrib::ExportManager does not support reserving or adding more "
                             "than 254 policies (300 requested).");
    delete big;
}

} // namespace

namespace
{

TEST(VaultMemory, BlocksComeFromOneRegionAndAreReused)
{
    const uint64_t before = vaultBytesInUse();
    km::Allocator* a = vaultAllocator();
    void* first = a->alloc(100, 16);
    void* second = a->alloc(5000, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_TRUE(inVaultRegion(first));
    EXPECT_TRUE(inVaultRegion(second));
    int local = 0;
    EXPECT_FALSE(inVaultRegion(&local));
    std::memset(second, 0xab, 5000);
    EXPECT_GT(vaultBytesInUse(), before);
    a->free(first);
    void* again = a->alloc(64, 16);
    EXPECT_LE(again, first); // first fit: the lowest free range that fits
    a->free(again);
    a->free(second);
    EXPECT_EQ(vaultBytesInUse(), before);
    EXPECT_EQ(a->alloc(0, 16), nullptr);
}

} // namespace
