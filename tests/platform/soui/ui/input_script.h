// Scripted input for window tests: what a user does, through the same
// input functions a desktop backend calls (SInput, screen coordinates), and
// the loop of the test's thread run until nothing is left to do.
//
// SIdleScript runs its steps one at a time whenever the thread's loop runs
// idle, so that a test can act inside a modal dialog's or a popup's loop:
//   SIdleScript script;
//   script.Then([&] { ClickAt(dlg, okButton); });
//   EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
#pragma once

#include <deque>
#include <functional>

#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/ui/shostwnd.h"

namespace soui_test {

// Handles everything that is due on the thread's queue.
inline void Pump() {
    while (SOUI::SMessageLoop::GetCurrent()->PumpPending() > 0) {
    }
}

inline SOUI::CPoint ToScreen(SOUI::SHostWnd& host, SOUI::CPoint client) {
    host.ClientToScreen(&client);
    return client;
}

// The centre of a window of the host's tree, on the screen.
inline SOUI::CPoint ScreenCentre(SOUI::SHostWnd& host, SOUI::SWindow* w) {
    return ToScreen(host, w->GetWindowRect().CenterPoint());
}

inline void ClickAt(SOUI::SHostWnd& host, SOUI::CPoint client) {
    SOUI::SInput::Click(ToScreen(host, client));
}

inline void Click(SOUI::SHostWnd& host, SOUI::SWindow* w) {
    SOUI::SInput::Click(ScreenCentre(host, w));
}

// A key pressed and released (with the character it types, when any).
inline void Key(SOUI::UINT vk, wchar_t ch = 0) {
    SOUI::SInput::Key(vk, ch);
}

// A key pressed while a modifier (VK_SHIFT, VK_CONTROL) is held.
inline void KeyWith(SOUI::UINT modifier, SOUI::UINT vk, wchar_t ch = 0) {
    SOUI::SInput::KeyDown(modifier);
    SOUI::SInput::Key(vk, ch);
    SOUI::SInput::KeyUp(modifier);
}

// Sets an attribute after loading (as the program does at run time).
inline SOUI::HRESULT Attr(SOUI::SObject* obj, const wchar_t* name, const wchar_t* value) {
    return obj->SetAttribute(SOUI::SStringW(name), SOUI::SStringW(value), FALSE);
}

inline void Type(const SOUI::SStringW& text) {
    SOUI::SInput::Chars(text);
}

class SIdleScript : public SOUI::IIdleHandler {
public:
    SIdleScript() { SOUI::SMessageLoop::GetCurrent()->AddIdleHandler(this); }
    ~SIdleScript() override { SOUI::SMessageLoop::GetCurrent()->RemoveIdleHandler(this); }
    SIdleScript& Then(std::function<void()> step) {
        m_steps.push_back(std::move(step));
        return *this;
    }
    bool Done() const { return m_steps.empty(); }
    SOUI::BOOL OnIdle() override {
        if (m_steps.empty()) return FALSE;
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
        // Keeps the loop going to the next step even when this one queued
        // nothing.
        SOUI::PostMessage(nullptr, SOUI::WM_NULL);
        return TRUE;
    }

private:
    std::deque<std::function<void()>> m_steps;
};

}  // namespace soui_test
