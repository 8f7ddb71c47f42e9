// Partition documents and their reference texts come from files. The input is read twice: as a
// whole document into a partition (loaded partitions of the same storage node may be reached
// through its references), and line by line as reference texts, each resolved with and without
// the defer flag. The reader must never read or write outside the document, the instances or
// the storage node's root.
//
// Input: a partition document (any encoding); its lines, as "ref" texts, optionally followed by
// a tab and a "partitionGuid" text.
#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Partition/PartitionInstanceReader.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ReaderFuzz)
KM_REFLECTION_MODULE(ReaderFuzz)

class FuzzCar : public DataContainer
{
    KM_REFLECTED_CLASS(FuzzCar)
public:
    int32_t m_wheels = 4;
    RefPtr<FuzzCar> m_link;
    RefArray<FuzzCar> m_links;
    CString m_name;
};
KM_CLASS(FuzzCar, DataContainer, ReaderFuzz,
         KM_FIELD(m_wheels, "Wheels") KM_FIELD(m_link, "Link") KM_FIELD(m_links, "Links")
             KM_FIELD(m_name, "Name"))

} // namespace km

using namespace km;

namespace
{

struct World
{
    World()
    {
        TypeInfo::initializeAll();
        ClassInfo::makeDefaultInstances(&FuzzCar::s_typeInfo);
        files.mount(&memory, "/data");
        files.createDirectory("/data/win32");
        write("/data/win32/Other.dbx",
              "<partition guid=\"bbbbbbbb-0000-0000-0000-00000000000b\" primaryInstance="
              "\"aaaaaaaa-0000-0000-0000-000000000003\"><instance guid=\"aaaaaaaa-0000-0000-"
              "0000-000000000003\" type=\"ReaderFuzz.FuzzCar\"/></partition>");
        const std::string manifest =
            "<Database id=\"F\"><Domain name=\"Win32\" root=\"/data/win32\"/></Database>";
        MemoryInBuffer in(manifest.data(), manifest.size(), "manifest");
        std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
        manager.readManifest(*document);
    }
    void write(const char* path, const std::string& text)
    {
        std::unique_ptr<Stream> out(files.open(BcfWrite, path));
        if (out)
            out->write(text.data(), text.size());
    }
    MemoryFileSystem memory{&g_defaultAllocator};
    VirtualFileSystem files{&g_defaultAllocator, "/data"};
    DatabaseManager manager{&files, nullptr, nullptr, 1, false};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    Database* database =
        world->manager.findOrCreateDatabase(&g_defaultAllocator, "Win32", false, 0);
    if (!database)
        return 0;

    // The whole input as a document, read twice (the second time as a reload).
    for (bool defer : {false, true})
    {
        DatabasePartition* partition = database->createPartition("Doc", nullptr, true, false);
        for (bool reload : {false, true})
        {
            PartitionInstanceReader reader(database, defer);
            MemoryInBuffer in(data, size, "doc");
            if (reader.readDocument(in))
                reader.readInstances(*partition, reload);
        }
    }

    // Each line as a reference text read by the partition's resolver.
    DatabasePartition* partition = database->findPartitionByName("Doc");
    const std::string text(reinterpret_cast<const char*>(data), size);
    PartitionDocument holder(nullptr);
    for (size_t start = 0; start <= text.size();)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string partitionGuid;
        if (const size_t tab = line.find('\t'); tab != std::string::npos)
        {
            partitionGuid = line.substr(tab + 1);
            line.resize(tab);
        }
        line = line.c_str();
        partitionGuid = partitionGuid.c_str();
        XmlElement* element = holder.createElement("field");
        if (!element)
            break;
        if (!partitionGuid.empty())
            element->setAttribute("partitionGuid",
                                  holder.allocator()->copyText(partitionGuid.c_str()));
        for (bool defer : {false, true})
        {
            PartitionReferenceResolver resolver(database, partition, defer, 0);
            ReferenceInfo info{line.c_str(), 0, &FuzzCar::s_typeInfo, nullptr, nullptr, element};
            DataContainer* slot = nullptr;
            resolver.resolve(&slot, info);
            // A deferred slot is registered by address: drop it while the slot exists.
            database->dropDeferredReferences();
            if (slot && !isTaggedReference(slot))
                slot->release();
        }
        if (end == text.size())
            break;
    }
    // Fields still waiting point into this input's objects: drop them before the next input.
    database->dropDeferredReferences();
    database->unloadAll(true);
    return 0;
}
