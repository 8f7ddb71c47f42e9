// The content store: data roots, layout tables, catalogs and archives, mounted super-bundles,
// and the bundle and chunk file systems over them.
#include "Engine/Core/FileSystem/BundleAssembly.h"
#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/ContentDocuments.h"
#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/ScrambledFile.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Text/TextUtil.h"
#include "External/Qv/qvstl/HashMap.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kArchiveOpenFlags = BcfRead | BcfSeek | BcfUncached;

struct NoCaseStringHash
{
    size_t operator()(const String& text) const { return hashStringNoCase(text.c_str()); }
};
struct NoCaseStringEqual
{
    bool operator()(const String& a, const String& b) const
    {
        return equalsNoCase(a.c_str(), b.c_str());
    }
};
// A Guid's hash: its first word plus its two 16-bit words.
struct GuidHash
{
    size_t operator()(const Guid& id) const { return uint32_t(id.data1 + id.data2 + id.data3); }
};
struct GuidEqual
{
    bool operator()(const Guid& a, const Guid& b) const { return a == b; }
};

struct BundleEntry
{
    ContentLocation location;
    bool delta = false;
};

uint32_t readBig32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The directory part of a path: up to and including the last "\" or "/".
String directoryOf(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            last = p;
    }
    String out;
    if (last)
        out.assign(path, size_t(last + 1 - path));
    return out;
}

String concat(const char* a, const char* b, const char* c = "")
{
    String out(a);
    out.append(b);
    out.append(c);
    return out;
}

// Reads the rest of the stream into bytes; false when it does not arrive whole.
bool readWhole(Stream& stream, qvstl::vector<uint8_t>& bytes)
{
    const uint64_t size = stream.remaining();
    if (size > 0x7FFFFFFFu)
        return false;
    bytes.assign(size_t(size), uint8_t(0));
    return size == 0 || stream.read(bytes.data(), size) == 0;
}

SharedStreamSource* openSource(VirtualFileSystem& fileSystem, const String& path, uint32_t flags)
{
    Stream* stream = fileSystem.open(flags, path.c_str());
    return stream ? SharedStreamSource::create(stream) : nullptr;
}

void releaseSource(SharedStreamSource*& source)
{
    if (source)
        source->release();
    source = nullptr;
}

// A stream over one region of a shared source.
PieceStream* regionStream(SharedStreamSource* source, uint64_t offset, uint64_t size,
                          const char* name)
{
    PieceStream* stream = new PieceStream(&g_defaultAllocator, name);
    stream->addSourcePiece(source, offset, size);
    stream->setTotalSize(size);
    return stream;
}

// A delta bundle: a multiplexed stream over private views of the ".sb" region (table, then
// data), the base root's ".sb" and "common.dat", which it owns.
struct DeltaViews
{
    Stream* delta = nullptr;
    Stream* base = nullptr;
    Stream* common = nullptr;

    ~DeltaViews()
    {
        delete delta;
        delete base;
        delete common;
    }
};

class DeltaBundleStream : private DeltaViews, public MultiplexedStream
{
public:
    DeltaBundleStream(Stream* delta, Stream* base, Stream* common, uint32_t tableLength)
        : DeltaViews{delta, base, common},
          MultiplexedStream(delta, base, &this->DeltaViews::common, tableLength)
    {
    }
};

} // namespace

// ---- Records --------------------------------------------------------------------------------

struct SuperBundleManagerImpl::DataRoot
{
    String directory;
    String layoutPath;
    qvstl::vector<String> searchDirectories;
    Catalog catalog;
    // Entry k is archive k + 1; null when it did not open.
    qvstl::vector<SharedStreamSource*> archives;
    SharedStreamSource* common = nullptr;
    String commonPath;

    ~DataRoot()
    {
        for (SharedStreamSource*& archive : archives)
            releaseSource(archive);
        releaseSource(common);
    }
};

struct SuperBundleManagerImpl::Record
{
    std::atomic<int32_t> references{0};
    bool cas = false;
    uint32_t value = 0;
    SharedStreamSource* bundleFiles[kMaxDataRoots] = {};
    qvstl::hash_map<Guid, ContentLocation, GuidHash, GuidEqual> chunks;
    qvstl::hash_map<Guid, Sha1Digest, GuidHash, GuidEqual> chunkDigests;
    qvstl::hash_map<String, BundleEntry, NoCaseStringHash, NoCaseStringEqual> bundles;

    ~Record()
    {
        for (SharedStreamSource*& source : bundleFiles)
            releaseSource(source);
    }
};

// A bundle found under the table lock, with references to what opening it reads.
struct SuperBundleManagerImpl::FoundBundle
{
    bool cas = false;
    BundleEntry entry;
    SharedStreamSource* bundleFile = nullptr;
    SharedStreamSource* base = nullptr;
    SharedStreamSource* common = nullptr;

    ~FoundBundle()
    {
        releaseSource(bundleFile);
        releaseSource(base);
        releaseSource(common);
    }
};

// ---- File systems -----------------------------------------------------------------------------

namespace
{

// The path inside "/bundles" or "/chunks", without leading separators.
const char* innerPath(const FileSystemPath& path)
{
    const char* text = path.text;
    while (*text == '/' || *text == '\\')
        ++text;
    return text;
}

class ContentFileSystemBase : public FileSystem
{
public:
    explicit ContentFileSystemBase(SuperBundleManagerImpl* manager)
        : FileSystem(0, "", "<unknown>"), m_manager(manager)
    {
    }

    bool remove(const FileSystemPath&) override { return false; }
    bool getInfo(const FileSystemPath&, FileInfo&) override { return false; }
    bool setInfo(const FileSystemPath&, const FileInfo&, uint32_t) override { return false; }
    DirectoryIterator* openDirectory(const FileSystemPath&) override { return nullptr; }
    bool createDirectory(const FileSystemPath&) override { return false; }

protected:
    SuperBundleManagerImpl* m_manager;
};

class BundleFileSystem final : public ContentFileSystemBase
{
public:
    using ContentFileSystemBase::ContentFileSystemBase;

    bool getSize(const FileSystemPath& path, uint64_t& size) override
    {
        return m_manager->getBundleSize(innerPath(path), size);
    }
    // Read-only whatever the flags say.
    Stream* open(uint32_t, const FileSystemPath& path) override
    {
        return m_manager->openBundle(innerPath(path));
    }
};

class ChunkFileSystem final : public ContentFileSystemBase
{
public:
    using ContentFileSystemBase::ContentFileSystemBase;

    Stream* open(uint32_t, const FileSystemPath& path) override
    {
        Guid id;
        if (!parseGuidText(innerPath(path), id))
            return nullptr;
        return m_manager->openChunk(id);
    }
};

} // namespace

// ---- Manager ----------------------------------------------------------------------------------

SuperBundleManagerImpl::SuperBundleManagerImpl(VirtualFileSystem* fileSystem,
                                               const char* platformDirectory)
    : m_fileSystem(fileSystem), m_platformDirectory(platformDirectory ? platformDirectory : "")
{
    std::memset(static_cast<void*>(&m_tableLock), 0, sizeof(m_tableLock));
}

SuperBundleManagerImpl::~SuperBundleManagerImpl()
{
    for (Record*& record : m_records)
    {
        delete record;
        record = nullptr;
    }
    for (DataRoot* root : m_roots)
        delete root;
    delete m_bundleFileSystem;
    delete m_chunkFileSystem;
    delete m_dataFileSystem;
}

int32_t SuperBundleManagerImpl::findSuperBundle(const char* name) const
{
    if (!name)
        return -1;
    const String full = concat(m_platformDirectory.c_str(), name);
    for (size_t i = 0; i < m_superBundles.size(); ++i)
    {
        if (equalsNoCase(m_superBundles[i].name.c_str(), full.c_str()))
            return int32_t(i);
    }
    return -1;
}

void SuperBundleManagerImpl::registerSuperBundleName(const char* name)
{
    if (!name || !*name)
        return;
    m_mountLock.lock();
    if (findSuperBundle(name) < 0)
    {
        m_superBundles.push_back(SuperBundleInfo{concat(m_platformDirectory.c_str(), name),
                                                 uint8_t(1), SuperBundleKind_Normal});
    }
    m_mountLock.unlock();
}

bool SuperBundleManagerImpl::hasSuperBundleName(const char* name)
{
    if (!name || !*name)
        return false;
    m_mountLock.lock();
    const bool found = findSuperBundle(name) >= 0;
    m_mountLock.unlock();
    return found;
}

bool SuperBundleManagerImpl::addDataRoot(const char* layoutPath)
{
    if (!layoutPath || m_catalogsLoaded || m_roots.size() >= kMaxDataRoots)
        return false;
    Stream* stream = m_fileSystem->openFile(layoutPath);
    if (!stream)
        return false;
    DataRoot* root = new DataRoot;
    root->directory = directoryOf(layoutPath);
    root->layoutPath.assignCString(layoutPath);
    m_roots.push_back(root);
    delete stream;
    return true;
}

void SuperBundleManagerImpl::addSearchDirectory(const char* directory)
{
    if (!directory || m_roots.empty())
        return;
    String path(directory);
    for (char* p = path.begin(); p != path.end(); ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    if (path.empty() || path.c_str()[path.size() - 1] != '/')
        path.append("/");
    m_mountLock.lock();
    m_roots.back()->searchDirectories.push_back(path);
    m_mountLock.unlock();
}

const Catalog& SuperBundleManagerImpl::catalog(uint32_t root) const
{
    return m_roots[root]->catalog;
}

const char* SuperBundleManagerImpl::dataRootDirectory(uint32_t root) const
{
    return root < m_roots.size() ? m_roots[root]->directory.c_str() : nullptr;
}

uint32_t SuperBundleManagerImpl::searchDirectoryCount(uint32_t root) const
{
    return root < m_roots.size() ? uint32_t(m_roots[root]->searchDirectories.size()) : 0;
}

const char* SuperBundleManagerImpl::searchDirectory(uint32_t root, uint32_t index) const
{
    if (root >= m_roots.size() || index >= m_roots[root]->searchDirectories.size())
        return nullptr;
    return m_roots[root]->searchDirectories[index].c_str();
}

void SuperBundleManagerImpl::readLayoutTable(Stream& stream, uint32_t root)
{
    qvstl::vector<uint8_t> bytes;
    if (!readWhole(stream, bytes))
        return;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    DbObjectRef document;
    if (!unscrambleFile(bytes.data(), bytes.size(), data, size) ||
        !content::readDocument(data, size, document))
        return;
    const DbElement top = document.element();
    if (root == 0)
        m_head = content::readInt32(content::member(top, "head"));
    m_base = content::readInt32(content::member(top, "base"));
    content::forEachElement(
        content::member(top, "superBundles"),
        [&](const DbElement& element)
        {
            const char* name = content::readText(content::member(element, "name"));
            const bool same = content::readBool(content::member(element, "same"));
            const bool delta = content::readBool(content::member(element, "delta"));
            if (root == 0)
            {
                const uint8_t kind = same    ? SuperBundleKind_Same
                                     : delta ? SuperBundleKind_Delta
                                             : SuperBundleKind_Normal;
                m_superBundles.push_back(
                    SuperBundleInfo{String(name), uint8_t(same ? 0 : 1), kind});
                return;
            }
            for (SuperBundleInfo& info : m_superBundles)
            {
                if (!equalsNoCase(info.name.c_str(), name))
                    continue;
                if (info.kind != SuperBundleKind_Normal && !same)
                {
                    info.presence = uint8_t(info.presence | (1u << root));
                    info.kind = delta ? SuperBundleKind_Delta : SuperBundleKind_Normal;
                }
                return;
            }
        });
}

void SuperBundleManagerImpl::loadCatalogs()
{
    if (m_catalogsLoaded)
        return;
    m_catalogsLoaded = true;
    char archiveName[32];
    for (uint32_t n = 0; n < m_roots.size(); ++n)
    {
        DataRoot& root = *m_roots[n];
        root.commonPath = concat(root.directory.c_str(), "common.dat");
        root.common = openSource(*m_fileSystem, root.commonPath, kArchiveOpenFlags);

        if (Stream* catalog = m_fileSystem->openFile(concat(root.directory.c_str(), "cas.cat")))
        {
            root.catalog.load(*catalog);
            delete catalog;
            root.archives.assign(root.catalog.highestArchive(), nullptr);
            for (uint32_t k = 1; k <= root.catalog.highestArchive(); ++k)
            {
                std::snprintf(archiveName, sizeof(archiveName), "cas_%02u.cas", k);
                root.archives[k - 1] = openSource(
                    *m_fileSystem, concat(root.directory.c_str(), archiveName), kArchiveOpenFlags);
            }
        }

        if (Stream* layout = m_fileSystem->openFile(root.layoutPath))
        {
            readLayoutTable(*layout, n);
            delete layout;
        }
    }
    m_bundleFileSystem = new BundleFileSystem(this);
    m_chunkFileSystem = new ChunkFileSystem(this);
    m_dataFileSystem = new ForwardingFileSystem(m_fileSystem, "/native_data/Data/");
}

FileSystem* SuperBundleManagerImpl::getBundleFileSystem()
{
    return m_bundleFileSystem;
}

FileSystem* SuperBundleManagerImpl::getChunkFileSystem()
{
    return m_chunkFileSystem;
}

FileSystem* SuperBundleManagerImpl::getDataFileSystem()
{
    return m_dataFileSystem;
}

SharedStreamSource* SuperBundleManagerImpl::findInCatalog(const uint8_t* sha1,
                                                          CatalogLocation& location)
{
    for (DataRoot* root : m_roots)
    {
        const CatalogRecord* record = root->catalog.find(sha1);
        if (!record)
            continue;
        // Archive numbers count from 1; 0 names no archive and is not found.
        if (record->archive == 0 || record->archive > root->archives.size())
            return nullptr;
        SharedStreamSource* archive = root->archives[record->archive - 1];
        if (!archive)
            return nullptr;
        location = CatalogLocation{0xFF000000u, record->offset, record->size};
        archive->addRef();
        return archive;
    }
    return nullptr;
}

// ---- Mounting ---------------------------------------------------------------------------------

bool SuperBundleManagerImpl::readTableOfContents(Record& record, uint32_t root, const uint8_t* data,
                                                 uint64_t size)
{
    DbObjectRef document;
    if (!content::readDocument(data, size, document))
        return false;
    const DbElement top = document.element();
    record.cas = content::readBool(content::member(top, "cas"));
    content::forEachElement(
        content::member(top, "bundles"),
        [&](const DbElement& element)
        {
            if (content::readBool(content::member(element, "base")))
                return;
            const String name(content::readText(content::member(element, "id")));
            if (record.bundles.find(name) != record.bundles.end())
                return;
            const uint64_t offset =
                uint64_t(content::readInt64(content::member(element, "offset")));
            const uint64_t size = uint64_t(content::readInt64(content::member(element, "size")));
            BundleEntry entry;
            entry.location = ContentLocation::make(root, offset, uint32_t(size));
            entry.delta = content::readBool(content::member(element, "delta"));
            record.bundles[name] = entry;
        });
    content::forEachElement(
        content::member(top, "chunks"),
        [&](const DbElement& element)
        {
            Guid id{};
            content::member(element, "id").guid(id);
            if (record.cas)
            {
                Sha1Digest digest{};
                content::member(element, "sha1").sha1(digest);
                record.chunkDigests.insert_or_assign(id, digest);
                return;
            }
            if (record.chunks.find(id) != record.chunks.end())
                return;
            const uint64_t offset =
                uint64_t(content::readInt64(content::member(element, "offset")));
            const uint64_t size = uint64_t(content::readInt64(content::member(element, "size")));
            record.chunks[id] = ContentLocation::make(root, offset, uint32_t(size));
        });
    return true;
}

bool SuperBundleManagerImpl::loadRecord(Record& record, const SuperBundleInfo& info)
{
    for (uint32_t q = 0; q < m_roots.size(); ++q)
    {
        if (!(info.presence & (1u << q)))
            continue;
        const DataRoot& root = *m_roots[q];
        const size_t directories = root.searchDirectories.size() + 1;
        for (size_t d = 0; d < directories; ++d)
        {
            const String& directory =
                d < root.searchDirectories.size() ? root.searchDirectories[d] : root.directory;
            Stream* toc =
                m_fileSystem->openFile(concat(directory.c_str(), info.name.c_str(), ".toc"));
            if (!toc)
                continue;
            qvstl::vector<uint8_t> bytes;
            uint8_t* data = nullptr;
            uint64_t size = 0;
            const bool read = readWhole(*toc, bytes) &&
                              unscrambleFile(bytes.data(), bytes.size(), data, size) &&
                              readTableOfContents(record, q, data, size);
            delete toc;
            if (!read)
                return false;
            record.bundleFiles[q] =
                openSource(*m_fileSystem, concat(directory.c_str(), info.name.c_str(), ".sb"),
                           kArchiveOpenFlags);
            break;
        }
    }
    return true;
}

bool SuperBundleManagerImpl::mount(const char* name, uint32_t value, uint32_t)
{
    m_mountLock.lock();
    const int32_t number = findSuperBundle(name);
    if (number < 0)
    {
        m_mountLock.unlock();
        return false;
    }
    if (size_t(number) < m_records.size() && m_records[number])
    {
        m_records[number]->references.fetch_add(1, std::memory_order_relaxed);
        m_mountLock.unlock();
        return true;
    }
    Record* record = new Record;
    record->value = value;
    if (!loadRecord(*record, m_superBundles[number]))
    {
        delete record;
        m_mountLock.unlock();
        return false;
    }
    record->references.store(1, std::memory_order_relaxed);
    acquireSRWLockExclusive(&m_tableLock);
    if (m_records.size() < m_superBundles.size())
        m_records.resize(m_superBundles.size(), nullptr);
    m_records[number] = record;
    releaseSRWLockExclusive(&m_tableLock);
    m_mountLock.unlock();
    return true;
}

void SuperBundleManagerImpl::unmount(const char* name)
{
    m_mountLock.lock();
    const int32_t number = findSuperBundle(name);
    Record* gone = nullptr;
    if (number >= 0 && size_t(number) < m_records.size() && m_records[number])
    {
        Record* record = m_records[number];
        if (record->references.load(std::memory_order_relaxed) > 0 &&
            record->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            acquireSRWLockExclusive(&m_tableLock);
            m_records[number] = nullptr;
            releaseSRWLockExclusive(&m_tableLock);
            gone = record;
        }
    }
    m_mountLock.unlock();
    // Streams handed out hold their own references to the files.
    delete gone;
}

bool SuperBundleManagerImpl::isMounted(const char* name)
{
    m_mountLock.lock();
    const int32_t number = findSuperBundle(name);
    const bool mounted = number >= 0 && size_t(number) < m_records.size() && m_records[number];
    m_mountLock.unlock();
    return mounted;
}

uint32_t SuperBundleManagerImpl::getChunkOwnerValue(const Guid& id)
{
    ScopedSRWLockShared lock(&m_tableLock);
    for (Record* record : m_records)
    {
        if (!record)
            continue;
        if (record->chunks.find(id) != record->chunks.end() ||
            record->chunkDigests.find(id) != record->chunkDigests.end())
            return record->value;
    }
    return 2;
}

// ---- Bundles and chunks -----------------------------------------------------------------------

bool SuperBundleManagerImpl::findBundle(const char* name, FoundBundle& out)
{
    const String key(name);
    ScopedSRWLockShared lock(&m_tableLock);
    for (Record* record : m_records)
    {
        if (!record)
            continue;
        auto found = record->bundles.find(key);
        if (found == record->bundles.end())
            continue;
        out.cas = record->cas;
        out.entry = found->second;
        const uint32_t root = out.entry.location.root();
        out.bundleFile = root < kMaxDataRoots ? record->bundleFiles[root] : nullptr;
        if (out.bundleFile)
            out.bundleFile->addRef();
        if (!out.cas && out.entry.delta)
        {
            out.base = root + 1 < kMaxDataRoots ? record->bundleFiles[root + 1] : nullptr;
            if (out.base)
                out.base->addRef();
            out.common = m_roots.empty() ? nullptr : m_roots[0]->common;
            if (out.common)
                out.common->addRef();
        }
        return true;
    }
    return false;
}

namespace
{

bool findCatalogContent(void* context, const uint8_t* sha1, BundleContent& out)
{
    CatalogLocation location;
    SharedStreamSource* archive =
        static_cast<SuperBundleManagerImpl*>(context)->findInCatalog(sha1, location);
    if (!archive)
        return false;
    out.data = nullptr;
    out.source = archive;
    out.offset = location.offset;
    out.size = location.size;
    // The archive stays open as long as the manager; the piece takes its own reference.
    archive->release();
    return true;
}

} // namespace

Stream* SuperBundleManagerImpl::openFound(FoundBundle& found, const char* name)
{
    if (!found.bundleFile)
        return nullptr;
    const ContentLocation& location = found.entry.location;
    const uint64_t offset = location.offset();
    const uint64_t size = location.size;
    if (found.cas)
    {
        if (offset > found.bundleFile->size() || size > found.bundleFile->size() - offset)
            return nullptr;
        qvstl::vector<uint8_t> bytes;
        bytes.assign(size_t(size), uint8_t(0));
        DbObjectRef manifest;
        if (!found.bundleFile->readAt(bytes.data(), size, offset) ||
            !content::readDocument(bytes.data(), size, manifest))
            return nullptr;
        PieceStream* stream = new PieceStream(&g_defaultAllocator, name);
        assembleBundle(*stream, manifest, &findCatalogContent, this);
        return stream;
    }
    if (!found.entry.delta)
        return regionStream(found.bundleFile, offset, size, name);

    // A delta bundle: a 16-byte header whose first big-endian word is the piece table's
    // length, the table, then the delta's own data.
    uint8_t header[kDeltaHeaderSize];
    if (!found.base || size < kDeltaHeaderSize ||
        !found.bundleFile->readAt(header, kDeltaHeaderSize, offset))
        return nullptr;
    const uint32_t tableLength = readBig32(header);
    if (tableLength > size - kDeltaHeaderSize)
        return nullptr;
    Stream* delta =
        regionStream(found.bundleFile, offset + kDeltaHeaderSize, size - kDeltaHeaderSize, name);
    Stream* base = regionStream(found.base, 0, found.base->size(), name);
    Stream* common =
        found.common ? regionStream(found.common, 0, found.common->size(), name) : nullptr;
    DeltaBundleStream* stream = new DeltaBundleStream(delta, base, common, tableLength);
    if (!stream->valid())
    {
        delete stream;
        return nullptr;
    }
    return stream;
}

Stream* SuperBundleManagerImpl::openBundle(const char* name)
{
    FoundBundle found;
    if (!findBundle(name, found))
        return nullptr;
    return openFound(found, name);
}

bool SuperBundleManagerImpl::getBundleSize(const char* name, uint64_t& size)
{
    FoundBundle found;
    if (!findBundle(name, found))
        return false;
    if (!found.cas)
    {
        size = found.entry.location.size;
        return true;
    }
    Stream* stream = openFound(found, name);
    if (!stream)
        return false;
    size = stream->remaining();
    delete stream;
    return true;
}

Stream* SuperBundleManagerImpl::openChunk(const Guid& id)
{
    SharedStreamSource* source = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    {
        ScopedSRWLockShared lock(&m_tableLock);
        for (Record* record : m_records)
        {
            if (!record)
                continue;
            auto chunk = record->chunks.find(id);
            if (chunk != record->chunks.end())
            {
                const uint32_t root = chunk->second.root();
                source = root < kMaxDataRoots ? record->bundleFiles[root] : nullptr;
                if (source)
                    source->addRef();
                offset = chunk->second.offset();
                size = chunk->second.size;
                break;
            }
            auto digest = record->chunkDigests.find(id);
            if (digest != record->chunkDigests.end())
            {
                CatalogLocation location;
                source = findInCatalog(reinterpret_cast<const uint8_t*>(&digest->second), location);
                offset = location.offset;
                size = location.size;
                break;
            }
        }
    }
    if (!source)
        return nullptr;
    char name[40];
    Guid::toString(id, name);
    Stream* stream = regionStream(source, offset, size, name);
    source->release();
    return stream;
}

} // namespace km
