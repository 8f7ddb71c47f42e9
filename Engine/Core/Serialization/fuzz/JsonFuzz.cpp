// Feeds arbitrary bytes to the JSON reader, whole or in two pieces (first byte odd), then
// validates what it built, walks it through every public read path (DocumentWalk.h) and writes
// it back in every form; a parsed document must read back from its own compact JSON, and what
// reads back is walked as well.
#include "DocumentWalk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const km::JsonErrorReporter& reporter = fuzzwalk::quietReporter();
    const char* text = reinterpret_cast<const char*>(data);
    bool ok = false;
    km::DbObjectRef ref;
    if (size > 1 && (data[0] & 1))
    {
        km::JsonReader reader(reporter);
        const size_t half = size / 2;
        reader.feed(text + 1, half - 1);
        reader.feed(text + half, size - half);
        ref = reader.finish(&ok);
    }
    else
        ref = km::parseJson(text, int64_t(size), &ok, reporter);

    if (!ref.validate(reporter))
        std::abort();
    fuzzwalk::walkDocument(ref);
    const std::string json = km::toJson(ref);
    if (ok)
    {
        bool again = false;
        const km::DbObjectRef back =
            km::parseJson(json.c_str(), int64_t(json.size()), &again, reporter);
        if (!again || !back.validate(reporter))
            std::abort();
        fuzzwalk::walkDocument(back);
    }
    return 0;
}
