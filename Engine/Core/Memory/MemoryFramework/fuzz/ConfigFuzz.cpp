// Feeds arbitrary configuration text to the framework's checked configuration reader (commands,
// "{...}" expansion, key-value blocks, category lists, limits), then allocates and releases one
// block in every configured category and shuts the framework down. The fatal handlers are
// installed, so only real faults end a run. Seeds: fuzz/corpus/ConfigFuzz/.
#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"
#include "Engine/Core/Memory/MemoryFramework/StringEvaluator.h"
#include "Engine/Core/Memory/MemoryFramework/tests/FrameworkTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

void ignoreMemory(const km::OutOfMemoryInfo*) {}
void ignoreText(const km::FatalTextInfo*) {}

const char* logFolder()
{
    static std::string s_folder = []
    {
        char pattern[] = "/tmp/km_memfw_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return s_folder.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    const std::string text(reinterpret_cast<const char*>(data), size);
    char area[128];
    KeyValueBlock values(area, sizeof(area));
    values.parse("level=2, debug=1, name=abc, big=100000000");

    MemoryFramework::setOutOfMemoryHandler(&ignoreMemory);
    MemoryFramework::setTrackerOutOfMemoryHandler(&ignoreMemory);
    MemoryFramework::setCorruptionHandler(&ignoreText);
    MemoryFramework::setInvalidReleaseHandler(&ignoreText);
    MemoryFramework& framework = MemoryFramework::reset();
    framework.setLogFolder(logFolder());
    framework.registerAllocatorType("Heap", &test::createHeapTestAllocator);
    char error[1024];
    framework.parseConfigChecked(text.c_str(), text.size(), &values, error, sizeof(error));
    for (uint32_t i = 0; i < framework.categoryCount(); ++i)
    {
        Category* category = framework.category(i);
        if (category->allocatorCount() == 0 || category == framework.debugCategory())
            continue;
        // Permanent, and the caller accepts failure.
        if (void* block = category->allocAligned(24, "fuzz", 3, 0, 0))
        {
            category->sizeOf(block);
            category->shrink(block, 8);
            category->free(block);
        }
    }
    framework.shutdown();
    MemoryFramework::reset();
    // Logs the text asked for are not kept from run to run.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);

    char out[256];
    StringEvaluator::evaluate(text.c_str(), out, sizeof(out), &values);
    return 0;
}
