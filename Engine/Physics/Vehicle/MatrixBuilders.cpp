#include "Engine/Physics/Vehicle/MatrixBuilders.h"

namespace km
{

Mat4& makeScaleMatrix(Mat4& out, const Vec3& s)
{
    out.setRows({s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1});
    return out;
}

Mat4& makeScaleTranslateMatrix(Mat4& out, const Vec3& s, const Vec3& t)
{
    out.setRows({s.x, 0, 0, t.x}, {0, s.y, 0, t.y}, {0, 0, s.z, t.z}, {0, 0, 0, 1});
    return out;
}

} // namespace km
