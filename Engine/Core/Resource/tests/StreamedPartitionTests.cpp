// Streamed partitions of a bundle reach the compartment's partition database through the binary
// partition reader, fed piece by piece; a partition already loaded is not read again.
#include "BundleWriter.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/tests/BinaryPartitionFile.h"
#include "Engine/Core/Resource/ResourceLoader.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Stream/Stream.h"

#include <gtest/gtest.h>

#include <memory>

namespace km
{
namespace
{

class NoChunkOwners final : public SuperBundleManager
{
public:
    uint32_t getChunkOwnerValue(const Guid&) override { return 0; }
    void registerSuperBundleName(const char*) override {}
    bool hasSuperBundleName(const char*) override { return false; }
};

} // namespace

TEST(StreamedPartitions, ReachTheCompartmentsDatabaseInPieces)
{
    TypeInfo::initializeAll();
    if (!BinTestNode::s_typeInfo.getDefaultInstance())
        ClassInfo::makeDefaultInstances(&BinTestNode::s_typeInfo);
    NoChunkOwners owners;
    setSuperBundleManager(&owners);
    MemoryFileSystem bundles{&g_defaultAllocator};
    auto vfs = std::make_unique<VirtualFileSystem>(&g_defaultAllocator);
    vfs->mount(&bundles, "/bundles");
    {
        BinFileOptions options;
        options.extraNodes = 3000; // well past one 64 KB piece
        const std::vector<uint8_t> file = writeBinaryPartition(options);
        ASSERT_GT(file.size(), 2u * 65536u);
        const std::vector<uint8_t> bundle = test::writeBundle({{"lvl/one", file}}, {}, {}, false);
        {
            std::unique_ptr<Stream> s(vfs->open(kBcfWriteFile, "/bundles/win32/lvl"));
            ASSERT_TRUE(s);
            ASSERT_EQ(s->write(bundle.data(), bundle.size()), 0);
        }
        auto manager = std::make_unique<ResourceManager>(vfs.get(), "test");
        const char* names[] = {"lvl"};
        uint32_t handle = 0;
        manager->requestLoad(&handle, 3, names, 1, nullptr, 0, false);
        ASSERT_TRUE(manager->waitLoad(handle));
        DataContainer* primary = manager->findPartitionPrimaryInstance(3, "lvl/one");
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->getInstanceGuid() ? *primary->getInstanceGuid() : Guid{},
                  binTestGuid(2));
        Database* database = manager->getCompartmentDatabase(3);
        ASSERT_NE(database, nullptr);
        DatabasePartition* partition = database->findPartitionByName("lvl/one");
        ASSERT_NE(partition, nullptr);
        EXPECT_EQ(partition->instances().size(), 4u + 3000u);

        // Loading the bundle again keeps the partition that is there.
        manager->requestLoad(&handle, 3, names, 1, nullptr, 0, false);
        ASSERT_TRUE(manager->waitLoad(handle));
        EXPECT_EQ(database->findPartitionByName("lvl/one"), partition);
        EXPECT_EQ(manager->findPartitionPrimaryInstance(3, "lvl/one"), primary);
        manager.reset();
    }
    vfs->unmount("/bundles");
    setSuperBundleManager(nullptr);
}

} // namespace km
