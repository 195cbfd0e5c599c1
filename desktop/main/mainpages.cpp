/*
 * Turns a page state into the panels to show, the title-bar attributes and the border margin, and
 * maps toolkit events to window actions. ViewOfPageState takes one column of kStateRows and builds
 * a complete PageStateView from it, so applying the view leaves nothing of the previous state on
 * the listed controls. Events are looked up by event code and control name together in one route
 * table, which MainRoutes and FindMainRoute both reach through MainRouteTable. The left bar has
 * its own list, in which an entry's position is its item data.
 */
#include "desktop/main/mainpages.h"

namespace {

// The controls of the state table and the states that show them.
struct StateRow {
    const wchar_t* control;
    // Indexed by MainPageState. A further state needs a larger array here, a further value in each
    // row and a wider range check in ViewOfPageState.
    bool shown[5];
};
// Reading down a column gives one page: column 1 shows printer_panel, none_printer_panel,
// btn_rescan and btn_login and hides the other six. A control missing from the table keeps the
// visibility it had, because the view doesn't mention it.
constexpr StateRow kStateRows[] = {
    {L"printer_panel", {true, true, true, false, false}},
    {L"scan_printer_panel", {true, false, false, false, false}},
    {L"none_printer_panel", {false, true, false, false, false}},
    {L"add_printer_panel", {false, false, true, false, false}},
    {L"btn_add", {true, false, true, false, false}},
    {L"btn_rescan", {false, true, false, false, false}},
    {L"btn_login", {true, true, true, true, false}},
    {L"loading_panel", {false, false, false, true, false}},
    {L"print_panel", {false, false, false, false, true}},
    {L"max_restore_panel", {false, false, false, false, true}},
};

}  // namespace

PageStateView ViewOfPageState(int state) {
    // Has to come before row.shown[state], whose index must lie in 0-4. A state of 7 or -1 becomes
    // 3, the loading page.
    if (state < kPageScanning || state > kPageSignedIn) state = kPageLoading;
    PageStateView view;
    for (const StateRow& row : kStateRows) view.visible.emplace_back(row.control, row.shown[state]);
    // State 0 shows btn_add as well, but disabled; state 2 makes it usable.
    view.addEnabled = state == kPagePrintersFound;
    const bool dark = state == kPageScanning || state == kPageLoading;
    // Several controls appear twice because skin and colorText are separate attributes, so a
    // change to a control's look may need both entries. For example, btn_login gets
    // skin_btn_login_bk with #ffffff in state 3, but skin_btn_login_bk_gray with #5760c9 in state
    // 4.
    view.titleBar = {
        {L"img_down", L"skin", dark ? L"skin_down_white" : L"skin_down"},
        {L"btn_close", L"skin", dark ? L"skin_close" : L"skin_close_gray"},
        {L"btn_min", L"skin", dark ? L"skin_min" : L"skin_min_gray"},
        {L"btn_setting", L"skin", dark ? L"skin_setting" : L"skin_setting_gray"},
        {L"btn_login", L"skin", dark ? L"skin_btn_login_bk" : L"skin_btn_login_bk_gray"},
        {L"user_name", L"colorText", dark ? L"#ffffff" : L"#666666"},
        {L"title", L"colorText", dark ? L"#ffffff" : L"#666666"},
        {L"logo", L"skin", dark ? L"skin_logo18_white" : L"skin_logo18"},
        // The caption buttons draw their glyphs as text.
        {L"btn_close", L"colorText", dark ? L"#ffffff" : L"#666666"},
        {L"btn_min", L"colorText", dark ? L"#ffffff" : L"#666666"},
        {L"btn_setting", L"colorText", dark ? L"#ffffff" : L"#666666"},
        {L"btn_login", L"colorText", dark ? L"#ffffff" : L"#5760c9"},
        {L"img_down", L"colorText", dark ? L"#ffffff" : L"#666666"},
        // The line between the account's buttons and the window's.
        {L"split", L"colorBkgnd", dark ? L"#ffffff4d" : L"#dddddd"},
    };
    // The zero margin is set explicitly for the other states, so that leaving state 4 takes its
    // border away again.
    view.hostMargin = state == kPageSignedIn ? L"10,10,10,10" : L"0,0,0,0";
    return view;
}

const RouteTable<MainAction>& MainRouteTable() {
    using A = MainAction;
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. Event and sender together choose the route: mclv_printer_list leads to
    // PrinterRowClick on a row click but to PrinterCount on a count change. Senders can share an
    // action, as btn_login and btn_user do with Login. The four help buttons share HelpPage, so
    // the sender's name is still needed to tell their pages apart.
    static const RouteTable<MainAction> routes = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_min", A::Minimize},
        {kEventCommand, L"btn_max", A::Maximize},
        {kEventCommand, L"btn_restore", A::Restore},
        {kEventCommand, L"btn_setting", A::Setting},
        {kEventCommand, L"btn_rescan", A::Rescan},
        {kEventCommand, L"printer_item", A::ScanItemChecked},
        {kEventCommand, L"retry", A::ScanRetry},
        {kEventCommand, L"btn_add", A::AddScanned},
        {kEventCommand, L"btn_add_print", A::AddPrint},
        {kEventCommand, L"btn_drag", A::AddPrint},
        {kEventCommand, L"btn_add_printer", A::AddPrinter},
        {kEventCommand, L"btn_more", A::More},
        {kEventCommand, L"btn_share_more", A::ShareMore},
        {kEventCommand, L"printParam", A::PrinterSetting},
        {kEventCommand, L"printer_qrcode", A::PrinterQrCode},
        {kEventCommand, L"printer_scope", A::PrinterScope},
        {kEventCommand, L"printer_share", A::PrinterShare},
        {kEventCommand, L"exception_notify", A::AlarmSetting},
        {kEventCommand, L"btn_retry", A::Retry},
        {kEventCommand, L"batch_delprint_windows", A::BatchCancel},
        {kEventCommand, L"sel_allprint_check", A::SelectAllPrints},
        {kEventCommand, L"btn_copy", A::CopyQrCode},
        {kEventCommand, L"btn_save", A::SaveQrCode},
        {kEventCommand, L"btn_share_manager", A::ShareManage},
        {kEventCommand, L"btn_how_add", A::HelpPage},
        {kEventCommand, L"btn_how_print", A::HelpPage},
        {kEventCommand, L"btn_how_share", A::HelpPage},
        {kEventCommand, L"btn_solution", A::HelpPage},
        {kEventCommand, L"friendName_label", A::RenamePrinter},
        {kEventCommand, L"share_friendName_label", A::RenameSharePrinter},
        {kEventCommand, L"btn_refresh_print", A::RefreshPrints},
        {kEventCommand, L"btn_refresh_printer", A::RefreshPrinters},
        {kEventCommand, L"btn_refresh_share_printer", A::RefreshPrinters},
        {kEventCommand, L"btn_share_select_printer", A::ShareSelectPrinter},
        {kEventCommand, L"btn_bind_printer", A::BindPrinter},
        {kEventCommand, L"img_advertise", A::Advertise},
        {kEventCommand, L"btn_advertise_close", A::AdvertiseClose},
        {kEventCommand, L"btn_login", A::Login},
        {kEventCommand, L"btn_big_login", A::Login},
        {kEventCommand, L"btn_big_photo", A::Login},
        {kEventCommand, L"btn_user", A::Login},
        {kEventKillFocus, L"friendName_edit", A::CommitRename},
        {kEventKillFocus, L"share_friendName_edit", A::CommitRename},
        {kEventRowClick, L"mclv_printer_list", A::PrinterRowClick},
        {kEventRowClick, L"mclv_share_list", A::ShareRowClick},
        {kEventCountChange, L"mclv_print_list", A::PrintCount},
        {kEventCountChange, L"mclv_printer_list", A::PrinterCount},
        {kEventCountChange, L"mclv_share_list", A::SharePrinterCount},
        {kEventRowButton, L"mclv_print_list", A::RowButton},
        {kEventRowButton, L"lv_tile_view", A::RowButton},
        {kEventSelListChanged, L"mclv_print_list", A::PrintSelection},
        {kEventSelChanging, L"mclv_printer_list", A::KeepSelection},
        {kEventSelChanging, L"mclv_share_list", A::KeepSelection},
        {kEventSelChanged, L"mclv_printer_list", A::PrinterDetails},
        {kEventSelChanged, L"mclv_share_list", A::ShareDetails},
        {kEventTileClick, L"tv_advan", A::AdvancedTile},
        {kEventListBoxSelChanging, L"lb_leftbar", A::LeftBar},
    };
    return routes;
}

const std::vector<MainRoute>& MainRoutes() {
    return MainRouteTable().Routes();
}

const MainRoute* FindMainRoute(int event, const std::wstring& sender) {
    return MainRouteTable().Find(event, sender);
}

const std::vector<const wchar_t*>& LeftBarPages() {
    // The order is fixed by the item data of the left-bar entries: moving a name here makes an
    // entry open another page.
    static const std::vector<const wchar_t*> pages = {L"self_help_print_page", L"phone_print_page",
                                                      L"printers_page", L"my_share_page", L"advan_page"};
    return pages;
}

const wchar_t* LeftBarPage(long itemData) {
    const auto& pages = LeftBarPages();
    // The negative test comes first, so the cast sees values from 0 up. Item data 4 gives
    // advan_page, while 5 and -1 give null, which the caller has to check for.
    if (itemData < 0 || static_cast<size_t>(itemData) >= pages.size()) return nullptr;
    return pages[static_cast<size_t>(itemData)];
}
