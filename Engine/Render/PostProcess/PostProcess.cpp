// The stand-in post-processing: screen passes borrow the immediate render context and draw
// nothing.
#include "Engine/Render/PostProcess/PostProcess.h"

#include "Engine/Render/Dx11/DxRenderer.h"

namespace km
{

DxRenderContext* NullPostProcess::begin()
{
    if (!g_dxRenderer || m_inPass)
    {
        return m_context;
    }
    m_context = g_dxRenderer->acquireImmediateRenderContext();
    m_inPass = true;
    return m_context;
}

void NullPostProcess::end()
{
    if (!m_inPass)
    {
        return;
    }
    if (g_dxRenderer)
    {
        g_dxRenderer->releaseImmediateRenderContext(m_context);
    }
    m_context = nullptr;
    m_inPass = false;
}

} // namespace km
