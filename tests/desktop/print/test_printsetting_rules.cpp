// The print-settings dialog's rules and road without a window: the page
// range grammar, the printer and option choices, the jobs built from the
// options, the preview's print parameters against the host print's, and the
// submission road with its busy state, failures and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/advance/pagedpreview.h"
#include "desktop/print/printsettingpresenter.h"
#include "desktop/window/windowkit.h"
#include "task/hostprinttask.h"
#include "task/taskreply.h"

namespace {

// Ten pages are given to each row, so a row fails either by its shape or by a number outside 1 to
// 10. "0-3" has the right shape and is refused because pages count from 1; "9-5" passes because
// the ends of a span may stand in either order.
TEST(PageRange, GrammarAgainstTenPages) {
    struct Case {
        const wchar_t* text;
        bool valid;
    } cases[] = {
        {L"1,5-9,12", false},  // 12 is past the last page
        {L"1,5-9", true},
        {L"9-5", true},  // descending
        {L"0-3", false},
        {L"3-", false},
        {L"-3", false},
        {L"1,,2", false},
        {L"1;2", false},
        {L"1,2,", true},  // a trailing comma adds no piece
        {L"1 - 3", true},
        {L"", false},
        {L" ", false},
        {L",1", false},
        {L"10", true},
        {L"5", true},
        {L"11", false},
        {L"1-10", true},
        {L"1-2-3", false},                 // one dash per piece
        {L"1 2", false},                   // digits split by a space
        {L"1, ,2", false},                 // an empty piece
        {L"99999999999999999999", false},  // no overflow: refused at the bound
        {L"00000000000000000003", true},   // leading zeros stay within the bound
        {L"1-99999999999999999999", false},
    };
    // The text goes into the failure message as UTF-8, since the rows carry no label of their own.
    for (const Case& c : cases) EXPECT_EQ(ValidatePageRange(c.text, 10), c.valid) << WideToUtf8(c.text);
    EXPECT_FALSE(ValidatePageRange(L"1", 0)) << "no pages: nothing is valid";
    // The span starts inside the three pages and ends beyond them: 2 is a page, 5 is not, and one
    // bad end refuses the whole list.
    EXPECT_FALSE(ValidatePageRange(L"2-5", 3)) << "a single digit above the page count";
}

// The syntax check takes no page count, so "1,5-9,12" passes here although the ten-page table
// above refuses it. The piece "-2" still fails, as a span needs a number before its dash.
TEST(PageRange, SyntaxAloneAllowsNumbersOutOfRange) {
    EXPECT_TRUE(CheckPageRangeSyntax(L"1,5-9,12"));
    EXPECT_TRUE(CheckPageRangeSyntax(L"1,2,"));
    EXPECT_FALSE(CheckPageRangeSyntax(L"1,-2"));
    EXPECT_FALSE(CheckPageRangeSyntax(L"a"));
}

// Builds a record that offers both sides and both colours and passes the presenter's sharing and
// status checks. Tests spoil one field at a time from there; priceListId is not set, so a test of
// the charging road must set it itself. The serial number follows from the id: 42 gives "SN42".
_HostPrinterInfo Printer(int64_t id, const wchar_t* name, const wchar_t* alias, const wchar_t* def) {
    _HostPrinterInfo p;
    p.id = id;
    p.equipmentName = name;
    p.equipmentAlias = alias;
    p.defaultFlag = def;
    p.equipmentSn = L"SN" + std::to_wstring(id);
    p.equipmentStatus = L"online";
    p.shareStatus = L"1";
    p.paperSizeIds = {9, 8, 7, 11};
    p.supportSingle = 1;
    p.supportDouble = 1;
    p.supportBlackWhite = 1;
    p.supportColor = 1;
    return p;
}

TEST(PrinterChoice, DefaultIsTheLastMarkedElseTheFirst) {
    // Neither "no" nor an empty flag marks a default, so the choice falls back to index 0.
    std::vector<_HostPrinterInfo> none = {Printer(1, L"a", L"", L"no"), Printer(2, L"b", L"", L"")};
    EXPECT_EQ(DefaultPrinterIndex(none), 0);
    std::vector<_HostPrinterInfo> two = {Printer(1, L"a", L"", L"yes"), Printer(2, L"b", L"", L"no"),
                                         Printer(3, L"c", L"", L"yes")};
    // The answer is a position in the list, not the printer's id: the last "yes" has id 3 and
    // stands at index 2.
    EXPECT_EQ(DefaultPrinterIndex(two), 2);
    // An empty list has no first entry to fall back on, so callers must expect -1 before they
    // index with the result.
    EXPECT_EQ(DefaultPrinterIndex({}), -1);
    EXPECT_EQ(PrinterDisplayName(Printer(1, L"HP-1", L"", L"")), SOUI::SStringW(L"HP-1"));
    EXPECT_EQ(PrinterDisplayName(Printer(1, L"HP-1", L"前台", L"")), SOUI::SStringW(L"前台"));
}

TEST(PrinterChoice, OptionsFollowWhatThePrinterOffers) {
    const _HostPrinterInfo full = Printer(1, L"a", L"", L"");
    // The numbers are the stored paper, colour, duplex and flip. Paper is stored as an id but
    // selected by position: the ids 9, 8, 7, 11 lose the unnamed 7, so stored paper 11 ends at
    // index 2 and not 3.
    OptionChoices c = PrinterOptionChoices(full, 11, 1, 1, 0);
    // Paper 7 is not a paper this program names: no item.
    EXPECT_EQ(c.papers, (std::vector<OptionItem>{{L"A4", 9}, {L"A3", 8}, {L"A5", 11}}));
    EXPECT_EQ(c.paperSel, 2);
    EXPECT_EQ(c.sidesSel, 1);
    EXPECT_EQ(c.colourSel, 1);
    EXPECT_TRUE(c.flipShown);
    EXPECT_EQ(c.flipSel, 0);

    // Only duplex, stored duplex 1: one item, index 1 selects nothing, so
    // item 0; the flip panel follows the stored duplex.
    _HostPrinterInfo duplexOnly = full;
    duplexOnly.supportSingle = 0;
    c = PrinterOptionChoices(duplexOnly, 3, 0, 1, 1);
    EXPECT_EQ(c.sides, (std::vector<OptionItem>{{L"双面", 1}}));
    EXPECT_EQ(c.sidesSel, 0);
    EXPECT_TRUE(c.flipShown);
    EXPECT_EQ(c.paperSel, 0) << "a paper the printer lacks selects the first";

    // Two-sided alone, stored one-sided: the one item is two-sided and the
    // flip panel shows with it.
    c = PrinterOptionChoices(duplexOnly, 9, 0, 0, 1);
    // The selection is again a position: index 0 is the item whose value is 1. Code that reads the
    // index as the duplex value would take this for one-sided and hide the flip panel.
    EXPECT_EQ(c.sidesSel, 0);
    EXPECT_TRUE(c.flipShown);

    // The scan choices are made without a printer record, so no printer's lists can shorten them.
    // Stored duplex 0 keeps the flip panel hidden even though a flip of 1 is passed along.
    c = ScanPrintOptionChoices(8, 1, 0, 1);
    EXPECT_EQ(c.papers.size(), 3u);
    EXPECT_EQ(c.paperSel, 0);
    EXPECT_EQ(c.colourSel, 1);
    EXPECT_FALSE(c.flipShown);
}

// A printer whose record lists no options (one added on the service
// without them) shows and submits its queue's defaults, never an empty
// combo; a stored choice it cannot offer does not show the flip panel.
TEST(PrinterChoice, ARecordWithoutOptionsOffersTheQueueDefaults) {
    _HostPrinterInfo bare;
    _HostPrinterInfo papersOnly;
    papersOnly.paperSizeIds = {9, 8};
    papersOnly.supportBlackWhite = 1;
    _HostPrinterInfo unknownPaper = papersOnly;
    // Replacing the paper list with the single id 7 leaves a list that is not empty yet yields no
    // combo item, which has to count the same as listing no paper.
    unknownPaper.paperSizeIds = {7};
    unknownPaper.supportSingle = 1;
    // The defaults are the queue's paper and duplex, used for whichever list the record leaves
    // empty. The flip column follows the sides really offered: the first row stores duplex 1 but
    // offers one-sided, so no panel; the second stores 0 but the queue gives two-sided, so the
    // panel shows.
    struct Row {
        const char* label;
        const _HostPrinterInfo* printer;
        QueueDefaults defaults;
        int storedDuplex;
        std::vector<OptionItem> papers, sides, colours;
        bool flip;
    } rows[] = {
        {"nothing listed, not a local queue",
         &bare,
         {},
         1,
         {{L"A4", 9}},
         {{L"单面", 0}},
         {{L"黑白", 0}},
         false},
        {"nothing listed, a local queue on A3 two-sided",
         &bare,
         {8, 1},
         0,
         {{L"A3", 8}},
         {{L"双面", 1}},
         {{L"黑白", 0}},
         true},
        {"papers listed, sides from the queue",
         &papersOnly,
         {11, 0},
         1,
         {{L"A4", 9}, {L"A3", 8}},
         {{L"单面", 0}},
         {{L"黑白", 0}},
         false},
        {"only a paper the combo does not name",
         &unknownPaper,
         {11, 0},
         0,
         {{L"A5", 11}},
         {{L"单面", 0}},
         {{L"黑白", 0}},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // The stored paper is 9 throughout. Where A4 is offered it stands first, and where the
        // queue put A3 or A5 in its place the selection falls back to the first item, so index 0
        // is right for both reasons.
        const OptionChoices c = PrinterOptionChoices(*r.printer, 9, 0, r.storedDuplex, 1, r.defaults);
        EXPECT_EQ(c.papers, r.papers);
        EXPECT_EQ(c.sides, r.sides);
        EXPECT_EQ(c.colours, r.colours);
        EXPECT_EQ(c.paperSel, 0);
        EXPECT_EQ(c.sidesSel, 0);
        EXPECT_EQ(c.colourSel, 0);
        EXPECT_EQ(c.flipShown, r.flip);
        // One gap is enough to need the queue: the last row's record lists a paper, a side and a
        // colour, and still needs it because the paper has no name here.
        EXPECT_TRUE(NeedsQueueDefaults(*r.printer));
    }
    EXPECT_FALSE(NeedsQueueDefaults(Printer(1, L"a", L"", L"")));
}

TEST(PrinterChoice, QueueDefaultsComeFromTheDefaultDeviceMode) {
    using namespace platform;
    // The expected pair is paper id, then duplex. Both two-sided modes give duplex 1, so the
    // binding edge is not part of the queue defaults, and a paper outside the named ones falls
    // back to 9.
    struct Row {
        const char* label;
        uint32_t fields;
        int16_t paper, duplex;
        QueueDefaults want;
    } rows[] = {
        {"A3 long-edge two-sided", DM_PAPERSIZE | DM_DUPLEX, DMPAPER_A3, DMDUP_VERTICAL, {8, 1}},
        {"A5 short-edge two-sided", DM_PAPERSIZE | DM_DUPLEX, DMPAPER_A5, DMDUP_HORIZONTAL, {11, 1}},
        {"letter one-sided: A4", DM_PAPERSIZE | DM_DUPLEX, DMPAPER_LETTER, DMDUP_SIMPLEX, {9, 0}},
        {"fields not carried", 0, DMPAPER_A3, DMDUP_VERTICAL, {9, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        DevMode mode;
        // dmFields says which members of a DEVMODE are valid. The last row fills in A3 and
        // two-sided but sets no bits, so both values must be ignored and the result is {9, 0}.
        mode.dmFields = r.fields;
        mode.dmPaperSize = r.paper;
        mode.dmDuplex = r.duplex;
        EXPECT_EQ(QueueDefaultsOf(&mode), r.want);
    }
    // A queue that gives no device mode gets the same A4 one-sided defaults as a mode with no
    // valid fields.
    EXPECT_EQ(QueueDefaultsOf(nullptr), (QueueDefaults{9, 0}));
}

// Derives each text from the print number, so "P1" gives "doc-P1", "P1.pdf" and "/tmp/P1.pdf".
// Nothing is written to disk; the paths are plain data. A page count of 0 stands for a count that
// is not known.
PrintFileData File(const wchar_t* printNo, int pages) {
    PrintFileData f;
    f.printNo = printNo;
    f.targetDocId = SOUI::SStringW(L"doc-") + printNo;
    f.fileName = SOUI::SStringW(printNo) + L".pdf";
    f.convertedPath = SOUI::SStringW(L"/tmp/") + printNo + L".pdf";
    f.convertPages = pages;
    return f;
}

TEST(PrintJobs, OptionTable) {
    ArrayStruct<PrintFileData> one;
    one.push_back(File(L"P1", 3));
    const _HostPrinterInfo printer = Printer(42, L"HP-1", L"前台", L"yes");
    AdvancePrintSelection sel;
    // Each template gets a different id, so a job that mixes up two of them fails the checks
    // below.
    sel.margin.id = 5;
    sel.waterMark.id = 6;
    sel.pageNum.id = 7;
    sel.pageNum.scopeStart = 5;  // beyond the 3 pages: not used for this file
    sel.pageHeader.id = 8;
    // Page 2 lies within the three-page file, so the header stays, in contrast to the page number
    // above that would start on page 5.
    sel.pageHeader.scopeStart = 2;
    sel.pageFooter.id = 9;
    sel.highPrint = 2;

    struct Row {
        const char* label;
        PrintOptions options;
        const wchar_t* paper;
        const wchar_t* sides;
        const wchar_t* colour;
        const wchar_t* secure;
        const wchar_t* range;
        const wchar_t* turn;
        const wchar_t* direction;
        const wchar_t* traceless;
        // Zero means the job names no printer, and the loop then also expects an empty serial
        // number.
        int64_t printerId;
    };
    // Applies a change to default options, so each row states just what differs from the defaults.
    auto options = [](auto change) {
        PrintOptions o;
        change(o);
        return o;
    };
    // The rows hold the submitted strings. Turn depends on two options together: flip 0 gives turn
    // "0" with duplex on, but stays "1" for a one-sided job, where there is no second side to
    // turn.
    const Row rows[] = {
        {"defaults", PrintOptions{}, L"A4", L"single", L"0", L"0", L"-1", L"1", L"0", L"no", 42},
        {"simplex keeps turn 1 whatever the flip", options([](PrintOptions& o) { o.flip = 0; }), L"A4",
         L"single", L"0", L"0", L"-1", L"1", L"0", L"no", 42},
        {"duplex short edge", options([](PrintOptions& o) {
             o.duplex = 1;
             o.flip = 0;
         }),
         L"A4", L"double", L"0", L"0", L"-1", L"0", L"0", L"no", 42},
        {"A3 colour landscape traceless", options([](PrintOptions& o) {
             o.paper = 8;
             o.colour = 1;
             o.direction = 2;
             o.traceless = true;
         }),
         L"A3", L"single", L"1", L"0", L"-1", L"1", L"2", L"yes", 42},
        {"custom range", options([](PrintOptions& o) {
             o.rangeMode = 1;
             o.rangeText = L"2-3";
         }),
         L"A4", L"single", L"0", L"0", L"2-3", L"1", L"0", L"no", 42},
        {"secure scan leaves the printer out", options([](PrintOptions& o) { o.secureScan = true; }), L"A4",
         L"single", L"0", L"2", L"-1", L"1", L"0", L"no", 0},
    };
    for (const Row& r : rows) {
        const ArrayStruct<_PrintInfo> jobs = BuildPrintJobs(one, printer, r.options, sel);
        ASSERT_EQ(jobs.size(), 1u) << r.label;
        const _PrintInfo& j = jobs[0];
        EXPECT_EQ(j.paperSize, SOUI::SStringW(r.paper)) << r.label;
        EXPECT_EQ(j.singleDoubleSides, SOUI::SStringW(r.sides)) << r.label;
        EXPECT_EQ(j.colorMode, SOUI::SStringW(r.colour)) << r.label;
        EXPECT_EQ(j.securePrinting, SOUI::SStringW(r.secure)) << r.label;
        EXPECT_EQ(j.printingRange, SOUI::SStringW(r.range)) << r.label;
        EXPECT_EQ(j.turn, std::wstring(r.turn)) << r.label;
        EXPECT_EQ(j.paperDirection, SOUI::SStringW(r.direction)) << r.label;
        EXPECT_EQ(j.traceless, SOUI::SStringW(r.traceless)) << r.label;
        EXPECT_EQ(j.equipmentId, r.printerId) << r.label;
        EXPECT_EQ(j.equipmentSn.IsEmpty(), r.printerId == 0) << r.label;
        // The printer's own name is submitted, not the alias shown to the user, and it stays in
        // the job even for a secure scan, where id and serial number are left out.
        EXPECT_EQ(j.equipmentName, SOUI::SStringW(L"HP-1")) << r.label;
        EXPECT_EQ(j.printNo, SOUI::SStringW(L"P1"));
        EXPECT_EQ(j.targetDocId, SOUI::SStringW(L"doc-P1"));
        EXPECT_EQ(j.printingCopies, r.options.copies);
        EXPECT_EQ(j.setting.marginId, 5);
        EXPECT_EQ(j.setting.watermarkId, 6);
        EXPECT_EQ(j.setting.pageNumId, 0) << "starts beyond the file";
        EXPECT_EQ(j.setting.pageHeaderId, 8);
        EXPECT_EQ(j.setting.pageFooterId, 9);
        EXPECT_EQ(j.setting.highPrint, 2);
    }

    // Two files: the range is all pages whatever was typed.
    ArrayStruct<PrintFileData> two = one;
    // The zero page count matters below: page number template 7 starts at page 5 and is dropped
    // for the three-page file, but with no known count there is nothing to compare it with, so it
    // stays.
    two.push_back(File(L"P2", 0));
    PrintOptions custom;
    custom.rangeMode = 1;
    custom.rangeText = L"2-3";
    const ArrayStruct<_PrintInfo> jobs = BuildPrintJobs(two, printer, custom, sel);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].printingRange, SOUI::SStringW(L"-1"));
    EXPECT_EQ(jobs[1].printingRange, SOUI::SStringW(L"-1"));
    EXPECT_EQ(jobs[1].setting.pageNumId, 7) << "an unknown page count keeps the template";
}

// The preview lays out what the host print will: the parameters the host
// makes of the submitted job, on the virtual printer.
TEST(PreviewParam, IsTheHostPrintParameterOfTheSubmittedJob) {
    const PrintFileData file = File(L"P1", 10);
    AdvancePrintSelection sel;
    sel.margin.id = 3;
    // The margins come out divided by 2.54, so 2.54 becomes 1.0 and 5.08 becomes 2.0. All four
    // differ, so a margin that lands on the wrong side after turning the page shows up.
    sel.margin.marginLeft = 2.54f;
    sel.margin.marginRight = 5.08f;
    sel.margin.marginTop = 1.27f;
    sel.margin.marginBottom = 0.0f;
    struct Row {
        const char* label;
        PrintOptions options;
    };
    // Direction and short-edge duplex are set together because the paper's direction and the flip
    // edge both reach the print parameters, and the preview has to match the host for the
    // combination.
    PrintOptions landscape;
    landscape.direction = 2;
    landscape.duplex = 1;
    landscape.flip = 0;
    PrintOptions range;
    range.rangeMode = 1;
    range.rangeText = L"2-4,7";
    PrintOptions grey;
    grey.colour = 0;
    grey.paper = 11;
    for (const Row& r : {Row{"landscape short edge", landscape}, Row{"range", range}, Row{"grey A5", grey}}) {
        ArrayStruct<PrintFileData> one;
        one.push_back(file);
        _HostPrinterInfo virt;
        virt.equipmentName = kVirtualPrinterName;
        // The job is copied out of the returned list, which is gone at the end of this statement.
        const _PrintInfo job = BuildPrintJobs(one, virt, r.options, sel)[0];
        // The job's setting names the margin by id, so the margin record itself is passed beside
        // it. Without it the host side would have no measurements to compare with the preview's.
        const DocPrintParam host = CHostPrintTask::MakeDocPrintParam(job, virt, &sel.margin);
        const DocPrintParam preview = PreviewParamOf(file, 10, r.options, sel);
        // These fields are compared with the host's result instead of fixed values, so a change to
        // one side alone breaks the test.
        EXPECT_EQ(preview.nPaperSize, host.nPaperSize) << r.label;
        EXPECT_EQ(preview.nOrientation, host.nOrientation) << r.label;
        EXPECT_EQ(preview.bAutoOrientation, host.bAutoOrientation) << r.label;
        EXPECT_EQ(preview.nDuplex, host.nDuplex) << r.label;
        EXPECT_EQ(preview.bPrintGray, host.bPrintGray) << r.label;
        EXPECT_EQ(preview.nRangeMode, host.nRangeMode) << r.label;
        EXPECT_EQ(preview.sPageRange, host.sPageRange) << r.label;
        EXPECT_EQ(preview.bCustomMargin, 1) << r.label;
        EXPECT_FLOAT_EQ(preview.fMarginLeft, host.fMarginLeft) << r.label;
        EXPECT_FLOAT_EQ(preview.fMarginTop, host.fMarginTop) << r.label;
        EXPECT_EQ(preview.sPrinterName, std::wstring(kVirtualPrinterName));
        // Copies and the print-job mark are checked as fixed values: a preview is laid out once
        // and is not a job, whatever the options ask for.
        EXPECT_EQ(preview.nCopy, 1);
        EXPECT_EQ(preview.bPrintJob, 0);
    }
    // Landscape turns the margins (left from bottom, top from left); back
    // to portrait restores them exactly.
    const DocPrintParam portrait = PreviewParamOf(file, 10, PrintOptions{}, sel);
    const DocPrintParam turned = PreviewParamOf(file, 10, landscape, sel);
    EXPECT_FLOAT_EQ(portrait.fMarginLeft, 1.0f);
    EXPECT_FLOAT_EQ(portrait.fMarginRight, 2.0f);
    // With the numbers above, the turned left margin is the bottom one, 0.0, and the turned top is
    // the old left, 1.0.
    EXPECT_FLOAT_EQ(turned.fMarginLeft, 0.0f);
    EXPECT_FLOAT_EQ(turned.fMarginTop, 1.0f);
    // Uses the same selection after the landscape call. The comparison is exact rather than within
    // float tolerance, so swapped or rounded margins written back into the selection would fail
    // here.
    const DocPrintParam back = PreviewParamOf(file, 10, PrintOptions{}, sel);
    EXPECT_EQ(back.fMarginLeft, portrait.fMarginLeft);
    EXPECT_EQ(back.fMarginBottom, portrait.fMarginBottom);
    // No template: the thin default margins, no custom margin.
    const DocPrintParam plain = PreviewParamOf(file, 10, PrintOptions{}, AdvancePrintSelection{});
    EXPECT_EQ(plain.bCustomMargin, 0);
    EXPECT_FLOAT_EQ(plain.fMarginLeft, 0.02f);
    // An invalid list previews every page.
    PrintOptions bad;
    bad.rangeMode = 1;
    // The text is well formed but 12 is past the tenth page. The preview falls back to mode 0,
    // while submitting a bad range for one file is refused by the presenter.
    bad.rangeText = L"12";
    EXPECT_EQ(PreviewParamOf(file, 10, bad, sel).nRangeMode, 0);
}

TEST(PrintTexts, FailuresPagesZoomAndPrice) {
    EXPECT_STREQ(SubmitFailureText(7006),
                 L"Failed to add print: you do not have print permission for this printer!");
    EXPECT_STREQ(SubmitFailureText(30001), L"Failed to add print: printer device does not exist!");
    // A code without a text of its own gets the general message.
    EXPECT_STREQ(SubmitFailureText(-1), L"Failed to add print,Please restart printing");
    EXPECT_EQ(PreviewFailureNames({L"/x/a.docx", L"/y/b.xlsx"}), L"a,b");
    // Folder and extension are removed before joining, and the cut counts characters, not bytes:
    // 20 characters, the comma and 9 letters make 30, followed by the dots.
    EXPECT_EQ(PreviewFailureNames(
                  {L"/x/一二三四五六七八九十一二三四五六七八九十.docx", L"/y/abcdefghijklmnop.pdf"}),
              L"一二三四五六七八九十一二三四五六七八九十,abcdefghi...");
    struct PageCase {
        const wchar_t* text;
        int page;
    } pages[] = {{L"3/10", 3}, {L"10", 10}, {L"0", 0}, {L"11", 0}, {L"ab", 0}, {L"", 0}, {L"3 ", 0}};
    // Zero is the answer for text that gives no usable page, so callers must not take it as a page
    // number. "3/10" yields the part before the slash, while the trailing blank in "3 " is
    // refused.
    for (const PageCase& c : pages) EXPECT_EQ(TypedPage(c.text, 10), c.page) << WideToUtf8(c.text);
    // One wheel notch is 120 and is worth 0.1, so 240 gives 0.2. A part of a notch is dropped: 100
    // is less than one notch and gives no step.
    EXPECT_FLOAT_EQ(CPagedPreview::WheelZoomStep(240), 0.2f);
    EXPECT_FLOAT_EQ(CPagedPreview::WheelZoomStep(-120), -0.1f);
    EXPECT_FLOAT_EQ(CPagedPreview::WheelZoomStep(100), 0.0f) << "towards zero";
    double amount = 0;
    EXPECT_TRUE(ParsePayPrice(L"0.00", &amount));
    EXPECT_EQ(amount, 0.0);
    // Parsing decides whether the text is a number, not whether it is a price one can pay. Minus
    // one therefore parses, and the presenter refuses it when the price reply arrives.
    EXPECT_TRUE(ParsePayPrice(L"-1", &amount));
    EXPECT_EQ(amount, -1.0);
    // The whole text must be a number with a decimal point; a comma is not taken as the end of a
    // shorter number 1.
    EXPECT_FALSE(ParsePayPrice(L"1,5", &amount));
    EXPECT_FALSE(ParsePayPrice(L"", &amount));
    EXPECT_EQ(PrintHelpPage(PrintSetAction::TracelessTip, "web.example"),
              "https://web.example/guideTraceless");
    EXPECT_EQ(PrintHelpPage(PrintSetAction::SecureTip, "web.example"), "https://web.example/secureGuide");
}

TEST(PrintRoutes, EveryPairOnceAndTheCommandsMapped) {
    // A null answer means no event and sender pair is listed twice, which would make the action
    // found for it ambiguous.
    EXPECT_EQ(PrintSetRoutes().Duplicate(), nullptr);
    struct Case {
        int event;
        const wchar_t* sender;
        PrintSetAction action;
    } cases[] = {
        {kEventCommand, L"btn_cancel", PrintSetAction::Close},
        {kEventCommand, L"scan_print", PrintSetAction::Print},
        {kEventCommand, L"empty_panel", PrintSetAction::AddFiles},
        {kEventComboSelChanging, L"range_combo", PrintSetAction::RangeChanging},
        {kEventStateChanged, L"secure_scan_print", PrintSetAction::SecureScanChanged},
        {kEventKeyDown, L"paper_text", PrintSetAction::PageKey},
    };
    for (const Case& c : cases) {
        // The lookup needs both parts of the key, so the same control may have different actions
        // for different events.
        const auto* route = PrintSetRoutes().Find(c.event, c.sender);
        ASSERT_NE(route, nullptr) << WideToUtf8(c.sender);
        EXPECT_EQ(route->action, c.action) << WideToUtf8(c.sender);
    }
    // A pair that is not in the table gives null, which the caller has to check before reading the
    // action.
    EXPECT_EQ(PrintSetRoutes().Find(kEventCommand, L"print_preview"), nullptr);
}

// ---- the road -------------------------------------------------------------------

struct Fakes {
    // The log of outgoing requests and clean-up steps, in order. Printer lookups, busy changes,
    // notices and the end are left out of it, so an empty log still allows a notice.
    std::vector<std::string> calls;
    _HostPrinterInfo account;  // what findPrinter answers
    // The three post functions share this counter. The first request of a test gets 100 and the
    // next 101, which is why the tests pass those numbers back as replies.
    int nextId = 100;
    bool refuse = false;
    int payCode = kEndOk;
    std::vector<PrintSetNotice> notices;
    // Filled together with notices, so the same index in both belongs to one notification.
    std::vector<int> replyCodes;
    std::vector<bool> busy;
    ArrayStruct<_PrintInfo> lastJobs;
    // Stays 0 until the presenter ends the dialog; the failed submission test relies on that to
    // see that the dialog is still open.
    int ended = 0;

    // The functions capture this object by pointer, so it must outlive the presenter that holds
    // them. The tests declare the fakes first, and locals are destroyed in reverse order.
    CPrintSettingPresenter::Port Port() {
        CPrintSettingPresenter::Port p;
        // Ignores the id asked for and returns the account record, so a test can let the account's
        // printer differ from the one chosen in the dialog.
        p.findPrinter = [this](int64_t) { return account; };
        p.saveOptions = [this](const PrintOptions&) { calls.push_back("save"); };
        p.postWhiteList = [this](const ArrayStruct<_PrintInfo>& jobs, int64_t id) {
            calls.push_back("whitelist:" + std::to_string(id));
            // Kept so that tests can inspect the jobs and hand them back with the white list
            // reply, as the real reply would.
            lastJobs = jobs;
            return refuse ? -1 : nextId++;
        };
        p.postBatchPrint = [this](const ArrayStruct<_PrintInfo>& jobs) {
            calls.push_back("batch");
            lastJobs = jobs;
            return refuse ? -1 : nextId++;
        };
        p.postPrice = [this](const ArrayStruct<_PrintInfo>& jobs) {
            calls.push_back("price");
            lastJobs = jobs;
            return refuse ? -1 : nextId++;
        };
        p.cancelTasks = [this] { calls.push_back("cancel"); };
        p.setBusy = [this](bool b) { busy.push_back(b); };
        p.runPay = [this](const PayPrintObject& price) {
            calls.push_back("pay:" + WideToUtf8(price.payPrice.str()));
            return payCode;
        };
        // The keep flag gives two different log entries, so a test can tell files that are deleted
        // from files left for a later print.
        p.releaseFiles = [this](bool keep) { calls.push_back(keep ? "release-keep" : "release"); };
        p.deleteStampedPreviews = [this] { calls.push_back("stamped"); };
        p.clearTemplates = [this] { calls.push_back("templates"); };
        p.notify = [this](PrintSetNotice n, int code) {
            notices.push_back(n);
            replyCodes.push_back(code);
        };
        p.end = [this](int code) { ended = code; };
        p.isHostPrinter = [] { return false; };
        return p;
    }
};

ArrayStruct<PrintFileData> OneFile() {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(L"P1", 3));
    return files;
}

// The second row fails two checks at once, and the single notice expected shows that sharing is
// looked at before the online status.
TEST(PrintRoad, PrinterChecksInOrderSubmitNothing) {
    struct Case {
        const char* label;
        int64_t id;
        const wchar_t* share;
        const wchar_t* status;
        PrintSetNotice notice;
    } cases[] = {
        {"gone", 0, L"1", L"online", PrintSetNotice::PrinterGone},
        {"no longer shared, offline too", 42, L"2", L"offline", PrintSetNotice::PrinterNotShared},
        {"offline", 42, L"1", L"offline", PrintSetNotice::PrinterOffline},
    };
    for (const Case& c : cases) {
        Fakes f;
        f.account = Printer(c.id, L"HP", L"", L"");
        f.account.shareStatus = c.share;
        f.account.equipmentStatus = c.status;
        CPrintSettingPresenter p(f.Port());
        // The chosen record is healthy in each row, so the refusal can come just from the fresh
        // record that findPrinter returns.
        p.Print(Printer(42, L"HP", L"", L""), PrintOptions{}, OneFile(), 3);
        EXPECT_EQ(f.notices, std::vector<PrintSetNotice>{c.notice}) << c.label;
        EXPECT_TRUE(f.calls.empty()) << c.label;
        EXPECT_FALSE(p.Busy()) << c.label;
    }
}

TEST(PrintRoad, InvalidCustomRangeIsRefusedForOneFile) {
    Fakes f;
    f.account = Printer(42, L"HP", L"", L"");
    CPrintSettingPresenter p(f.Port());
    PrintOptions o;
    o.rangeMode = 1;
    o.rangeText = L"2-5";
    p.Print(f.account, o, OneFile(), 3);
    EXPECT_EQ(f.notices, std::vector<PrintSetNotice>{PrintSetNotice::InvalidRange});
    // The refusal comes before the options are saved, so a bad range is not kept for the next
    // opening.
    EXPECT_EQ(f.calls, std::vector<std::string>{});
}

TEST(PrintRoad, FreePrinterPrintsAndEndsWithOk) {
    Fakes f;
    f.account = Printer(42, L"HP", L"", L"");
    CPrintSettingPresenter p(f.Port());
    // The request is made before Init and Print, and shows up further down as highPrint 2 in the
    // submitted job.
    p.SetHighDefinitionRequest(true);
    p.Init();
    p.Print(f.account, PrintOptions{}, OneFile(), 3);
    // With no price list on the printer the job goes straight to the batch request, without the
    // white list question.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"save", "batch"}));
    EXPECT_TRUE(p.Busy());
    EXPECT_EQ(f.lastJobs[0].setting.highPrint, 2);
    p.Print(f.account, PrintOptions{}, OneFile(), 3);  // a second press while busy: nothing
    EXPECT_EQ(f.calls.size(), 2u);
    EXPECT_FALSE(p.Close()) << "closing is ignored while the submission runs";
    // Replies are matched by task id. The pending request is 100, so a reply for 999 must neither
    // end the dialog nor clear the busy state.
    p.OnBatchPrintResult(999, 0, 0);  // not ours
    EXPECT_TRUE(p.Busy());
    p.OnBatchPrintResult(100, 0, 0);
    EXPECT_EQ(f.ended, kEndOk);
    // Success deletes the converted files and stamped previews and cancels what still runs. Unlike
    // an ordinary close, it does not log "templates".
    EXPECT_EQ(f.calls, (std::vector<std::string>{"save", "batch", "release", "stamped", "cancel"}));
    EXPECT_EQ(f.busy, (std::vector<bool>{true, false}));
}

TEST(PrintRoad, FailedSubmissionKeepsTheSelectionForTheRetry) {
    Fakes f;
    f.account = Printer(42, L"HP", L"", L"");
    CPrintSettingPresenter p(f.Port());
    p.Selection().margin.id = 5;
    p.Selection().waterMark.id = 6;
    p.Print(f.account, PrintOptions{}, OneFile(), 3);
    // The second argument, not 0, marks the failure, and 7006 is the reply code passed on with the
    // notice so that the user sees the matching text.
    p.OnBatchPrintResult(100, 1, 7006);
    EXPECT_FALSE(p.Busy());
    EXPECT_EQ(f.ended, 0);
    EXPECT_EQ(f.notices, std::vector<PrintSetNotice>{PrintSetNotice::SubmitFailed});
    EXPECT_EQ(f.replyCodes, std::vector<int>{7006});
    // The retry is accepted because the failure cleared the busy state. The job must still carry
    // margin 5 and watermark 6, so a failed reply may not reset the selection.
    p.Print(f.account, PrintOptions{}, OneFile(), 3);
    ASSERT_EQ(f.lastJobs.size(), 1u);
    EXPECT_EQ(f.lastJobs[0].setting.marginId, 5);
    EXPECT_EQ(f.lastJobs[0].setting.watermarkId, 6);
}

TEST(PrintRoad, ChargingPrinterRoads) {
    struct Case {
        const char* label;
        // Zero sends the job directly, 1 asks for its price first, and a failed call does neither
        // and gives the dialog back to the user.
        int whiteListCode;
        std::vector<std::string> calls;  // after "save", "whitelist:42"
        PrintSetNotice notice;
        // Says whether the notice field counts; the first two rows expect no notice and their
        // value there is not compared.
        bool notified;
    } cases[] = {
        {"on the free list", 0, {"batch"}, PrintSetNotice::SubmitFailed, false},
        {"not on it", 1, {"price"}, PrintSetNotice::SubmitFailed, false},
        {"the question failed", TASK_RESULT_CALL_FAILED, {}, PrintSetNotice::WhiteListFailed, true},
    };
    for (const Case& c : cases) {
        Fakes f;
        f.account = Printer(42, L"HP", L"", L"");
        f.account.priceListId = 9;
        CPrintSettingPresenter p(f.Port());
        p.Print(f.account, PrintOptions{}, OneFile(), 3);
        ASSERT_EQ(f.calls, (std::vector<std::string>{"save", "whitelist:42"})) << c.label;
        p.OnWhiteListResult(100, c.whiteListCode, f.lastJobs);
        std::vector<std::string> expected = {"save", "whitelist:42"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(f.calls, expected) << c.label;
        // The dialog stays busy exactly when a follow-up request went out, so the controls do not
        // come back between the white list reply and the next one.
        EXPECT_EQ(p.Busy(), !c.calls.empty()) << c.label;
        EXPECT_EQ(f.notices.size(), c.notified ? 1u : 0u) << c.label;
        if (c.notified) {
            EXPECT_EQ(f.notices[0], c.notice) << c.label;
        }
        EXPECT_EQ(f.busy.back(), !c.calls.empty()) << c.label;
    }
}

TEST(PrintRoad, SecureScanOnAChargingPrinterSkipsChecksAndWhiteList) {
    Fakes f;  // the account has no such printer: not asked
    _HostPrinterInfo chosen = Printer(42, L"HP", L"", L"");
    // A price list would normally lead to the white list question; secure scan has to go past it
    // straight to the batch request.
    chosen.priceListId = 9;
    CPrintSettingPresenter p(f.Port());
    PrintOptions o;
    o.secureScan = true;
    p.Print(chosen, o, OneFile(), 3);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"save", "batch"}));
    EXPECT_TRUE(p.ScanPrintChosen());
    // Id 0 is the job's sign that no printer was fixed, although one was chosen in the dialog.
    EXPECT_EQ(f.lastJobs[0].equipmentId, 0);
}

TEST(PrintRoad, PriceOpensThePayDialogOrRefusesAWrongAmount) {
    struct Case {
        const wchar_t* price;
        bool paid;
        bool wrong;
    } cases[] = {{L"0.00", true, false}, {L"2.10", true, false}, {L"-1", false, true}, {L"abc", false, true}};
    for (const Case& c : cases) {
        Fakes f;
        f.account = Printer(42, L"HP", L"", L"");
        f.account.priceListId = 9;
        CPrintSettingPresenter p(f.Port());
        p.Print(f.account, PrintOptions{}, OneFile(), 3);
        // Code 1 makes the presenter ask for the price, and that request takes id 101, the one
        // answered below.
        p.OnWhiteListResult(100, 1, f.lastJobs);
        PayPrintObject price;
        price.payPrice = c.price;
        p.OnPriceResult(101, 0, price, 0);
        const std::string pay = "pay:" + WideToUtf8(c.price);
        // A price of zero still opens the pay dialog; just a negative amount or text that is no
        // number is turned away.
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), pay), c.paid ? 1 : 0) << WideToUtf8(c.price);
        EXPECT_EQ(f.notices.size(), c.wrong ? 1u : 0u) << WideToUtf8(c.price);
        EXPECT_EQ(f.ended, kEndCancel) << "the dialog ends after the pay dialog or a wrong amount";
        // The count matches the whole entry, so "release-keep" would not be counted as a deletion.
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "release"), 0)
            << "the PDFs stay for the paid print";
    }
}

TEST(PrintRoad, TheMainWindowClosingEndsEvenWhileBusy) {
    Fakes f;
    f.account = Printer(42, L"HP", L"", L"");
    CPrintSettingPresenter p(f.Port());
    p.Print(f.account, PrintOptions{}, OneFile(), 3);
    // Close refuses while a submission runs, but the main window cannot wait for a reply, so this
    // way out cancels the tasks and ends at once.
    p.MainWindowClosed();
    EXPECT_EQ(f.ended, kEndCancel);
    EXPECT_NE(std::find(f.calls.begin(), f.calls.end(), "cancel"), f.calls.end());
    const size_t before = f.calls.size();
    // The id is the right one for the pending request, so it is the ended state and not an id
    // mismatch that has to stop the reply from cleaning up or ending a second time.
    p.OnBatchPrintResult(100, 0, 0);  // late: dropped
    EXPECT_EQ(f.calls.size(), before);
}

TEST(PrintRoad, CloseWhenIdleCleansUpAndEnds) {
    Fakes f;
    CPrintSettingPresenter p(f.Port());
    EXPECT_TRUE(p.Close());
    // Clean-up comes in this order, and the templates are cleared here as well because nothing was
    // submitted that could use them.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"release", "stamped", "templates", "cancel"}));
    EXPECT_EQ(f.ended, kEndCancel);
    // A second close reports false, so the clean-up is not meant to run twice when two close
    // events arrive.
    EXPECT_FALSE(p.Close()) << "once";
}

}  // namespace
