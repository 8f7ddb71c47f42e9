#include "TestSupport.h"

#include "Platform/System/System.h"

#include <filesystem>
#include <fstream>

using namespace zw::core::filesystem;
using ZwTest::ManagerTest;

namespace
{

std::string scratchDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto path = std::filesystem::temp_directory_path() /
                      ("zw_" + std::to_string(Platform::currentProcessId()) + "_" + info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

std::vector<uint8_t> bytes(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 7);
    return out;
}

} // namespace

TEST_F(ManagerTest, DevicesByPrefix)
{
    EXPECT_EQ(Manager::get(), manager);
    Device* drive = manager->resolvePath("c:/data/x.bin");
    ASSERT_NE(drive, nullptr);
    EXPECT_NE(drive, manager->getNullDevice());
    EXPECT_TRUE(drive->getDriver()->hasPrefix("C:", 2));
    EXPECT_EQ(manager->resolvePath("x.bin"), manager->getNullDevice());
    EXPECT_EQ(manager->resolvePath("NULL:x"), manager->getNullDevice());
    EXPECT_EQ(manager->resolvePath("zz:foo"), nullptr);
    EXPECT_EQ(manager->resolvePath("abcdefghijklmnop:x"), nullptr); // prefix too long

    char out[Manager::kCurrentDirectorySize];
    const std::string cwd = manager->getCurrentDirectory();
    EXPECT_EQ(cwd.substr(0, 2), "C:");
    manager->resolvePath("./a.txt", out);
    EXPECT_EQ(std::string(out), cwd + "/a.txt");
    manager->resolvePath("\\a.txt", out);
    EXPECT_EQ(std::string(out), "C:\\a.txt");
    manager->resolvePath("mem:a", out);
    EXPECT_EQ(std::string(out), "mem:a");

    Device* device = nullptr;
    ZwTest::MemoryDriver* driver = addMemoryDevice("Mem:", &device);
    EXPECT_EQ(manager->resolvePath("MEM:file"), device);
    EXPECT_TRUE(manager->removeDevice(device));
    EXPECT_FALSE(manager->removeDevice(device));
    EXPECT_EQ(manager->resolvePath("mem:file"), nullptr);
    (void)driver;
}

TEST_F(ManagerTest, SearchPaths)
{
    EXPECT_EQ(manager->getSearchPathCount(), 1u); // the current directory
    EXPECT_TRUE(manager->setSearchPaths("C:/a/;D:/b"));
    ASSERT_EQ(manager->getSearchPathCount(), 2u);
    char entry[64];
    Device* device = nullptr;
    ASSERT_TRUE(manager->getSearchPath(0, entry, sizeof(entry), &device));
    EXPECT_EQ(std::string(entry), "C:/a");
    EXPECT_EQ(device, manager->resolvePath("C:"));
    ASSERT_TRUE(manager->getSearchPath(1, entry, sizeof(entry), &device));
    EXPECT_EQ(std::string(entry), "D:/b");
    EXPECT_EQ(device, nullptr); // no driver has D:

    EXPECT_TRUE(manager->addSearchPath("C:/first\\", true));
    EXPECT_TRUE(manager->addSearchPath("C:/last", false));
    ASSERT_EQ(manager->getSearchPathCount(), 4u);
    manager->getSearchPath(0, entry, sizeof(entry));
    EXPECT_EQ(std::string(entry), "C:/first");
    manager->getSearchPath(3, entry, sizeof(entry));
    EXPECT_EQ(std::string(entry), "C:/last");
    EXPECT_FALSE(manager->addSearchPath("C:/fifth", false)); // the table holds four
    EXPECT_FALSE(manager->removeSearchPath("c:/a"));         // case counts
    EXPECT_TRUE(manager->removeSearchPath("C:/a"));
    EXPECT_TRUE(manager->removeSearchPath("C:/last"));
    ASSERT_EQ(manager->getSearchPathCount(), 2u);
    manager->getSearchPath(1, entry, sizeof(entry));
    EXPECT_EQ(std::string(entry), "D:/b");
}

TEST_F(ManagerTest, ThreadParametersAreCopied)
{
    Qv::Thread::ThreadParameters parameters;
    std::string name = "zwFileSys";
    parameters.m_name = name.c_str();
    parameters.m_priority = 99;
    manager->setThreadParameters(parameters);
    name = "changed";
    EXPECT_STREQ(manager->getThreadParameters().m_name, "zwFileSys");
    EXPECT_EQ(manager->getThreadParameters().m_priority, 99);
}

TEST_F(ManagerTest, QueueOrderByPriority)
{
    ZwTest::MemoryDriver* driver = addMemoryDevice();
    driver->files["mem:f"] = bytes(4);
    driver->setGate(false);
    Request first;
    ASSERT_TRUE(first.start("mem:hold", kOpenRead, nullptr, nullptr, 100));
    driver->waitForHeldOpen(); // the worker holds it: later requests wait in the queue

    struct Named
    {
        const char* path;
        int32_t priority;
    };
    const Named order[] = {{"mem:5a", 5}, {"mem:5b", 5}, {"mem:1", 1}, {"mem:5c", 5}, {"mem:3", 3}};
    Request requests[5];
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            requests[i].start(order[i].path, kOpenRead, nullptr, nullptr, order[i].priority));
    driver->takeLog();
    driver->setGate(true);
    for (Request& r : requests)
        EXPECT_EQ(r.wait(), Request::kStatusOpenFailed);
    EXPECT_EQ(driver->takeLog(),
              (std::vector<std::string>{"open mem:5a", "open mem:5b", "open mem:5c", "open mem:3",
                                        "open mem:1"}));
}

TEST_F(ManagerTest, LongReadsContinueAheadOfTheirPriority)
{
    ZwTest::MemoryDriver* driver = addMemoryDevice();
    driver->files["mem:f"] = bytes(12);
    driver->maxTransfer = 4;
    Request open;
    ASSERT_TRUE(open.start("mem:f", kOpenRead));
    File* file = open.waitForFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSize(), 12u);

    driver->setGate(false);
    Request hold;
    hold.start("mem:hold", kOpenRead, nullptr, nullptr, 100);
    driver->waitForHeldOpen();
    uint8_t buffer[12] = {};
    Request read, other;
    ASSERT_TRUE(read.read(file, buffer, 0, 12));
    ASSERT_TRUE(other.start("mem:other", kOpenRead));
    driver->takeLog();
    driver->setGate(true);
    EXPECT_EQ(read.waitForBytes(), 12u);
    EXPECT_EQ(other.wait(), Request::kStatusOpenFailed);
    EXPECT_EQ(driver->takeLog(),
              (std::vector<std::string>{"read 4", "read 4", "read 4", "open mem:other"}));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12), bytes(12));
    Request close;
    close.close(file);
    EXPECT_EQ(close.wait(), Request::kStatusDone);
}

TEST_F(ManagerTest, RequestStatesAndShortReads)
{
    ZwTest::MemoryDriver* driver = addMemoryDevice();
    driver->files["mem:four"] = bytes(4);
    Request request;
    EXPECT_EQ(request.getStatus(), Request::kStatusInitialised);

    // 1 when the completion ran on another thread than the test's (callers either wait or take a
    // completion; the completion may still be running when a wait returns, so it is polled).
    static std::atomic<int> s_ranOnWorker{0};
    static std::thread::id s_testThread;
    s_testThread = std::this_thread::get_id();
    auto completion = [](Request*)
    { s_ranOnWorker = std::this_thread::get_id() != s_testThread ? 1 : 2; };
    ASSERT_TRUE(request.start("mem:four", kOpenRead, completion, nullptr));
    File* file = request.waitForFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(request.getStatus(), Request::kStatusDone);
    for (int i = 0; i < 5000 && s_ranOnWorker == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s_ranOnWorker.load(), 1);

    uint8_t buffer[10];
    Request read;
    ASSERT_TRUE(read.read(file, buffer, 0, 10));
    EXPECT_EQ(read.wait(), Request::kStatusDone);
    EXPECT_EQ(read.getTransferred(), 4u);

    Request missing;
    missing.start("mem:none", kOpenRead);
    EXPECT_EQ(missing.waitForFile(), nullptr);
    EXPECT_EQ(missing.getStatus(), Request::kStatusOpenFailed);

    Request close;
    close.close(file);
    close.wait();
}

TEST_F(ManagerTest, WaitsAndCancellation)
{
    ZwTest::MemoryDriver* driver = addMemoryDevice();
    driver->setGate(false);
    Request hold;
    hold.start("mem:hold", kOpenRead);
    driver->waitForHeldOpen();
    EXPECT_EQ(hold.wait(0), 0);                                 // never blocks
    EXPECT_EQ(hold.wait(Qv::Thread::GetTimeoutFromNow(20)), 0); // times out
    EXPECT_FALSE(hold.cancel());                                // already running

    static int s_cancelled = 0;
    Request queued;
    queued.start("mem:queued", kOpenRead,
                 [](Request* r)
                 {
                     if (r->getStatus() == Request::kStatusCancelled)
                         ++s_cancelled;
                 });
    EXPECT_TRUE(queued.cancel());
    EXPECT_EQ(queued.getStatus(), Request::kStatusCancelled);
    EXPECT_EQ(s_cancelled, 1);
    EXPECT_FALSE(queued.cancel());
    driver->setGate(true);
    EXPECT_EQ(hold.wait(), Request::kStatusOpenFailed);
}

TEST_F(ManagerTest, StoppingWorkerFinishesTheRequestInHand)
{
    Device* device = nullptr;
    ZwTest::MemoryDriver* driver = addMemoryDevice("mem:", &device);
    driver->files["mem:f"] = bytes(4);
    driver->setGate(false);
    Request inHand, queued;
    inHand.start("mem:f", kOpenRead);
    driver->waitForHeldOpen();
    queued.start("mem:f", kOpenRead);
    std::thread remover([&] { EXPECT_TRUE(manager->removeDevice(device)); });
    // The device stays alive while its destructor waits for the request in hand.
    while (!device->isStopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    driver->setGate(true);
    remover.join();
    EXPECT_EQ(inHand.getStatus(), Request::kStatusDone);
    EXPECT_EQ(queued.getStatus(), Request::kStatusCancelled); // never run
    // The file opened by the request in hand is still ours to free.
    Delete(inHand.getFile());
}

TEST_F(ManagerTest, RelativePathsTryEverySearchPath)
{
    const std::string dir = scratchDir();
    std::filesystem::create_directories(dir + "/one");
    std::filesystem::create_directories(dir + "/two");
    std::ofstream(dir + "/two/only.bin") << "abc";
    ASSERT_TRUE(manager->setSearchPaths(("C:" + dir + "/one;C:" + dir + "/two/").c_str()));
    Request open;
    ASSERT_TRUE(open.start("only.bin", kOpenRead));
    File* file = open.waitForFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getDevice(), manager->resolvePath("C:"));
    EXPECT_EQ(file->getSize(), 3u);
    Request close;
    close.close(file);
    close.wait();
    std::filesystem::remove_all(dir);
}

TEST_F(ManagerTest, DriveFilesWriteReadAndList)
{
    const std::string dir = scratchDir();
    const std::string path = "C:" + dir + "/ZWMovieEventsLog.txt";
    Request open;
    ASSERT_TRUE(open.start(path.c_str(), kOpenWrite));
    File* file = open.waitForFile();
    ASSERT_NE(file, nullptr);
    const char blocks[][6] = {"hello", "world"};
    for (int i = 0; i < 2; ++i)
    {
        Request write;
        write.write(file, blocks[i], uint64_t(i) * 5, 5);
        EXPECT_EQ(write.wait(), Request::kStatusDone);
        EXPECT_EQ(write.getTransferred(), 5u);
    }
    EXPECT_EQ(file->getSize(), 10u);
    Request close;
    close.close(file);
    close.wait();

    DeviceDriver* driver = manager->resolvePath("C:")->getDriver();
    DirEntry entry;
    const uintptr_t find = driver->findFirst(("C:" + dir + "/*.TXT").c_str(), entry);
    ASSERT_NE(find, 0u);
    EXPECT_STREQ(entry.name, "ZWMovieEventsLog.txt");
    EXPECT_EQ(entry.sizeLow, 10u);
    EXPECT_FALSE(driver->findNext(find, entry));
    EXPECT_TRUE(driver->findClose(find));
    EXPECT_TRUE(driver->createDirectory(("C:" + dir + "/sub").c_str()));
    EXPECT_TRUE(driver->rename(path.c_str(), ("C:" + dir + "/sub/log.txt").c_str()));
    EXPECT_TRUE(driver->remove(("C:" + dir + "/sub/log.txt").c_str()));
    EXPECT_TRUE(driver->removeDirectory(("C:" + dir + "/sub").c_str()));
    std::filesystem::remove_all(dir);
}

TEST_F(ManagerTest, SynchronousDevicesRunOnTheNullWorker)
{
    Device* device = nullptr;
    ZwTest::MemoryDriver* driver = addMemoryDevice("sync:", &device, 1);
    driver->files["sync:f"] = bytes(8);
    EXPECT_TRUE(device->isSynchronous());
    EXPECT_TRUE(device->isStarted());
    Request open;
    ASSERT_TRUE(open.start("sync:f", kOpenRead));
    File* file = open.waitForFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getDevice(), device);
    Request close;
    close.close(file);
    close.wait();
}

TEST_F(ManagerTest, ManyDevicesSubmitCancelAndCompleteAtOnce)
{
    const char* prefixes[] = {"a:", "b:", "c2:", "d:"};
    for (const char* prefix : prefixes)
        addMemoryDevice(prefix)->files[std::string(prefix) + "f"] = bytes(64);
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 50; ++round)
                {
                    const std::string path = std::string(prefixes[(t + round) % 4]) + "f";
                    Request open;
                    open.start(path.c_str(), kOpenRead, nullptr, nullptr, round % 3);
                    if (round % 5 == 0 && open.cancel())
                        continue;
                    File* file = open.waitForFile();
                    if (!file)
                        continue;
                    uint8_t buffer[64];
                    Request read;
                    read.read(file, buffer, uint64_t(round % 8), 64);
                    if (round % 7 == 0)
                        read.cancel();
                    read.wait();
                    Request close;
                    close.close(file);
                    if (close.wait() == Request::kStatusDone)
                        ++completed;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(completed.load(), 0);
}
