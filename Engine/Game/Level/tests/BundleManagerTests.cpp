#include "FakeBundleService.h"

#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Game/Level/BundleManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

using test::FakeBundleService;
using test::RecordingListener;
using Events = std::vector<std::string>;

struct BundleManagerTest : ::testing::Test
{
    FakeBundleService service;
    BundleManager manager{&service, nullptr};
    RecordingListener listener;
};

// djb2-xor with the capitals folded, computed here independently.
uint32_t referenceId(const char* text)
{
    uint32_t h = 5381;
    for (; *text; ++text)
    {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = (h * 33) ^ c;
    }
    return h;
}

TEST_F(BundleManagerTest, IdIgnoresKindAndCase)
{
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(manager.bundleId("Levels/Track_A", kind), referenceId("levels/track_a"));
    uint32_t a = manager.load("Levels/Track", 1, false, 0, nullptr, -1, -1);
    uint32_t b = manager.load("LEVELS/track", 2, false, 0, nullptr, -1, -1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(manager.refCount(a), 2);
    EXPECT_EQ(service.loads.size(), 1u);
    EXPECT_EQ(manager.load(nullptr, 0, false, 0, nullptr, -1, -1), 0u);
}

TEST_F(BundleManagerTest, LifecycleLoadingLoadedUnloadingDeleted)
{
    uint32_t id = manager.load("b", 1, false, 0, &listener, -1, -1);
    EXPECT_TRUE(manager.isLoading(id));
    EXPECT_TRUE(manager.hasPendingLoads());
    EXPECT_EQ(listener.events, (Events{"requested b 5"}));
    service.finishAll();
    manager.update();
    EXPECT_TRUE(manager.isLoaded(id));
    EXPECT_FALSE(manager.hasPendingLoads());
    EXPECT_EQ(listener.events, (Events{"requested b 5", "finished b 5"}));

    RecordingListener unloader;
    manager.release(id, &unloader);
    EXPECT_TRUE(manager.hasPendingUnloads());
    EXPECT_FALSE(manager.isLoaded(id));
    EXPECT_EQ(service.unloads, (std::vector<int32_t>{5}));
    service.finishAll();
    manager.update();
    EXPECT_FALSE(manager.isKnown(id));
    EXPECT_FALSE(manager.hasPendingUnloads());
    EXPECT_EQ(service.destroyed, (std::vector<int32_t>{5}));
    EXPECT_EQ(unloader.events, (Events{"requested b 5", "finished b 5"}));
}

TEST_F(BundleManagerTest, TwoLoadsOneReleaseKeepsLoaded)
{
    uint32_t id = manager.load("b", 2, false, 0, nullptr, -1, -1);
    manager.load("b", 2, false, 0, nullptr, -1, -1);
    service.finishAll();
    manager.update();
    manager.release(id, nullptr);
    EXPECT_TRUE(manager.isLoaded(id));
    EXPECT_TRUE(service.unloads.empty());
    manager.release(id, nullptr);
    service.finishAll();
    manager.update();
    EXPECT_FALSE(manager.isKnown(id));
    EXPECT_EQ(service.destroyed, (std::vector<int32_t>{96}));
}

TEST_F(BundleManagerTest, LoadOfLoadedBundleRequestsAtOnceFinishesAtUpdate)
{
    uint32_t id = manager.load("b", 1, false, 0, nullptr, -1, -1);
    service.finishAll();
    manager.update();
    manager.load("b", 1, false, 0, &listener, -1, -1);
    EXPECT_EQ(listener.events, (Events{"requested b 5"}));
    manager.update();
    EXPECT_EQ(listener.events, (Events{"requested b 5", "finished b 5"}));
    EXPECT_EQ(manager.refCount(id), 2);
}

TEST_F(BundleManagerTest, ReleaseWhileLoadingUnloadsAfterLoad)
{
    uint32_t id = manager.load("b", 1, false, 0, &listener, -1, -1);
    manager.release(id, nullptr);
    EXPECT_TRUE(service.unloads.empty());
    service.finishAll();
    manager.update();
    EXPECT_EQ(service.unloads, (std::vector<int32_t>{5}));
    EXPECT_EQ(listener.events, (Events{"requested b 5", "finished b 5"}));
    service.finishAll();
    manager.update();
    EXPECT_FALSE(manager.isKnown(id));
}

TEST_F(BundleManagerTest, LoadWhileUnloadingReloadsAfterUnload)
{
    uint32_t id = manager.load("b", 1, false, 0, nullptr, -1, -1);
    service.finishAll();
    manager.update();
    manager.release(id, nullptr);
    manager.load("b", 1, false, 0, &listener, -1, -1);
    EXPECT_TRUE(listener.events.empty());
    service.finishAll();
    manager.update();
    // The unload finished; the load listener is told of the reload's start.
    EXPECT_EQ(service.loads.size(), 2u);
    EXPECT_TRUE(manager.isLoading(id));
    service.finishAll();
    manager.update();
    EXPECT_TRUE(manager.isLoaded(id));
    EXPECT_EQ(listener.events.back(), "finished b 5");
    EXPECT_TRUE(service.destroyed.empty());
}

TEST_F(BundleManagerTest, FailedLoadReports216AndKeepsRecordUntilReleased)
{
    uint32_t id = manager.load("b", 1, false, 0, &listener, -1, -1);
    service.failed.insert(1);
    service.finishAll();
    manager.update();
    EXPECT_EQ(listener.events.back(), "finished b 216");
    EXPECT_TRUE(manager.isKnown(id));
    int32_t compartment = 0;
    EXPECT_TRUE(manager.getInfo(id, &compartment, nullptr, nullptr));
    EXPECT_EQ(compartment, 216);
    manager.release(id, nullptr);
    manager.update();
    EXPECT_FALSE(manager.isKnown(id));
    // The compartment that was made is destroyed, not the missing one.
    EXPECT_EQ(service.destroyed, (std::vector<int32_t>{5}));
    EXPECT_TRUE(service.unloads.empty());
}

TEST_F(BundleManagerTest, NoCompartmentFailsTheLoadWithoutRequest)
{
    service.nextKind1 = 216; // the range is full
    uint32_t id = manager.load("b", 1, false, 0, &listener, -1, -1);
    EXPECT_TRUE(service.loads.empty());
    manager.update();
    EXPECT_EQ(listener.events, (Events{"requested b 216", "finished b 216"}));
    manager.release(id, nullptr);
    manager.update();
    EXPECT_FALSE(manager.isKnown(id));
    EXPECT_TRUE(service.destroyed.empty());
}

TEST_F(BundleManagerTest, ReleaseDuringUnloadDoesNotCountTwice)
{
    uint32_t id = manager.load("b", 1, false, 0, nullptr, -1, -1);
    service.finishAll();
    manager.update();
    manager.release(id, nullptr);
    manager.release(id, nullptr);
    EXPECT_EQ(manager.refCount(id), 0);
    EXPECT_EQ(service.unloads.size(), 1u);
    service.finishAll();
    manager.update();
    EXPECT_FALSE(manager.hasPendingUnloads());
    EXPECT_FALSE(manager.isKnown(id));
}

TEST_F(BundleManagerTest, LoadAndWaitPollsAndAnswersZeroOnQuit)
{
    service.onSleep = [this] { service.finishAll(); };
    uint32_t id = manager.loadAndWait("b", 1, false, 0, -1, -1);
    EXPECT_EQ(id, manager.bundleId("b", 1));
    EXPECT_TRUE(manager.isLoaded(id));

    service.onSleep = [this] { service.quitting = true; };
    EXPECT_EQ(manager.loadAndWait("c", 1, false, 0, -1, -1), 0u);
}

TEST_F(BundleManagerTest, NameOfCompartment)
{
    EXPECT_STREQ(manager.nameOfCompartment(3), "");
    EXPECT_STREQ(manager.nameOfCompartment(77), "");
    manager.load("Track", 1, false, 0, nullptr, -1, -1);
    EXPECT_STREQ(manager.nameOfCompartment(5), "Track");
}

TEST_F(BundleManagerTest, UnknownIdAnswers)
{
    int32_t compartment = 0;
    Allocator* allocator = reinterpret_cast<Allocator*>(1);
    bool empty = true;
    EXPECT_FALSE(manager.getInfo(42, &compartment, &allocator, &empty));
    EXPECT_EQ(compartment, 216);
    EXPECT_EQ(allocator, nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(manager.refCount(42), -1);
    manager.release(42, &listener);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(BundleManagerTest, TooLongNameIsRefused)
{
    std::string name(256, 'x');
    EXPECT_EQ(manager.load(name.c_str(), 1, false, 0, &listener, -1, -1), 0u);
    EXPECT_TRUE(service.loads.empty());
    std::string fits(255, 'x');
    EXPECT_NE(manager.load(fits.c_str(), 1, false, 0, nullptr, -1, -1), 0u);
}

TEST_F(BundleManagerTest, DeclaredEmptyBundlesFinishAt216WithoutRequest)
{
    const char* names[] = {"Empty_A", "Empty_B"};
    manager.addEmptyBundles(2, names);
    uint32_t id = manager.bundleId("empty_a", 0);
    EXPECT_TRUE(manager.isKnownEmpty(id));
    // One count per kind: the three kinds share the id.
    EXPECT_EQ(manager.refCount(id), 3);
    manager.load("Empty_A", 2, false, 0, &listener, -1, -1);
    manager.update();
    EXPECT_EQ(listener.events, (Events{"requested Empty_A 216", "finished Empty_A 216 empty"}));
    EXPECT_TRUE(service.loads.empty());
    manager.release(id, nullptr);
    manager.removeEmptyBundles(2, names);
    EXPECT_FALSE(manager.isKnown(id));
    manager.removeEmptyBundles(2, names);
}

TEST(RegisterEmptyBundles, BatchesOfTwenty)
{
    struct Recorder : FakeBundleService
    {
    } service;
    BundleManager manager(&service, nullptr);
    std::vector<std::string> storage;
    for (int i = 0; i < 45; ++i)
        storage.push_back("n" + std::to_string(i));
    std::vector<const char*> names;
    for (auto& s : storage)
        names.push_back(s.c_str());

    struct Spy : IBundleManager
    {
        std::vector<uint32_t> batches;
        std::vector<std::string> seen;
        uint32_t load(const char*, uint32_t, bool, int32_t, BundleListener*, int32_t,
                      int32_t) override
        {
            return 0;
        }
        uint32_t loadAndWait(const char*, uint32_t, bool, int32_t, int32_t, int32_t) override
        {
            return 0;
        }
        void reprioritize(uint32_t, int32_t) override {}
        void release(uint32_t, BundleListener*) override {}
        bool hasPendingLoads() override { return false; }
        bool isLoading(uint32_t) override { return false; }
        bool isLoaded(uint32_t) override { return false; }
        bool isKnown(uint32_t) override { return false; }
        bool getInfo(uint32_t, int32_t*, Allocator**, bool*) override { return false; }
        const char* nameOfCompartment(int32_t) override { return ""; }
        int32_t refCount(uint32_t) override { return -1; }
        bool hasPendingUnloads() override { return false; }
        void addEmptyBundles(uint32_t count, const char* const* n) override
        {
            batches.push_back(count);
            for (uint32_t i = 0; i < count; ++i)
                seen.push_back(n[i]);
        }
        void removeEmptyBundles(uint32_t count, const char* const*) override
        {
            batches.push_back(1000 + count);
        }
        bool isKnownEmpty(uint32_t) override { return false; }
        bool isEmptyBundle(const char*) override { return false; }
        void setStatusText(const char*, ...) override {}
    } spy;
    registerEmptyBundles(spy, 45, names.data());
    EXPECT_EQ(spy.batches, (std::vector<uint32_t>{20, 20, 5}));
    EXPECT_EQ(spy.seen, storage);
    registerEmptyBundles(spy, 0, names.data());
    unregisterEmptyBundles(spy, 21, names.data());
    EXPECT_EQ(spy.batches, (std::vector<uint32_t>{20, 20, 5, 1020, 1001}));

    // The real manager counts once per kind and declaration (the kinds share the id).
    registerEmptyBundles(manager, 45, names.data());
    registerEmptyBundles(manager, 1, names.data());
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(manager.refCount(manager.bundleId("n0", kind)), 6);
    unregisterEmptyBundles(manager, 45, names.data());
    EXPECT_EQ(manager.refCount(manager.bundleId("n0", 0)), 3);
    EXPECT_FALSE(manager.isKnown(manager.bundleId("n44", 0)));
}

TEST_F(BundleManagerTest, EmptyFileThresholdAndPath)
{
    service.files["/bundles/Win32/small"] = 63;
    service.files["/bundles/Win32/big"] = 64;
    service.files["/abs/small"] = 0;
    EXPECT_TRUE(manager.isEmptyBundle("small"));
    EXPECT_FALSE(manager.isEmptyBundle("big"));
    EXPECT_FALSE(manager.isEmptyBundle("missing"));
    EXPECT_TRUE(manager.isEmptyBundle("/abs/small"));
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_TRUE(manager.isKnownEmpty(manager.bundleId("small", kind)));
    int queries = service.sizeQueries;
    EXPECT_TRUE(manager.isEmptyBundle("SMALL"));
    EXPECT_EQ(service.sizeQueries, queries);
}

TEST_F(BundleManagerTest, EmptyCacheStaysBounded)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
    {
        names.push_back("e" + std::to_string(i));
        service.files["/bundles/Win32/" + names.back()] = 1;
        ASSERT_TRUE(manager.isEmptyBundle(names.back().c_str()));
    }
    int remembered = 0;
    for (auto& name : names)
        remembered += manager.isKnownEmpty(manager.bundleId(name.c_str(), 0)) ? 1 : 0;
    EXPECT_LE(remembered, 256);
    EXPECT_GE(remembered, 256 / 3);
    // The newest name is always kept.
    EXPECT_TRUE(manager.isKnownEmpty(manager.bundleId(names.back().c_str(), 0)));
}

TEST(CompartmentKind, Ranges)
{
    struct Case
    {
        int32_t slot;
        uint32_t kind;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {94, 1}, {95, 0}, {96, 2}, {215, 2}, {216, 0}};
    for (auto& c : cases)
        EXPECT_EQ(compartmentKindOf(c.slot), c.kind) << c.slot;
}

TEST(BundleId, MatchesTextUtil)
{
    BundleManager manager(nullptr, nullptr);
    EXPECT_EQ(manager.bundleId("Some/Name", 0), hashStringNoCase("some/name"));
}

} // namespace
} // namespace km
