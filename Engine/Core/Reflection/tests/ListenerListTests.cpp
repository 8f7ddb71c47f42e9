// Listener lists: array order, user data, storage address without flag bits, empty lists.
#include "Engine/Core/Reflection/ListenerList.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{
namespace
{

struct Call
{
    int id;
    uintptr_t data;
    void* value;
};

class RecordingListener final : public PropertyListener
{
public:
    RecordingListener(int id, std::vector<Call>& log) : m_id(id), m_log(log) {}
    void onPropertyChanged(const PropertyChangeEvent* event) override
    {
        m_log.push_back({m_id, event->userData, event->value});
    }

private:
    int m_id;
    std::vector<Call>& m_log;
};

TEST(ListenerList, ArrayFormCallsInArrayOrder)
{
    std::vector<Call> log;
    RecordingListener a(1, log), b(2, log), c(3, log);
    alignas(16) float value = 0;
    ListenerPair pairs[3] = {{&b, 20}, {&a, 10}, {&c, 30}};
    ListenerList list;
    list.valueWord = reinterpret_cast<uintptr_t>(&value) | 3; // both flag bits set
    list.listenerWord = reinterpret_cast<uintptr_t>(pairs) | ListenerList::kArrayBit;
    list.third = 3;
    list.notify();
    ASSERT_EQ(log.size(), 3u);
    const int ids[] = {2, 1, 3};
    const uintptr_t data[] = {20, 10, 30};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(log[i].id, ids[i]);
        EXPECT_EQ(log[i].data, data[i]);
        EXPECT_EQ(log[i].value, &value);
    }
}

TEST(ListenerList, SingleAndEmptyForms)
{
    std::vector<Call> log;
    RecordingListener a(1, log);
    alignas(16) int32_t value = 0;
    ListenerList list;
    list.valueWord = reinterpret_cast<uintptr_t>(&value);
    list.notify();
    EXPECT_TRUE(log.empty());
    list.listenerWord = reinterpret_cast<uintptr_t>(&a);
    list.third = 77;
    const int32_t v = 5;
    writeProperty(&list, &v, sizeof v);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].data, 77u);
    EXPECT_EQ(log[0].value, &value);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(list.valueWord & ListenerList::kWrittenBit, ListenerList::kWrittenBit);
    writeProperty(nullptr, &v, sizeof v); // no list: nothing written
}

} // namespace
} // namespace km
