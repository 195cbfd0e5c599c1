/*
 * Ties a host window's preview list to its page adapter and turns zoom, wheel and paging input
 * into calls on them. The controls are looked up by name on each call, so a missing one is skipped
 * or reported by the return value. Attach comes first, as SetZoom works on the adapter it returns.
 */
#include "desktop/advance/pagedpreview.h"

#include "desktop/adapter/previewmcadapter.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/shostwnd.h"

namespace {

constexpr const wchar_t* kList = L"mclv_preview_list";

void SetEnabled(SOUI::SWindow* w, bool enabled) {
    if (w) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

}  // namespace

CPreviewMcAdapter* CPagedPreview::Attach(const std::wstring& componentFolder,
                                         ZarixComponent::IPrintNotify* notify) const {
    auto* list = m_host.FindChildByName2<SOUI::SMcListViewEx>(kList);
    if (!list) return nullptr;
    SOUI::SAutoRefPtr<CPreviewMcAdapter> adapter;
    // The smart pointer takes over the new object's reference without adding one, so a refused
    // SetAdapter frees the adapter on return.
    adapter.Attach(componentFolder.empty() ? new CPreviewMcAdapter : new CPreviewMcAdapter(componentFolder));
    if (!list->SetAdapter(adapter)) return nullptr;
    adapter->SetOwner(list);
    adapter->SetNotify(notify);
    adapter->SetPageCount(0);
    // The caller gets a plain pointer that carries no reference of its own.
    return adapter;
}

int CPagedPreview::FirstVisibleSheet() const {
    auto* list = m_host.FindChildByName2<SOUI::SMcListViewEx>(kList);
    return list ? std::max(0, list->GetFirstVisibleItem()) : 0;
}

bool CPagedPreview::ScrollTo(int sheet, int sheets, float zoom) const {
    auto* list = m_host.FindChildByName2<SOUI::SMcListViewEx>(kList);
    // Sheets count from 0: with 3 sheets, 0 to 2 pass; with none, every jump is refused.
    if (!list || sheet < 0 || sheet >= sheets) return false;
    list->ScrollToItem(zoom, sheet);
    return true;
}

bool CPagedPreview::WheelOverPreview(SOUI::WPARAM keysAndDelta, SOUI::LPARAM screenPoint,
                                     float* change) const {
    if (!(SOUI::LOWORD(keysAndDelta) & SOUI::MK_CONTROL)) return false;
    SOUI::SWindow* list = m_host.FindChildByName(kList);
    if (!list || !list->IsVisible(TRUE)) return false;
    // The signed casts keep negative screen coordinates: 0xFFF6 is -10, not 65526.
    SOUI::CPoint pt(static_cast<short>(SOUI::LOWORD(screenPoint)),
                    static_cast<short>(SOUI::HIWORD(screenPoint)));
    SOUI::ScreenToClient(m_host.m_hWnd, &pt);
    if (!list->GetWindowRect().PtInRect(pt)) return false;
    *change = WheelZoomStep(static_cast<short>(SOUI::HIWORD(keysAndDelta)));
    return true;
}

void CPagedPreview::ShowPage(const std::wstring& text, int page, int sheets) const {
    if (SOUI::SWindow* label = m_host.FindChildByName(L"paper_text"))
        label->SetWindowText(SOUI::SStringW(text));
    SetEnabled(m_host.FindChildByName(L"btn_previous"), page > 0);
    // With one sheet, page 0 disables both buttons.
    SetEnabled(m_host.FindChildByName(L"btn_next"), page + 1 < sheets);
}

float CPagedPreview::SetZoom(CPreviewMcAdapter* adapter, float zoom) {
    if (!adapter) return zoom;
    adapter->SetZoom(zoom);
    // Read back, so the caller keeps the zoom the adapter holds.
    return adapter->GetZoom();
}
