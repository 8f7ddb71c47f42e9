// The shared empty bucket array of the hash tables: one null head and the end marker, constant
// and in read-only storage, so a write or a free through it cannot pass unnoticed.
#include "External/Qv/qvstl/Hashtable.h"

namespace qvstl
{
namespace
{

alignas(void*) const uintptr_t s_emptyBucketArray[2] = {0, ~uintptr_t(0)};

} // namespace

void* const* sharedEmptyBucketArray()
{
    return reinterpret_cast<void* const*>(s_emptyBucketArray);
}

} // namespace qvstl
