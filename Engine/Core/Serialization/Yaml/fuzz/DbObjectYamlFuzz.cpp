// Feeds arbitrary bytes to the document validator (first byte even) or the envelope reader
// (first byte odd), as the Serialization module's DbObjectFuzz does, and writes whatever was
// accepted as YAML (the YAML writer is a reader of documents too), then reads that text back.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/Yaml/YamlForm.h"
#include "Engine/Core/Serialization/fuzz/DocumentWalk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzwalk::forEachAcceptedDocument(data, size,
                                      [](const km::DbObjectRef& ref)
                                      {
                                          km::String text;
                                          km::dbObjectToYaml(ref, text);
                                          const km::DbObjectRef back =
                                              km::dbObjectFromYaml(text.c_str(), -1);
                                          if (!back.validate(fuzzwalk::quietReporter()))
                                              std::abort();
                                      });
    return 0;
}
