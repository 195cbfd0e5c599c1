/*
 * Stateless functions that carry a print from what is offered to what is submitted: a printer
 * record becomes combo choices, the chosen values come back as PrintOptions, and BuildPrintJobs
 * turns those into jobs. PreviewParamOf runs the same builder on a single file, so a change to a
 * job field reaches the preview as well. BuildPrintJobs copies a custom range unchecked, so
 * ValidatePageRange has to run before a job is submitted. Numbers typed in a range or in the page
 * edit both end in BoundedPage.
 */
#include "desktop/print/printsettingrules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/utility.h"
#include "desktop/advance/advancepreviewkey.h"
#include "desktop/window/dialogrules.h"
#include "task/hostprinttask.h"

const wchar_t* const kVirtualPrinterName = L"岚柯智慧打印机";

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Strips spaces only, which is enough for ranges because CheckPageRangeSyntax has already refused
// tabs and other white space. A text of nothing but spaces becomes empty, and BoundedPage then
// refuses it.
std::wstring Trim(const std::wstring& s) {
    const size_t first = s.find_first_not_of(L' ');
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = s.find_last_not_of(L' ');
    return s.substr(first, last - first + 1);
}

// A page number of the whole text, in 1..pages; 0 otherwise.  The value is
// checked against the bound after each digit, so it never passes pages by
// more than one digit and no text overflows.
int BoundedPage(const std::wstring& text, int pages) {
    if (text.empty() || pages < 1) return 0;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (!IsDigit(c)) return 0;
        // value <= pages before each step, so value * 10 + 9 fits.
        value = value * 10 + (c - L'0');
        // With pages 10, "12" goes 1, then 12, and is refused here. Leading zeros do no harm:
        // "007" reads as 7.
        if (value > pages) return 0;
    }
    // Zero is the failure value, so a typed "0" or "00" is refused the same way as a text that is
    // no number.
    return value >= 1 ? static_cast<int>(value) : 0;
}

// The papers the combo names: A3, A4, A5.
bool KnownPaper(int id) {
    return id == 8 || id == 9 || id == 11;
}

// The label comes from the same PaperIdToName that BuildPrintJobs writes into paperSize, so the
// combo shows the name the job carries.
OptionItem PaperItem(int id) {
    return {CUtility::PaperIdToName(id).str(), id};
}

// Selects the item whose data equals `wanted`, else item 0.
int SelectByData(const std::vector<OptionItem>& items, int wanted) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].data == wanted) return static_cast<int>(i);
    return items.empty() ? -1 : 0;
}

// Selects the item at `index`, else item 0.
int SelectByIndex(const std::vector<OptionItem>& items, int index) {
    if (index >= 0 && index < static_cast<int>(items.size())) return index;
    return items.empty() ? -1 : 0;
}

// Shared last step of both choice builders; the lists must be complete before it runs, since the
// selections are indexes into them.
OptionChoices Finish(OptionChoices c, int paper, int colour, int duplex, int turn) {
    c.paperSel = SelectByData(c.papers, paper);
    c.sidesSel = SelectByIndex(c.sides, duplex);
    c.colourSel = SelectByIndex(c.colours, colour);
    // Reads the selected item's data, not its index. A printer with two-sided only has that item
    // at index 0, so a stored duplex of 0 selects it and the flip panel still shows.
    c.flipShown = c.sidesSel >= 0 && c.sides[static_cast<size_t>(c.sidesSel)].data == 1;
    c.flipSel = turn != 0 ? 1 : 0;
    return c;
}

}  // namespace

bool CheckPageRangeSyntax(const std::wstring& t) {
    const size_t n = t.size();
    if (n == 0 || t[0] == L'-' || t[0] == L',' || t[n - 1] == L'-') return false;
    for (wchar_t c : t)
        if (c != L' ' && c != L',' && c != L'-' && !IsDigit(c)) return false;
    auto plain = [](wchar_t c) { return c == L' ' || IsDigit(c); };
    // The first and last characters are left out because the checks above settled them, which also
    // keeps i - 1 and i + 1 inside the text. "1,,2" fails here, since the first comma's neighbour
    // is another comma.
    for (size_t i = 1; i + 1 < n; ++i)
        if ((t[i] == L',' || t[i] == L'-') && (!plain(t[i - 1]) || !plain(t[i + 1]))) return false;
    return true;
}

// Syntax alone lets some bad lists through, so each piece is read again here. " -3" passes the
// syntax check but trims to "-3", whose empty left side is refused. With 5 pages "1,3-5," is valid
// and "4-6" is not.
bool ValidatePageRange(const std::wstring& text, int pages) {
    if (text.empty() || !CheckPageRangeSyntax(text)) return false;
    std::vector<std::wstring> pieces;
    size_t start = 0;
    // The <= lets a trailing comma produce one last empty piece, which the pop below takes away.
    // In "1, ," only that last piece goes; the blank one before it stays and makes the list
    // invalid.
    while (start <= text.size()) {
        const size_t comma = text.find(L',', start);
        const size_t end = comma == std::wstring::npos ? text.size() : comma;
        pieces.push_back(Trim(text.substr(start, end - start)));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    // A trailing comma adds no piece.
    if (text.back() == L',') pieces.pop_back();
    for (const std::wstring& piece : pieces) {
        const size_t dash = piece.find(L'-');
        if (dash == std::wstring::npos) {
            if (BoundedPage(piece, pages) == 0) return false;
            continue;
        }
        // A second dash has to be caught before the split, as in "1-2-3", which would otherwise be
        // read as "1" and "2-3".
        if (piece.find(L'-', dash + 1) != std::wstring::npos) return false;
        if (BoundedPage(Trim(piece.substr(0, dash)), pages) == 0) return false;
        if (BoundedPage(Trim(piece.substr(dash + 1)), pages) == 0) return false;
    }
    return !pieces.empty();
}

int DefaultPrinterIndex(const std::vector<_HostPrinterInfo>& printers) {
    int index = printers.empty() ? -1 : 0;
    // No break on a match: when several records are flagged, the later one overwrites the earlier.
    for (size_t i = 0; i < printers.size(); ++i)
        if (printers[i].defaultFlag == L"yes") index = static_cast<int>(i);
    return index;
}

SOUI::SStringW PrinterDisplayName(const _HostPrinterInfo& printer) {
    return printer.equipmentAlias.IsEmpty() ? printer.equipmentName : printer.equipmentAlias;
}

SOUI::SStringW PrinterAbilityText(const _HostPrinterInfo& printer) {
    return PrinterSummaryOf(printer);
}

QueueDefaults QueueDefaultsOf(const platform::DevMode* mode) {
    QueueDefaults d;
    if (!mode) return d;
    const int paper = mode->dmPaperSize;
    // A device mode field counts only when its bit in dmFields is set; without the bit the default
    // from QueueDefaults stays.
    if ((mode->dmFields & platform::DM_PAPERSIZE) && KnownPaper(paper)) d.paper = paper;
    if ((mode->dmFields & platform::DM_DUPLEX) &&
        (mode->dmDuplex == platform::DMDUP_VERTICAL || mode->dmDuplex == platform::DMDUP_HORIZONTAL))
        d.duplex = 1;
    return d;
}

// Colour is left out because its fallback is fixed to black and white and takes nothing from the
// queue.
bool NeedsQueueDefaults(const _HostPrinterInfo& printer) {
    const bool paper = std::any_of(printer.paperSizeIds.begin(), printer.paperSizeIds.end(), KnownPaper);
    return !paper || (!printer.supportSingle && !printer.supportDouble);
}

OptionChoices PrinterOptionChoices(const _HostPrinterInfo& printer, int paper, int colour, int duplex,
                                   int turn, const QueueDefaults& defaults) {
    // Papers outside A3, A4 and A5 are dropped and the record's order is kept. Ids 9, 8 with a
    // stored paper of 11 give A4, A3 and select A4, the first item.
    OptionChoices c;
    for (int id : printer.paperSizeIds)
        if (KnownPaper(id)) c.papers.push_back(PaperItem(id));
    if (printer.supportSingle) c.sides.push_back({L"单面", 0});
    if (printer.supportDouble) c.sides.push_back({L"双面", 1});
    if (printer.supportBlackWhite) c.colours.push_back({L"黑白", 0});
    if (printer.supportColor) c.colours.push_back({L"彩色", 1});
    // A record without options still prints: on the defaults, shown as such.
    if (c.papers.empty()) c.papers.push_back(PaperItem(KnownPaper(defaults.paper) ? defaults.paper : 9));
    if (c.sides.empty())
        c.sides.push_back(defaults.duplex == 1 ? OptionItem{L"双面", 1} : OptionItem{L"单面", 0});
    if (c.colours.empty()) c.colours.push_back({L"黑白", 0});
    // After the fallbacks no list is empty, so every selection is a real index and never -1.
    return Finish(std::move(c), paper, colour, duplex, turn);
}

OptionChoices ScanPrintOptionChoices(int paper, int colour, int duplex, int turn) {
    OptionChoices c;
    c.papers = {PaperItem(8), PaperItem(9), PaperItem(11)};
    // Sides and colours are selected by index, so each item's position here must stay equal to its
    // data.
    c.sides = {{L"单面", 0}, {L"双面", 1}};
    c.colours = {{L"黑白", 0}, {L"彩色", 1}};
    return Finish(std::move(c), paper, colour, duplex, turn);
}

std::vector<int> CopyCounts() {
    std::vector<int> counts;
    for (int i = 1; i <= 10; ++i) counts.push_back(i);
    // Starts at 20 because 10 is already in; the list has 19 entries.
    for (int i = 20; i <= 100; i += 10) counts.push_back(i);
    return counts;
}

int64_t TemplateIdForFile(const _HostPageNumInfo& tpl, int filePages) {
    return PageTemplateApplies(tpl, filePages) ? tpl.id : 0;
}

ArrayStruct<_PrintInfo> BuildPrintJobs(const ArrayStruct<PrintFileData>& files,
                                       const _HostPrinterInfo& printer, const PrintOptions& options,
                                       const AdvancePrintSelection& selection) {
    ArrayStruct<_PrintInfo> jobs;
    // The typed pages belong to one document, so with two or more files the range is ignored and
    // each job carries "-1".
    const bool custom = options.rangeMode != 0 && files.size() == 1;
    for (const PrintFileData& file : files) {
        _PrintInfo job;
        job.printNo = file.printNo;
        job.targetDocId = file.targetDocId;
        job.fileName = file.fileName;
        // The name and alias below are still copied for secure scan printing; only the serial and
        // the id keep the job's defaults.
        if (!options.secureScan) {
            job.equipmentSn = printer.equipmentSn;
            job.equipmentId = printer.id;
        }
        job.equipmentName = printer.equipmentName;
        job.equipmentAlias = printer.equipmentAlias;
        job.paperSize = CUtility::PaperIdToName(options.paper);
        job.printingCopies = options.copies;
        job.singleDoubleSides = options.duplex == 1 ? L"double" : L"single";
        job.colorMode = options.colour == 1 ? L"1" : L"0";
        job.securePrinting = options.secureScan ? L"2" : L"0";
        job.paperDirection = std::to_wstring(options.direction).c_str();
        job.printingRange = custom ? SOUI::SStringW(options.rangeText.c_str()) : SOUI::SStringW(L"-1");
        job.traceless = options.traceless ? L"yes" : L"no";
        // The flip side is written for two-sided jobs only; a one-sided job keeps the default
        // turn.
        if (options.duplex != 0) job.turn = std::to_wstring(options.flip);
        job.setting.printNo = file.printNo.str();
        job.setting.marginId = selection.margin.id;
        job.setting.watermarkId = selection.waterMark.id;
        // These three templates are tested against each file's own page count, so one batch can
        // carry a template on a long file and 0 on a short one. Margin and watermark apply
        // whatever the length.
        job.setting.pageNumId = TemplateIdForFile(selection.pageNum, file.convertPages);
        job.setting.pageHeaderId = TemplateIdForFile(selection.pageHeader, file.convertPages);
        job.setting.pageFooterId = TemplateIdForFile(selection.pageFooter, file.convertPages);
        job.setting.highPrint = selection.highPrint;
        jobs.push_back(job);
    }
    return jobs;
}

DocPrintParam PreviewParamOf(const PrintFileData& file, int pages, const PrintOptions& options,
                             const AdvancePrintSelection& selection) {
    // Works on a copy, so falling back to all pages leaves the user's typed range and mode as they
    // are.
    PrintOptions shown = options;
    // An invalid list previews all pages; submission refuses it.
    if (shown.rangeMode != 0 && !ValidatePageRange(shown.rangeText, pages)) shown.rangeMode = 0;
    ArrayStruct<PrintFileData> one;
    one.push_back(file);
    _HostPrinterInfo printer;
    printer.equipmentName = kVirtualPrinterName;
    const ArrayStruct<_PrintInfo> jobs = BuildPrintJobs(one, printer, shown, selection);
    // Exactly one file went in, so jobs[0] exists. A margin id of 0 or less means no margin is
    // chosen, and null is passed instead of an empty template.
    DocPrintParam param = CHostPrintTask::MakeDocPrintParam(
        jobs[0], printer, selection.margin.id > 0 ? &selection.margin : nullptr);
    // Set after the conversion, which would otherwise carry the job's own copy count into the
    // preview.
    param.nCopy = 1;
    param.bPrintJob = 0;
    param.nPageIndex = 0;
    return param;
}

PrinterCheck CheckPrinterForPrint(const _HostPrinterInfo& found, int64_t expectedId) {
    // The zero test matters because a lookup that finds nothing answers a default record, which
    // must not pass as a match for a printer without an id.
    if (found.id != expectedId || expectedId == 0) return PrinterCheck::Gone;
    if (found.shareStatus == L"2") return PrinterCheck::NotShared;
    if (found.equipmentStatus == L"offline") return PrinterCheck::Offline;
    return PrinterCheck::Ok;
}

const wchar_t* SubmitFailureText(int replyCode) {
    switch (replyCode) {
        case 7006:
            return L"Failed to add print: you do not have print permission for this printer!";
        case 30001:
            return L"Failed to add print: printer device does not exist!";
        default:
            return L"Failed to add print,Please restart printing";
    }
}

const wchar_t* PrinterCheckText(PrinterCheck check) {
    switch (check) {
        case PrinterCheck::Gone:
            return L"The current printer does not exist. Replace the printer to print";
        case PrinterCheck::NotShared:
            return L"The current printer has stopped sharing information. Replace the printer";
        case PrinterCheck::Offline:
            return L"The printer is offline. Replace the printer to print";
        case PrinterCheck::Ok:
            break;
    }
    // Reached for Ok, which has no failure text.
    return L"";
}

std::wstring PreviewFailureNames(const std::vector<std::wstring>& paths) {
    std::wstring joined;
    for (const std::wstring& path : paths) {
        if (!joined.empty()) joined += L",";
        joined += CUtility::GetFileNameWithoutExt(SOUI::SStringW(path.c_str())).str();
    }
    // The separating commas count towards the 30, and the dots come on top: 35 characters become
    // 33.
    if (joined.size() > 30) joined = joined.substr(0, 30) + L"...";
    return joined;
}

int TypedPage(const std::wstring& text, int pageCount) {
    // "3/12" gives "3". Without a slash find answers npos and the whole text is kept. Nothing is
    // trimmed, so "3 /12" names no page.
    const std::wstring first = text.substr(0, text.find(L'/'));
    return BoundedPage(first, pageCount);
}

bool ParsePayPrice(const std::wstring& text, double* amount) {
    std::string narrow;
    for (wchar_t c : text) {
        if (c > 127) return false;
        narrow.push_back(static_cast<char>(c));
    }
    if (narrow.empty()) return false;
    double value = 0;
    const char* end = narrow.data() + narrow.size();
    // from_chars takes neither leading spaces nor a plus sign. In fixed format "1e5" stops at the
    // "e", so the end test refuses it, while "inf" and "nan" do parse and are caught by isfinite.
    // On failure the caller's amount is left untouched.
    auto [stop, ec] = std::from_chars(narrow.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || stop != end || !std::isfinite(value)) return false;
    *amount = value;
    return true;
}
