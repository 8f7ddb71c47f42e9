// Fuzzes the memory-mapped driver: random sequences of open, write, seek, read, truncate, close,
// remove and storage release over a few file names, compared with a plain in-memory model of the
// same files (every write ends its file where it stops; a write past the end zero-fills).
#include "External/Qv/zwcore/MemMapDeviceDriver.h"
#include "External/Qv/zwcore/detail/SystemHeap.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using namespace zw::core::filesystem;

namespace
{

struct Copier final : PageCopier
{
    void copy(void* destination, const void* source, uint32_t bytes) override
    {
        std::memcpy(destination, source, bytes);
    }
};

struct OpenFile
{
    DriverHandle handle;
    int name;
    uint32_t position;
    bool writable;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static detail::SystemHeap heap;
    ManagerInitParams params;
    params.allocator = &heap;
    if (!Manager::create(params))
        return 0;
    Copier copier;
    detail::SystemHeap foreign;
    MemMapDeviceDriverParams driverParams{&foreign, &copier, 64u << (data[0] % 4)};
    {
        MemMapDeviceDriver driver(driverParams);
        const char* names[] = {"memmap:a", "memmap:B", "memmap:dir/c"};
        std::map<int, std::vector<uint8_t>> model;
        std::vector<OpenFile> open;
        auto handlesOn = [&](int name)
        {
            int count = 0;
            for (const OpenFile& f : open)
                count += f.name == name;
            return count;
        };
        for (size_t i = 1; i + 2 < size; i += 3)
        {
            const uint8_t op = data[i] % 8;
            const uint8_t a = data[i + 1];
            const uint8_t b = data[i + 2];
            const int name = a % 3;
            switch (op)
            {
            case 0: // open, with one of the four creation modes
            {
                const uint32_t flags = (uint32_t(b % 4) << 1) | (b & 0x10 ? OpenReadWrite : 0);
                const bool exists = model.count(name) != 0;
                const uint32_t mode = flags & OpenCreationMask;
                bool expectOpen = true;
                if (mode == OpenExisting && !exists)
                    expectOpen = false;
                if (mode == OpenCreateNew && exists)
                    expectOpen = false;
                if (mode == OpenTruncate && (!exists || !(flags & OpenReadWrite)))
                    expectOpen = false;
                if ((mode == OpenTruncate || mode == OpenCreateAlways) && exists && handlesOn(name))
                    expectOpen = false;
                const DriverHandle h = driver.open(names[name], flags);
                if ((h != 0) != expectOpen)
                    __builtin_trap();
                if (h)
                {
                    if (mode != OpenExisting && !(mode == OpenCreateNew && exists))
                        model[name].clear();
                    open.push_back({h, name, 0, (flags & OpenReadWrite) != 0});
                }
                break;
            }
            case 1: // write
            case 2:
            {
                if (open.empty())
                    break;
                OpenFile& f = open[a % open.size()];
                std::vector<uint8_t> bytes(size_t(b) * 3);
                for (size_t k = 0; k < bytes.size(); ++k)
                    bytes[k] = uint8_t(k + b);
                const uint32_t wrote = driver.write(f.handle, bytes.data(), uint32_t(bytes.size()));
                if (!f.writable)
                {
                    if (wrote != 0)
                        __builtin_trap();
                    break;
                }
                std::vector<uint8_t>& file = model[f.name];
                if (f.position > file.size())
                    file.resize(f.position, 0);
                file.resize(f.position); // every write ends the file where it stops
                file.insert(file.end(), bytes.begin(), bytes.end());
                f.position += uint32_t(bytes.size());
                if (wrote != bytes.size() && !bytes.empty())
                    __builtin_trap();
                break;
            }
            case 3: // seek
            {
                if (open.empty())
                    break;
                OpenFile& f = open[a % open.size()];
                f.position = uint32_t(b) * 7;
                driver.seek(f.handle, f.position);
                break;
            }
            case 4: // read
            {
                if (open.empty())
                    break;
                OpenFile& f = open[a % open.size()];
                std::vector<uint8_t> out(size_t(b) * 2 + 1);
                const uint32_t got = driver.read(f.handle, out.data(), uint32_t(out.size()));
                const std::vector<uint8_t>& file = model[f.name];
                const uint32_t want =
                    f.position >= file.size()
                        ? 0
                        : uint32_t(std::min<size_t>(out.size(), file.size() - f.position));
                if (got != want ||
                    (got && std::memcmp(out.data(), file.data() + f.position, got) != 0))
                    __builtin_trap();
                f.position += got;
                if (driver.getSize(f.handle) != file.size())
                    __builtin_trap();
                break;
            }
            case 5: // close
                if (!open.empty())
                {
                    const size_t k = a % open.size();
                    driver.close(open[k].handle);
                    open.erase(open.begin() + std::ptrdiff_t(k));
                }
                break;
            case 6: // remove
            {
                const bool expect = model.count(name) && !handlesOn(name);
                if (driver.remove(names[name]) != expect)
                    __builtin_trap();
                if (expect)
                    model.erase(name);
                break;
            }
            default:
                driver.releaseUnusedStorage();
                break;
            }
        }
        for (const OpenFile& f : open)
            driver.close(f.handle);
    }
    Manager::destroy();
    return 0;
}
