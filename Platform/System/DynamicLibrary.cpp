// Run-time libraries through dlopen/dlsym.
#include "Platform/System/DynamicLibrary.h"

#include <dlfcn.h>

namespace Platform
{

LibraryHandle openLibrary(const char* fileName)
{
    if (!fileName || !*fileName)
        return nullptr;
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* findLibrarySymbol(LibraryHandle library, const char* symbolName)
{
    if (!library || !symbolName)
        return nullptr;
    return dlsym(library, symbolName);
}

bool closeLibrary(LibraryHandle library)
{
    return library && dlclose(library) == 0;
}

} // namespace Platform
