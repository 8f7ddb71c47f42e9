#include "External/Qv/QvIO/FileChangeNotification.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace Qv::IO;
using Watcher = FileChangeNotification;

// Changes are made while the watcher runs; Stop reports what is queued and joins the thread, so
// everything recorded is complete once it returns.
struct Recorder
{
    std::vector<std::string> seen;
    static void record(FileChangeNotification*, const char16_t* directory, const char16_t* name,
                       uint32_t code, void* context)
    {
        auto& self = *static_cast<Recorder*>(context);
        self.seen.push_back(narrowText(directory) + "|" + (name ? narrowText(name) : "") + "|" +
                            std::to_string(code));
    }
};

class ChangeNotification : public ::testing::Test
{
protected:
    std::vector<std::string> watch(uint32_t types, uint32_t options,
                                   const std::function<void()>& changes)
    {
        Watcher watcher;
        watcher.Init();
        Recorder recorder;
        EXPECT_TRUE(watcher.SetDirectory(tree.root().c_str()));
        watcher.SetChangeTypes(types);
        watcher.SetOptions(options);
        watcher.SetCallback(&Recorder::record, &recorder);
        EXPECT_TRUE(watcher.Start());
        EXPECT_TRUE(watcher.IsRunning());
        changes();
        EXPECT_TRUE(watcher.Stop());
        EXPECT_FALSE(watcher.IsRunning());
        return recorder.seen;
    }
    std::string dir() const
    {
        std::string text = tree.root() + "\\";
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return text;
    }
    TempTree tree;
};

TEST_F(ChangeNotification, StartRefusesAnEmptyMaskOrDirectory)
{
    Watcher watcher;
    watcher.Init();
    watcher.SetDirectory(tree.root().c_str());
    EXPECT_FALSE(watcher.Start());
    EXPECT_FALSE(watcher.IsRunning());
    EXPECT_FALSE(watcher.Stop());
    Watcher noDirectory;
    noDirectory.SetChangeTypes(Watcher::ChangeFile);
    EXPECT_FALSE(noDirectory.Start());
    Watcher missing;
    missing.SetDirectory(tree.path("none").c_str());
    missing.SetChangeTypes(Watcher::ChangeFile);
    EXPECT_FALSE(missing.Start());
    EXPECT_EQ(watcher.GetOptions(), 4u);
}

TEST_F(ChangeNotification, FileCreationOnlyUnderTheFileFlag)
{
    const auto seen = watch(Watcher::ChangeFile, 0,
                            [&]
                            {
                                tree.file("a.txt");
                                tree.dir("sub");
                            });
    EXPECT_EQ(seen, std::vector<std::string>{dir() + "|a.txt|1"});
}

TEST_F(ChangeNotification, DirectoriesUnderTheDirectoryFlag)
{
    const auto seen = watch(Watcher::ChangeFile | Watcher::ChangeDirectory, 0,
                            [&]
                            {
                                tree.dir("sub");
                                std::filesystem::remove(tree.path("sub"));
                            });
    EXPECT_EQ(seen, (std::vector<std::string>{dir() + "|sub|2", dir() + "|sub|3"}));
    const auto onlyDirectories = watch(Watcher::ChangeDirectory, 0,
                                       [&]
                                       {
                                           tree.file("f");
                                           tree.dir("d");
                                       });
    EXPECT_EQ(onlyDirectories, std::vector<std::string>{dir() + "|d|2"});
}

TEST_F(ChangeNotification, RenameReportsOldThenNewName)
{
    tree.file("a.txt");
    const auto seen = watch(Watcher::ChangeFile, 0,
                            [&]
                            {
                                std::rename(tree.path("a.txt").c_str(), tree.path("b.txt").c_str());
                                std::remove(tree.path("b.txt").c_str());
                            });
    EXPECT_EQ(seen, (std::vector<std::string>{dir() + "|a.txt|3", dir() + "|b.txt|1",
                                              dir() + "|b.txt|3"}));
}

TEST_F(ChangeNotification, WritesWithAndWithoutTheSizeFlag)
{
    tree.file("log", "x");
    auto append = [&]
    {
        FILE* f = std::fopen(tree.path("log").c_str(), "ab");
        std::fputs("more", f);
        std::fclose(f);
    };
    EXPECT_EQ(watch(Watcher::ChangeWrite | Watcher::ChangeSize, 0, append),
              std::vector<std::string>{dir() + "|log|20"});
    EXPECT_EQ(watch(Watcher::ChangeWrite, 0, append), std::vector<std::string>{dir() + "|log|4"});
    EXPECT_TRUE(watch(Watcher::ChangeFile, 0, append).empty());
}

TEST_F(ChangeNotification, SubtreeNamesCarryTheirDirectory)
{
    tree.dir("sub");
    const auto seen =
        watch(Watcher::ChangeFile, Watcher::OptionWatchSubtree, [&] { tree.file("sub/x"); });
    EXPECT_EQ(seen, std::vector<std::string>{dir() + "sub\\|x|1"});
    const auto flat = watch(Watcher::ChangeFile, 0, [&] { tree.file("sub/y"); });
    EXPECT_TRUE(flat.empty());
}

TEST_F(ChangeNotification, SettingsAreRefusedWhileRunningAndStartWorksAgain)
{
    Watcher watcher;
    watcher.Init();
    Recorder recorder;
    watcher.SetCallback(&Recorder::record, &recorder);
    ASSERT_TRUE(watcher.SetDirectory(tree.root().c_str()));
    ASSERT_TRUE(watcher.SetChangeTypes(Watcher::ChangeFile));
    ASSERT_TRUE(watcher.Start());
    EXPECT_FALSE(watcher.Start());
    EXPECT_FALSE(watcher.SetDirectory("/elsewhere"));
    EXPECT_EQ(narrowText(watcher.GetDirectory()), tree.root());
    EXPECT_FALSE(watcher.SetChangeTypes(Watcher::ChangeDirectory));
    EXPECT_FALSE(watcher.SetOptions(0));
    ASSERT_TRUE(watcher.Stop());
    ASSERT_TRUE(watcher.Start());
    tree.file("again");
    ASSERT_TRUE(watcher.Stop());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{dir() + "|again|1"});
    EXPECT_TRUE(watcher.Shutdown());
    EXPECT_FALSE(watcher.Shutdown());
}

TEST_F(ChangeNotification, DestroyingARunningWatcherWithoutInitStopsIt)
{
    Recorder recorder;
    {
        Watcher watcher;
        watcher.SetDirectory(tree.root().c_str());
        watcher.SetChangeTypes(Watcher::ChangeFile);
        watcher.SetCallback(&Recorder::record, &recorder);
        ASSERT_TRUE(watcher.Start());
    }
    // The thread is gone: a change now reaches no callback.
    tree.file("late");
    EXPECT_TRUE(recorder.seen.empty());
}

} // namespace
