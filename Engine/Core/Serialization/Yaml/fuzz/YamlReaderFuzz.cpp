// Feeds arbitrary bytes to the YAML reader, walks whatever document it produced through every
// public read path (Serialization's DocumentWalk.h) and writes it back as YAML.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/Yaml/YamlForm.h"
#include "Engine/Core/Serialization/fuzz/DocumentWalk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::DbObjectRef object =
        km::dbObjectFromYaml(reinterpret_cast<const char*>(data), int64_t(size));
    if (!object.validate(fuzzwalk::quietReporter()))
        std::abort();
    fuzzwalk::walkDocument(object);
    km::String text;
    km::dbObjectToYaml(object, text);
    return 0;
}
