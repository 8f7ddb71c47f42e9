// Reading the initial file system.
#include "Engine/Core/FileSystem/InitialFileSystem.h"

#include "Engine/Core/FileSystem/ContentDocuments.h"
#include "Engine/Core/FileSystem/HttpFileSystem.h"
#include "Engine/Core/FileSystem/ScrambledFile.h"

#include <cstring>

namespace km
{

bool readInitialFileSystem(uint8_t* data, uint64_t size, InitialFileVisitor visitor, void* context)
{
    uint8_t* content = nullptr;
    uint64_t contentSize = 0;
    DbObjectRef document;
    if (!unscrambleFile(data, size, content, contentSize) ||
        !content::readDocument(content, contentSize, document))
        return false;
    content::forEachElement(document.element(),
                            [&](const DbElement& element)
                            {
                                const DbElement file = content::member(element, "$file");
                                const char* name = content::readText(content::member(file, "name"));
                                const uint8_t* payload = nullptr;
                                uint32_t payloadSize = 0;
                                content::readBlob(content::member(file, "payload"), payload,
                                                  payloadSize);
                                if (!isSafeRelativeName(name, uint32_t(std::strlen(name))))
                                    return;
                                visitor(context, name, payload, payloadSize);
                            });
    return true;
}

} // namespace km
