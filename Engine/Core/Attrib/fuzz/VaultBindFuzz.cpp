// Builds a main vault (database, class and two collections) and its sub-vault, patches their
// bytes (chunk headers, tables, fix-ups, load data) from the input, then creates, binds,
// relocates and unloads the vault. Input: one flag byte (bit 0 keep copies, bit 1 a "TofC"
// chunk, bit 2 relocate, bit 3 unload with the flag, bit 4 skip the dependency), one byte that
// cuts the main image's length, then patches of (u16 offset, u8 value) over main image and
// sub-vault in turn.
#include "Engine/Core/Attrib/tests/VaultImage.h"

#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/TypeLibrary.h"

#include <cstdint>
#include <cstring>

using namespace vaulttest;

namespace
{
struct NullReleaser final : BlockReleaser
{
    void releaseBlock(uint8_t, Key, void*, uint32_t) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    static bool installed = false;
    if (!installed)
    {
        installTypeLibrary(&TypeLibrary::get());
        // The zero block grows to the largest default-data size a database asks for and keeps
        // the smaller ones until exit: grow it once to the largest a vault may ask.
        TypeLibrary::get().defaultData(kMaxBlockSize);
        installed = true;
    }
    const uint8_t flags = data[0];
    DatabaseVault dv((flags & 2) != 0);
    Block main(dv.main.bytes), sub(dv.sub.bytes), moved(dv.sub.bytes);
    const uint32_t cut = data[1] ? main.size * data[1] / 256 : main.size;
    for (size_t i = 2; i + 3 <= size; i += 3)
    {
        const uint32_t at = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
        if (at < main.size)
            main.data()[at] = data[i + 2];
        else if (at - main.size < sub.size)
            sub.data()[at - main.size] = moved.data()[at - main.size] = data[i + 2];
    }

    NullReleaser releaser;
    Vault* vault = Vault::create(exportManager(), main.data(), cut, 1, &releaser, flags & 1);
    if (!vault)
        return 0;
    if (!(flags & 16))
        vault->bindDependency(0, sub.data(), sub.size, 1);
    for (uint32_t i = 0; i < vault->dependencyCount(); ++i)
        (void)vault->dependencyName(i);
    uint32_t chunkSize = 0;
    (void)vault->findChunk(0, fourCC("TofC"), &chunkSize);
    if (vault->bindExports())
    {
        if (flags & 4)
            vault->relocateDependency(0, moved.data());
        vault->prepareUnload();
        vault->unload(flags & 8, true);
    }
    vault->releaseReference();
    if (Database* db = currentDatabase())
    {
        setDestroyPending();
        db->flush();
    }
    return 0;
}
