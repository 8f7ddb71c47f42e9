// Runs the track-edge probe and the driving controller's corner search and step over racing-line
// blocks taken from the fuzzer's bytes (counts above 128, NaN and repeated points included): the
// walks must stay inside the blocks and end.
#include "Engine/Physics/Vehicle/Job/DrivingController.h"
#include "Engine/Physics/Vehicle/Job/TrackEdge.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

using namespace km;

struct Frame
{
    RacingLineBlock blocks[4];
    ControllerInput input;
    ControllerParams params;
    float values[8];
};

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
    static Frame* frame = new Frame;
    std::memset(static_cast<void*>(frame->blocks), 0, sizeof(frame->blocks));
    std::memset(frame->values, 0, sizeof(frame->values));
    frame->params.clearAll();
    size_t left = size;
    take(frame->values, sizeof(frame->values), data, left);
    for (RacingLineBlock& block : frame->blocks)
        take(&block, sizeof(RacingLineBlock), data, left);
    take(frame->params.data(), 1464, data, left);

    const float* v = frame->values;
    TrackEdgeProbeInput probeInput;
    probeInput.line = &frame->blocks[1];
    probeInput.leftEdge = &frame->blocks[2];
    probeInput.rightEdge = &frame->blocks[3];
    probeInput.position = Vec4{v[0], v[1], v[2], 0.0f};
    TrackEdgeProbe probe;
    probeTrackEdges(probeInput, probe);

    // The blocks are handed over with their counts as they came.
    ControllerInput& input = *new (&frame->input) ControllerInput;
    input.path = frame->blocks[0];
    input.line = frame->blocks[1];
    input.position = probeInput.position;
    input.linearVelocity = Vec4{v[3], v[4], v[5], 0.0f};
    input.forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    input.heading = v[6];
    input.timeStep = 0.016f;
    input.previousMode = static_cast<int32_t>(size % 8); // 7 is no mode
    input.previousSide = (size & 1) ? 1.0f : -1.0f;

    DrivingController controller;
    controller.speed = v[3];
    controller.sideSign = input.previousSide;
    controller.findCorners(input);

    ControllerOutput output;
    output.reset();
    controller.update(frame->params, input, output);
    return 0;
}
