// The print-settings dialog's rules that need no window and no state: the
// page-range grammar, the printer and option choices offered, the jobs
// built from the chosen options, the print parameters of the preview and
// the texts the dialog shows.  CPrintSettingPresenter (printsettingpresenter.h)
// and CPrintSettingDlg (printsettingdlg.h) use them; the tests read them
// from tables.
//
// Preview = what prints: the preview's print parameters are made from the
// very job the dialog submits, by the host print's own conversion
// (CHostPrintTask::MakeDocPrintParam), so margins, paper, orientation,
// duplex turn and range go through one layout path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "platform/component/componentparams.h"
#include "platform/spooler/spooler.h"
#include "task/advancefeaturetask.h"

// ---- Page ranges -------------------------------------------------------------

// The characters and separators of a custom page list, before any number
// is read: false for an empty text, a first character "-" or ",", a last
// character "-" (a trailing "," is allowed), a character other than a
// space, ",", "-" or a decimal digit, or an inner "," or "-" with a
// neighbour other than a space or a digit.
bool CheckPageRangeSyntax(const std::wstring& text);

// Whether a custom page list is valid for a document of `pages` pages: the
// syntax holds, and every piece between commas (spaces trimmed; a trailing
// comma adds none) is a page "n" or a span "a-b" (descending allowed) whose
// numbers lie in 1..pages.  A number is read digit by digit and refused as
// soon as it passes `pages`, so no text overflows; a piece of more than one
// "-", an empty piece or digits split by spaces ("1 2") are invalid.
bool ValidatePageRange(const std::wstring& text, int pages);

// ---- Printers and options ------------------------------------------------------

// The printer combo's item to select: the last printer whose defaultFlag
// is "yes", else the first; -1 for no printers.
int DefaultPrinterIndex(const std::vector<_HostPrinterInfo>& printers);
// The name a printer is listed under: its alias, or its equipment name
// when the alias is empty.
SOUI::SStringW PrinterDisplayName(const _HostPrinterInfo& printer);
// The grey capability line under a printer's name.
SOUI::SStringW PrinterAbilityText(const _HostPrinterInfo& printer);

// One item of an option combo: its source text and its data.
struct OptionItem {
    std::wstring text;
    int data = 0;
    bool operator==(const OptionItem&) const = default;
};

// The items of the paper, sides and colour combos and the index each
// selects.
struct OptionChoices {
    std::vector<OptionItem> papers;   // "A3" 8, "A4" 9, "A5" 11, in the printer's order
    std::vector<OptionItem> sides;    // "单面" 0, "双面" 1
    std::vector<OptionItem> colours;  // "黑白" 0, "彩色" 1
    int paperSel = -1;                // -1: the combo is empty
    int sidesSel = -1;
    int colourSel = -1;
    bool flipShown = false;  // the flip panel: the selected side is two-sided
    int flipSel = 0;         // 1 long edge when turn is not 0
};

// What a printer prints with when its record lists no paper or no sides
// (a printer added on the service without its options): the queue's own
// defaults when it is a queue of this computer, else A4 and one-sided.
struct QueueDefaults {
    int paper = 9;   // 8 A3, 9 A4, 11 A5
    int duplex = 0;  // 1 two-sided
    bool operator==(const QueueDefaults&) const = default;
};
// The defaults of a queue's default device mode: its paper when that is A3,
// A4 or A5 (else A4), two-sided for either two-sided mode; A4 and one-sided
// for null or a field the mode does not carry.
QueueDefaults QueueDefaultsOf(const platform::DevMode* mode);

// What a printer offers with the stored (or current) choice.  The paper
// equal to `paper` is selected, else item 0; sides and colour select by
// index (`duplex`, `colour`), else item 0.  A printer whose record lists no
// paper offers the one paper of `defaults`, none of the sides the one side
// of `defaults`, no colour black and white: every combo shows what is
// submitted.  The flip panel shows when the selected side is two-sided.
OptionChoices PrinterOptionChoices(const _HostPrinterInfo& printer, int paper, int colour, int duplex,
                                   int turn, const QueueDefaults& defaults = {});
// Whether a printer's record lacks papers or sides, so that
// PrinterOptionChoices falls back on its queue defaults.
bool NeedsQueueDefaults(const _HostPrinterInfo& printer);
// Secure scan printing picks the printer later: every paper, both sides and
// both colours are offered, selected as PrinterOptionChoices does.
OptionChoices ScanPrintOptionChoices(int paper, int colour, int duplex, int turn);

// The fixed copy counts: 1..10, then 20..100 by tens.
std::vector<int> CopyCounts();

// ---- Jobs -------------------------------------------------------------------------

// The options as the dialog's controls hold them (item data).
struct PrintOptions {
    int paper = 9;  // 8 A3, 9 A4, 11 A5
    int copies = 1;
    int duplex = 0;          // 1 two-sided
    int colour = 0;          // 1 colour
    int direction = 0;       // 0 automatic, 1 portrait, 2 landscape
    int flip = 1;            // 0 short edge, 1 long edge
    int rangeMode = 0;       // 0 all pages, 1 custom list
    std::wstring rangeText;  // the custom list as typed
    bool traceless = false;
    bool secureScan = false;
};

// A template's id as a file uses it: 0 for a page-number, header or footer
// template that starts beyond the file's page count (when that is known).
int64_t TemplateIdForFile(const _HostPageNumInfo& tpl, int filePages);

// One job per file, in file order.  Secure scan printing leaves the printer
// out (id 0, no serial); a batch of more than one file prints all pages.
ArrayStruct<_PrintInfo> BuildPrintJobs(const ArrayStruct<PrintFileData>& files,
                                       const _HostPrinterInfo& printer, const PrintOptions& options,
                                       const AdvancePrintSelection& selection);

// The preview's print parameters of a file: the host print's parameters of
// the job BuildPrintJobs makes for it, on the virtual printer, one copy,
// not a print job.  `pages` bounds the custom list: an invalid list
// previews all pages.
DocPrintParam PreviewParamOf(const PrintFileData& file, int pages, const PrintOptions& options,
                             const AdvancePrintSelection& selection);

// The name of the virtual printer that previews are laid out for.
extern const wchar_t* const kVirtualPrinterName;

// ---- Printer check -----------------------------------------------------------------

enum class PrinterCheck { Ok, Gone, NotShared, Offline };
// The printer as the account lists it now (FindPrinterById's record), for
// the printer the user chose (expectedId): checked in this order.
PrinterCheck CheckPrinterForPrint(const _HostPrinterInfo& found, int64_t expectedId);

// ---- Texts ---------------------------------------------------------------------------

// The failure text of a submission whose reply carried `replyCode` (0 or
// anything unknown: the general text).  A source text of "dlg_print_set".
const wchar_t* SubmitFailureText(int replyCode);
// The failure toast of a printer check other than Ok.
const wchar_t* PrinterCheckText(PrinterCheck check);

// The names part of the preview-failure toast: the paths' file names
// without extensions joined by ",", cut to 30 characters plus "..." when
// longer.
std::wstring PreviewFailureNames(const std::vector<std::wstring>& paths);

// The page a typed text names for Enter in the page edit: the part before
// the first "/", all decimal digits, read with the bound pageCount; 0 when
// it names no page in 1..pageCount.
int TypedPage(const std::wstring& text, int pageCount);

// The total of a price reply's payPrice text, read without the locale;
// false for a text that is not a plain decimal number ("-1" reads as -1).
bool ParsePayPrice(const std::wstring& text, double* amount);
