// The offscreen backend: a virtual screen, an in-memory clipboard and a
// record of what the toolkit told the display.
#include <algorithm>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"

namespace SOUI {

// ---- clipboard ----

bool SMemClipboard::SetText(const SStringW& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_text = text;
    m_hasText = true;
    // Text and picture exclude each other: storing one drops the other, so a later read of the
    // other kind returns false.
    m_hasImage = false;
    m_png.clear();
    return true;
}

bool SMemClipboard::GetText(SStringW& out, size_t maxChars) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The flag decides, not the length: after SetText with an empty string this still succeeds and
    // gives empty text. On false, out keeps its old value.
    if (!m_hasText) return false;
    // At most maxChars are returned: "hello" with maxChars 3 gives "hel", with 10 the whole text.
    // Taking the minimum in size_t first keeps a huge maxChars from being cut by the cast to int.
    out = m_text.Left(static_cast<int>(std::min<size_t>(maxChars, static_cast<size_t>(m_text.GetLength()))));
    return true;
}

bool SMemClipboard::SetImagePng(const std::string& png) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_png = png;
    m_hasImage = true;
    m_hasText = false;
    m_text.Empty();
    return true;
}

bool SMemClipboard::GetImagePng(std::string& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_hasImage) return false;
    out = m_png;
    return true;
}

void SMemClipboard::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hasText = m_hasImage = false;
    m_text.Empty();
    m_png.clear();
}

// ---- the backend ----

SOffscreenBackend::SOffscreenBackend()
    : m_monitors{{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100}} {}

// Drops the window's entries, so queries for the handle fall back to their defaults: arrow cursor,
// IME enabled, empty caret rectangle, no drop target.
void SOffscreenBackend::OnDestroy(HWND hWnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cursors.erase(hWnd);
    m_ime.erase(hWnd);
    m_imeCaret.erase(hWnd);
    m_drop.erase(hWnd);
}

void SOffscreenBackend::OnSetCursor(HWND hWnd, HCURSOR cursor) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (hWnd) m_cursors[hWnd] = cursor;
}

std::vector<SMonitorInfo> SOffscreenBackend::GetMonitors() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_monitors;
}

CPoint SOffscreenBackend::GetCursorPos() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cursor;
}

void SOffscreenBackend::OnCursorPos(POINT pt) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cursor = pt;
}

void SOffscreenBackend::OnImeEnable(HWND hWnd, bool enable) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_ime[hWnd] = enable;
}

void SOffscreenBackend::OnImeCaret(HWND hWnd, const CRect& rcCaret) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_imeCaret[hWnd] = rcCaret;
}

void SOffscreenBackend::OnDropTargetChanged(HWND hWnd, bool registered) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_drop[hWnd] = registered;
}

void SOffscreenBackend::SetMonitors(const std::vector<SMonitorInfo>& monitors) {
    std::lock_guard<std::mutex> lock(m_lock);
    // An empty list is ignored, so the list set up by the constructor or an earlier call stays and
    // there is at least one monitor.
    if (!monitors.empty()) m_monitors = monitors;
}

HCURSOR SOffscreenBackend::GetCursorOf(HWND hWnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_cursors.find(hWnd);
    return it == m_cursors.end() ? IDC_ARROW : it->second;
}

bool SOffscreenBackend::IsImeEnabled(HWND hWnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_ime.find(hWnd);
    // A window without an entry counts as enabled; only an explicit OnImeEnable(hWnd, false) turns
    // this off.
    return it == m_ime.end() || it->second;
}

CRect SOffscreenBackend::GetImeCaret(HWND hWnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_imeCaret.find(hWnd);
    return it == m_imeCaret.end() ? CRect() : it->second;
}

bool SOffscreenBackend::IsDropTarget(HWND hWnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_drop.find(hWnd);
    return it != m_drop.end() && it->second;
}

SOffscreenBackend& GetOffscreenBackend() {
    // Never destroyed: windows of threads that end late may still call it.
    static SOffscreenBackend* backend = new SOffscreenBackend;
    return *backend;
}

// ---- the virtual screen ----

void SVirtualScreen::SetMonitors(const std::vector<SMonitorInfo>& monitors) {
    // Writes to the offscreen backend, while GetMonitors asks the current one, so the new list
    // shows up there only while the offscreen backend is in use.
    GetOffscreenBackend().SetMonitors(monitors);
}

std::vector<SMonitorInfo> SVirtualScreen::GetMonitors() {
    return GetWndBackend()->GetMonitors();
}

SMonitorInfo SVirtualScreen::MonitorFromRect(const RECT& rc) {
    std::vector<SMonitorInfo> monitors = GetMonitors();
    if (monitors.empty()) return SMonitorInfo{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), 100};
    SMonitorInfo best = monitors.front();
    // Starting at -1 lets the first monitor win even with an overlap of 0, so a rectangle outside
    // the whole screen area gets the first monitor. Equal areas keep the earlier one. With two
    // 1920 wide monitors side by side, a rectangle 100 high from x 1900 to 2000 overlaps them by
    // 2000 and 8000, so the second is chosen.
    long long bestArea = -1;
    for (const SMonitorInfo& m : monitors) {
        CRect i;
        long long area =
            i.IntersectRect(m.rcMonitor, rc) ? static_cast<long long>(i.Width()) * i.Height() : 0;
        if (area > bestArea) best = m, bestArea = area;
    }
    return best;
}

void SVirtualScreen::SetCursorPos(POINT pt) {
    GetOffscreenBackend().OnCursorPos(pt);
}

CPoint SVirtualScreen::GetCursorPos() {
    return GetWndBackend()->GetCursorPos();
}

}  // namespace SOUI
