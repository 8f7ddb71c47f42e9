// The file-system start-up.
#include "Engine/Core/Settings/Runtime/FileSystemStartup.h"

#include "Engine/Core/FileSystem/ContentPackageManager.h"
#include "Engine/Core/FileSystem/InitialFileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/UpdatePackageManager.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextUtil.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/File.h"

#include <cstdio>
#include <cstring>

namespace km
{

struct FileSystemStartup::MountedPackageEntry
{
    String name;
    FileSystem* fileSystem;
    bool dataRoot;
};

struct FileSystemStartup::MountPoints
{
    qvstl::vector<String> paths;
    qvstl::vector<MountedPackageEntry> packages;
};

namespace
{

const char* platformName()
{
    const char* name = getPlatformName();
    return name ? name : platformDisplayName(Platform_Win32);
}

void writeToStandardOutput(const char* format, const char* path)
{
    char line[1024];
    const int length = std::snprintf(line, sizeof(line), format, path);
    if (length > 0)
        Platform::fileWrite(Platform::standardOutput(), line,
                            uint64_t(length < int(sizeof(line)) ? length : int(sizeof(line)) - 1));
}

String text(const char* a, const char* b = "", const char* c = "", const char* d = "")
{
    String out(a);
    out.append(b);
    out.append(c);
    out.append(d);
    return out;
}

} // namespace

FileSystemStartup::FileSystemStartup(VirtualFileSystem& fileSystem, FileSystem* nativeData,
                                     FileSystem* nativeRoot, ContentPackageManager* packages)
    : m_fileSystem(fileSystem), m_nativeData(nativeData), m_nativeRoot(nativeRoot),
      m_packages(packages), m_mountPoints(new MountPoints)
{
}

FileSystemStartup::~FileSystemStartup()
{
    for (size_t i = m_mountPoints->paths.size(); i-- > 0;)
        m_fileSystem.unmount(m_mountPoints->paths[i].c_str());
    if (m_manager && getSuperBundleManager() == m_manager)
        setSuperBundleManager(nullptr);
    delete m_manager;
    for (MountedPackageEntry& package : m_mountPoints->packages)
        delete package.fileSystem;
    delete m_local;
    delete m_data;
    delete m_mountPoints;
}

void FileSystemStartup::mountAt(FileSystem* fileSystem, const char* path)
{
    if (!fileSystem)
        return;
    m_fileSystem.mount(fileSystem, path);
    m_mountPoints->paths.push_back(String(path));
}

uint32_t FileSystemStartup::mountedPackageCount() const
{
    return uint32_t(m_mountPoints->packages.size());
}

void FileSystemStartup::mountPackages(const char* layoutName)
{
    if (!m_packages)
        return;
    MountedPackage package;
    for (uint32_t position = 0; m_packages->getMountedPackage(position, package); ++position)
    {
        bool known = false;
        for (const MountedPackageEntry& entry : m_mountPoints->packages)
            known = known || equalsNoCase(entry.name.c_str(), package.name.c_str());
        const bool dataRoot = package.authoritative != 0;
        if (known || dataRoot != (layoutName != nullptr) ||
            !isSafePackageName(package.name.c_str()))
            continue;
        FileSystem* native = new NativeFileSystem(package.directory.c_str());
        m_mountPoints->packages.push_back(MountedPackageEntry{package.name, native, dataRoot});
        const String mountPoint = text("/", package.name.c_str());
        mountAt(native, mountPoint.c_str());
        // Package content is read, never written.
        m_fileSystem.setReadOnly(mountPoint.c_str(), true);
        if (!m_manager)
            continue;
        if (dataRoot)
            m_manager->addDataRoot(text(mountPoint.c_str(), "/Data/", layoutName).c_str());
        else
            m_manager->addSearchDirectory(text(mountPoint.c_str(), "/Data/").c_str());
    }
}

void FileSystemStartup::createSuperBundleManager(const char* layoutName)
{
    SuperBundleManager* previous = getSuperBundleManager();
    m_manager = new SuperBundleManagerImpl(&m_fileSystem, text(platformName(), "/").c_str());
    setSuperBundleManager(m_manager);
    mountPackages(layoutName);
    m_manager->addDataRoot(text("/native_data/Data/", layoutName).c_str());
    m_manager->loadCatalogs();
    // Names registered with the stand-in before the content store existed are handed on.
    if (NullSuperBundleManager* standIn = dynamic_cast<NullSuperBundleManager*>(previous))
    {
        for (uint32_t i = 0; i < standIn->superBundleNameCount(); ++i)
            m_manager->registerSuperBundleName(standIn->superBundleNameAt(i).c_str());
    }
    mountPackages(nullptr);
    mountAt(m_manager->getDataFileSystem(), "/fs");
    mountAt(m_manager->getChunkFileSystem(), "/chunks");
    mountAt(m_manager->getBundleFileSystem(), "/bundles");
    m_manager->mount("Globals", 0, 0);
}

void FileSystemStartup::setUpDataRoots()
{
    mountAt(m_nativeData, "/native_data");
    mountAt(m_nativeRoot, "/native_root");
    const char* super = CommandLine::getOption("super");
    createSuperBundleManager(super && *super ? super : "layout.toc");
}

void FileSystemStartup::initialFileSystemPath(char* out, uint32_t size) const
{
    const char* package = nullptr;
    for (const MountedPackageEntry& entry : m_mountPoints->packages)
    {
        if (entry.dataRoot)
        {
            package = entry.name.c_str();
            break;
        }
    }
    if (package)
        std::snprintf(out, size, "/%s/Data/initfs_%s", package, platformName());
    else
        std::snprintf(out, size, "/fs/initfs_%s", platformName());
}

bool FileSystemStartup::initFileSystem()
{
    setUpDataRoots();

    if (coreSettings().UseStorageServer)
    {
        m_local = new ForwardingFileSystem(&m_fileSystem, "/data/Scripts/");
    }
    else
    {
        String folder;
        const char* super = CommandLine::getOption("super");
        if (super)
        {
            const char* last = nullptr;
            for (const char* p = super; *p; ++p)
            {
                if (*p == '/' || *p == '\\')
                    last = p;
            }
            if (last)
                folder.assign(super, size_t(last + 1 - super));
        }
        if (folder.empty())
            appendModuleFolder(folder, '/');
        m_local = new NativeFileSystem(folder.c_str());
    }
    mountAt(m_local, "/local");
    m_data = new MemoryFileSystem(&g_defaultAllocator);
    mountAt(m_data, "/data");

    char path[512];
    initialFileSystemPath(path, sizeof(path));
    Stream* stream = m_fileSystem.openFile(path);
    if (!stream || g_quitFlag.load(std::memory_order_acquire) != 0)
    {
        delete stream;
        writeToStandardOutput("Failed to open %s\n", path);
        return false;
    }
    qvstl::vector<uint8_t> bytes;
    const uint64_t size = stream->remaining();
    bool read = size <= 0x7FFFFFFFu;
    if (read)
    {
        bytes.assign(size_t(size), uint8_t(0));
        read = size == 0 || stream->read(bytes.data(), size) == 0;
    }
    delete stream;
    struct Writer
    {
        VirtualFileSystem& fileSystem;

        static void write(void* context, const char* name, const uint8_t* payload, uint32_t size)
        {
            Writer& writer = *static_cast<Writer*>(context);
            Stream* out = writer.fileSystem.openFileExt(text("/data/", name).c_str(), false);
            if (!out)
                return;
            if (size)
                out->write(payload, size);
            delete out;
        }
    } writer{m_fileSystem};
    if (!read || !readInitialFileSystem(bytes.data(), bytes.size(), &Writer::write, &writer))
    {
        writeToStandardOutput("Failed to read from %s\n", path);
        return false;
    }
    return true;
}

// ---- The process's start-up --------------------------------------------------------------------

namespace
{

FileSystemStartup* s_startup = nullptr;

} // namespace

bool initFileSystem()
{
    if (!s_startup)
    {
        s_startup = new FileSystemStartup(getVirtualFileSystem(), getNativeDataFileSystem(),
                                          getNativeRootFileSystem(), getPackageManager());
    }
    return s_startup->initFileSystem();
}

void mountNewPackages()
{
    if (s_startup)
        s_startup->mountNewPackages();
}

bool superBundleMount(const char* name, uint32_t value, uint32_t unused)
{
    return getSuperBundleManager()->mount(name, value, unused);
}

void superBundleUnmount(const char* name)
{
    getSuperBundleManager()->unmount(name);
}

uint32_t superBundleChunkOwnerValue(const Guid& id)
{
    return getSuperBundleManager()->getChunkOwnerValue(id);
}

} // namespace km
