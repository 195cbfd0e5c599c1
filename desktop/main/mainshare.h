// CMainSharePage: the main window's "My share" page: the account's printers
// it may share ("mclv_share_list") with their count, the selected printer's
// name and model, and the people who joined it ("lv_tile_view"), with the
// manage mode that deletes them.
//
// It holds the page's two adapters (held by their views).  UI thread only.
#pragma once

#include <functional>
#include <vector>

#include "common/records/printerrecords.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/window/windowkit.h"

class CSharePrinterMcAdapter;
class CShareUserInfoAdapter;

// What the share page needs of the main window besides the window itself.
struct MainSharePort {
    std::function<void(const SOUI::SStringW& text, int type)> toast;
    // A box with OK and Cancel over the window: true on OK.
    std::function<bool(const SOUI::SStringW& text)> confirm;
    // true once the program quits (no task is started then).
    std::function<bool()> quitting;
    // "Invite": the share dialog for the selected printer of the page.
    std::function<void()> invite;
};

class CMainSharePage {
public:
    CMainSharePage(CZarixWindow& window, MainSharePort port);

    // The adapters, made by the window with the other lists (null before,
    // or when the layout lacks the view).
    void SetAdapters(CSharePrinterMcAdapter* printers, CShareUserInfoAdapter* users);
    CSharePrinterMcAdapter* Printers() const { return m_printers; }
    CShareUserInfoAdapter* Users() const { return m_users; }

    // The account's printers: the page keeps its selection, or selects the
    // first; the selected printer's people are fetched again.
    void Fill(const std::vector<_HostPrinterInfo>& printers);
    // The sign-out: no printers, no people.
    void Clear();
    // The list's count changed: the counter and what an empty page hides.
    void UpdateCount(int count);
    // The printer at newRow shown (an enterprise account has no share
    // page); its people are fetched when the row is shown again or first.
    void ShowDetails(int oldRow, int newRow);
    // The people of a printer, with the loading panel while they come.
    void LoadUsers(const _HostPrinterInfo& printer, bool showLoading);
    // "manage": the people's delete buttons, or not.
    void ToggleManage();
    // A person's button (delete, invite); false when the button is not the
    // page's.
    bool OnRowButton(const SOUI::EventMCItemSubBtnClick& click);

private:
    CZarixWindow& m_window;
    MainSharePort m_port;
    CSharePrinterMcAdapter* m_printers = nullptr;  // held by its view
    CShareUserInfoAdapter* m_users = nullptr;      // held by its view
};
