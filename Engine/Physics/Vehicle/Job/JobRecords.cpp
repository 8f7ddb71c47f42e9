// Reset routines of single records of the race car's state.
#include "Engine/Physics/Vehicle/Job/JobRecords.h"

#include <cstring>

namespace km
{

void resetChassisFeedback(uint8_t* feedback)
{
    std::memset(feedback, 0, 464);
    const int32_t wheels = 4;
    std::memcpy(feedback + kFeedbackWheelsInContact, &wheels, 4);
}

void resetWheelOutput(ByteRegion<880>& wheelOutput)
{
    wheelOutput.clearAll();
}

void resetDrivetrainOutput(ByteRegion<176>& output)
{
    // Neutral gear and the one other word that starts at 1. The drivetrain output's float that
    // starts at 1.0 is set by the drivetrain model, which owns the record's layout.
    output.clearAll();
    output.setInt(kDrivetrainOutputGear, 1);
    output.setInt(kDrivetrainOutputWord112, 1);
}

void resetHeaderRecord(ByteRegion<1664>& chassis)
{
    chassis.clear(kChassisHeaderRecord, kChassisHeaderRecordSize);
}

void resetDriftAssistParams(ByteRegion<120>& params)
{
    // Ten zero floats, then the strength-over-time curve with header (0, 0, 1, 1) and zero points.
    params.clearAll();
    params.setFloat(48, 1.0f);
    params.setFloat(52, 1.0f);
}

} // namespace km
