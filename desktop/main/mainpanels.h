// The main window's account, printer and queue panels as pure rules: what
// the title bar shows for the signed-in user, which parts of the printer
// detail panel a role sees and may use, the scope text, the "more" menu,
// the rename rule, the counters and the queue's selection bar.  CMainDlg
// applies them; the tests read them from tables without a window.
//
// Texts returned as const wchar_t* are untranslated sources (the language
// pack's keys); the window passes them through the translator.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "usersystem/loginutil.h"

// Who looks at the pages.
enum class AccountRole {
    Personal,          // signed in (or not) with a personal account
    EnterpriseAdmin,   // enterprise account, roleName "admin"
    EnterpriseMember,  // enterprise account with any other role
};
AccountRole RoleOf(bool signedIn, bool companyUser, const std::string& roleName);

// The title bar's name: the nickname (the user name when there is none)
// with every "&" doubled, so that the toolkit shows one "&".
std::wstring ShownUserName(const std::string& nicknameUtf8, const std::string& userNameUtf8);
// The id line under the name: "ID:" followed by the id; empty for no id.
std::wstring UserIdLine(const std::string& userId);

// The left bar's "My share" entry exists only for personal accounts.
bool LeftBarHasShareEntry(AccountRole role);

// What the printer detail panel shows and enables for one printer.
struct PrinterDetailView {
    bool joined = false;  // shared with this account by another user
    // Panels shown.
    bool devPanel = false, ipPanel = false, scopePanel = false, qrcodePanel = false, fastCodePanel = false;
    bool sharePanel = false, fromPanel = false, exceptionPanel = false;
    // friendName_label, deviceModel, printer_qrcode and exception_notify
    // may be used (not by enterprise members).
    bool editable = false;
    bool settingsEnabled = false;  // printParam: editable and not joined
    bool scopeEnabled = false;     // printer_scope
    const wchar_t* alarmText = L"";
    const wchar_t* alarmTip = L"";
};
PrinterDetailView ViewOfPrinterDetail(const _HostPrinterInfo& printer, AccountRole role);

// The scope line of a printer (untranslated source).
const wchar_t* ScopeTextOf(const _HostPrinterInfo& printer, AccountRole role);

// The "more" menu of the printers page.
struct MoreMenu {
    bool allowed = false;  // false: the member's refusal toast instead
    bool deleteItem = false;
    bool unbindItem = false;
};
MoreMenu MoreMenuFor(const _HostPrinterInfo& printer, AccountRole role);
constexpr int kMoreCmdDefault = 411;
constexpr int kMoreCmdDelete = 412;
constexpr int kMoreCmdUnbind = 413;
constexpr int kShareMoreCmdCancel = 711;

// User menu commands ("SMENU:XML_MENU_USER").
constexpr int kUserCmdCenter = 311;
constexpr int kUserCmdLogout = 312;
constexpr int kUserCmdPhonePrint = 313;
constexpr int kUserCmdWeb = 314;

// Settings menu commands ("SMENU:XML_MENU_SETTING").
constexpr int kSettingCmdContact = 211;
constexpr int kSettingCmdUpdate = 212;
constexpr int kSettingCmdAbout = 213;
constexpr int kSettingCmdGuide = 214;
constexpr int kSettingCmdFeedback = 215;

// The web page a menu entry opens: an https address on one of the cloud
// hosts of the build settings (so that the browser opens it signed in), or
// empty for an entry that opens none.  The user menu's account centre (311)
// and site (314) differ for enterprise accounts; the settings menu's
// customer service (211, a desktop messenger's link elsewhere, which has no
// handler here) opens the service's contact page on the web site, and its
// operating guide (214) the help page.  Feedback (215) has its own page.
std::string MenuPageOf(int command, bool enterprise);
// The feedback page of the settings menu: the web site's "/feedback" with
// this installation's channel, product name, program version and install
// identifier, each percent-encoded, so that no value can add a parameter.
// It is opened as it is, without a sign-on token.
std::string FeedbackPageOf(const WebPageParams& installation, const std::wstring& version);
// The help page a main-window link opens ("btn_solution", "btn_how_add",
// "btn_how_print", "btn_how_share"); empty for another control.
std::string HelpPageOf(const std::wstring& control);

// Leaving a name edit: what happens to the printer's alias.
enum class RenameOutcome {
    Unchanged,  // same text after trimming: no task
    Refused,    // empty after trimming: the old name comes back
    Rename,     // a new alias: the update task runs
};
// typed is the edit's text; *alias receives the trimmed new alias for Rename.
RenameOutcome DecideRename(const std::wstring& typed, const std::wstring& current, std::wstring* alias);

// The shown name of a printer: the alias, else the name.
SOUI::SStringW ShownPrinterName(const _HostPrinterInfo& printer);
// Printers whose equipmentStatus is "online".
int CountOnline(const std::vector<_HostPrinterInfo>& printers);

// The queue's selection bar: the batch-cancel bar and the select-all box.
struct QueueSelectionView {
    bool batchBar = false;
    bool allChecked = false;
};
QueueSelectionView ViewOfQueueSelection(size_t rows, size_t selected, size_t excluded);

// The final status this window reported to the cloud for a job it printed
// ("2" printed, "3" failed) and, for a failure, its text.
struct ReportedOutcome {
    SOUI::SStringW status;
    SOUI::SStringW statusDesc;
};
// The queue's rows from a list the cloud answered, with the outcomes that
// this window reported meanwhile: a list fetched before the cloud had taken
// a job's final status still shows the job waiting ("0") or printing ("1").
// Such a job's row shows the reported failure, or goes when it was printed.
// *reported forgets the jobs that the list shows with a final status of its
// own or no longer holds: the cloud has caught up with them.
ArrayStruct<_PrintInfo> QueueWithReportedOutcomes(const ArrayStruct<_PrintInfo>& listed,
                                                  std::map<SOUI::SStringW, ReportedOutcome>* reported);

// Why a reprint is refused (untranslated source), or null when it may run:
// traceless jobs, and paid jobs of another user.
const wchar_t* ReprintRefusal(const _PrintInfo& job, const std::wstring& signedInUserId);

// The advertisement of the signed-in panel.
constexpr int64_t kAdvertRepeatMs = 86400000;  // show type 3: at most once a day
// Whether an advert is shown now, by its show type against the time of its
// last show (the stored text: decimal milliseconds since 1970, empty when it
// was never shown) at nowMs: type 2 only when never shown, type 3 when never
// shown or more than kAdvertRepeatMs before nowMs, any other type every time.
// A stored text that is not a decimal number counts as never shown.
bool IsAdvertDue(int showType, const std::wstring& lastShownMs, int64_t nowMs);
// The page a click on the advert opens: its link when that is an https page
// on one of the cloud's own hosts (IsCloudPage), else empty (nothing opens:
// a link elsewhere could have been given to any advert).
std::string AdvertPageOf(const std::wstring& hyperLink);

// The logout question when this computer hosts printers: the text and the
// OK button's text (untranslated sources).
struct LogoutQuestion {
    const wchar_t* text;
    const wchar_t* okButton;
};
LogoutQuestion LogoutQuestionFor(int runningHostJobs);
