// Listener lists: array order, user data, storage address without flag bits, empty lists,
// listeners that change the list while they are notified.
#include "Engine/Core/Reflection/ListenerList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// A list whose pair array is replaced on every change, as the property tables do. The array a
// change leaves behind is filled with pairs of a listener that must never be called, so reading
// it after the change shows.
class ChangingList
{
public:
    explicit ChangingList(PropertyListener* stale) : m_stale(stale) {}
    void set(std::vector<ListenerPair> pairs)
    {
        if (!m_arrays.empty())
            for (ListenerPair& p : m_arrays.back())
                p = {m_stale, 0};
        m_arrays.push_back(std::move(pairs));
        list.listenerWord =
            reinterpret_cast<uintptr_t>(m_arrays.back().data()) | ListenerList::kArrayBit;
        list.third = m_arrays.back().size();
    }
    std::vector<ListenerPair> current() const { return m_arrays.back(); }
    void remove(PropertyListener* listener)
    {
        std::vector<ListenerPair> pairs;
        for (const ListenerPair& p : current())
            if (p.listener != listener)
                pairs.push_back(p);
        set(pairs);
    }
    ListenerList list;

private:
    PropertyListener* m_stale;
    std::vector<std::vector<ListenerPair>> m_arrays;
};

class ActingListener final : public PropertyListener
{
public:
    ActingListener(int id, std::vector<int>& log) : m_id(id), m_log(log) {}
    void onPropertyChanged(const PropertyChangeEvent*) override
    {
        m_log.push_back(m_id);
        if (action)
            action();
    }
    std::function<void()> action;

private:
    int m_id;
    std::vector<int>& m_log;
};

TEST(ListenerList, ListenersMayChangeTheListWhileNotified)
{
    std::vector<int> log;
    ActingListener stale(-1, log), a(1, log), b(2, log), c(3, log), d(4, log);
    struct Case
    {
        const char* what;
        std::function<void(ChangingList&)> change; // done by listener a, the first
        std::vector<int> calls;
    };
    const Case cases[] = {
        {"a removes itself", [&](ChangingList& l) { l.remove(&a); }, {1, 2, 3}},
        {"a removes b", [&](ChangingList& l) { l.remove(&b); }, {1, 3}},
        {"a adds d",
         [&](ChangingList& l)
         {
             auto pairs = l.current();
             pairs.push_back({&d, 4});
             l.set(pairs);
         },
         {1, 2, 3}},
        {"a removes b and c, leaving one",
         [&](ChangingList& l)
         {
             l.remove(&b);
             l.remove(&c);
         },
         {1}},
    };
    for (const Case& k : cases)
    {
        ChangingList changing(&stale);
        changing.set({{&a, 1}, {&b, 2}, {&c, 3}});
        a.action = [&] { k.change(changing); };
        log.clear();
        changing.list.notify();
        EXPECT_EQ(log, k.calls) << k.what;
    }
}

TEST(ListenerList, ManyListenersAreAllCalled)
{
    std::vector<int> log;
    std::vector<std::unique_ptr<ActingListener>> listeners;
    std::vector<ListenerPair> pairs;
    for (int i = 0; i < 40; ++i)
    {
        listeners.push_back(std::make_unique<ActingListener>(i, log));
        pairs.push_back({listeners.back().get(), uintptr_t(i)});
    }
    ActingListener stale(-1, log);
    ChangingList changing(&stale);
    changing.set(pairs);
    listeners[0]->action = [&] { changing.remove(listeners[0].get()); };
    changing.list.notify();
    ASSERT_EQ(log.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(log[i], i);
}

} // namespace
} // namespace km
