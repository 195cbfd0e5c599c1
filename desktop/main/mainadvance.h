// CMainAdvancePage: the main window's advanced-features page ("tv_advan"):
// its tiles, the tasks that prepare the watermark editor's preview (the
// fonts first, then the default watermark's picture, without the UI thread
// waiting), and what a tile opens: a template kind's list dialog, modal over
// the window, or the add-file road in high definition.
//
// It owns the page's tile groups and its adapter (held by the view).  UI
// thread only.
#pragma once

#include <functional>

#include "common/jsonstruct.h"
#include "common/records/advancefeaturerecords.h"
#include "desktop/advance/advancefeaturespage.h"
#include "desktop/window/windowkit.h"

class CAdvancedFeaturesAdapter;

class CMainAdvancePage {
public:
    // The window's timer that renders the default watermark's preview.
    static constexpr SOUI::UINT_PTR kPreviewTimerId = 1004;

    // window: the main window that holds the page and runs its tasks;
    // addHighDefinition: the add-file road of the "HD printing" tile;
    // quitting: true once the program quits (no task is started then).
    CMainAdvancePage(CZarixWindow& window, std::function<void()> addHighDefinition,
                     std::function<bool()> quitting);

    // Fills the page's tiles, starts the font task and arms kPreviewTimerId.
    void Init();
    // kPreviewTimerId: renders the default watermark's preview.
    void StartPreview();
    // A tile of "tv_advan" was clicked: runs it.
    void OnTileClick(SOUI::EventArgs* evt);
    void RunTile(AdvancedTileAction action);

    // The tiles as the page built them (null adapter before Init).
    CAdvancedFeaturesAdapter* Adapter() const { return m_adapter; }
    const ArrayStruct<_HostAdvanFeatureInfo>& Groups() const { return m_groups; }

private:
    CZarixWindow& m_window;
    std::function<void()> m_addHighDefinition;
    std::function<bool()> m_quitting;
    CAdvancedFeaturesAdapter* m_adapter = nullptr;  // held by its view
    ArrayStruct<_HostAdvanFeatureInfo> m_groups;
};
