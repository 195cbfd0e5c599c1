// The update window's rules, without a window: its routes, which panels
// each state shows, the texts of a download failure and of the progress,
// what Retry and closing do, and how the main window answers a query.
// CUpdateDlg (updatedlg.h) shows what these decide; the tests drive them
// from tables.
#pragma once

#include <string>

#include "common/jsonstruct.h"
#include "common/records/updateinfo.h"
#include "desktop/window/routetable.h"

enum class UpdateAction { Minimise, Close, StartDownload, Retry };

// Every route of the update window.
const RouteTable<UpdateAction>& UpdateRoutes();

// The window's states.
enum UpdateState {
    kUpdateChecking = 0,
    kUpdateOffered = 1,
    kUpdateDownloading = 2,
    kUpdateLatest = 3,
};

// What a state shows.
struct UpdatePanels {
    bool checking;  // "checking_panel"
    bool update;    // "update_panel"
    bool buttons;   // "btn_update", "btn_no_update"
    bool progress;  // "download_pro", "download_status"
    bool latest;    // "lastest_panel"
};
// The panels of a state; a state out of range shows the checking panel.
UpdatePanels PanelsOf(int state);

// The source text (translation context "dlg_update") of a download failure
// kind (UpdateFailure); any other kind has the general text.
const wchar_t* DownloadFailureText(int kind);

// The status line: format (the translated "Downloading... %d%%") with its
// first "%d" replaced by percent and every "%%" by "%".  The format never
// reaches a printf-style formatter, so a translation cannot bring in
// conversions of its own.
std::wstring FormatPercentLine(const std::wstring& format, int percent);
// The error line of a service code: format ("Upgrade detection failed with
// error code:%d") with its first "%d" replaced by code.
std::wstring FormatCodeLine(const std::wstring& format, int code);
// The version line: "V" followed by the offered version.
std::wstring VersionLineOf(const std::wstring& version);

// What Retry does in a state.
enum class RetryStep {
    Recheck,          // state 0: show the checking panel and query again
    Download,         // state 1: start the download
    RestartDownload,  // state 2: progress back to 0, then download again
    Nothing,          // state 3
};
RetryStep RetryOf(int state);

// The steps of closing the window.
struct CloseSteps {
    bool askForced;     // ask first; anything but OK keeps the window
    bool cancelThread;  // ask the window's thread to stop
    bool quitProgram;   // then quit the program (silently)
};
// skipQuestion: the close that follows a completed download.
CloseSteps CloseStepsOf(bool skipQuestion, bool forced, int state, bool hasThread);

// How the main window answers a query result.
enum class UpdateResultStep {
    NetworkError,  // no reply: hide the window, "Network exception, please try again later"
    ShowOffer,     // code 0: the window in state 1 (topmost and alone when forced)
    ShowLatest,    // code 8000: state 3 when a window exists
    ShowError,     // another code: the error prompt when a window exists
};
UpdateResultStep DecideUpdateResult(const ResObjStruct<update_info>* reply);
