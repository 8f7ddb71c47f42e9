// The list anchor swap, shared by every list instance.
#include "External/Qv/qvstl/List.h"

#include <utility>

namespace qvstl
{

void listSwapAnchors(ListNodeBase& a, ListNodeBase& b)
{
    std::swap(a.m_next, b.m_next);
    std::swap(a.m_prev, b.m_prev);
    // An anchor whose new next is the other anchor took over an empty list.
    const bool aEmpty = a.m_next == &b;
    const bool bEmpty = b.m_next == &a;
    if (aEmpty)
        a.m_next = a.m_prev = &a;
    else
    {
        a.m_next->m_prev = &a;
        a.m_prev->m_next = &a;
    }
    if (bEmpty)
        b.m_next = b.m_prev = &b;
    else
    {
        b.m_next->m_prev = &b;
        b.m_prev->m_next = &b;
    }
}

} // namespace qvstl
