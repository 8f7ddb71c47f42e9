// The built-in tuning against the Default column, checked byte by byte by offset: the expected
// image is built from a table of (offset, value) written independently of the record's fields.
#include "Engine/Physics/Vehicle/TuningData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace km
{
namespace
{

enum class Kind
{
    Float,
    Int,
    Byte,
    Float4,
    Curve, // header a, b, c, d and the y value
};

struct DefaultEntry
{
    uint32_t offset;
    Kind kind;
    double values[5];
};

const DefaultEntry kDefaults[] = {
    {0, Kind::Float4, {1.25, 1.65, 1.25, 1.25}},                    // vector868dffdd
    {16, Kind::Float4, {2.0, 0.95, 4.5, 2.0}},                      // inertiaBoxDriving
    {32, Kind::Float4, {2.0, 0.95, 4.5, 2.0}},                      // inertiaBoxNormal
    {48, Kind::Float4, {2.0, 0.95, 4.5, 2.0}},                      // inertiaBoxCrashed
    {64, Kind::Float4, {0.0, 0.0, 0.0, 0.0}},                       // vector6a4ec862
    {1368, Kind::Float, {0.26}},                                    // axle104
    {1372, Kind::Float, {0.26}},                                    // axle104
    {1376, Kind::Float, {1.27}},                                    // value7e01b96d
    {1380, Kind::Float, {1.27}},                                    // value7e01b96d
    {1384, Kind::Float, {8756.34}},                                 // axle72
    {1388, Kind::Float, {9456.847}},                                // axle72
    {1392, Kind::Float, {20.0}},                                    // axle80
    {1396, Kind::Float, {20.0}},                                    // axle80
    {1880, Kind::Float, {1.143}},                                   // value42c42b3f
    {1884, Kind::Float, {1.143}},                                   // value42c42b3f
    {1888, Kind::Float, {0.5}},                                     // valueaa13ae7b
    {1892, Kind::Float, {0.5}},                                     // valueaa13ae7b
    {1896, Kind::Float, {10.0}},                                    // value54536d38
    {2060, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvedc965a0c
    {2140, Kind::Float, {0.356}},                                   // tyreRadius
    {2144, Kind::Float, {0.35375}},                                 // tyreRadius
    {2148, Kind::Float, {0.1}},                                     // axle32
    {2152, Kind::Float, {0.1}},                                     // axle32
    {2156, Kind::Float, {-0.1}},                                    // axle40
    {2160, Kind::Float, {-0.1}},                                    // axle40
    {2164, Kind::Float, {0.0}},                                     // axle56
    {2168, Kind::Float, {0.0}},                                     // axle56
    {2172, Kind::Float, {0.0}},                                     // axle48
    {2176, Kind::Float, {0.0}},                                     // axle48
    {2180, Kind::Float, {0.0}},                                     // axle24
    {2184, Kind::Float, {0.0}},                                     // axle24
    {2188, Kind::Float, {0.0}},                                     // axle16
    {2192, Kind::Float, {0.0}},                                     // axle16
    {2196, Kind::Float, {0.5}},                                     // driveSplit
    {2204, Kind::Float, {0.2}},                                     // value30b5e627
    {2208, Kind::Float, {0.2}},                                     // value30b5e627
    {2212, Kind::Float, {0.2}},                                     // value30b5e627
    {2216, Kind::Float, {0.38}},                                    // layout136
    {3020, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvece93749e
    {3100, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvea2de8aeb
    {3180, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curvee4b47850
    {3260, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve342052c7
    {3340, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvea277db4d
    {3420, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curved9f4846e
    {3500, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve093726d6
    {3580, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve67cbec62
    {3660, Kind::Float, {1.0}},                                     // value9ef72ada
    {3664, Kind::Float, {1.0}},                                     // value0c9cf0b0
    {3668, Kind::Float, {0.27}},                                    // layout168
    {3672, Kind::Float, {0.5}},                                     // layout164
    {3676, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvea073de78
    {3756, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvec29b0f17
    {3836, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve3506476e
    {3916, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve6c297b51
    {3996, Kind::Float, {30.0}},                                    // value8ffa456a
    {4000, Kind::Float, {99.0}},                                    // value44523d8b
    {4004, Kind::Float, {0.0}},                                     // valuee7d30943
    {4008, Kind::Float, {-1.0}},                                    // value584e222f
    {4012, Kind::Float, {0.0}},                                     // valuec28e9539
    {4096, Kind::Float, {2.78}},                                    // layout132
    {4100, Kind::Float, {1.59}},                                    // axle64
    {4104, Kind::Float, {1.6}},                                     // axle64
    {4108, Kind::Float, {255.0}},                                   // tyreSectionWidth
    {4112, Kind::Float, {285.0}},                                   // tyreSectionWidth
    {4124, Kind::Float, {1.39}},                                    // layout152
    {4128, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve6702cff9
    {4528, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve07965118
    {4608, Kind::Float, {0.8}},                                     // value6e55461d
    {4612, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvef62cfe82
    {4692, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curveeaa9fc5b
    {4772, Kind::Float, {0.2}},                                     // valuec8bfa10a
    {4776, Kind::Float, {0.0}},                                     // value46045e43
    {4780, Kind::Float, {0.0}},                                     // valuef6a7a4dc
    {4784, Kind::Float, {0.0}},                                     // value102ced16
    {4788, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvee56dee24
    {4868, Kind::Float, {1750.0}},                                  // chassisMass
    {4876, Kind::Byte, {1.0}},                                      // frontAxleDriven
    {4877, Kind::Byte, {1.0}},                                      // rearAxleDriven
    {4880, Kind::Float, {800.0}},                                   // rpmLow
    {4884, Kind::Float, {7000.0}},                                  // rpmHigh
    {4888, Kind::Float, {8000.0}},                                  // layout144
    {4892, Kind::Float, {10.0}},                                    // layout156
    {4896, Kind::Float, {0.356}},                                   // tyreRadiusCopy
    {4900, Kind::Float, {0.35375}},                                 // tyreRadiusCopy
    {4904, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // torqueCurve
    {4984, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.07}},                // curved6ff993a
    {5064, Kind::Float, {2.56}},                                    // gearRatios
    {5068, Kind::Float, {0.0}},                                     // gearRatios
    {5072, Kind::Float, {4.056}},                                   // gearRatios
    {5076, Kind::Float, {2.301}},                                   // gearRatios
    {5080, Kind::Float, {1.595}},                                   // gearRatios
    {5084, Kind::Float, {1.248}},                                   // gearRatios
    {5088, Kind::Float, {0.95}},                                    // gearRatios
    {5092, Kind::Float, {0.73}},                                    // gearRatios
    {5096, Kind::Float, {0.0}},                                     // gearRatios
    {5100, Kind::Float, {0.0}},                                     // gearRatios
    {5104, Kind::Int, {8.0}},                                       // gearCount
    {5108, Kind::Float, {1.0}},                                     // gearFactors
    {5112, Kind::Float, {1.0}},                                     // gearFactors
    {5116, Kind::Float, {1.0}},                                     // gearFactors
    {5120, Kind::Float, {1.0}},                                     // gearFactors
    {5124, Kind::Float, {1.0}},                                     // gearFactors
    {5128, Kind::Float, {1.0}},                                     // gearFactors
    {5132, Kind::Float, {1.0}},                                     // gearFactors
    {5136, Kind::Float, {1.0}},                                     // gearFactors
    {5140, Kind::Float, {1.0}},                                     // gearFactors
    {5144, Kind::Float, {1.0}},                                     // gearFactors
    {5148, Kind::Int, {10.0}},                                      // gearFactorCount
    {5156, Kind::Float, {0.7}},                                     // layout172
    {5160, Kind::Float, {3.7}},                                     // layout160
    {5164, Kind::Float, {3.0}},                                     // value9c6e288d
    {5168, Kind::Float, {1.5}},                                     // valueaefb908f
    {5172, Kind::Float, {86.27679}},                                // valuea2d9ecb4
    {5176, Kind::Float, {86.27679}},                                // valuea2d9ecb4
    {5180, Kind::Float, {26.81733}},                                // valueca626d7a
    {5184, Kind::Float, {1.0}},                                     // valuef3c6ec4f
    {5188, Kind::Curve, {0.0, 0.0, 250.0, 2.0, 2.0}},               // curve090508d7
    {5268, Kind::Curve, {0.0, 0.0, 250.0, 2.0, 2.0}},               // curve2ef29d96
    {5348, Kind::Int, {7.0}},                                       // lastGearIndex
    {5352, Kind::Int, {8.0}},                                       // gearCountB
    {5356, Kind::Float, {0.0}},                                     // upshiftRpm
    {5360, Kind::Float, {0.0}},                                     // upshiftRpm
    {5364, Kind::Float, {6900.0}},                                  // upshiftRpm
    {5368, Kind::Float, {6900.0}},                                  // upshiftRpm
    {5372, Kind::Float, {6900.0}},                                  // upshiftRpm
    {5376, Kind::Float, {6900.0}},                                  // upshiftRpm
    {5380, Kind::Float, {6900.0}},                                  // upshiftRpm
    {5384, Kind::Float, {7000.0}},                                  // upshiftRpm
    {5388, Kind::Float, {0.0}},                                     // upshiftRpm
    {5392, Kind::Float, {0.0}},                                     // upshiftRpm
    {5396, Kind::Int, {8.0}},                                       // gearCountC
    {5400, Kind::Float, {0.0}},                                     // downshiftRpm
    {5404, Kind::Float, {0.0}},                                     // downshiftRpm
    {5408, Kind::Float, {0.0}},                                     // downshiftRpm
    {5412, Kind::Float, {3327.26}},                                 // downshiftRpm
    {5416, Kind::Float, {4065.482}},                                // downshiftRpm
    {5420, Kind::Float, {4589.041}},                                // downshiftRpm
    {5424, Kind::Float, {4464.543}},                                // downshiftRpm
    {5428, Kind::Float, {4506.79}},                                 // downshiftRpm
    {5432, Kind::Float, {0.0}},                                     // downshiftRpm
    {5436, Kind::Float, {0.0}},                                     // downshiftRpm
    {5440, Kind::Float, {0.8}},                                     // value18fb3007
    {5444, Kind::Float, {0.85}},                                    // valueb42685cb
    {5448, Kind::Float, {0.16}},                                    // value0e44489f
    {5452, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve069d6c78
    {5532, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curveb48ac480
    {5612, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvea38daddd
    {5692, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve567c02d4
    {5772, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve41413c68
    {5852, Kind::Float, {0.1}},                                     // torqueBoostHigh
    {5856, Kind::Float, {0.1}},                                     // torqueBoostLow
    {5860, Kind::Int, {1.0}},                                       // linkedValue0
    {5864, Kind::Float, {0.5}},                                     // linkedValue20
    {5868, Kind::Float, {0.98}},                                    // linkedValue28
    {5872, Kind::Float, {0.5}},                                     // linkedValue24
    {5876, Kind::Float, {6.5}},                                     // linkedValue8
    {5880, Kind::Byte, {0.0}},                                      // linkedValue16
    {5881, Kind::Byte, {1.0}},                                      // linkedValue17
    {5884, Kind::Float, {1.5}},                                     // linkedValue12
    {5888, Kind::Float, {2.0}},                                     // linkedValue4
    {5892, Kind::Float, {0.0}},                                     // value0a03c0eb
    {5896, Kind::Float, {0.0}},                                     // value12a14452
    {5900, Kind::Float, {0.0}},                                     // valueaa032196
    {5904, Kind::Float, {0.0}},                                     // value3f3b1976
    {5908, Kind::Float, {0.0}},                                     // value8de27c3c
    {5912, Kind::Float, {0.0}},                                     // value97a0d2df
    {5916, Kind::Float, {0.0}},                                     // value5799043b
    {5920, Kind::Float, {0.0}},                                     // value97c30585
    {5924, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve4a1b1b88
    {6004, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve450b5a1b
    {6084, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve0b1b05b7
    {6164, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curvef93bd3f0
    {6244, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve139e9375
    {6324, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve139e9375B
    {6404, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve139e9375C
    {6484, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // feedbackRumbleCurveA
    {6564, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // feedbackRumbleCurveB
    {6644, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // feedbackForceLimitCurve
    {6724, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve4472995e
    {6804, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve6749bae7
    {6884, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve0c290059
    {6964, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve334eb6c7
    {7044, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve46fc2274
    {7124, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvec5cab4e8
    {7204, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve7cafc471
    {7284, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvec3b9e855
    {7364, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvec32859c9
    {7444, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve574f591a
    {7524, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curvefc9e0da1
    {7604, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curved71061f9
    {7684, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve4f7e5c13
    {7764, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve1b4b62d6
    {7844, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve6f52c179
    {7924, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curveed47e40d
    {8004, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve8ff962d8
    {8084, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve41b3e177
    {8164, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve19282df6
    {8244, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve581b889a
    {8324, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve3d0d09b9
    {8404, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // feedbackGainCurve
    {8484, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // feedbackAngleCurve
    {8564, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // feedbackSpeedCurve
    {8644, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // feedbackForceCurve
    {8724, Kind::Float, {5.0}},                                     // valuee526174f
    {8732, Kind::Float, {20.0}},                                    // valued4bb2fda
    {8736, Kind::Float, {8.0}},                                     // value89f56cb7
    {8740, Kind::Float, {8.0}},                                     // value56e8207a
    {8744, Kind::Float, {8.0}},                                     // value88800c0e
    {8748, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve0cbee2de
    {8828, Kind::Float, {0.0}},                                     // value85607aae
    {8832, Kind::Float, {0.0}},                                     // valuef69c3955
    {8836, Kind::Float, {0.0}},                                     // value06fabadc
    {8840, Kind::Float, {0.0}},                                     // value6447e42b
    {8844, Kind::Float, {0.0}},                                     // value84f9ec4a
    {8848, Kind::Float, {0.0}},                                     // valued8b8d25b
    {8852, Kind::Float, {0.0}},                                     // value10de836e
    {8856, Kind::Float, {0.0}},                                     // value63bdba63
    {8860, Kind::Float, {0.0}},                                     // valueeca779cd
    {8864, Kind::Float, {0.0}},                                     // valuefff3bd3b
    {8868, Kind::Float, {0.0}},                                     // valueea19db40
    {8872, Kind::Float, {0.0}},                                     // value71b3de33
    {8876, Kind::Float, {0.0}},                                     // valueb9ac52f7
    {8880, Kind::Float, {0.0}},                                     // valued2fbdc85
    {8884, Kind::Float, {0.0501}},                                  // valued107671e
    {8896, Kind::Float4, {0.983936, 0.615955, 2.310807, 0.983936}}, // constantVector
    {8912, Kind::Float, {0.0}},                                     // valued065a04f
    {8916, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve47e193a2
    {8996, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve21f9f186
    {9076, Kind::Float, {0.15}},                                    // value950b4810
    {9080, Kind::Float, {0.98}},                                    // value82b57389
    {9084, Kind::Float, {1.02}},                                    // value08d81697
    {9088, Kind::Float, {0.0}},                                     // valuebd8b18e3
    {9092, Kind::Byte, {0.0}},                                      // flag42081379
    {9096, Kind::Curve, {0.0, 0.0, 250.0, 1.0, 0.995}},             // curve6fdfc83e
    {9176, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.75}},                // curveeb1c32ea
    {9256, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.75}},                // curvea22843c1
    {9336, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.75}},                // curve70c27d27
    {9416, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curvee241d438
    {9496, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve801255e3
    {9576, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve19d310d5
    {9656, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curveb6f2cc9f
    {9736, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 0.0}},                 // curve701b8fae
    {9816, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                 // curve91805151
    {9896, Kind::Float, {1.0}},                                     // layout124
    {9900, Kind::Float, {0.0}},                                     // layout120
    {9904, Kind::Curve, {0.0, 0.0, 1.0, 10.0, 10.0}},               // curve4336af74
    {9984, Kind::Float, {0.3}},                                     // valuef6184780
    {9988, Kind::Float, {1.5}},                                     // valueee453599
    {9992, Kind::Float, {180.0}},                                   // valueeb331b6f
    {9996, Kind::Float, {250.0}},                                   // valued01e0636
    {10000, Kind::Float, {1.0}},                                    // valued755e047
    {10004, Kind::Float, {2.0}},                                    // valued166d46d
    {10008, Kind::Float, {50.0}},                                   // valuedaf9ce26
    {10012, Kind::Float, {8.0}},                                    // valueead2c7b8
    {10016, Kind::Float, {7.5}},                                    // value661a647e
    {10020, Kind::Float, {2.5}},                                    // value6a24a042
    {10024, Kind::Float, {8.0}},                                    // valueedb8e2a9
    {10028, Kind::Float, {11.0}},                                   // value8941d0ba
    {10032, Kind::Float, {4.0}},                                    // value1587efc3
    {10036, Kind::Float, {0.01}},                                   // value3b64559b
    {10040, Kind::Float, {0.5}},                                    // value91ff0129
    {10044, Kind::Byte, {0.0}},                                     // flag8754e6f4
    {10045, Kind::Byte, {0.0}},                                     // flagb55c602b
    {10046, Kind::Byte, {1.0}},                                     // flag2a94ee8d
    {10047, Kind::Byte, {1.0}},                                     // flag249c0e1c
    {10048, Kind::Float, {10.0}},                                   // value7b7db60e
    {10052, Kind::Float, {0.35}},                                   // value9cd3d249
    {10056, Kind::Float, {60.0}},                                   // value7dbebe30
    {10060, Kind::Float, {45.0}},                                   // value98d3e79f
    {10064, Kind::Float, {-1.0}},                                   // value6f3fe0e9
    {10068, Kind::Float, {3.0}},                                    // value2fd33e7a
    {10072, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                // curve5c5c2d53
    {10152, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                // curveae5aa3e1
    {10232, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                // curve60cc8771
    {10312, Kind::Curve, {0.0, 0.0, 1.0, 1.0, 1.0}},                // curve7b829f61
};

void put(std::vector<uint8_t>& image, uint32_t offset, float value)
{
    std::memcpy(image.data() + offset, &value, 4);
}

std::vector<uint8_t> expectedImage(uint8_t pattern)
{
    std::vector<uint8_t> image(sizeof(TuningData), pattern);
    for (const DefaultEntry& e : kDefaults)
    {
        switch (e.kind)
        {
        case Kind::Float:
            put(image, e.offset, static_cast<float>(e.values[0]));
            break;
        case Kind::Int:
        {
            const int32_t v = static_cast<int32_t>(e.values[0]);
            std::memcpy(image.data() + e.offset, &v, 4);
            break;
        }
        case Kind::Byte:
            image[e.offset] = static_cast<uint8_t>(e.values[0]);
            break;
        case Kind::Float4:
            for (uint32_t i = 0; i < 4; ++i)
                put(image, e.offset + 4 * i, static_cast<float>(e.values[i]));
            break;
        case Kind::Curve:
            for (uint32_t i = 0; i < 4; ++i)
                put(image, e.offset + 4 * i, static_cast<float>(e.values[i]));
            for (uint32_t i = 0; i < 8; ++i)
            {
                put(image, e.offset + 16 + 4 * i, static_cast<float>(i) / 8.0f);
                put(image, e.offset + 48 + 4 * i, static_cast<float>(e.values[4]));
            }
            break;
        }
    }
    return image;
}

class TuningDefaultsTest : public ::testing::TestWithParam<uint8_t>
{
};

TEST_P(TuningDefaultsTest, WritesExactlyTheDefaultColumn)
{
    const uint8_t pattern = GetParam();
    auto* block = new TuningData;
    std::memset(static_cast<void*>(block), pattern, sizeof(TuningData));
    setTuningDefaults(*block);
    const std::vector<uint8_t> expected = expectedImage(pattern);
    const auto* actual = reinterpret_cast<const uint8_t*>(block);
    for (size_t i = 0; i < sizeof(TuningData); ++i)
    {
        ASSERT_EQ(expected[i], actual[i]) << "byte " << i;
    }
    delete block;
}

INSTANTIATE_TEST_SUITE_P(Patterns, TuningDefaultsTest, ::testing::Values(0x00, 0x5a, 0xff));

TEST(TuningDefaults, NamedFieldsHaveTheirDefaults)
{
    TuningData block{};
    setTuningDefaults(block);
    EXPECT_EQ(8u, block.gearCount);
    EXPECT_EQ(7, block.lastGearIndex);
    EXPECT_EQ(10u, block.gearFactorCount);
    EXPECT_EQ(1, block.frontAxleDriven);
    EXPECT_EQ(1, block.rearAxleDriven);
    EXPECT_EQ(0.356f, block.tyreRadiusCopy[0]);
    EXPECT_EQ(0.35375f, block.tyreRadiusCopy[1]);
    EXPECT_EQ(250.0f, block.curve090508d7.header[2]);
    EXPECT_EQ(0.875f, block.curve7b829f61.x[7]);
    EXPECT_EQ(0.995f, block.curve6fdfc83e.y[3]);
}

} // namespace
} // namespace km
