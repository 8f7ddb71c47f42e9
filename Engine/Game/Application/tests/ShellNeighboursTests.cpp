#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Game/Application/ShellNeighbours.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Application/StartupScript.h"
#include "Engine/Render/Terrain/TerrainObjectFactory.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace km;

namespace
{

class CountingRegistrar final : public ResourceProviderRegistrar
{
public:
    void registerProvider(ResourceProvider&) override { ++count; }
    void registerLoader(StreamLoaderBase&) override { ++count; }
    int count = 0;
};

} // namespace

TEST(ShellNeighbours, InitUsesTheDemoFoldersAndProviders)
{
    g_quitting.store(0);
    test::setCommandLine({});
    test::TempFolder temp;
    ::mkdir(temp.file("temp").c_str(), 0700); // rec.txt is taken: the recording gets rec1
    temp.write("temp/rec.txt", "");
    const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string savedText = saved ? saved : "";
    ::setenv("XDG_DOCUMENTS_DIR", temp.file("docs").c_str(), 1);

    VirtualFileSystem vfs(&g_defaultAllocator);
    NativeFileSystem tempFolder(temp.file("temp").c_str());
    vfs.mount(&tempFolder, "/temp");
    SettingsManager settings;
    TypeInfo::initializeAll();
    auto* demo = static_cast<DemoSettings*>(
        DemoSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    ASSERT_NE(demo, nullptr);
    demo->RecordDemoFileName.assign("rec");
    settings.addSettings("Demo", demo); // the manager owns it
    CountingRegistrar registrar;
    {
        ShellNeighbours neighbours(vfs, settings, registrar, "Kelmor");
        Main app(neighbours, 1);
        ASSERT_TRUE(app.started());
        EXPECT_EQ(registrar.count, 5);
        EXPECT_NE(terrainFactory(0), nullptr);
        ASSERT_EQ(publishedDemoRecord(), app.demo());
        EXPECT_STREQ(app.demo()->m_recordFile.c_str(), "/temp/rec1");
        EXPECT_EQ(app.demo()->m_recording, 1);
        temp.write("docs/Kelmor/p.txt", "p");
        EXPECT_TRUE(vfs.exists("/user/profile/p.txt"));
    }
    EXPECT_EQ(publishedDemoRecord(), nullptr);
    EXPECT_EQ(terrainFactory(0), nullptr);
    EXPECT_FALSE(vfs.exists("/user/profile/p.txt"));
    vfs.unmount("/temp");
    if (saved)
        ::setenv("XDG_DOCUMENTS_DIR", savedText.c_str(), 1);
    else
        ::unsetenv("XDG_DOCUMENTS_DIR");
    g_quitting.store(0);
}
