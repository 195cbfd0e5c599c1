// The system clipboard (ISClipboard) over GtkClipboard, the CLIPBOARD
// selection: text as UTF-8, images as pixbufs (PNG bytes on the toolkit's
// side).  GTK is used on the UI thread only: calls from other threads are
// handed to it and wait for the answer (at most kCrossThreadWaitMs; false
// after that).
//
// Reading waits for the owner of the clipboard, which may be another
// program; meanwhile GTK runs a loop of its own in which the toolkit's
// messages are not served (GtkServiceSuppressed), so that no toolkit code
// runs in the middle of the caller's.
#pragma once

#include <thread>

#include "platform/soui/core/sbackend.h"

namespace SOUI {

class SGtkClipboard : public ISClipboard {
public:
    static constexpr int kCrossThreadWaitMs = 5000;

    explicit SGtkClipboard(std::thread::id uiThread) : m_uiThread(uiThread) {}
    bool SetText(const SStringW& text) override;
    bool GetText(SStringW& out, size_t maxChars) override;
    bool SetImagePng(const std::string& png) override;
    bool GetImagePng(std::string& out) override;

private:
    std::thread::id m_uiThread;
};

// Whether the toolkit's queue is kept out of GLib loops now (a clipboard
// read is waiting); on the UI thread.
bool GtkServiceSuppressed();

}  // namespace SOUI
