// The report path: stamping, the serializer and its fallback text, and the listeners.
#include "TelemetryTestTypes.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

TEST(TelemetryTransactionType, FirstTwoFieldsAreTheIdentityCStrings)
{
    const ClassInfo& type = TelemetryTransaction::s_typeInfo;
    EXPECT_STREQ(type.getName(), "TelemetryTransaction");
    ASSERT_EQ(type.fieldCount(), 2u);
    const FieldInfoData* fields = type.fieldRecords();
    EXPECT_STREQ(fields[0].name, "ProcessStamp");
    EXPECT_STREQ(fields[1].name, "TypeName");
    EXPECT_EQ(fields[0].type->getKind(), uint32_t(TypeKind_CString));
    EXPECT_EQ(fields[1].type->getKind(), uint32_t(TypeKind_CString));
    EXPECT_LT(fields[0].offset, fields[1].offset);
    EXPECT_EQ(LapTransaction::s_typeInfo.getSuper(), &TelemetryTransaction::s_typeInfo);
}

TEST(TelemetryReport, NoSerializerTextReachesEveryListenerInOrder)
{
    TelemetryManager manager;
    std::vector<int> order;
    RecordingListener listeners[3];
    for (int i = 0; i < 3; ++i)
    {
        listeners[i].order = &order;
        listeners[i].id = i;
        manager.addListener(&listeners[i]);
    }
    LapTransaction transaction;
    manager.report(transaction);
    manager.report(transaction);

    for (RecordingListener& listener : listeners)
    {
        const std::vector<std::string> expected(2,
                                                "No TelemetrySerializer set in TelemetryManager");
        EXPECT_EQ(listener.texts(), expected);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // The transaction was stamped all the same.
    EXPECT_STREQ(transaction.m_processStamp.c_str(), manager.processStamp());
    EXPECT_STREQ(transaction.m_typeName.c_str(), "LapTransaction");
}

TEST(TelemetryReport, StampWritesTheIdentityPair)
{
    TelemetryManager manager;
    LapTransaction lap;
    lap.m_processStamp.assign("stale");
    manager.stampTransaction(lap);
    EXPECT_STREQ(lap.m_processStamp.c_str(), manager.processStamp());
    EXPECT_STREQ(lap.m_typeName.c_str(), "LapTransaction");
    EXPECT_STREQ(manager.lastTypeName(), "LapTransaction");

    TelemetryTransaction plain;
    manager.stampTransaction(plain);
    EXPECT_STREQ(plain.m_typeName.c_str(), "TelemetryTransaction");
    EXPECT_STREQ(manager.lastTypeName(), "TelemetryTransaction");
    EXPECT_STREQ(lap.m_typeName.c_str(), "LapTransaction"); // copies, not shared
}

TEST(TelemetryReport, SerializerTextReachesListeners)
{
    int destroyed = 0;
    TelemetryManager manager;
    manager.setSerializer(new CountingSerializer(&destroyed));
    RecordingListener listener;
    manager.addListener(&listener);

    LapTransaction lap;
    lap.m_lap = 4;
    manager.report(lap);

    const std::string expected = std::string("LapTransaction|") + manager.processStamp() + "|4";
    EXPECT_EQ(listener.texts(), std::vector<std::string>{expected});

    String direct;
    manager.serialize(direct, lap);
    EXPECT_STREQ(direct.c_str(), expected.c_str());
    EXPECT_EQ(destroyed, 0);
}

TEST(TelemetryReport, SerializerOwnership)
{
    int firstDestroyed = 0;
    int secondDestroyed = 0;
    {
        TelemetryManager manager;
        auto* first = new CountingSerializer(&firstDestroyed);
        manager.setSerializer(first);
        manager.setSerializer(first); // the same one again is kept, not destroyed
        EXPECT_EQ(firstDestroyed, 0);
        manager.setSerializer(new CountingSerializer(&secondDestroyed));
        EXPECT_EQ(firstDestroyed, 1); // installing a second destroys the first
        EXPECT_EQ(secondDestroyed, 0);
    }
    EXPECT_EQ(firstDestroyed, 1);
    EXPECT_EQ(secondDestroyed, 1); // the manager's destruction takes the last one
}

TEST(TelemetryReport, RemovingTheSerializerBringsBackTheFallback)
{
    int destroyed = 0;
    TelemetryManager manager;
    manager.setSerializer(new CountingSerializer(&destroyed));
    manager.setSerializer(nullptr);
    EXPECT_EQ(destroyed, 1);
    String text("previous");
    LapTransaction lap;
    manager.serialize(text, lap);
    EXPECT_STREQ(text.c_str(), TelemetryManager::kNoSerializerText);
}

TEST(TelemetryReport, ListenerForms)
{
    TelemetryManager manager;
    RecordingListener a;
    RecordingListener b;
    TelemetryListener* slot = &b;
    TelemetryListener* nullSlot = nullptr;
    manager.addListener(&a);
    manager.addListener(&slot);
    manager.addListener(static_cast<TelemetryListener*>(nullptr)); // ignored
    manager.addListener(&nullSlot);                                // ignored
    manager.addListener(static_cast<TelemetryListener* const*>(nullptr));
    EXPECT_EQ(manager.listenerCount(), 2u);

    LapTransaction lap;
    manager.report(lap);
    EXPECT_EQ(a.texts().size(), 1u);
    EXPECT_EQ(b.texts().size(), 1u);
}

namespace
{
// Adds another listener and sends an event from inside a report.
class ChainingListener : public TelemetryListener
{
public:
    ChainingListener(TelemetryManager& manager, TelemetryListener& next)
        : m_manager(manager), m_next(next)
    {
    }
    void onReport(const char*) override
    {
        ++calls;
        m_manager.addListener(&m_next);
        m_manager.sendEvent(m_manager.beginEvent(1, 2, 3));
    }
    int calls = 0;

private:
    TelemetryManager& m_manager;
    TelemetryListener& m_next;
};
} // namespace

TEST(TelemetryReport, ListenerAddedDuringAReportHearsTheNextOne)
{
    TelemetryManager manager;
    RecordingSink sink;
    manager.setEventSink(&sink);
    RecordingListener late;
    ChainingListener chaining(manager, late);
    manager.addListener(&chaining);

    LapTransaction lap;
    manager.report(lap);
    EXPECT_EQ(chaining.calls, 1);
    EXPECT_TRUE(late.texts().empty());
    EXPECT_EQ(sink.calls().size(), 2u);

    manager.report(lap);
    EXPECT_EQ(late.texts().size(), 1u);
}

namespace
{
// Counts the texts it writes.
class CallCountingSerializer final : public TelemetrySerializer
{
public:
    explicit CallCountingSerializer(int* calls) : m_calls(calls) {}
    void serialize(String& output, const TelemetryTransaction&) override
    {
        ++*m_calls;
        output = "counted";
    }

private:
    int* m_calls;
};
} // namespace

TEST(TelemetryReport, WithoutListenersTheSerializerStillRuns)
{
    int calls = 0;
    TelemetryManager manager;
    manager.setSerializer(new CallCountingSerializer(&calls));
    LapTransaction lap;
    manager.report(lap);
    manager.report(lap);
    EXPECT_EQ(calls, 2);
    EXPECT_STREQ(lap.m_typeName.c_str(), "LapTransaction");
}
