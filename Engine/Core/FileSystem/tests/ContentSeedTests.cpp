// The content-store fuzz targets' seed corpora: each target has seeds, and the seeds that hold
// well-formed files read as such. With KM_WRITE_FUZZ_SEEDS=1 the seeds are written anew from
// the fixture writers (run once by hand after a format change).
#include "ContentFixtures.h"

#include "Engine/Core/FileSystem/ContentCatalog.h"
#include "Engine/Core/FileSystem/InitialFileSystem.h"
#include "Engine/Core/FileSystem/UpdatePackageManager.h"

#include <cstdlib>
#include <map>

using namespace km;
using namespace km::testing;

namespace
{

#ifdef KM_FUZZ_CORPUS_DIR

Bytes withMode(uint8_t mode, const Bytes& file)
{
    Bytes out{mode};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

void putBe32(Bytes& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

Bytes initialFileSystemSeed()
{
    DbObjectBuilder list;
    for (const char* name : {"Scripts/Game/Startup.lua", "../outside.txt", "a/./b"})
    {
        DbObjectBuilder file;
        file.appendString("name", name);
        file.appendBlob("payload", "print(1)", 8);
        DbObjectBuilder element;
        element.appendChild("$file", file);
        list.appendChild(nullptr, element);
    }
    return bytesOf(list.finishArray());
}

Bytes deltaSeed(uint32_t tableLength)
{
    Bytes table;
    const uint32_t pieces[3][3] = {{4, 0, 0}, {30, 1, 100}, {8, 0xFFFFFFFFu, 40}};
    for (const auto& piece : pieces)
    {
        putBe32(table, piece[0]);
        putBe32(table, piece[1]);
        putBe32(table, 0);
        putBe32(table, piece[2]);
    }
    Bytes delta;
    putBe32(delta, tableLength ? tableLength : uint32_t(table.size()));
    delta.resize(16, 0);
    delta.insert(delta.end(), table.begin(), table.end());
    const Bytes own = bytesOf("OWN!");
    delta.insert(delta.end(), own.begin(), own.end());
    return delta;
}

std::map<std::string, std::map<std::string, Bytes>> seeds()
{
    Sha1Digest casDigest{};
    reinterpret_cast<uint8_t*>(&casDigest)[0] = 0xAA;
    Guid one{}, two{};
    one.data1 = 1;
    two.data1 = 2;
    const Bytes layout = layoutBytes({{"Win32/Globals", false, false},
                                      {"Win32/Level", true, false},
                                      {"Win32/Same", false, true}},
                                     3, 4);
    const Bytes toc =
        tocBytes(false, {{"win32/a", 0, 100}, {"b", 4000, 500, false, false}}, {{one, 10, 20}});
    return {
        {"InitialFileSystemFuzz",
         {{"plain", withMode(0, initialFileSystemSeed())},
          {"scrambled", withMode(1, initialFileSystemSeed())}}},
        {"LayoutTableFuzz",
         {{"root0", withMode(0, layout)},
          {"scrambled", withMode(1, layout)},
          {"root1", withMode(2, layoutBytes({{"Win32/Globals", false, false}}))}}},
        {"TableOfContentsFuzz",
         {{"plain", withMode(0, toc)},
          {"scrambled", withMode(1, toc)},
          {"cas", withMode(0, tocBytes(true, {{"m", 0, 64}}, {{two, 0, 0, casDigest}}))}}},
        {"CatalogFuzz",
         {{"records",
           catalogBytes({{digestOf(3), 1, 2, 1}, {digestOf(1), 3, 4, 2}, {digestOf(3), 5, 6, 0}})},
          {"empty", catalogBytes({})}}},
        {"DeltaPieceTableFuzz", {{"valid", deltaSeed(0)}, {"toolong", deltaSeed(0xFFFFFFF0u)}}},
        {"PackageManifestFuzz",
         {{"full", bytesOf("# package\r\nName Patch\nVersion 3\nRequireVersion 2\nMountOrder 5\n"
                           "Authoritative\nExecutable game.exe\nLocation hdd\nFlag hdcontent\n")},
          {"refused", bytesOf("Name x\nLocation moon\n")}}},
    };
}

TEST(ContentSeeds, EveryTargetHasItsSeeds)
{
    const bool write = std::getenv("KM_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [target, files] : seeds())
    {
        const fs::path folder = fs::path(KM_FUZZ_CORPUS_DIR) / target;
        if (write)
        {
            fs::create_directories(folder);
            for (const auto& [name, bytes] : files)
            {
                std::ofstream(folder / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()));
            }
        }
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(fs::exists(folder / name)) << target << "/" << name;
    }
}

TEST(ContentSeeds, WellFormedSeedsRead)
{
    auto all = seeds();
    Bytes initfs = slice(all["InitialFileSystemFuzz"]["plain"], 1,
                         all["InitialFileSystemFuzz"]["plain"].size() - 1);
    uint32_t files = 0;
    EXPECT_TRUE(readInitialFileSystem(
        initfs.data(), initfs.size(),
        [](void* context, const char*, const uint8_t*, uint32_t)
        { ++*static_cast<uint32_t*>(context); },
        &files));
    EXPECT_EQ(files, 1u); // "../outside.txt" and "a/./b" are refused
    const Bytes& catalog = all["CatalogFuzz"]["records"];
    Catalog loaded;
    EXPECT_TRUE(loaded.load(catalog.data(), catalog.size()));
    EXPECT_EQ(loaded.indexSize(), 2u);
    PackageManifest manifest;
    const Bytes& text = all["PackageManifestFuzz"]["full"];
    EXPECT_TRUE(
        parsePackageManifest(reinterpret_cast<const char*>(text.data()), text.size(), manifest));
}

#endif

} // namespace
