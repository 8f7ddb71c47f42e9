// The per-cell bounds the ray walks use to skip cells a segment does not cross.
#include "Engine/Entity/Spatial/EntityGrid.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

Vec4 v4(float x, float y, float z)
{
    return Vec4{x, y, z, 0.0f};
}

TEST(GridCellBoundsTest, BoundsGrowWithSpheresAndStartEmpty)
{
    GridCell* cell = new GridCell;
    cell->clearBounds();
    EXPECT_FALSE(cell->segmentMeetsBounds(v4(-100, 0, 0), v4(100, 0, 0)));
    cell->growBounds(GridSphere{10, 0, 0, 1});
    cell->growBounds(GridSphere{20, 5, 0, 2});
    struct Case
    {
        Vec4 from, to;
        bool meets;
    };
    const Case cases[] = {
        {v4(0, 0, 0), v4(30, 0, 0), true},     {v4(0, 0, 0), v4(8, 0, 0), false},
        {v4(15, -10, 0), v4(15, 10, 0), true}, {v4(15, 8, 0), v4(15, 20, 0), false},
        {v4(15, 0, 0), v4(15, 0, 0), true},    {v4(0, 0, 3), v4(30, 0, 3), false},
        {v4(9.5f, 0, 0), v4(0, 0, 0), true}};
    for (const Case& c : cases)
        EXPECT_EQ(cell->segmentMeetsBounds(c.from, c.to), c.meets)
            << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    delete cell;
}

} // namespace
} // namespace km
