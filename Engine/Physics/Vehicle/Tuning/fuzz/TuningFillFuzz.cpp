// The tuning fill over generated attribute vaults: random element counts, missing collections,
// short layouts and references to collections of other classes. Reads must stay inside their
// blocks (the sanitizers check) and the gear counts at most ten.
#include "Engine/Physics/Vehicle/Tuning/tests/TuningFillCase.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    if (!tuningtest::runTuningFillCase(data, size))
        std::abort();
    return 0;
}
