// Engine threads and the registry: entry and exit, listener order, names, registration from
// outside, the thread-exit hook, joins, the small record operations and shutdown.
#include "Engine/Core/Thread/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace km;

bool listed(const Thread* record)
{
    std::vector<Thread*> list;
    copyThreadList(list);
    return std::find(list.begin(), list.end(), record) != list.end();
}

// Records the listener calls made for threads whose name starts with the prefix; other tests'
// threads never reach it. Written under the registry's listeners lock.
class Recorder : public ThreadListener
{
public:
    Recorder(std::string tag, std::string prefix, std::vector<std::string>* log)
        : m_tag(std::move(tag)), m_prefix(std::move(prefix)), m_log(log)
    {
    }
    void onThreadStarted(Thread* thread) override { note(thread, "+"); }
    void onThreadEnded(Thread* thread) override { note(thread, "-"); }

    Thread* lastStarted = nullptr;
    Thread* lastEnded = nullptr;

private:
    void note(Thread* thread, const char* what)
    {
        if (std::string(thread->getName()).rfind(m_prefix, 0) != 0)
            return;
        m_log->push_back(m_tag + what + thread->getName());
        (*what == '+' ? lastStarted : lastEnded) = thread;
    }
    std::string m_tag, m_prefix;
    std::vector<std::string>* m_log;
};

class ThreadRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { initMainThread(); }
};

// Waits for a plain platform thread to end; its exit callbacks have run by then.
void finish(Platform::Handle h)
{
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Platform::waitForSingleObject(h, Platform::kInfinite, false), Platform::kWaitObject0);
    Platform::closeHandle(h);
}

TEST_F(ThreadRegistryTest, MainThreadIsListedAsMain)
{
    Thread* main = currentThread();
    EXPECT_STREQ(main->getName(), "Main");
    EXPECT_TRUE(main->isCurrentThread());
    EXPECT_EQ(main->threadId(), getCurrentThreadId());
    EXPECT_TRUE(listed(main));
    initMainThread(); // a repeated set-up adds nothing
    Thread* list[1024];
    const size_t count = copyThreadList(list, 1024);
    EXPECT_EQ(std::count(list, list + std::min<size_t>(count, 1024), main), 1);
}

struct EntryProbe
{
    Thread* record = nullptr;
    Thread* current = nullptr;
    bool listedInBody = false;
    bool isCurrent = false;
    uint32_t id = 0;
    uintptr_t argument = 0;
};

TEST_F(ThreadRegistryTest, EntryThreadIsListedWhileItsBodyRuns)
{
    std::vector<std::string> log;
    Recorder a("A", "Probe", &log), b("B", "Probe", &log);
    addThreadListener(&a);
    addThreadListener(&b);

    static EntryProbe probe;
    probe = EntryProbe{};
    Thread thread;
    probe.record = &thread;
    thread.start(
        "ProbeThread", 64 * 1024,
        [](void* arg) -> uint32_t
        {
            probe.argument = reinterpret_cast<uintptr_t>(arg);
            probe.current = currentThread();
            probe.listedInBody = listed(probe.current);
            probe.isCurrent = probe.current->isCurrentThread();
            probe.id = getCurrentThreadId();
            return 99; // not used
        },
        reinterpret_cast<void*>(uintptr_t(0x1234)));
    ASSERT_NE(thread.m_handle, nullptr);
    thread.join();

    EXPECT_EQ(probe.argument, 0x1234u);
    EXPECT_EQ(probe.current, &thread);
    EXPECT_TRUE(probe.listedInBody);
    EXPECT_TRUE(probe.isCurrent);
    EXPECT_EQ(thread.threadId(), probe.id);
    EXPECT_EQ(thread.stackSize(), 64 * 1024);
    EXPECT_FALSE(thread.isOwned());
    EXPECT_FALSE(listed(&thread));
    EXPECT_FALSE(thread.isCurrentThread());
    EXPECT_EQ(log, (std::vector<std::string>{"A+ProbeThread", "B+ProbeThread", "A-ProbeThread",
                                             "B-ProbeThread"}));
    EXPECT_TRUE(removeThreadListener(&a));
    EXPECT_TRUE(removeThreadListener(&b));
    EXPECT_FALSE(removeThreadListener(&b));
}

TEST_F(ThreadRegistryTest, RemoveTakesTheFirstOccurrenceOnly)
{
    std::vector<std::string> log;
    Recorder a("A", "Twice", &log), b("B", "Twice", &log);
    addThreadListener(&a);
    addThreadListener(&b);
    addThreadListener(&a);
    EXPECT_TRUE(removeThreadListener(&a));
    Thread thread;
    thread.start(
        "Twice", 0, [](void*) -> uint32_t { return 0; }, nullptr);
    thread.join();
    EXPECT_EQ(log, (std::vector<std::string>{"B+Twice", "A+Twice", "B-Twice", "A-Twice"}));
    EXPECT_TRUE(removeThreadListener(&a));
    EXPECT_TRUE(removeThreadListener(&b));
}

class Worker
{
public:
    void run()
    {
        m_self = currentThread();
        while (!m_self->stopRequested())
            threadSleep(1);
        m_sawStop = true;
    }
    int runCounted()
    {
        ++m_runs;
        return m_runs;
    }
    Thread m_thread;
    Thread* m_self = nullptr;
    bool m_sawStop = false;
    int m_runs = 0;
};

TEST_F(ThreadRegistryTest, RunnableRunsUntilJoinAsksItToStop)
{
    Worker worker;
    worker.m_thread.startRunnable("Runnable", 0, &worker, &Worker::run);
    EXPECT_TRUE(worker.m_thread.isRunning());
    EXPECT_FALSE(worker.m_thread.stopRequested());
    worker.m_thread.join();
    EXPECT_TRUE(worker.m_thread.stopRequested());
    EXPECT_TRUE(worker.m_sawStop);
    EXPECT_EQ(worker.m_self, &worker.m_thread);
    EXPECT_FALSE(worker.m_thread.isRunning());
    EXPECT_EQ(worker.m_thread.m_handle, nullptr);
    worker.m_thread.join(); // a second join does nothing
}

TEST_F(ThreadRegistryTest, SuspendedThreadRunsOnlyWhenResumed)
{
    Worker worker;
    worker.m_thread.startRunnable("Suspended", 0, &worker, &Worker::runCounted, true);
    ASSERT_NE(worker.m_thread.m_handle, nullptr);
    EXPECT_TRUE(worker.m_thread.isRunning());
    EXPECT_EQ(worker.m_thread.suspend(), 1u);
    EXPECT_EQ(worker.m_thread.resume(), 2u);
    EXPECT_EQ(waitForHandle(&worker.m_thread, 0, true), WaitResult_TimedOut);
    EXPECT_EQ(worker.m_runs, 0);
    EXPECT_EQ(worker.m_thread.resume(), 1u);
    EXPECT_EQ(waitForHandle(&worker.m_thread, -1, true), WaitResult_Signalled);
    EXPECT_EQ(worker.m_runs, 1);
    EXPECT_FALSE(worker.m_thread.isRunning());
    worker.m_thread.join(); // already ended: returns at once and closes the handle
    EXPECT_EQ(worker.m_thread.m_handle, nullptr);
}

TEST_F(ThreadRegistryTest, RecordWithoutHandle)
{
    Thread never;
    EXPECT_FALSE(never.isRunning());
    EXPECT_EQ(never.suspend(), 0xFFFFFFFFu);
    EXPECT_EQ(never.resume(), 0xFFFFFFFFu);
    EXPECT_FALSE(never.wake());
    EXPECT_EQ(never.setPriority(1), 0);
    EXPECT_FALSE(never.isCurrentThread());
    EXPECT_EQ(waitForHandle(&never, -1, true), WaitResult_Signalled);
    never.join();
    EXPECT_FALSE(never.stopRequested()); // nothing to stop
}

TEST_F(ThreadRegistryTest, PriorityLevels)
{
    Thread thread;
    thread.start(
        "Priority", 0, [](void*) -> uint32_t { return 0; }, nullptr, true);
    struct Case
    {
        int32_t level, answer, priority;
    } cases[] = {
        {2, 1, Platform::ThreadPriority_AboveNormal},
        {3, 0, Platform::ThreadPriority_AboveNormal}, // unchanged
        {0, 1, Platform::ThreadPriority_BelowNormal},
        {-1, 0, Platform::ThreadPriority_BelowNormal},
        {1, 1, Platform::ThreadPriority_Normal},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(thread.setPriority(c.level), c.answer) << c.level;
        EXPECT_EQ(Platform::getThreadPriority(thread.m_handle), c.priority) << c.level;
    }
    thread.resume();
    thread.join();
}

TEST_F(ThreadRegistryTest, NamesAreCutAt66Characters)
{
    const std::string hundred(100, 'n');
    Thread thread;
    thread.setName(hundred.c_str());
    EXPECT_EQ(std::string(thread.getName()), hundred.substr(0, 66));
    thread.setName(nullptr);
    EXPECT_STREQ(thread.getName(), "");

    static std::string seen;
    Thread started;
    started.start(
        hundred.c_str(), 0,
        [](void*) -> uint32_t
        {
            seen = currentThread()->getName();
            return 0;
        },
        nullptr);
    started.join();
    EXPECT_EQ(seen, hundred.substr(0, 66));
}

TEST_F(ThreadRegistryTest, UnregisteredThreadIsUnknown)
{
    static std::string name;
    static bool listedSelf = true;
    finish(Platform::createThread(
        [](void*) -> uint32_t
        {
            Thread* self = currentThread();
            name = self->getName();
            listedSelf = listed(self);
            return 0;
        },
        nullptr, 0, false));
    EXPECT_EQ(name, "Unknown");
    EXPECT_FALSE(listedSelf);
}

TEST_F(ThreadRegistryTest, RegisteredThreadIsListedUntilItEnds)
{
    std::vector<std::string> log;
    Recorder rec("R", "", &log);
    addThreadListener(&rec);
    struct Probe
    {
        Thread* record = nullptr;
        Thread* current = nullptr;
        bool listedInBody = false;
        std::string name;
    };
    static Probe probes[2];
    static const char* names[2] = {nullptr, "Job1[0+1]"};
    for (int i = 0; i < 2; ++i)
    {
        probes[i] = Probe{};
        finish(Platform::createThread(
            [](void* arg) -> uint32_t
            {
                Probe& p = probes[reinterpret_cast<uintptr_t>(arg)];
                p.record = registerCurrentThread(names[reinterpret_cast<uintptr_t>(arg)], 4096);
                p.current = currentThread();
                p.listedInBody = listed(p.record);
                p.name = p.record->getName();
                EXPECT_TRUE(p.record->isOwned());
                EXPECT_EQ(p.record->stackSize(), 4096);
                EXPECT_EQ(p.record->m_handle, nullptr);
                EXPECT_TRUE(p.record->isCurrentThread());
                return 0;
            },
            reinterpret_cast<void*>(uintptr_t(i)), 0, false));
        EXPECT_EQ(probes[i].current, probes[i].record);
        EXPECT_TRUE(probes[i].listedInBody);
        // The thread-exit hook took the record out (and freed it) when the thread ended.
        EXPECT_FALSE(listed(probes[i].record));
    }
    EXPECT_EQ(probes[0].name, "Unknown(Registered)");
    EXPECT_EQ(probes[1].name, "Job1[0+1]");
    EXPECT_EQ(log, (std::vector<std::string>{"R+Unknown(Registered)", "R-Unknown(Registered)",
                                             "R+Job1[0+1]", "R-Job1[0+1]"}));
    removeThreadListener(&rec);
}

TEST_F(ThreadRegistryTest, ThreadExitEndsWithTheCodeAndNotifies)
{
    std::vector<std::string> log;
    Recorder rec("X", "Exiting", &log);
    addThreadListener(&rec);
    Thread thread;
    thread.start(
        "Exiting", 0, [](void*) -> uint32_t { threadExit(7); }, nullptr, true);
    Platform::Handle extra = Platform::duplicateHandle(thread.m_handle);
    thread.resume();
    ASSERT_EQ(waitForHandle(&thread, -1, true), WaitResult_Signalled);
    uint32_t code = 0;
    ASSERT_TRUE(Platform::getExitCode(extra, code));
    EXPECT_EQ(code, 7u);
    Platform::closeHandle(extra);
    thread.join();
    EXPECT_FALSE(listed(&thread));
    EXPECT_EQ(log, (std::vector<std::string>{"X+Exiting", "X-Exiting"}));
    EXPECT_EQ(rec.lastEnded, &thread);
    removeThreadListener(&rec);
}

TEST_F(ThreadRegistryTest, ThreadExitWithoutARecordReportsUnknown)
{
    std::vector<std::string> log;
    Recorder rec("U", "Unknown", &log);
    addThreadListener(&rec);
    finish(Platform::createThread([](void*) -> uint32_t { threadExit(3); }, nullptr, 0, false));
    EXPECT_EQ(log, (std::vector<std::string>{"U-Unknown"}));
    removeThreadListener(&rec);
}

TEST_F(ThreadRegistryTest, WakeEndsAnAlertableSleep)
{
    static std::atomic<uint32_t> result{0};
    Thread thread;
    thread.start(
        "Sleeper", 0,
        [](void*) -> uint32_t
        {
            result = threadSleep(Platform::kInfinite);
            return 0;
        },
        nullptr);
    EXPECT_TRUE(thread.wake());
    thread.join();
    EXPECT_EQ(result.load(), 192u);
}

TEST_F(ThreadRegistryTest, ListGrowsPastItsInlineRoom)
{
    constexpr int kCount = 300;
    Event go;
    ASSERT_TRUE(go.create(true, false));
    static std::atomic<int> inBody{0};
    inBody = 0;
    struct Ctx
    {
        Event* go;
    } ctx{&go};
    auto threads = std::make_unique<Thread[]>(kCount);
    for (int i = 0; i < kCount; ++i)
        threads[i].start(
            "Many", 32 * 1024,
            [](void* p) -> uint32_t
            {
                ++inBody;
                waitForHandle(static_cast<Ctx*>(p)->go, -1, true);
                return 0;
            },
            &ctx);
    while (inBody.load() < kCount)
        threadSleep(1);
    std::vector<Thread*> list;
    copyThreadList(list);
    for (int i = 0; i < kCount; ++i)
        EXPECT_NE(std::find(list.begin(), list.end(), &threads[i]), list.end()) << i;
    go.set();
    for (int i = 0; i < kCount; ++i)
        threads[i].join();
    for (int i = 0; i < kCount; ++i)
        EXPECT_FALSE(listed(&threads[i]));
    go.close();
}

// Listeners, registration and list copies from many threads at once (for the race detector).
TEST_F(ThreadRegistryTest, ConcurrentStartsRegistrationsAndCopies)
{
    static std::atomic<int> starts{0};
    class Counter : public ThreadListener
    {
    public:
        void onThreadStarted(Thread*) override { ++starts; }
        void onThreadEnded(Thread*) override {}
    } counter;
    starts = 0;
    addThreadListener(&counter);
    constexpr int kThreads = 16;
    Thread threads[kThreads];
    Platform::Handle outsiders[kThreads];
    for (int i = 0; i < kThreads; ++i)
    {
        threads[i].start(
            "Busy", 0,
            [](void*) -> uint32_t
            {
                std::vector<Thread*> list;
                for (int k = 0; k < 20; ++k)
                    copyThreadList(list);
                return 0;
            },
            nullptr);
        outsiders[i] = Platform::createThread(
            [](void*) -> uint32_t
            {
                registerCurrentThread("Outsider", 0);
                return 0;
            },
            nullptr, 0, false);
    }
    for (int i = 0; i < kThreads; ++i)
    {
        threads[i].join();
        finish(outsiders[i]);
    }
    removeThreadListener(&counter);
    EXPECT_EQ(starts.load(), 2 * kThreads);
}

// Last: shutdown empties the registry; the fixture sets "Main" up again for later tests.
TEST_F(ThreadRegistryTest, ShutdownFreesOwnedRecordsAndEmptiesTheList)
{
    Event registered, release;
    ASSERT_TRUE(registered.create(false, false));
    ASSERT_TRUE(release.create(false, false));
    struct Ctx
    {
        Event* registered;
        Event* release;
        std::string afterShutdown;
    } ctx{&registered, &release, {}};
    Platform::Handle outsider = Platform::createThread(
        [](void* p) -> uint32_t
        {
            Ctx* c = static_cast<Ctx*>(p);
            registerCurrentThread("Outsider", 0);
            c->registered->set();
            waitForHandle(c->release, -1, true);
            // Its record was freed by shutdown: the thread no longer has one.
            c->afterShutdown = currentThread()->getName();
            return 0;
        },
        &ctx, 0, false);
    ASSERT_EQ(waitForHandle(&registered, -1, true), WaitResult_Signalled);
    Thread* list[8];
    EXPECT_GE(copyThreadList(list, 8), 2u);

    shutdownThreadRegistry();
    EXPECT_EQ(copyThreadList(list, 8), 0u);
    EXPECT_STREQ(currentThread()->getName(), "Unknown");
    release.set();
    finish(outsider);
    EXPECT_EQ(ctx.afterShutdown, "Unknown");

    initMainThread();
    EXPECT_STREQ(currentThread()->getName(), "Main");
    EXPECT_EQ(copyThreadList(list, 8), 1u);
    registered.close();
    release.close();
}

} // namespace

TEST_F(ThreadRegistryTest, ReapingKeepsLiveThreadsAndTheCaller)
{
    static std::atomic<bool> release{false};
    static std::atomic<bool> entered{false};
    release = false;
    entered = false;
    Thread worker;
    worker.start(
        "ReapWorker", 0,
        [](void*) -> uint32_t
        {
            entered = true;
            while (!release.load())
                threadSleep(1);
            return 0;
        },
        nullptr);
    while (!entered.load())
        threadSleep(1);
    Thread* self = currentThread();
    reapFinishedThreads();
    EXPECT_TRUE(listed(&worker));
    EXPECT_TRUE(worker.isRunning());
    EXPECT_TRUE(listed(self));
    EXPECT_EQ(currentThread(), self);
    release = true;
    worker.join();
    EXPECT_FALSE(listed(&worker));
    reapFinishedThreads(); // nothing left to reap: harmless
    EXPECT_TRUE(listed(self));
}

TEST_F(ThreadRegistryTest, ReapingFromARegisteredThreadNeverJoinsItsOwnRecord)
{
    static std::atomic<bool> ok{false};
    ok = false;
    finish(Platform::createThread(
        [](void*) -> uint32_t
        {
            Thread* own = registerCurrentThread("Reaper", 0);
            reapFinishedThreads();
            ok = listed(own) && currentThread() == own;
            return 0;
        },
        nullptr, 0, false));
    EXPECT_TRUE(ok.load());
}
