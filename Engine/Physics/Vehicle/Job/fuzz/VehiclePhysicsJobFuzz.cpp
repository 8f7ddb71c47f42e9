// Runs the vehicle physics job over a car whose input state, racing-line blocks and tuning come
// from the fuzzer's bytes (tuning applied when the first byte is odd): whatever the owner hands
// in, the job must stay inside its blocks.
#include "Engine/Physics/Vehicle/Job/VehiclePhysicsJob.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

using namespace km;

struct Blocks
{
    alignas(16) unsigned char car[sizeof(RaceCar)];
    InputState input;
    RacingLineBlock lines[4];
};

// Copies as much of the data as fits and advances past it.
void take(void* destination, size_t size, const uint8_t*& data, size_t& left)
{
    const size_t n = left < size ? left : size;
    std::memcpy(destination, data, n);
    data += n;
    left -= n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Blocks* blocks = new Blocks;
    std::memset(static_cast<void*>(blocks), 0, sizeof(Blocks));
    RaceCar* car = new (blocks->car) RaceCar;
    setTuningDefaults(car->m_tuning);
    if (size == 0)
        return 0;
    const bool applyTuning = data[0] & 1;
    ++data;
    --size;
    blocks->input.reset();
    take(&blocks->input, sizeof(InputState), data, size);
    for (RacingLineBlock& line : blocks->lines)
        take(&line.count, sizeof(line.count), data, size);
    take(&car->m_tuning, sizeof(TuningData), data, size);
    car->m_flags = applyTuning ? kRaceCarTuningChanged : 0;

    VehiclePhysicsJobInput input{
        0.016f,
        sizeof(RaceCar),
        car,
        &blocks->input,
        &car->m_tuning,
        {&blocks->lines[0], &blocks->lines[1], &blocks->lines[2], &blocks->lines[3]}};
    VehiclePhysicsJob::run(&input);
    return 0;
}
