// The tuning copies (the parts of TuningData each sub-model keeps in its parameter region), the
// output summary the owner reads after each step, and its reset values. Copies are plain byte
// copies of fixed ranges; bytes no row covers keep their earlier value.
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/RaceCar.h"

#include <cstring>

namespace km
{
namespace
{

using CopyRow = TuningCopyRow;

template <size_t N, size_t M>
void copyRows(ByteRegion<N>& region, const TuningData& tuning, const CopyRow (&rows)[M])
{
    const auto* source = reinterpret_cast<const uint8_t*>(&tuning);
    for (const CopyRow& row : rows)
        std::memcpy(region.data() + row.destination, source + row.source, row.length);
}

const CopyRow kSteeringRows[] = {
    {0, 80, 4},       {4, 6244, 80},    {84, 6324, 80},   {164, 6404, 80},  {244, 6724, 640},
    {884, 7604, 640}, {1524, 7364, 80}, {1604, 7444, 80}, {1684, 7524, 80}, {1764, 8724, 4},
    {1768, 8732, 16}, {1784, 4208, 80}, {1864, 4288, 80}, {1944, 8884, 4},  {1952, 9904, 160},
};

const CopyRow kDriftAssistRows[] = {{0, 8844, 40}, {40, 10312, 80}};

const CopyRow kControllerRows[] = {
    {0, 80, 4}, {4, 8748, 80}, {84, 10232, 80}, {164, 8828, 16}, {180, 84, 1284},
};

const CopyRow kDrivetrainRows[] = {
    {0, 80, 4},      {4, 4876, 1},     {5, 4877, 1},     {8, 4880, 24},    {32, 4904, 80},
    {112, 4984, 80}, {192, 5064, 40},  {232, 5104, 4},   {236, 5108, 40},  {276, 5148, 40},
    {316, 5268, 80}, {396, 5188, 80},  {476, 5348, 4},   {480, 5352, 4},   {484, 5356, 40},
    {524, 5396, 4},  {528, 5400, 40},  {568, 5440, 12},  {580, 5452, 80},  {660, 5532, 80},
    {740, 5612, 80}, {820, 5692, 80},  {900, 5772, 80},  {980, 5852, 28},  {1008, 5880, 1},
    {1009, 5881, 1}, {1012, 5884, 40}, {1052, 5924, 80}, {1132, 6004, 80}, {1212, 6084, 80},
};

const CopyRow kChassisRows[] = {
    {0, 8896, 16},     {80, 9176, 640},   {720, 1368, 32},   {752, 1400, 160},  {912, 1560, 160},
    {1072, 1720, 160}, {1232, 1880, 16},  {1248, 1896, 4},   {1252, 1900, 160}, {1412, 2060, 80},
    {1492, 2140, 8},   {1500, 2204, 16},  {1516, 2220, 160}, {1676, 2380, 160}, {1836, 2540, 160},
    {1996, 2700, 160}, {2156, 2860, 160}, {2316, 3260, 80},  {2396, 3340, 80},  {2476, 3420, 80},
    {2556, 3500, 80},  {2636, 3580, 80},  {2716, 3664, 12},  {2728, 3676, 80},  {2808, 3756, 80},
    {2888, 3916, 80},  {2968, 3836, 80},  {3048, 3996, 20},  {3068, 10064, 8},  {3156, 4096, 20},
    {3176, 4124, 4},   {3180, 4128, 80},  {3260, 4208, 160}, {3420, 4368, 160}, {3580, 4528, 80},
    {3660, 4608, 4},   {3664, 4692, 80},  {3744, 4772, 16},  {3760, 4788, 80},  {3840, 8916, 80},
    {3920, 8996, 80},  {4000, 9076, 16},  {4016, 9092, 1},   {4020, 9096, 80},  {4100, 8244, 80},
    {4180, 8324, 80},
};

template <size_t M> TuningCopyRows rowsOf(const CopyRow (&rows)[M])
{
    return TuningCopyRows{rows, M};
}

// Output summary rows: (destination in m_output, source offset in RaceCar, length).
struct SummaryRow
{
    uint16_t destination;
    uint16_t source;
    uint16_t length;
};

constexpr uint16_t kWheelOutput = offsetof(RaceCar, m_wheelOutput);
constexpr uint16_t kControllerOutput = offsetof(RaceCar, m_controllerOutput);
constexpr uint16_t kControllerResult = offsetof(RaceCar, m_controllerResult);
constexpr uint16_t kChassisParams = offsetof(RaceCar, m_chassisParams);
constexpr uint16_t kDrivetrainOutput = offsetof(RaceCar, m_drivetrainOutput);
constexpr uint16_t kSteeringOutput = offsetof(RaceCar, m_steeringOutput);

const SummaryRow kSummaryRows[] = {
    {32, kWheelOutput + 352, 112},      {144, kControllerOutput + 16, 16},
    {160, kControllerOutput + 0, 16},   {176, kControllerOutput + 32, 16},
    {192, kControllerResult + 28, 4},   {208, kWheelOutput + 32, 16},
    {224, kWheelOutput + 64, 64},       {288, kWheelOutput + 128, 64},
    {352, kWheelOutput + 208, 64},      {416, kWheelOutput + 272, 64},
    {480, kChassisParams + 16, 64},     {544, kWheelOutput + 48, 8},
    {552, kWheelOutput + 192, 16},      {568, kWheelOutput + 336, 1},
    {572, kDrivetrainOutput + 0, 8},    {580, kWheelOutput + 337, 1},
    {584, kWheelOutput + 868, 4},       {588, kWheelOutput + 872, 1},
    {592, kWheelOutput + 656, 16},      {608, kWheelOutput + 768, 16},
    {624, kWheelOutput + 640, 16},      {640, kWheelOutput + 608, 16},
    {656, kWheelOutput + 784, 16},      {672, kWheelOutput + 752, 16},
    {688, kWheelOutput + 720, 16},      {704, kWheelOutput + 576, 16},
    {720, kWheelOutput + 477, 4},       {724, kWheelOutput + 844, 16},
    {740, kWheelOutput + 828, 16},      {756, kWheelOutput + 808, 4},
    {760, kSteeringOutput + 12, 8},     {768, kSteeringOutput + 4, 4},
    {772, kWheelOutput + 464, 4},       {776, kDrivetrainOutput + 80, 36},
    {812, kDrivetrainOutput + 68, 12},  {824, kDrivetrainOutput + 64, 1},
    {828, kDrivetrainOutput + 116, 24}, {852, kDrivetrainOutput + 140, 3},
    {856, kDrivetrainOutput + 144, 24}, {880, kDrivetrainOutput + 44, 8},
    {888, kDrivetrainOutput + 60, 4},   {892, kWheelOutput + 864, 4},
    {896, kWheelOutput + 468, 8},       {904, kWheelOutput + 476, 1},
};

Vec4 add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// Keeps a count read from the tuning within the ten slots of the per-gear arrays.
void boundGearCount(ByteRegion<1292>& params, size_t offset, int32_t limit)
{
    const int32_t count = params.getInt(offset);
    if (count > limit)
        params.setInt(offset, limit);
}

} // namespace

TuningCopyRows steeringCopyRows()
{
    return rowsOf(kSteeringRows);
}
TuningCopyRows driftAssistCopyRows()
{
    return rowsOf(kDriftAssistRows);
}
TuningCopyRows controllerCopyRows()
{
    return rowsOf(kControllerRows);
}
TuningCopyRows drivetrainCopyRows()
{
    return rowsOf(kDrivetrainRows);
}
TuningCopyRows chassisCopyRows()
{
    return rowsOf(kChassisRows);
}

void RaceCar::copySteeringTuning()
{
    copyRows(m_steering, m_tuning, kSteeringRows);
    // The one converted value: degrees to radians.
    m_steering.setFloat(1948, m_tuning.value965385b4 * 0.017453f);
}

void RaceCar::copyDriftAssistTuning()
{
    copyRows(m_driftAssistParams, m_tuning, kDriftAssistRows);
}

void RaceCar::copyControllerTuning()
{
    copyRows(m_controllerParams, m_tuning, kControllerRows);
}

void RaceCar::copyDrivetrainTuning()
{
    copyRows(m_drivetrainParams, m_tuning, kDrivetrainRows);
    // The counts come from the attribute data and can claim more gears than the arrays hold;
    // every reader indexes the ten-entry arrays by them.
    boundGearCount(m_drivetrainParams, kDrivetrainParamsGearCount, kGearSlots);
    boundGearCount(m_drivetrainParams, kDrivetrainParamsGearFactorCount, kGearSlots);
    boundGearCount(m_drivetrainParams, kDrivetrainParamsLastGearIndex, kGearSlots - 1);
    boundGearCount(m_drivetrainParams, kDrivetrainParamsGearCountB, kGearSlots);
    boundGearCount(m_drivetrainParams, kDrivetrainParamsGearCountC, kGearSlots);
}

void RaceCar::copyChassisTuning()
{
    copyRows(m_chassisParams, m_tuning, kChassisRows);
    // Wheel mount points: half the track width less half the tyre width, front axle at
    // layout152, the rear one the wheelbase (layout132) behind it.
    const TuningData& t = m_tuning;
    const float halfTrackFront = static_cast<float>(
        (static_cast<double>(t.axle64[0]) - static_cast<double>(t.tyreSectionWidth[0]) * 0.001) *
        0.5);
    const float halfTrackRear = static_cast<float>(
        (static_cast<double>(t.axle64[1]) - static_cast<double>(t.tyreSectionWidth[1]) * 0.001) *
        0.5);
    const float front = t.layout152;
    const float rear = t.layout152 - t.layout132;
    const Vec4 mounts[4] = {
        {-halfTrackFront, 0.0f, front, -halfTrackFront},
        {halfTrackFront, 0.0f, front, halfTrackFront},
        {-halfTrackRear, 0.0f, rear, -halfTrackRear},
        {halfTrackRear, 0.0f, rear, halfTrackRear},
    };
    for (size_t i = 0; i < 4; ++i)
        m_chassisParams.setVec(kChassisParamsWheelMounts + 16 * i, mounts[i]);
}

void RaceCar::writeOutputSummary()
{
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    // Total force and torque: the wheels' plus the drift kick's (its boost force and its yaw
    // impulse).
    m_output.setVec(0, add(m_wheelOutput.getVec(0), m_driftKick.getVec(16)));
    m_output.setVec(16, add(m_wheelOutput.getVec(16), m_driftKick.getVec(0)));
    for (const SummaryRow& row : kSummaryRows)
        std::memcpy(m_output.data() + row.destination, self + row.source, row.length);
}

void RaceCar::resetOutputSummary()
{
    m_output.clearAll();
    for (size_t i = 0; i < 4; ++i)
        m_output.setFloat(kOutputWheelFactor + 4 * i, 1.0f);
    m_output.setFloat(kOutputSteerLimits, kQuarterPi);
    m_output.setFloat(kOutputSteerLimits + 4, kQuarterPi);
    m_output.setInt(kOutputWheelsInContact, 1);
    m_output.setInt(kOutputGear, 1);
}

void clearOutputRegion(ByteRegion<912>& output)
{
    output.clearAll();
}

} // namespace km
