// One-line block descriptions shared by the allocators' DescribeBlock: fields appended to a
// caller buffer only while the room left is at least the field's figure, and the hex-and-text
// rendering of a block's first bytes. The buffer is always left terminated when it has a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
namespace detail
{

// Room figures of the description fields. The address field is printed with 12 hex digits (a
// 64-bit user-space address), so its figure is 4 above the 32-bit form's 20.
constexpr size_t kRoomAddress = 24;
constexpr size_t kRoomSize = 30;
constexpr size_t kRoomData = 265;
constexpr size_t kRoomAttributes = 24;
constexpr size_t kRoomFree = 10;
constexpr size_t kDataTextSize = 256;
constexpr size_t kDataMaxBytes = 63;

class FieldWriter
{
public:
    FieldWriter(char* buffer, size_t size);
    // Appends the formatted field when at least `room` bytes are left; answers whether it did.
    bool Field(size_t room, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void EndOfLine(char character);
    size_t Length() const { return m_used; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
};

// Up to 63 bytes as two lowercase hex digits and a space each, the last space a tab, then the
// same bytes as characters ('.' for those not shown as themselves), padded with spaces to 255.
void RenderBlockData(const uint8_t* bytes, size_t count, char (&text)[kDataTextSize]);

} // namespace detail
} // namespace Allocator
} // namespace Qv
