#include "Engine/Core/Partition/StorageNodeWriter.h"

#include "Engine/Core/IO/TextStreamWriter.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseLock.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Stream/Stream.h"

#include <memory>

namespace km
{

namespace
{

constexpr const char* kPartitionName = "storageNode";
constexpr const char* kDocumentPath = "/data/storageNode.dbx";
constexpr uint64_t kCopyBufferSize = 128u << 10;

} // namespace

StorageNodeWriter::StorageNodeWriter(PartitionDocumentWriting* writer)
    : m_lock("StorageNodeWriter"), m_memory(&g_defaultAllocator),
      m_files(&g_defaultAllocator, "/data"), m_manager(&m_files, nullptr, nullptr, 0, false)
{
    m_files.mount(&m_memory, "/data");
    m_database = m_manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
    if (m_database)
        m_database->setDocumentWriter(writer);
}

StorageNodeWriter::~StorageNodeWriter()
{
    m_files.unmount("/data");
}

bool StorageNodeWriter::write(OutStream& out, DataContainer* object, bool newGuid)
{
    if (!m_database || !object)
        return false;
    m_lock.lock();
    DatabasePartition* partition = nullptr;
    bool saved = false;
    {
        DatabaseLockScope scope(m_manager);
        const Guid zero{};
        partition =
            m_database->createPartition(kPartitionName, newGuid ? nullptr : &zero, true, false);
        if (partition)
        {
            partition->addInstance(object);
            partition->setPrimaryInstance(object);
            partition->setAdoptionMode(1);
            // The objects stay the caller's: their references are not cleared on removal.
            partition->setReleaseOption(false);
            saved = m_database->savePartition(partition);
        }
    }
    bool copied = false;
    if (saved)
    {
        std::unique_ptr<Stream> in(m_files.openFile(kDocumentPath));
        copied = in && copyStream(out, *in, kCopyBufferSize);
    }
    {
        DatabaseLockScope scope(m_manager);
        if (partition)
            m_database->removePartition(partition);
    }
    m_lock.unlock();
    return copied;
}

} // namespace km
