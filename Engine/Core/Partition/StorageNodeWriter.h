// The storage-node writer: serialises one reflected object as the primary instance of a
// partition document ("storageNode.dbx") into a stream. It owns a private file system (a memory
// file system mounted at "/data"), a private manager without a manifest and the database of its
// neutral storage node, so nothing it writes reaches the real data.
//
// Its own lock is taken outside the private manager's lock.
#pragma once

#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Thread/Sync.h"

namespace km
{

class DataContainer;
class Database;
class OutStream;
class PartitionDocumentWriting;

class StorageNodeWriter
{
public:
    // writer turns the partition into document bytes.
    explicit StorageNodeWriter(PartitionDocumentWriting* writer);
    ~StorageNodeWriter();
    StorageNodeWriter(const StorageNodeWriter&) = delete;
    StorageNodeWriter& operator=(const StorageNodeWriter&) = delete;

    // Writes the object (which the caller holds a reference on) and the unowned objects it
    // reaches, with GUIDs derived for the partition, as "storageNode.dbx"; the partition's GUID
    // is all zeros unless newGuid. False when the document cannot be written or copied.
    bool write(OutStream& out, DataContainer* object, bool newGuid);

private:
    CriticalSection m_lock;
    MemoryFileSystem m_memory;
    VirtualFileSystem m_files;
    DatabaseManager m_manager;
    Database* m_database = nullptr;
};

} // namespace km
