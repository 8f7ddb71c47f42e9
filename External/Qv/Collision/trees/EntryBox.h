// The box a caller hands to the KD-tree builder per entry: six packed floats, minimum x, y, z then
// maximum x, y, z. The record is pointer-free and keeps its exact bytes.
#pragma once

namespace zw::collision
{

struct EntryBox
{
    float m_min[3];
    float m_max[3];
};
static_assert(sizeof(EntryBox) == 24);

} // namespace zw::collision
