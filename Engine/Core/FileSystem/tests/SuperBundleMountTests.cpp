// Super-bundles: layout merging, counted mounts, bundles and chunks below "/bundles" and
// "/chunks", delta bundles, scrambled tables of contents and lookups while mounting.
#include "ContentFixtures.h"

#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/ScrambledFile.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Text/TextUtil.h"

#include <atomic>
#include <thread>
#include <unordered_map>

using namespace km;
using namespace km::testing;

namespace
{

Bytes scrambled(const Bytes& plain, uint32_t seed)
{
    Array<uint8_t> out;
    scrambleFile(plain.data(), plain.size(), seed, out);
    return Bytes(out.data(), out.data() + out.size());
}

void put(Bytes& out, const Bytes& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

void putBe32(Bytes& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// One super-bundle "Globals" in two roots ("Data" is root 1, "Patch/Data" root 0).
class SuperBundles : public ::testing::Test
{
protected:
    // The fixture keeps the manager until its file systems are unmounted.
    SuperBundleManagerImpl* makeManager(bool twoRoots = true)
    {
        m_manager = std::make_unique<SuperBundleManagerImpl>(&m_data.vfs(), "Win32/");
        SuperBundleManagerImpl* manager = m_manager.get();
        if (twoRoots)
        {
            EXPECT_TRUE(manager->addDataRoot("/native_data/Patch/Data/layout.toc"));
        }
        EXPECT_TRUE(manager->addDataRoot("/native_data/Data/layout.toc"));
        manager->loadCatalogs();
        m_data.vfs().mount(manager->getBundleFileSystem(), "/bundles");
        m_data.vfs().mount(manager->getChunkFileSystem(), "/chunks");
        return manager;
    }
    void TearDown() override
    {
        m_data.vfs().unmount("/bundles");
        m_data.vfs().unmount("/chunks");
    }
    Bytes open(const std::string& path) { return readAll(m_data.vfs().openFile(path.c_str())); }

    NativeData m_data;
    std::unique_ptr<SuperBundleManagerImpl> m_manager;
};

TEST_F(SuperBundles, LayoutTablesMergeByWhatRootZeroDeclared)
{
    m_data.write("Patch/Data/layout.toc", layoutBytes({{"Win32/Same", false, true},
                                                       {"Win32/Delta", true, false},
                                                       {"Win32/DeltaAgain", true, false},
                                                       {"Win32/Plain", false, false},
                                                       {"Win32/OnlyRoot0", false, false}},
                                                      7, 11));
    m_data.write("Data/layout.toc", layoutBytes({{"win32/same", false, false},
                                                 {"Win32/Delta", false, false},
                                                 {"Win32/DeltaAgain", true, false},
                                                 {"Win32/Plain", false, false},
                                                 {"Win32/OnlyRoot1", false, false}},
                                                9, 13));
    auto manager = makeManager();
    const struct
    {
        const char* name;
        uint8_t presence;
        uint8_t kind;
    } expected[] = {{"Win32/Same", 2, 0},
                    {"Win32/Delta", 3, 0},
                    {"Win32/DeltaAgain", 3, 1},
                    {"Win32/Plain", 1, 0},
                    {"Win32/OnlyRoot0", 1, 0}};
    ASSERT_EQ(manager->superBundles().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& info = manager->superBundles()[i];
        EXPECT_STREQ(info.name.c_str(), expected[i].name);
        EXPECT_EQ(info.presence, expected[i].presence) << expected[i].name;
        EXPECT_EQ(info.kind, expected[i].kind) << expected[i].name;
    }
    EXPECT_EQ(manager->head(), 11); // root 0's
    EXPECT_EQ(manager->base(), 9);  // the last root read
    EXPECT_FALSE(manager->hasSuperBundleName("OnlyRoot1"));
    manager->registerSuperBundleName("onlyroot1");
    manager->registerSuperBundleName("ONLYROOT1");
    EXPECT_TRUE(manager->hasSuperBundleName("OnlyRoot1"));
    EXPECT_EQ(manager->superBundles().size(), std::size(expected) + 1);
}

TEST_F(SuperBundles, FirstRootListingABundleWinsAndSameBundlesComeFromRootOne)
{
    const Bytes sb0 = patternBytes(600, 1);
    const Bytes sb1 = patternBytes(900, 2);
    m_data.write("Patch/Data/layout.toc",
                 layoutBytes({{"Win32/Globals", true, false}, {"Win32/Level", false, true}}));
    m_data.write("Data/layout.toc",
                 layoutBytes({{"Win32/Globals", false, false}, {"Win32/Level", false, false}}));
    m_data.write("Patch/Data/Win32/Globals.toc",
                 tocBytes(false, {{"win32/a", 10, 100}, {"win32/skipped", 0, 5, false, true}}, {}));
    m_data.write("Patch/Data/Win32/Globals.sb", sb0);
    m_data.write("Data/Win32/Globals.toc",
                 tocBytes(false, {{"WIN32/A", 20, 100}, {"win32/b", 30, 50}}, {}));
    m_data.write("Data/Win32/Globals.sb", sb1);
    m_data.write("Data/Win32/Level.toc", tocBytes(false, {{"win32/level", 40, 60}}, {}));
    m_data.write("Data/Win32/Level.sb", sb1);
    auto manager = makeManager();
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    ASSERT_TRUE(manager->mount("level", 0, 0));
    EXPECT_FALSE(manager->mount("Unknown", 0, 0));

    EXPECT_EQ(open("/bundles/win32/a"), slice(sb0, 10, 100));
    EXPECT_EQ(open("/bundles/win32/b"), slice(sb1, 30, 50));
    EXPECT_EQ(open("/bundles/win32/level"), slice(sb1, 40, 60));
    EXPECT_TRUE(open("/bundles/win32/skipped").empty());
    uint64_t size = 0;
    EXPECT_TRUE(m_data.vfs().getSize("/bundles/win32/b", size));
    EXPECT_EQ(size, 50u);
}

TEST_F(SuperBundles, MountsAreCountedAndOpenStreamsOutliveTheLastUnmount)
{
    const Bytes sb = patternBytes(300, 3);
    m_data.write("Data/layout.toc", layoutBytes({{"Win32/Globals", false, false}}));
    m_data.write("Data/Win32/Globals.toc", tocBytes(false, {{"win32/a", 0, 300}}, {}));
    m_data.write("Data/Win32/Globals.sb", sb);
    auto manager = makeManager(false);
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    ASSERT_TRUE(manager->mount("GLOBALS", 5, 0));
    manager->unmount("Globals");
    EXPECT_TRUE(manager->isMounted("Globals"));
    Stream* held = m_data.vfs().open(BcfRead | BcfSeek | BcfUncached, "/bundles/win32/a");
    ASSERT_NE(held, nullptr);
    manager->unmount("Globals");
    EXPECT_FALSE(manager->isMounted("Globals"));
    manager->unmount("Globals"); // count already zero: nothing
    EXPECT_TRUE(open("/bundles/win32/a").empty());
    EXPECT_EQ(readAll(held), sb);
}

TEST_F(SuperBundles, BundleNamesWithOneHashAreToldApart)
{
    // Two names with the same case-folded hash, found by search.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    for (uint32_t i = 0; second.empty(); ++i)
    {
        const std::string name = "b" + std::to_string(i);
        auto [it, inserted] = seen.emplace(hashStringNoCase(name.c_str()), name);
        if (!inserted)
        {
            first = it->second;
            second = name;
        }
    }
    const Bytes sb = patternBytes(64, 4);
    m_data.write("Data/layout.toc", layoutBytes({{"Win32/Globals", false, false}}));
    m_data.write("Data/Win32/Globals.toc", tocBytes(false, {{first, 0, 10}, {second, 20, 10}}, {}));
    m_data.write("Data/Win32/Globals.sb", sb);
    auto manager = makeManager(false);
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    EXPECT_EQ(open("/bundles/" + first), slice(sb, 0, 10));
    EXPECT_EQ(open("/bundles/" + second), slice(sb, 20, 10));
}

TEST_F(SuperBundles, ChunksFromTheBundleFileAndTheCatalog)
{
    const Bytes sb = patternBytes(500, 5);
    const Bytes archive = patternBytes(1000, 6);
    const Guid inSb = guidOf(1), inCas = guidOf(2), unknown = guidOf(3);
    m_data.write("Data/layout.toc",
                 layoutBytes({{"Win32/Globals", false, false}, {"Win32/Cas", false, false}}));
    m_data.write("Data/Win32/Globals.toc", tocBytes(false, {}, {{inSb, 100, 50}}));
    m_data.write("Data/Win32/Globals.sb", sb);
    m_data.write("Data/Win32/Cas.toc", tocBytes(true, {}, {{inCas, 0, 0, digestOf(8)}}));
    m_data.write("Data/Win32/Cas.sb", {});
    m_data.write("Data/cas.cat", catalogBytes({{digestOf(8), 300, 200, 1}}));
    m_data.write("Data/cas_01.cas", archive);
    auto manager = makeManager(false);
    EXPECT_EQ(manager->getChunkOwnerValue(inSb), 2u);
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    ASSERT_TRUE(manager->mount("Cas", 0, 0));
    EXPECT_EQ(open("/chunks/" + guidText(inSb)), slice(sb, 100, 50));
    EXPECT_EQ(open("/chunks/" + guidText(inCas)), slice(archive, 300, 200));
    EXPECT_TRUE(open("/chunks/" + guidText(unknown)).empty());
    EXPECT_TRUE(open("/chunks/not-a-guid").empty());
    EXPECT_EQ(manager->getChunkOwnerValue(inSb), 0u);
    EXPECT_EQ(manager->getChunkOwnerValue(inCas), 0u);
    EXPECT_EQ(manager->getChunkOwnerValue(unknown), 2u);
    manager->unmount("Globals");
    EXPECT_EQ(manager->getChunkOwnerValue(inSb), 2u);
}

TEST_F(SuperBundles, InterleavedReadsOfOneArchiveKeepTheirOwnPlaces)
{
    const Bytes archive = patternBytes(4000, 12);
    const Bytes sb = patternBytes(4000, 13);
    m_data.write("Data/layout.toc",
                 layoutBytes({{"Win32/Globals", false, false}, {"Win32/Cas", false, false}}));
    m_data.write(
        "Data/Win32/Cas.toc",
        tocBytes(true, {}, {{guidOf(1), 0, 0, digestOf(1)}, {guidOf(2), 0, 0, digestOf(2)}}));
    m_data.write("Data/Win32/Cas.sb", {});
    m_data.write("Data/Win32/Globals.toc",
                 tocBytes(false, {{"win32/a", 100, 1000}, {"win32/b", 2000, 1000}}, {}));
    m_data.write("Data/Win32/Globals.sb", sb);
    m_data.write("Data/cas.cat",
                 catalogBytes({{digestOf(1), 0, 1000, 1}, {digestOf(2), 2500, 1000, 1}}));
    m_data.write("Data/cas_01.cas", archive);
    auto manager = makeManager(false);
    ASSERT_TRUE(manager->mount("Cas", 0, 0));
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    const struct
    {
        const char* first;
        const char* second;
        Bytes firstBytes;
        Bytes secondBytes;
    } pairs[] = {
        {"/chunks/10000001-0001-BEEF-0102-030405060708",
         "/chunks/10000002-0002-BEEF-0203-040506070809", slice(archive, 0, 1000),
         slice(archive, 2500, 1000)},
        {"/bundles/win32/a", "/bundles/win32/b", slice(sb, 100, 1000), slice(sb, 2000, 1000)},
    };
    for (const auto& pair : pairs)
    {
        Stream* a = m_data.vfs().open(BcfRead | BcfSeek | BcfUncached, pair.first);
        Stream* b = m_data.vfs().open(BcfRead | BcfSeek | BcfUncached, pair.second);
        ASSERT_NE(a, nullptr) << pair.first;
        ASSERT_NE(b, nullptr) << pair.second;
        Bytes gotA(1000), gotB(1000);
        for (size_t at = 0; at < 1000; at += 100)
        {
            ASSERT_EQ(a->read(gotA.data() + at, 100), 0);
            ASSERT_EQ(b->read(gotB.data() + at, 100), 0);
        }
        EXPECT_EQ(gotA, pair.firstBytes) << pair.first;
        EXPECT_EQ(gotB, pair.secondBytes) << pair.second;
        delete a;
        delete b;
    }
}

TEST_F(SuperBundles, DeltaBundlesAssembleFromTheirPieceTable)
{
    const Bytes base = patternBytes(400, 7);
    const Bytes common = patternBytes(200, 8);
    const Bytes own = bytesOf("DELTA-BYTES!");
    // Pieces: 12 own bytes (source 0), 30 base bytes at 100 (source 1), 8 common bytes at 40.
    Bytes table;
    for (const auto& piece :
         {std::array<uint32_t, 3>{12, 0, 0}, std::array<uint32_t, 3>{30, 1, 100},
          std::array<uint32_t, 3>{8, uint32_t(-1), 40}})
    {
        putBe32(table, piece[0]);
        putBe32(table, piece[1]);
        putBe32(table, 0);
        putBe32(table, piece[2]);
    }
    Bytes delta;
    putBe32(delta, uint32_t(table.size()));
    delta.resize(16, 0);
    put(delta, table);
    put(delta, own);
    Bytes sb0 = patternBytes(32, 9);
    const size_t at = sb0.size();
    put(sb0, delta);
    Bytes bad;
    putBe32(bad, 0xFFFFFFF0u); // a table longer than the file
    bad.resize(16, 0);
    const size_t badAt = sb0.size();
    put(sb0, bad);

    m_data.write("Patch/Data/layout.toc", layoutBytes({{"Win32/Globals", true, false}}));
    m_data.write("Data/layout.toc", layoutBytes({{"Win32/Globals", true, false}}));
    m_data.write(
        "Patch/Data/Win32/Globals.toc",
        tocBytes(false, {{"win32/d", at, delta.size(), true}, {"win32/bad", badAt, 16, true}}, {}));
    m_data.write("Patch/Data/Win32/Globals.sb", sb0);
    m_data.write("Patch/Data/common.dat", common);
    m_data.write("Data/Win32/Globals.toc", tocBytes(false, {}, {}));
    m_data.write("Data/Win32/Globals.sb", base);
    auto manager = makeManager();
    ASSERT_TRUE(manager->mount("Globals", 0, 0));

    Bytes expected = own;
    put(expected, slice(base, 100, 30));
    put(expected, slice(common, 40, 8));
    EXPECT_EQ(open("/bundles/win32/d"), expected);
    uint64_t size = 0;
    EXPECT_TRUE(m_data.vfs().getSize("/bundles/win32/d", size));
    EXPECT_EQ(size, delta.size()); // the stored size
    EXPECT_EQ(m_data.vfs().openFile("/bundles/win32/bad"), nullptr);
}

TEST_F(SuperBundles, ScrambledTablesOfContentsReadAsPlainOnes)
{
    const Bytes sb = patternBytes(64, 10);
    m_data.write("Data/layout.toc", scrambled(layoutBytes({{"Win32/Globals", false, false}}), 3));
    m_data.write("Data/Win32/Globals.toc", scrambled(tocBytes(false, {{"win32/a", 8, 16}}, {}), 4));
    m_data.write("Data/Win32/Globals.sb", sb);
    auto manager = makeManager(false);
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    EXPECT_EQ(open("/bundles/win32/a"), slice(sb, 8, 16));
}

TEST_F(SuperBundles, AnUnreadableTableOfContentsFailsTheMount)
{
    m_data.write("Data/layout.toc", layoutBytes({{"Win32/Globals", false, false}}));
    m_data.write("Data/Win32/Globals.toc", bytesOf("not a document"));
    auto manager = makeManager(false);
    EXPECT_FALSE(manager->mount("Globals", 0, 0));
    EXPECT_FALSE(manager->isMounted("Globals"));
}

TEST_F(SuperBundles, SearchDirectoriesComeBeforeTheRootsOwn)
{
    m_data.write("Data/layout.toc", layoutBytes({{"Win32/Globals", false, false}}));
    m_data.write("Data/Win32/Globals.toc", tocBytes(false, {{"win32/a", 0, 4}}, {}));
    m_data.write("Data/Win32/Globals.sb", bytesOf("ROOT"));
    m_data.write("Extra/Win32/Globals.toc", tocBytes(false, {{"win32/a", 0, 4}}, {}));
    m_data.write("Extra/Win32/Globals.sb", bytesOf("XTRA"));
    auto manager = makeManager(false);
    manager->addSearchDirectory("\\native_data\\Extra");
    EXPECT_STREQ(manager->searchDirectory(0, 0), "/native_data/Extra/");
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    EXPECT_EQ(open("/bundles/win32/a"), bytesOf("XTRA"));
}

TEST_F(SuperBundles, LookupsRunWhileOtherSuperBundlesMount)
{
    const Bytes sb = patternBytes(256, 11);
    m_data.write("Data/layout.toc",
                 layoutBytes({{"Win32/Globals", false, false}, {"Win32/Level", false, false}}));
    m_data.write("Data/Win32/Globals.toc", tocBytes(false, {{"win32/a", 0, 256}}, {}));
    m_data.write("Data/Win32/Globals.sb", sb);
    m_data.write("Data/Win32/Level.toc", tocBytes(false, {{"win32/l", 0, 64}}, {}));
    m_data.write("Data/Win32/Level.sb", sb);
    auto manager = makeManager(false);
    ASSERT_TRUE(manager->mount("Globals", 0, 0));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
    {
        readers.emplace_back(
            [&]
            {
                for (int i = 0; i < 200; ++i)
                {
                    if (open("/bundles/win32/a") != sb)
                        ++failures;
                }
            });
    }
    for (int i = 0; i < 200; ++i)
    {
        manager->mount("Level", 0, 0);
        manager->unmount("Level");
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
