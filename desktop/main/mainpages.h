// The main window's page states and the routing of its control events, as
// tables: what each state shows and how it colours the title bar, and which
// control event leads to which handler.  Pure data, so that the window only
// applies them and the tests read them.
#pragma once

#include <string>
#include <vector>

#include "desktop/window/routetable.h"

// Page states of the main window's printer area.
enum MainPageState {
    kPageScanning = 0,       // scanning this computer's printers
    kPageNoPrinter = 1,      // no printer to add
    kPagePrintersFound = 2,  // printers found to add
    kPageLoading = 3,        // signing in, loading the lists
    kPageSignedIn = 4,       // the signed-in panel
};

struct ControlAttribute {
    const wchar_t* control;
    const wchar_t* attribute;
    std::wstring value;
};

struct PageStateView {
    // Every control of the state table, with whether this state shows it.
    std::vector<std::pair<const wchar_t*, bool>> visible;
    bool addEnabled = false;  // "btn_add"
    // The title-bar colours (white on the dark pages 0 and 3, grey else).
    std::vector<ControlAttribute> titleBar;
    const wchar_t* hostMargin = L"0,0,0,0";  // the resize border
};

// The view of a state 0-4; a state outside that range gives the view of 3.
PageStateView ViewOfPageState(int state);

// What a routed event does.
enum class MainAction {
    Close,
    Minimize,
    Maximize,
    Restore,
    Setting,
    Rescan,
    AddScanned,
    ScanItemChecked,
    ScanRetry,
    AddPrint,
    AddPrinter,
    More,
    ShareMore,
    PrinterSetting,
    PrinterQrCode,
    PrinterScope,
    PrinterShare,
    AlarmSetting,
    Retry,
    BatchCancel,
    SelectAllPrints,
    CopyQrCode,
    SaveQrCode,
    ShareManage,
    HelpPage,
    RenamePrinter,
    RenameSharePrinter,
    RefreshPrints,
    RefreshPrinters,
    ShareSelectPrinter,
    BindPrinter,
    Advertise,
    AdvertiseClose,
    Login,
    CommitRename,
    PrinterRowClick,
    ShareRowClick,
    PrintCount,
    PrinterCount,
    SharePrinterCount,
    RowButton,
    PrintSelection,
    KeepSelection,
    PrinterDetails,
    ShareDetails,
    AdvancedTile,
    LeftBar,
};

using MainRoute = Route<MainAction>;

// Every route of the main window.
const RouteTable<MainAction>& MainRouteTable();
const std::vector<MainRoute>& MainRoutes();
// The route of an event, or null (the event goes back to the toolkit).
const MainRoute* FindMainRoute(int event, const std::wstring& sender);

// The page a left-bar entry shows (its item data 0-4), or null.
const wchar_t* LeftBarPage(long itemData);
// The five pages of the left bar.
const std::vector<const wchar_t*>& LeftBarPages();
