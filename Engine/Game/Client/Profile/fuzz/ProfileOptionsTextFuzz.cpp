// Feeds arbitrary text to the store's conversions: the text is written into an option of each
// kind and read back in every kind.
#include "Engine/Core/Container/String.h"
#include "Engine/Game/Client/Profile/ProfileOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size); // cut at the first zero
    km::ProfileOptions store;
    store.setFloat("f", 1.0f);
    store.setInt("i", 1);
    store.setInt64("w", 1, 0);
    store.setString("s", "");
    store.setBlob("b", nullptr, 0);
    store.setString(text.c_str(), text.c_str()); // the text as a name too
    volatile uint64_t sink = 0;
    for (const char* name : {"f", "i", "w", "s", "b", text.c_str()})
    {
        store.setString(name, text.c_str());
        sink = sink + uint64_t(int64_t(store.getInt(name, 0)));
        sink = sink + uint64_t(store.getFloat(name, 0.0f) != 0.0f);
        sink = sink + store.getInt64(name, 0);
        km::String out;
        store.getString(out, name, "");
        sink = sink + uint64_t(out.size());
    }
    return 0;
}
