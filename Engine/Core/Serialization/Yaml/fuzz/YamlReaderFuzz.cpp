// Feeds arbitrary bytes to the YAML reader and writes back whatever document it produced.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/Yaml/YamlForm.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::DbObjectRef object =
        km::dbObjectFromYaml(reinterpret_cast<const char*>(data), int64_t(size));
    km::String text;
    km::dbObjectToYaml(object, text);
    return 0;
}
