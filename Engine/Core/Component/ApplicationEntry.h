// A named entry of the application, with the integer its creator gives and its start time. An
// entry made while an application lives is linked into that application's entry list (the
// application makes the first, "main"); its destruction unlinks it. Entries made while no
// application lives are not linked, and an application that ends before its entries leaves
// them unlinked.
//
// Entry points: named entries with a value and a start time; made while an application lives they
// link into its list; the application makes "main" (value 0) and deletes it at its end, and unlinks
// entries that outlive it.
#pragma once

#include <cstdint>

namespace km
{

class ApplicationEntry
{
public:
    ApplicationEntry(const char* name, int32_t value);
    ~ApplicationEntry();
    ApplicationEntry(const ApplicationEntry&) = delete;
    ApplicationEntry& operator=(const ApplicationEntry&) = delete;

    const char* getName() const { return m_name; }
    int32_t getValue() const { return m_value; }
    uint32_t getStartTime() const { return m_startTime; }
    bool isLinked() const { return m_linked; }

private:
    friend class ApplicationBase;

    const char* m_name;
    int32_t m_value;
    uint32_t m_reserved0 = 0; // nothing reads these two words
    uint32_t m_reserved1 = 1;
    uint32_t m_startTime;
    bool m_linked = false;
};

} // namespace km
