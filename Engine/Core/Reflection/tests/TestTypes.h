// Small reflected types for the tests, and an allocator that owns its pages and counts blocks.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(Test)

enum TestMode : int32_t
{
    TestMode_Fast = 0,
    TestMode_Slow = 1,
    TestMode_Minus = -1,
};
KM_DECLARE_REFLECTED_ENUM(TestMode)

struct TestRange
{
    KM_REFLECTED_VALUE_TYPE(TestRange)
    float m_min = 0.0f;
    float m_max = 1.0f;
    String m_label;
    TestMode m_mode = TestMode_Slow;
};

class TestBase : public DataContainer
{
    KM_REFLECTED_CLASS(TestBase)
public:
    int32_t m_count = 7;
    CString m_name;
    RefPtr<DataContainer> m_child;
    Array<float> m_values;
    TestRange m_range;
};

class TestDerived : public TestBase
{
    KM_REFLECTED_CLASS(TestDerived)
public:
    float m_speed = 1.5f;
    int32_t m_count2 = 3;
    RefArray<DataContainer> m_items;
};

// Constructed after TestDerived: first in TestBase's child list.
class TestSibling : public TestBase
{
    KM_REFLECTED_CLASS(TestSibling)
public:
    uint8_t m_flag = 1;
};

// Unrelated to TestBase: copies match fields by name.
class TestOther : public DataContainer
{
    KM_REFLECTED_CLASS(TestOther)
public:
    int32_t m_count = -1;
    String m_name;
    RefPtr<DataContainer> m_child;
    double m_extra = 2.0;
};

// A root that is not a data object.
class TestService
{
    KM_REFLECTED_ROOT_CLASS(TestService)
public:
    virtual ~TestService() = default;
};

class TestComponent
{
    KM_REFLECTED_ROOT_CLASS(TestComponent)
public:
    virtual ~TestComponent() = default;
};

// Owns 1 MB of 64 KB pages registered in the page table; bump allocation; counts releases.
class PagedTestAllocator final : public Allocator
{
public:
    PagedTestAllocator();
    ~PagedTestAllocator() override;
    void* allocRaw(uint32_t size, uint32_t alignment) override;
    void freeRaw(void* block, uint32_t size) override;

    std::vector<void*> allocated;
    std::vector<void*> freed;

private:
    char* m_region;
    size_t m_used = 0;
};

// The one instance of the test binary (the page table keeps every owner for good).
PagedTestAllocator& testAllocator();

} // namespace km
