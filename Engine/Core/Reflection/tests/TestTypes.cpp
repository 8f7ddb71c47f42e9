// Declarations of the test types, and the paged test allocator.
#include "TestTypes.h"

#include "Engine/Core/Memory/PageTable.h"
#include "Platform/System/System.h"

namespace km
{

KM_REFLECTION_MODULE(Test)

KM_ENUM(TestMode, Test,
        KM_ENUM_VALUE(TestMode_Fast) KM_ENUM_VALUE(TestMode_Slow) KM_ENUM_VALUE(TestMode_Minus))

KM_VALUE_TYPE(TestRange, Test,
              KM_FIELD(m_min, "Min") KM_FIELD(m_max, "Max") KM_FIELD(m_label, "Label")
                  KM_FIELD(m_mode, "Mode"))

KM_CLASS(TestBase, DataContainer, Test,
         KM_FIELD(m_count, "Count") KM_FIELD(m_name, "Name") KM_FIELD(m_child, "Child")
             KM_FIELD(m_values, "Values") KM_FIELD(m_range, "Range"))

KM_CLASS(TestDerived, TestBase, Test,
         KM_FIELD(m_speed, "Speed") KM_FIELD(m_count2, "COUNT") KM_FIELD(m_items, "Items"))

KM_CLASS(TestSibling, TestBase, Test, KM_FIELD(m_flag, "Flag"))

KM_CLASS(TestOther, DataContainer, Test,
         KM_FIELD(m_count, "count") KM_FIELD(m_name, "Name") KM_FIELD(m_child, "child")
             KM_FIELD(m_extra, "Extra"))

KM_CLASS(TestService, TestService, Test, )
KM_CLASS(TestComponent, TestComponent, Test, )

namespace
{
constexpr size_t kRegionSize = 16 * 65536;
}

PagedTestAllocator::PagedTestAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment)
{
    m_region = static_cast<char*>(Platform::vmReserve(kRegionSize, true));
    registerPages(m_region, kRegionSize, this);
}

PagedTestAllocator::~PagedTestAllocator()
{
    unregisterPages(m_region, kRegionSize);
    Platform::vmRelease(m_region);
}

void* PagedTestAllocator::allocRaw(uint32_t size, uint32_t alignment)
{
    m_used = (m_used + alignment - 1) & ~size_t(alignment - 1);
    if (m_used + size > kRegionSize)
        return nullptr;
    void* block = m_region + m_used;
    m_used += size;
    allocated.push_back(block);
    return block;
}

void PagedTestAllocator::freeRaw(void* block, uint32_t)
{
    freed.push_back(block);
}

} // namespace km

namespace km
{
PagedTestAllocator& testAllocator()
{
    static PagedTestAllocator* s_allocator = new PagedTestAllocator();
    return *s_allocator;
}
} // namespace km
