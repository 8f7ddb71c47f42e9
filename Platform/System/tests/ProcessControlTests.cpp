// The instance lock, the user's process list, ending and starting processes, watching them end
// and file digests (checked against OpenSSL's one-shot SHA-256).
#include "Platform/System/ProcessControl.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform;

namespace
{
struct RuntimeDir
{
    RuntimeDir(mode_t mode)
    {
        char pattern[] = "/tmp/kelmor-lock-XXXXXX";
        path = ::mkdtemp(pattern);
        ::chmod(path.c_str(), mode);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeDir()
    {
        if (hadOld)
            ::setenv("XDG_RUNTIME_DIR", oldValue.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf " + path).c_str());
    }
    std::string path;
    std::string oldValue;
    bool hadOld = false;
};

const char* const kSleep = "/bin/sleep";
} // namespace

TEST(ProcessControl, TheFirstHolderOfTheInstanceLockIsTheFirstInstance)
{
    RuntimeDir dir(0700);
    InstanceLock first, second;
    ASSERT_TRUE(acquireInstanceLock("Global\\{5C009BF0}_Instance_Mutex", first));
    EXPECT_TRUE(first.isFirstInstance);
    ASSERT_TRUE(acquireInstanceLock("Global\\{5C009BF0}_Instance_Mutex", second));
    EXPECT_FALSE(second.isFirstInstance);
    struct stat st;
    const std::string file = dir.path + "/Global_{5C009BF0}_Instance_Mutex.lock";
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    releaseInstanceLock(second);
    releaseInstanceLock(first);
    InstanceLock third;
    ASSERT_TRUE(acquireInstanceLock("Global\\{5C009BF0}_Instance_Mutex", third));
    EXPECT_TRUE(third.isFirstInstance);
    releaseInstanceLock(third);
}

TEST(ProcessControl, ALinkInPlaceOfTheLockFileIsRefused)
{
    RuntimeDir dir(0700);
    const std::string target = dir.path + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), (dir.path + "/linked.lock").c_str()), 0);
    InstanceLock lock;
    EXPECT_FALSE(acquireInstanceLock("linked", lock));
    EXPECT_EQ(::access(target.c_str(), F_OK), -1); // nothing was created through the link
}

TEST(ProcessControl, AnOpenRuntimeFolderFallsBackToAPrivateTmpFolder)
{
    RuntimeDir dir(0777);
    char folder[512];
    ASSERT_TRUE(instanceLockFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), "/tmp/kelmor-" + std::to_string(::getuid()));
    struct stat st;
    ASSERT_EQ(::stat(folder, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProcessControl, FindEndAndWatchTheUsersProcesses)
{
    const char* args[] = {"30"};
    const uint32_t a = spawnProcess(kSleep, args, 1);
    const uint32_t b = spawnProcess(kSleep, args, 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ProcessWatcher watcher;
    EXPECT_FALSE(watcher.allEnded()); // disabled while empty
    ASSERT_TRUE(watcher.watch(a));
    ASSERT_TRUE(watcher.watch(b));
    EXPECT_FALSE(watcher.watch(0));
    EXPECT_FALSE(watcher.allEnded());

    // Both copies are found by name without regard to case; the caller never is.
    const char* names[] = {"SLEEP"};
    ProcessListEntry found[64];
    uint32_t ours = 0;
    for (int attempt = 0; attempt < 500 && ours < 2; ++attempt) // until both children have exec'd
    {
        const uint32_t count = findUserProcesses(names, 1, found, 64);
        ours = 0;
        for (uint32_t i = 0; i < count && i < 64; ++i)
            ours += found[i].id == a || found[i].id == b;
        if (ours < 2)
            sleep(10, false);
    }
    EXPECT_EQ(ours, 2u);
    char self[256];
    const char* exe = executablePath();
    const char* base = exe;
    for (const char* p = exe; *p; ++p)
        if (*p == '/')
            base = p + 1;
    std::snprintf(self, sizeof(self), "%s", base);
    const char* selfNames[] = {self};
    ProcessListEntry selfFound[8];
    const uint32_t selfCount = findUserProcesses(selfNames, 1, selfFound, 8);
    for (uint32_t i = 0; i < selfCount && i < 8; ++i)
        EXPECT_NE(selfFound[i].id, currentProcessId());
    EXPECT_FALSE(terminateUserProcess(currentProcessId()));

    EXPECT_TRUE(terminateUserProcess(a));
    int32_t code = 0;
    EXPECT_TRUE(waitChildProcess(a, code));
    EXPECT_FALSE(watcher.allEnded()); // b still runs
    EXPECT_TRUE(terminateUserProcess(b));
    EXPECT_TRUE(waitChildProcess(b, code));
    EXPECT_TRUE(watcher.allEnded());
}

TEST(ProcessControl, SpawnRunsTheProgramWithoutAShell)
{
    const char* args[] = {"-c", "exit 7"};
    const uint32_t id = spawnProcess("/bin/sh", args, 2);
    ASSERT_NE(id, 0u);
    int32_t code = -1;
    ASSERT_TRUE(waitChildProcess(id, code));
    EXPECT_EQ(code, 7);
    // Shell syntax in the path is not interpreted.
    EXPECT_EQ(spawnProcess("/bin/true; touch /tmp/kelmor-never", nullptr, 0), 0u);
    EXPECT_EQ(spawnProcess("", nullptr, 0), 0u);
}

TEST(ProcessControl, FileDigestMatchesOpenSsl)
{
    char path[] = "/tmp/kelmor-digest-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string data(40000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + 7);
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
    ::close(fd);
    uint8_t digest[32];
    ASSERT_TRUE(fileSha256(path, digest));
    uint8_t expected[32];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), expected);
    EXPECT_EQ(std::memcmp(digest, expected, 32), 0);
    ::unlink(path);
    EXPECT_FALSE(fileSha256(path, digest));
}

TEST(ProcessControl, PrivateExecutableCopiesRunAndOnlyTheUserReachesThem)
{
    RuntimeDir dir(0700);
    char copy[700];
    ASSERT_TRUE(copyToPrivateExecutable("/bin/true", copy, sizeof(copy)));
    EXPECT_EQ(std::string(copy).rfind(dir.path + "/kelmor-run-", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(copy, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    uint8_t a[32], b[32];
    ASSERT_TRUE(fileSha256(copy, a));
    ASSERT_TRUE(fileSha256("/bin/true", b));
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    const uint32_t id = spawnProcess(copy, nullptr, 0);
    ASSERT_NE(id, 0u);
    int32_t code = -1;
    ASSERT_TRUE(waitChildProcess(id, code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(copyToPrivateExecutable("/no/such/file", copy, sizeof(copy)));
}
