// The rules of the small dialogs the main window opens, without a window:
// their routes and what each shows for its printer and account.
//
//   delete confirmation  (CDeleteDlg, deletedlg.h)       before a printer is deleted
//   add success          (CAddSuccessDlg, addsuccessdlg.h) after printers were added
//   alarm setting        (CExceptionMsgDlg, exceptionmsgdlg.h) a printer's fault alarm
//   phone print          (CPhonePrintDlg, phoneprintdlg.h) the mini-program's code
//
// Texts returned as const wchar_t* are untranslated sources (the language
// pack's keys); the views pass them through their translation context.
#pragma once

#include <string>

#include "common/records/printerrecords.h"
#include "desktop/window/routetable.h"

// Fills the first "%s" of a translated format with value, or the first
// "%d" with number.  The format never goes to a printf-style formatter, so
// a translation cannot bring in conversions of its own.
std::wstring FillFirst(const std::wstring& format, const std::wstring& value);
std::wstring FillFirstNumber(const std::wstring& format, int number);

// ---- delete confirmation --------------------------------------------------------------

enum class DeleteAction { Keep, Delete };
// Both close buttons (the caption's and "Cancel") keep the printer.
const RouteTable<DeleteAction>& DeleteRoutes();

// ---- add success ----------------------------------------------------------------------

enum class AddSuccessAction { Close, SetNow, Share };
const RouteTable<AddSuccessAction>& AddSuccessRoutes();
// The button row an account sees: enterprise accounts "Set now" and "Not set
// temporarily" (btn_cloud), personal accounts and nobody signed in "Share
// equipment" and "Set now" (btn_normal).
struct AddSuccessRows {
    bool cloudRow = false;
    bool normalRow = true;
};
AddSuccessRows AddSuccessRowsFor(bool signedIn, bool companyUser);
// What the dialog answers: its end code and whether the user chose to share.
struct AddSuccessChoice {
    int endCode;
    bool share;
};
AddSuccessChoice AddSuccessChoiceOf(AddSuccessAction action);

// ---- alarm setting --------------------------------------------------------------------

enum class AlarmAction { Close, Apply };
const RouteTable<AlarmAction>& AlarmRoutes();

// What the alarm dialog shows when it opens.
struct AlarmOpening {
    SOUI::SStringW name;            // alias, else name; also the tooltip
    const wchar_t* iconSkin = L"";  // by online state and pay-per-print
    bool openChecked = false;       // "open" checked, else "close"
    bool qrCode = true;             // the official account's code and prompt
    int heightDp = 0;               // 499, or 336 without the code
};
AlarmOpening AlarmOpeningOf(const _HostPrinterInfo& printer, bool signedIn, bool companyUser);
// The value OK sends: "enabled" with "open" checked, else "disabled".
SOUI::SStringW AlarmStatusOf(bool openChecked);

// ---- phone print ----------------------------------------------------------------------

enum class PhonePrintAction { Close };
const RouteTable<PhonePrintAction>& PhonePrintRoutes();

// ---- printer summary ------------------------------------------------------------------

// The head of a printer in a dialog: the alias, else the name (also the
// tooltip), and the icon skin by online state and pay-per-print.
struct PrinterHeading {
    SOUI::SStringW name;
    const wchar_t* iconSkin = L"";
};
PrinterHeading PrinterHeadingOf(const _HostPrinterInfo& printer);

// The capability line of a printer ("A4/A5 | 单/双面 | 黑白").
SOUI::SStringW PrinterSummaryOf(const _HostPrinterInfo& printer);
