#include "desktop/window/uimailbox.h"

#include <utility>

#include "platform/soui/core/ssimplewnd.h"

void CUiMailbox::Open(SOUI::HWND hWnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_closed) m_hWnd = hWnd;
}

void CUiMailbox::Close() {
    std::deque<Call> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_hWnd = nullptr;
        dropped.swap(m_posted);
    }
    // The calls' captures are freed outside the lock: they may hold the
    // last reference of something whose destructor takes it.
}

bool CUiMailbox::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hWnd != nullptr;
}

bool CUiMailbox::Send(const Call& call) {
    if (!call) return false;
    SOUI::HWND target = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        target = m_hWnd;
    }
    if (!target) return false;
    bool ran = false;
    // Open is checked again on the UI thread, right before the call runs: a
    // Close between the check above and the call's turn drops it.  The
    // captured references stay valid because this thread waits.
    SOUI::SendUiCall(target, [this, &call, &ran] {
        if (!IsOpen()) return;
        call();
        ran = true;
    });
    return ran;
}

bool CUiMailbox::Post(Call call) {
    if (!call) return false;
    SOUI::HWND target = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_hWnd) return false;
        target = m_hWnd;
        m_posted.push_back(std::move(call));
    }
    // A lost wake-up (the window is being destroyed) leaves the call queued
    // until Close frees it.
    SOUI::PostMessage(target, WM_UI_POSTED, 0, 0);
    return true;
}

int CUiMailbox::RunPosted() {
    int ran = 0;
    for (;;) {
        Call call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_hWnd || m_posted.empty()) return ran;
            call = std::move(m_posted.front());
            m_posted.pop_front();
        }
        call();
        ++ran;
    }
}
