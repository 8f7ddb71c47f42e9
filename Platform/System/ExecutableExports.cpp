// Executable export lookup through the dynamic linker. A symbol found by the global lookup is
// accepted only when it lies in the same object as this function, which is linked statically
// into the executable.
#include "Platform/System/ExecutableExports.h"

#include <dlfcn.h>

namespace Platform
{

void* findExecutableExport(const char* name)
{
    if (!name || !*name)
        return nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (!self)
        return nullptr;
    void* symbol = dlsym(self, name);
    dlclose(self);
    if (!symbol)
        return nullptr;
    Dl_info where{};
    Dl_info mine{};
    if (!dladdr(symbol, &where) || !dladdr(reinterpret_cast<void*>(&findExecutableExport), &mine) ||
        where.dli_fbase != mine.dli_fbase)
        return nullptr;
    return symbol;
}

} // namespace Platform
