// Resolve-and-open cost of a virtual path (run by hand): the virtual file system over a native
// mount, raw and buffered, beside a plain openat of the same file on the same directory.
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

struct Fixture
{
    std::filesystem::path root;
    km::VirtualFileSystem vfs{&km::g_defaultAllocator, "/data"};
    km::NativeFileSystem* native = nullptr;
    int directory = -1;

    Fixture()
    {
        root =
            std::filesystem::temp_directory_path() / ("km_vfs_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "Data" / "Scripts");
        std::ofstream(root / "Data" / "Scripts" / "Startup.lua") << "-- startup\n";
        native = new km::NativeFileSystem((root / "Data").c_str());
        vfs.mount(native, "/data");
        directory = ::open((root / "Data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Fixture()
    {
        ::close(directory);
        vfs.unmount("/data");
        delete native;
        std::filesystem::remove_all(root);
    }
};

Fixture& fixture()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_VfsOpenBuffered(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        km::Stream* s = f.vfs.openFile("/data/Scripts/Startup.lua");
        benchmark::DoNotOptimize(s);
        delete s;
    }
}
BENCHMARK(BM_VfsOpenBuffered);

void BM_VfsOpenRawRelative(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        km::Stream* s = f.vfs.open(km::kBcfReadFile | km::BcfUncached, "Scripts/./Startup.lua");
        benchmark::DoNotOptimize(s);
        delete s;
    }
}
BENCHMARK(BM_VfsOpenRawRelative);

void BM_PlainOpenat(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        const int fd = ::openat(f.directory, "Scripts/Startup.lua", O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_PlainOpenat);

} // namespace

BENCHMARK_MAIN();
