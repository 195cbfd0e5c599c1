// The paged preview that the print-settings dialog and the advanced
// print-settings dialog both show: the list of sheets
// ("mclv_preview_list", one row per sheet, drawn by a CPreviewMcAdapter),
// the page label ("paper_text", "page of pages") with the previous and next
// buttons ("btn_previous", "btn_next"), and the zoom.  The dialogs keep the
// page state (their rules differ: the print dialog also takes a typed page
// and draws the neighbouring sheets ahead); this is the one home of how the
// preview's controls are driven.
//
// UI thread.
#pragma once

#include <string>

#include "platform/soui/core/sdef.h"

namespace SOUI {
class SHostWnd;
}
namespace ZarixComponent {
class IPrintNotify;
}
class CPreviewMcAdapter;

class CPagedPreview {
public:
    explicit CPagedPreview(SOUI::SHostWnd& host) : m_host(host) {}

    // Gives the list its adapter (the document component of componentFolder,
    // the program folder's when empty), which reports its sheets to notify;
    // answers it (held by the list), null without a list.
    CPreviewMcAdapter* Attach(const std::wstring& componentFolder,
                              ZarixComponent::IPrintNotify* notify) const;

    // The first sheet the list shows, 0 without a list.
    int FirstVisibleSheet() const;
    // Scrolls the list so that sheet shows at zoom; false (nothing done)
    // without a list or for a sheet outside 0..sheets-1.
    bool ScrollTo(int sheet, int sheets, float zoom) const;
    // Whether a wheel turn (WM_MOUSEWHEEL's parameters) is the preview's:
    // Ctrl held and the pointer over the visible list.  *change is then the
    // zoom change it asks for (WheelZoomStep).
    bool WheelOverPreview(SOUI::WPARAM keysAndDelta, SOUI::LPARAM screenPoint, float* change) const;
    // The label shows text; the buttons are enabled where they lead to a
    // sheet (page counts from 0).
    void ShowPage(const std::wstring& text, int page, int sheets) const;
    // Sets the adapter's zoom and answers the zoom it took (it keeps it in
    // its range); zoom unchanged without an adapter.
    static float SetZoom(CPreviewMcAdapter* adapter, float zoom);

    // One press of the zoom buttons.
    static constexpr float kZoomStep = 0.1f;
    // The zoom change of a wheel turn: kZoomStep per full notch (120), the
    // division towards zero.  Pure.
    static float WheelZoomStep(int wheelDelta) { return kZoomStep * static_cast<float>(wheelDelta / 120); }

private:
    SOUI::SHostWnd& m_host;
};
