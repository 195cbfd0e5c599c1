/*
 * Fills the advanced-features page and runs what its tiles open. Init builds the tile groups,
 * hands them to the view's adapter, posts the font task and arms a timer; when that fires,
 * StartPreview posts the task that draws the watermark preview. A click travels from list position
 * to group and item, then to an action, which RunTile carries out. The groups given to the adapter
 * are also the ones that clicks are looked up in, so both must stay the same.
 */
#include "desktop/main/mainadvance.h"

#include <memory>

#include "common/appcontext.h"
#include "desktop/adapter/advancedfeaturesadapter.h"
#include "desktop/advance/advancefeaturespage.h"
#include "desktop/template/templatelistdlg.h"
#include "desktop/template/watermarklistdlg.h"
#include "desktop/uicontrol/stileviewex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/slog.h"
#include "task/advancefeaturetask.h"
#include "task/adverttask.h"

// Both callbacks must be set: they are called without a test, and an empty std::function throws
// when called.
CMainAdvancePage::CMainAdvancePage(CZarixWindow& window, std::function<void()> addHighDefinition,
                                   std::function<bool()> quitting)
    : m_window(window), m_addHighDefinition(std::move(addHighDefinition)), m_quitting(std::move(quitting)) {}

void CMainAdvancePage::Init() {
    m_groups = BuildAdvancedFeatureGroups([this](const wchar_t* text) { return m_window.Tr(text); });
    if (auto* view = m_window.FindChildByName2<SOUI::STileViewEx>(L"tv_advan")) {
        SOUI::SAutoRefPtr<CAdvancedFeaturesAdapter> adapter;
        // Attach takes over the reference that new created; a plain assignment would add a second
        // one and the adapter would never be freed.
        adapter.Attach(new CAdvancedFeaturesAdapter);
        // m_adapter is a bare pointer that lives through the view's reference, so it is set only
        // when the view accepts the adapter. Otherwise it stays null and OnTileClick ignores
        // clicks.
        if (view->SetAdapter(adapter)) {
            m_adapter = adapter;
            m_adapter->SetOwner(view);
            m_adapter->SetData(m_groups);
        }
    }
    if (!m_quitting()) {
        m_window.Tasks().Post(std::make_unique<CZarixComponentFontTask>(CWindowTasks::Sink()),
                              [](const TaskResultOf<CZarixComponentFontTask>& r) {
                                  // Without data the font names already in the application context
                                  // are left as they were.
                                  if (r.data) CAppContext::GetInstance().SetFontNames(*r.data);
                              });
    }
    // The preview goes after the fonts; a timer, so that the window shows
    // at once instead of after a wait on this thread.
    m_window.SetTimer(kPreviewTimerId, kWaterMarkPreviewDelayMs);
}

void CMainAdvancePage::StartPreview() {
    // A window timer repeats until it is killed, so this makes the preview run once for each
    // arming, even when the checks below return early.
    m_window.KillTimer(kPreviewTimerId);
    const std::wstring dir = CAppContext::GetInstance().GetAdvanceDir();
    if (dir.empty() || m_quitting()) return;
    const _HostWaterMarkInfo mark =
        DefaultPreviewWaterMark([this](const wchar_t* text) { return m_window.Tr(text); });
    // The folder and file name are joined without a separator, so GetAdvanceDir has to end with
    // one. The picture is made by the task; only its failure is reported here.
    m_window.Tasks().Post(std::make_unique<CPreviewWaterMarkTask>(
                              CWindowTasks::Sink(), mark, dir + L"PreviewMark.png", kWaterMarkPreviewDpi),
                          [](const TaskResultOf<CPreviewWaterMarkTask>& r) {
                              if (!r.Succeeded())
                                  ZLOG(SOUI::LOG_LEVEL_ERROR,
                                       "the watermark preview picture could not be made");
                          });
}

void CMainAdvancePage::OnTileClick(SOUI::EventArgs* evt) {
    auto* click = dynamic_cast<SOUI::EventTVItemClick*>(evt);
    if (!click || !click->pItem || !m_adapter) return;
    // The view counts tiles in one flat sequence, while the actions are found by group and by
    // place within it; the adapter translates between the two.
    const int position = static_cast<int>(click->pItem->GetItemIndex());
    const int group = m_adapter->GetGroupIndex(position);
    const int item = m_adapter->GetItemIndex(position);
    RunTile(AdvancedTileActionOf(group, item, m_groups));
}

void CMainAdvancePage::RunTile(AdvancedTileAction action) {
    switch (action) {
        case AdvancedTileAction::MarginTemplates: {
            CAdvanceAddMarginDlg dlg;
            dlg.DoModal(m_window.m_hWnd);
            break;
        }
        case AdvancedTileAction::PageNumbers: {
            CAdvanceAddPageNumberDlg dlg;
            dlg.DoModal(m_window.m_hWnd);
            break;
        }
        case AdvancedTileAction::PageHeaders:
        case AdvancedTileAction::PageFooters: {
            // One dialog class serves both kinds: 1 opens it for headers, 2 for footers.
            CAdvanceAddPageHeadFooterDlg dlg(action == AdvancedTileAction::PageHeaders ? 1 : 2);
            dlg.DoModal(m_window.m_hWnd);
            break;
        }
        case AdvancedTileAction::WaterMarks: {
            CAdvanceAddWaterMarkDlg dlg;
            dlg.DoModal(m_window.m_hWnd);
            break;
        }
        case AdvancedTileAction::HighDefinition:
            // The one action here that opens no template list: it leaves for the add-file road
            // through the callback given to the constructor.
            m_addHighDefinition();
            break;
        case AdvancedTileAction::None:
            break;
    }
}
