// Catalogs: record layout, the first-wins index (checked against an ordered map), archives of
// a data root and lookups across roots.
#include "ContentFixtures.h"

#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/ContentCatalog.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <map>
#include <random>

using namespace km;
using namespace km::testing;

namespace
{

std::string key(const Sha1Digest& digest)
{
    return std::string(reinterpret_cast<const char*>(&digest), 20);
}

TEST(Catalog, RecordsIndexFirstWinsAndPartialRecordIgnored)
{
    std::vector<CatalogEntry> entries = {
        {digestOf(5), 100, 10, 2}, {digestOf(1), 200, 20, 1}, {digestOf(5), 300, 30, 3},
        {digestOf(9), 400, 40, 1}, {digestOf(1), 500, 50, 2},
    };
    Bytes file = catalogBytes(entries);
    file.insert(file.end(), 17, 0x55); // a trailing partial record
    MemoryInBuffer stream(file.data(), file.size(), "cas.cat");
    Catalog catalog;
    ASSERT_TRUE(catalog.load(stream));
    EXPECT_EQ(catalog.recordCount(), 5u);
    EXPECT_EQ(catalog.indexSize(), 3u);
    EXPECT_EQ(catalog.highestArchive(), 3u);
    const struct
    {
        uint32_t item;
        uint32_t offset;
        uint32_t size;
        uint8_t archive;
    } expected[] = {{5, 100, 10, 2}, {1, 200, 20, 1}, {9, 400, 40, 1}};
    for (const auto& e : expected)
    {
        const Sha1Digest digest = digestOf(e.item);
        const CatalogRecord* record = catalog.find(reinterpret_cast<const uint8_t*>(&digest));
        ASSERT_NE(record, nullptr) << e.item;
        EXPECT_EQ(record->offset, e.offset);
        EXPECT_EQ(record->size, e.size);
        EXPECT_EQ(record->archive, e.archive);
    }
    const Sha1Digest absent = digestOf(7);
    EXPECT_EQ(catalog.find(reinterpret_cast<const uint8_t*>(&absent)), nullptr);

    Catalog empty;
    const Bytes header = catalogBytes({});
    ASSERT_TRUE(empty.load(header.data(), header.size()));
    EXPECT_EQ(empty.indexSize(), 0u);
    EXPECT_EQ(empty.highestArchive(), 0u);
    Catalog truncated;
    EXPECT_FALSE(truncated.load(header.data(), 10));
}

TEST(Catalog, AgreesWithAnOrderedMapOverShuffledDuplicates)
{
    std::mt19937 random(1234);
    std::vector<CatalogEntry> entries;
    std::map<std::string, CatalogEntry> oracle;
    for (uint32_t i = 0; i < 20000; ++i)
    {
        const CatalogEntry entry{digestOf(random() % 5000), i, i * 3, uint8_t(1 + i % 4)};
        entries.push_back(entry);
        oracle.emplace(key(entry.sha1), entry); // keeps the first
    }
    const Bytes file = catalogBytes(entries);
    Catalog catalog;
    ASSERT_TRUE(catalog.load(file.data(), file.size()));
    EXPECT_EQ(catalog.indexSize(), oracle.size());
    for (uint32_t n = 0; n < 5200; ++n)
    {
        const Sha1Digest digest = digestOf(n);
        const CatalogRecord* record = catalog.find(reinterpret_cast<const uint8_t*>(&digest));
        auto it = oracle.find(key(digest));
        if (it == oracle.end())
        {
            EXPECT_EQ(record, nullptr) << n;
            continue;
        }
        ASSERT_NE(record, nullptr) << n;
        EXPECT_EQ(record->offset, it->second.offset) << n;
    }
}

class ContentRoots : public ::testing::Test
{
protected:
    void writeRoot(const std::string& folder, const std::vector<CatalogEntry>& entries,
                   const std::vector<int>& archives)
    {
        m_data.write(folder + "/layout.toc", layoutBytes({{"Win32/Globals", false, false}}));
        m_data.write(folder + "/cas.cat", catalogBytes(entries));
        for (int k : archives)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "/cas_%02d.cas", k);
            m_data.write(folder + name, patternBytes(4096, uint8_t(k * 40)));
        }
    }

    Bytes readItem(SuperBundleManagerImpl& manager, uint32_t item)
    {
        const Sha1Digest digest = digestOf(item);
        CatalogLocation location;
        SharedStreamSource* archive =
            manager.findInCatalog(reinterpret_cast<const uint8_t*>(&digest), location);
        if (!archive)
            return {};
        EXPECT_EQ(location.marker, 0xFF000000u);
        Bytes out(location.size);
        EXPECT_TRUE(archive->readAt(out.data(), location.size, location.offset));
        archive->release();
        return out;
    }

    NativeData m_data;
};

TEST_F(ContentRoots, RootZeroWinsArchiveZeroAndMissingArchivesAreNotFound)
{
    writeRoot("Patch/Data",
              {{digestOf(1), 10, 8, 1}, {digestOf(2), 0, 4, 0}, {digestOf(4), 0, 4, 2}}, {1});
    writeRoot("Data", {{digestOf(1), 20, 8, 3}, {digestOf(3), 30, 8, 1}, {digestOf(4), 8, 4, 1}},
              {1, 2, 3});
    SuperBundleManagerImpl manager(&m_data.vfs(), "Win32/");
    ASSERT_TRUE(manager.addDataRoot("/native_data/Patch/Data/layout.toc"));
    ASSERT_TRUE(manager.addDataRoot("/native_data/Data/layout.toc"));
    EXPECT_FALSE(manager.addDataRoot("/native_data/Data/missing.toc"));
    manager.loadCatalogs();

    EXPECT_EQ(readItem(manager, 1), slice(patternBytes(4096, 40), 10, 8)); // root 0's record
    EXPECT_EQ(readItem(manager, 3), slice(patternBytes(4096, 40), 30, 8)); // only in root 1
    EXPECT_TRUE(readItem(manager, 2).empty()); // archive 0 names nothing
    EXPECT_TRUE(readItem(manager, 4).empty()); // root 0 lists it, its archive 2 did not open
    EXPECT_TRUE(readItem(manager, 9).empty());
    EXPECT_EQ(manager.catalog(1).highestArchive(), 3u);
}

TEST_F(ContentRoots, ArchivesUpToTheHighestNumberAreOpened)
{
    writeRoot("Data",
              {{digestOf(1), 0, 16, 1},
               {digestOf(2), 16, 16, 2},
               {digestOf(3), 32, 16, 3},
               {digestOf(4), 0, 16, 4}},
              {1, 2, 3, 5});
    SuperBundleManagerImpl manager(&m_data.vfs(), "Win32/");
    ASSERT_TRUE(manager.addDataRoot("/native_data/Data/layout.toc"));
    manager.loadCatalogs();
    EXPECT_EQ(readItem(manager, 1), slice(patternBytes(4096, 40), 0, 16));
    EXPECT_EQ(readItem(manager, 2), slice(patternBytes(4096, 80), 16, 16));
    EXPECT_EQ(readItem(manager, 3), slice(patternBytes(4096, 120), 32, 16));
    EXPECT_TRUE(readItem(manager, 4).empty()); // cas_04.cas does not exist
    EXPECT_NE(manager.getBundleFileSystem(), nullptr);
    EXPECT_NE(manager.getChunkFileSystem(), nullptr);
    EXPECT_NE(manager.getDataFileSystem(), nullptr);
}

TEST_F(ContentRoots, AThirdDataRootIsRefused)
{
    writeRoot("A", {}, {});
    writeRoot("B", {}, {});
    writeRoot("C", {}, {});
    SuperBundleManagerImpl manager(&m_data.vfs(), "Win32/");
    EXPECT_TRUE(manager.addDataRoot("/native_data/A/layout.toc"));
    EXPECT_TRUE(manager.addDataRoot("/native_data/B/layout.toc"));
    EXPECT_FALSE(manager.addDataRoot("/native_data/C/layout.toc"));
    EXPECT_EQ(manager.dataRootCount(), 2u);
    manager.loadCatalogs();
    EXPECT_FALSE(manager.addDataRoot("/native_data/C/layout.toc")); // roots are read once
}

} // namespace
