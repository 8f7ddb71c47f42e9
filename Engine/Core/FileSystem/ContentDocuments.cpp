// Validation and copying of outside documents.
#include "Engine/Core/FileSystem/ContentDocuments.h"

#include "Engine/Core/Memory/EngineHeap.h"

namespace km
{
namespace content
{
namespace
{

void ignoreMessage(void*, const char*) {}

} // namespace

bool readDocument(const uint8_t* data, uint64_t size, DbObjectRef& out)
{
    if (!data || size == 0)
        return false;
    const DbValidationReporter quiet{nullptr, &ignoreMessage};
    if (!validateDbObject(data, size, quiet))
        return false;
    out = DbObjectRef::borrowed(data).copyOwned(&g_defaultAllocator);
    return out.data() != DbObject::kEmptyObject || size == 3;
}

} // namespace content
} // namespace km
