// The main window's advanced-features page: its tiles, the tasks that
// prepare the watermark editor's preview, and what a tile opens.
#include "common/appcontext.h"
#include "desktop/adapter/advancedfeaturesadapter.h"
#include "desktop/advance/advancefeaturespage.h"
#include "desktop/main/maindlg.h"
#include "desktop/template/templatelistdlg.h"
#include "desktop/template/watermarklistdlg.h"
#include "desktop/uicontrol/stileviewex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/slog.h"
#include "task/advancefeaturetask.h"
#include "task/adverttask.h"

// Builds the groups before the view is looked up, since the adapter is filled from m_advanGroups
// and a later click is resolved against the same member.
void CMainDlg::InitAdvancedFeatures() {
    m_advanGroups = BuildAdvancedFeatureGroups([this](const wchar_t* text) { return Tr(text); });
    if (auto* view = FindChildByName2<SOUI::STileViewEx>(L"tv_advan")) {
        SOUI::SAutoRefPtr<CAdvancedFeaturesAdapter> adapter;
        // Attach takes over the reference that new created without adding another, so the smart
        // pointer's release balances it.
        adapter.Attach(new CAdvancedFeaturesAdapter);
        // m_advanAdapter is set only once the view has accepted the adapter; otherwise it is left
        // as it was, and OnAdvancedFeatureClick ignores clicks while it is null.
        if (view->SetAdapter(adapter)) {
            m_advanAdapter = adapter;
            m_advanAdapter->SetOwner(view);
            m_advanAdapter->SetData(m_advanGroups);
        }
    }
    Post(new CZarixComponentFontTask(CWindowTasks::Sink()),
         [](const TaskResultOf<CZarixComponentFontTask>& r) {
             // A result without data leaves the context's font names untouched.
             if (r.data) CAppContext::GetInstance().SetFontNames(*r.data);
         });
    // The preview goes after the fonts; a timer, so that the window shows
    // at once instead of after a wait on this thread.
    SetTimer(kWaterMarkPreviewTimerId, kWaterMarkPreviewDelayMs);
}

void CMainDlg::StartWaterMarkPreview() {
    // A window timer repeats until it is killed, so this comes before the early return: one tick
    // makes at most one preview, even when there is no directory.
    KillTimer(kWaterMarkPreviewTimerId);
    const std::wstring dir = CAppContext::GetInstance().GetAdvanceDir();
    if (dir.empty()) return;
    const _HostWaterMarkInfo mark = DefaultPreviewWaterMark([this](const wchar_t* text) { return Tr(text); });
    // The file name is appended to dir as it stands, so dir has to end with a path separator for
    // the picture to land inside it.
    Post(
        new CPreviewWaterMarkTask(CWindowTasks::Sink(), mark, dir + L"PreviewMark.png", kWaterMarkPreviewDpi),
        [](const TaskResultOf<CPreviewWaterMarkTask>& r) {
            if (!r.Succeeded())
                ZLOG(SOUI::LOG_LEVEL_ERROR, "the watermark preview picture could not be made");
        });
}

void CMainDlg::OnAdvancedFeatureClick(SOUI::EventArgs* evt) {
    auto* click = dynamic_cast<SOUI::EventTVItemClick*>(evt);
    if (!click || !click->pItem || !m_advanAdapter) return;
    const int position = static_cast<int>(click->pItem->GetItemIndex());
    const int group = m_advanAdapter->GetGroupIndex(position);
    const int item = m_advanAdapter->GetItemIndex(position);
    // The view counts tiles in one running position; the adapter splits it into a group and an
    // item in that group, which together select the action.
    RunAdvancedTile(AdvancedTileActionOf(group, item, m_advanGroups));
}

void CMainDlg::RunAdvancedTile(AdvancedTileAction action) {
    switch (action) {
        case AdvancedTileAction::MarginTemplates: {
            CAdvanceAddMarginDlg dlg;
            // DoModal returns only when the dialog has closed, so a dialog on the stack lives long
            // enough.
            dlg.DoModal(m_hWnd);
            break;
        }
        case AdvancedTileAction::PageNumbers: {
            CAdvanceAddPageNumberDlg dlg;
            dlg.DoModal(m_hWnd);
            break;
        }
        case AdvancedTileAction::PageHeaders:
        case AdvancedTileAction::PageFooters: {
            // One dialog class serves both tiles: PageHeaders passes 1, PageFooters passes 2.
            CAdvanceAddPageHeadFooterDlg dlg(action == AdvancedTileAction::PageHeaders ? 1 : 2);
            dlg.DoModal(m_hWnd);
            break;
        }
        case AdvancedTileAction::WaterMarks: {
            CAdvanceAddWaterMarkDlg dlg;
            dlg.DoModal(m_hWnd);
            break;
        }
        case AdvancedTileAction::HighDefinition:
            OnBtnAddPrint(true);
            break;
        case AdvancedTileAction::None:
            break;
    }
}
