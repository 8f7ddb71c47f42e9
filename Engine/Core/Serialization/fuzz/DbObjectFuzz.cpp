// Feeds arbitrary bytes to the document validator (first byte even) or the envelope reader
// (first byte odd). Whatever validates is then walked through every public read path (see
// DocumentWalk.h): lookups, typed and string reads, the JSON writer, the ordering, digests.
#include "DocumentWalk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzwalk::forEachAcceptedDocument(data, size, fuzzwalk::walkDocument);
    return 0;
}
