// Call stacks of a fault (frame walk or stack scan), the module list text and the stack copy.
// All of it may run inside a crash handler: fixed buffers only, no heap.
#include "External/Qv/CrashReport/Crashel.h"

#include "External/Qv/StdC/Format.h"
#include "Platform/System/Debug.h"

#include <cstring>

namespace Qv::Crashel
{

namespace
{

constexpr uint32_t kMaxModules = 512;

struct ModuleRange
{
    uintptr_t base;
    uint64_t size;
};

struct ModuleTable
{
    ModuleRange ranges[kMaxModules];
    uint32_t count;
};

bool addModule(const Platform::ModuleInfo& module, void* context)
{
    auto* table = static_cast<ModuleTable*>(context);
    if (table->count >= kMaxModules)
        return false;
    table->ranges[table->count++] = {module.base, module.size};
    return true;
}

// Stack memory is read as raw words: other frames' sanitizer red zones are part of it.
__attribute__((no_sanitize("address"))) uintptr_t readStackWord(uintptr_t address)
{
    return *reinterpret_cast<const uintptr_t*>(address);
}

__attribute__((no_sanitize("address"))) void copyStackBytes(void* out, uintptr_t from, size_t count)
{
    auto* dst = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i)
        dst[i] = *reinterpret_cast<const volatile uint8_t*>(from + i);
}

bool liveStack(const ExceptionInformation& information, uintptr_t& low, uintptr_t& high)
{
    return information.stackPointer != 0 &&
           Platform::findMappingOfAddress(information.stackPointer, low, high) &&
           high > information.stackPointer;
}

uint32_t scanStack(const ExceptionInformation& information, uintptr_t* out, uint32_t max)
{
    uint32_t depth = 0;
    out[depth++] = information.instructionPointer;
    uintptr_t low = 0, high = 0;
    if (!liveStack(information, low, high))
        return depth;
    static ModuleTable s_modules; // 8 KB kept off the crash handler's stack
    s_modules.count = 0;
    Platform::enumerateModules(addModule, &s_modules);
    uintptr_t word = (information.stackPointer + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
    for (; word + sizeof(uintptr_t) <= high && depth < max; word += sizeof(uintptr_t))
    {
        const uintptr_t value = readStackWord(word);
        for (uint32_t m = 0; m < s_modules.count; ++m)
        {
            if (value - s_modules.ranges[m].base < s_modules.ranges[m].size)
            {
                out[depth++] = value;
                break;
            }
        }
    }
    return depth;
}

struct ModuleListWriter
{
    char* buffer;
    size_t size;
    size_t used;
};

bool writeModuleLine(const Platform::ModuleInfo& module, void* context)
{
    auto* w = static_cast<ModuleListWriter*>(context);
    if (w->used + 1 >= w->size)
        return false;
    const char* path = module.path ? module.path : "";
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (!name[0])
        return true;
    int length = Qv::Support::FormatToBuffer(
        w->buffer + w->used, w->size - w->used, "%s %08llX %08llX\n", name,
        static_cast<unsigned long long>(module.base), static_cast<unsigned long long>(module.size));
    if (length < 0)
        return false;
    size_t stored = strnlen(w->buffer + w->used, w->size - w->used);
    w->used += stored;
    return stored == size_t(length);
}

} // namespace

uint32_t CaptureCrashStack(const ExceptionInformation& information, bool scan, uintptr_t* out,
                           uint32_t max)
{
    if (!out || max == 0)
        return 0;
    if (max > kMaxStackEntries)
        max = kMaxStackEntries;
    return scan ? scanStack(information, out, max)
                : Platform::walkCrashStack(information, out, max);
}

size_t WriteModuleList(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    ModuleListWriter writer{buffer, size, 0};
    Platform::enumerateModules(writeModuleLine, &writer);
    buffer[size - 1] = 0;
    return strnlen(buffer, size);
}

size_t CopyStack(const ExceptionInformation& information, void* buffer, size_t maxBytes)
{
    uintptr_t low = 0, high = 0;
    if (!buffer || !liveStack(information, low, high))
        return 0;
    size_t live = high - information.stackPointer;
    size_t count = live < maxBytes ? live : maxBytes;
    copyStackBytes(buffer, information.stackPointer, count);
    return count;
}

} // namespace Qv::Crashel
