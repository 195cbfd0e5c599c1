// Page images, the print preview and printing through the spooler layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/component/pageimagecache.h"
#include "platform/component/pdfcomponent.h"
#include "platform/component/sheetlayout.h"
#include "platform/soui/core/sconv.h"
#include "platform/spooler/fakespooler.h"
#include "tests/platform/component/fixtures.h"

using namespace componenttest;
using namespace ZarixComponent;
using platform::component::PdfComponent;

namespace {

// Tests the way from a loaded document to sheets: reading page ranges and paper sizes, drawing the
// preview into a cairo surface, keeping page images, and handing jobs to a FakeSpooler. A test
// makes a PDF in a TempDir, loads it, passes a DocPrintParam, and then looks at pixels, at
// notifications or at what the fake recorded. The renderer is found through PATH, so hiding PATH
// shows whether a drawing came from a kept image. PATH, the umask and the numeric locale belong to
// the whole process and are put back once the step that changes them is over.
class Notify final : public IPrintNotify {
public:
    void OnCurrentPageChanged() override { ++current; }
    void OnPageCountChanged(int n) override { count = n; }
    int count = -1;
    int current = 0;
};

// The folder is declared before the component and so is destroyed after it: the loaded file stays
// on disk for as long as the component lives.
struct Loaded {
    TempDir dir;
    PdfComponent pdf;
    explicit Loaded(int pages) {
        MakePlainPdf(dir.File("in.pdf"), pages);
        std::wstring path = SOUI::Utf8ToWide(dir.File("in.pdf"));
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(pdf.LoadDocument(path.c_str(), L""), kOk);
    }
};

// A new RGB24 surface starts out black, so it is painted white to look like paper. The caller owns
// the surface and must destroy it; the context can go here since the surface has its own
// reference.
cairo_surface_t* WhiteSurface(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

}  // namespace

TEST(PageRange, ParsesListsAndRefusesNonsense) {
    // Page numbers in the text start at 1 and the parsed ones at 0, against a document of 10
    // pages: 1-3,5 gives 0, 1, 2, 4, and an open 8- runs to the end as 7, 8, 9. The full-width
    // comma separates too, and the result comes out in page order, so 5，2 gives 1, 4. A backward
    // range, page 0, an empty text and a range wholly past the end are refused.
    struct Case {
        const wchar_t* text;
        bool ok;
        std::vector<int> pages;
    } cases[] = {
        {L"1-3,5", true, {0, 1, 2, 4}},
        {L"8-", true, {7, 8, 9}},
        {L"5，2", true, {1, 4}},
        {L"3-1", false, {}},
        {L"x", false, {}},
        {L"0", false, {}},
        {L"11-20", false, {}},
        {L"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> pages;
        EXPECT_EQ(platform::component::ParsePageRange(c.text, 10, &pages), c.ok) << c.text;
        // The list is compared only on success; what a refused text leaves in it is not part of
        // the contract tested here.
        if (c.ok) {
            EXPECT_EQ(pages, c.pages) << c.text;
        }
    }
}

TEST(PageRange, PaperSizesReadTheSameUnderAnyLocale) {
    // Under de_DE.UTF-8 a locale-following reader takes "8.5x11in" as 8 and
    // Letter silently becomes A4.
    std::string old = setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // setlocale answers null for a locale the system does not have, and the test fails here
        // instead of quietly running twice under the same rules.
        ASSERT_NE(setlocale(LC_NUMERIC, locale), nullptr) << locale << " (package locales-all)";
        struct {
            int id;
            double width, height;
        } cases[] = {
            {platform::DMPAPER_LETTER, 612.0, 792.0},
            {platform::DMPAPER_A4, 595.28, 841.89},
            {platform::DMPAPER_A5, 419.53, 595.28},
            {-1, 595.28, 841.89},  // unknown ids print on A4
        };
        for (const auto& c : cases) {
            double w = 0, h = 0;
            platform::component::PaperSize(c.id, &w, &h);
            // Sizes are in points, 72 to the inch. A4 is 210 mm wide, and 210 / 25.4 * 72 gives
            // 595.28.
            EXPECT_NEAR(w, c.width, 0.01) << locale << " paper " << c.id;
            EXPECT_NEAR(h, c.height, 0.01) << locale << " paper " << c.id;
        }
    }
    // The old name was copied into a string at the start because a later setlocale call may
    // overwrite the text its pointer refers to.
    setlocale(LC_NUMERIC, old.c_str());
}

TEST(Preview, LaysOutSheetsAndDrawsTheSelectedOne) {
    Loaded doc(5);
    DocPrintParam param;
    param.bMultiPage = 1;
    param.nMultiPageCols = 2;
    param.nMultiPageRows = 1;
    Notify notify;
    // Without a drawing context only the layout is reported.
    ASSERT_EQ(doc.pdf.DrawPreviewPage(nullptr, &param, 0, 0, &notify), kOk);
    // Five pages with two to a sheet make sheets of 2, 2 and 1 pages.
    EXPECT_EQ(notify.count, 3);
    // Only the sheet count is reported for a layout; the current page notification belongs to a
    // real drawing, and the next block sees it once.
    EXPECT_EQ(notify.current, 0);

    // Sheet 3 holds only page 5, on the left half of a landscape sheet.
    param.nPageIndex = 2;
    cairo_surface_t* s = WhiteSurface(400, 400);
    cairo_t* cr = cairo_create(s);
    ASSERT_EQ(doc.pdf.DrawPreviewPage(cr, &param, 400, 400, &notify), kOk);
    cairo_destroy(cr);
    EXPECT_EQ(notify.current, 1);
    EXPECT_GT(CountPixels(s, 0.0, 0.0, 0.5, 1.0, IsGreen), 3);
    // The right half must stay empty: the fifth page has no neighbour, and the page before it
    // belongs to sheet 2.
    EXPECT_EQ(CountPixels(s, 0.5, 0.0, 1.0, 1.0, IsGreen), 0);
    cairo_surface_destroy(s);

    // Grey printing shows no colour.
    param.nPageIndex = 0;
    param.bPrintGray = 1;
    s = WhiteSurface(400, 400);
    cr = cairo_create(s);
    ASSERT_EQ(doc.pdf.DrawPreviewPage(cr, &param, 400, 400, &notify), kOk);
    cairo_destroy(cr);
    EXPECT_EQ(CountPixels(s, 0, 0, 1, 1, IsGreen), 0);
    // Counting dark pixels with equal red, green and blue shows that the text is still there in
    // grey; a blank sheet would pass the check for missing green as well.
    EXPECT_GT(CountPixels(s, 0, 0, 1, 1, [](int r, int g, int b) { return r == g && g == b && r < 200; }), 3);
    cairo_surface_destroy(s);

    // A page range and a sheet outside the layout.
    param.bMultiPage = 0;
    // Mode 3 takes the pages from sPageRange.
    param.nRangeMode = 3;
    param.sPageRange = L"2-3";
    ASSERT_EQ(doc.pdf.DrawPreviewPage(nullptr, &param, 0, 0, &notify), kOk);
    EXPECT_EQ(notify.count, 2);
    // nPageIndex counts sheets of the layout from 0, not pages of the document. Pages 2-3 make
    // sheets 0 and 1, so 2 is one past the end although the document has five pages.
    param.nPageIndex = 2;
    s = WhiteSurface(10, 10);
    cr = cairo_create(s);
    EXPECT_EQ(doc.pdf.DrawPreviewPage(cr, &param, 10, 10, &notify), kBadArgument);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    param.sPageRange = L"7-9";
    // Pages 7-9 lie wholly past the five pages, and that is refused even when only the layout is
    // asked for.
    EXPECT_EQ(doc.pdf.DrawPreviewPage(nullptr, &param, 0, 0, &notify), kBadArgument);
}

TEST(Preview, FirstPageImageAtScaleAndWatermarkPreviewLeaveTheDocument) {
    Loaded doc(2);
    // The pictures are the user's data (they land in the data folder):
    // readable by the user alone, whatever the umask.
    const mode_t oldMask = ::umask(022);
    std::wstring thumb = SOUI::Utf8ToWide(doc.dir.File("thumb.png"));
    ASSERT_EQ(doc.pdf.SaveFirstPageImage(thumb.c_str(), 0.5f), kOk);
    cairo_surface_t* s = cairo_image_surface_create_from_png(doc.dir.File("thumb.png").c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    // A4 is 595 points wide: 595 / 72 * 96 * 0.5 is about 397 pixels, so scale 1 stands for 96
    // pixels to the inch. The margin of 1.5 allows for rounding to whole pixels.
    EXPECT_NEAR(cairo_image_surface_get_width(s), 595 / 72.0 * 96 * 0.5, 1.5);
    cairo_surface_destroy(s);
    // A scale of 0 is refused, and the good picture made before it must still be there, since its
    // mode is read further down.
    EXPECT_EQ(doc.pdf.SaveFirstPageImage(thumb.c_str(), 0.0f), kBadArgument);

    AdvanceFeatureParam mark;
    mark.sText = L"预览";
    mark.fTextFontSize = 60;
    mark.nTextColor = 0x0000FF;
    mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
    std::wstring out = SOUI::Utf8ToWide(doc.dir.File("PreviewMark.png"));
    ASSERT_EQ(doc.pdf.PreviewWaterMark(out.c_str(), &mark, 0, 0, nullptr), kOk);
    ::umask(oldMask);
    for (const char* name : {"thumb.png", "PreviewMark.png"}) {
        struct stat st {};
        ASSERT_EQ(::stat(doc.dir.File(name).c_str(), &st), 0) << name;
        // A umask of 022 leaves group and others their read bits, so 0600 can only come from the
        // code that writes the picture.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    s = cairo_image_surface_create_from_png(doc.dir.File("PreviewMark.png").c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(CountPixels(s, 0.4, 0.4, 0.6, 0.6, IsRed), 10);
    cairo_surface_destroy(s);

    // The loaded document itself carries no watermark.
    std::wstring saved = SOUI::Utf8ToWide(doc.dir.File("saved.pdf"));
    ASSERT_EQ(doc.pdf.SaveDocument(saved.c_str(), 0), kOk);
    s = RenderPage(doc.dir.File("saved.pdf"), 1, 36);
    ASSERT_NE(s, nullptr);
    // Saving the loaded document and finding no red shows that the preview stamped something other
    // than the document the component holds.
    EXPECT_EQ(CountPixels(s, 0, 0, 1, 1, IsRed), 0);
    cairo_surface_destroy(s);
}

namespace {

// The surface's pixels, to compare two drawings.
std::string Pixels(cairo_surface_t* s) {
    // cairo may still hold back drawing, so the surface is flushed before its memory is read.
    cairo_surface_flush(s);
    const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(s));
    // Rows lie a stride apart, which cairo may make wider than the pixels need, so the length is
    // stride times height and not width times height.
    return std::string(data, static_cast<size_t>(cairo_image_surface_get_stride(s)) *
                                 static_cast<size_t>(cairo_image_surface_get_height(s)));
}

// Draws sheet param.nPageIndex into a white cx by cy surface; the result
// code, and the pixels in *pixels.
int Draw(PdfComponent& pdf, const DocPrintParam& param, int cx, int cy, std::string* pixels = nullptr) {
    cairo_surface_t* s = WhiteSurface(cx, cy);
    cairo_t* cr = cairo_create(s);
    const int code = pdf.DrawPreviewPage(cr, &param, cx, cy, nullptr);
    // The context is released before the pixels are read, so the drawing is finished by then.
    cairo_destroy(cr);
    if (pixels) *pixels = Pixels(s);
    cairo_surface_destroy(s);
    return code;
}

// Hides the renderer (an empty search path) while it lives: only a kept
// image can be drawn.
class NoRenderer {
public:
    // The old PATH is copied before it is changed, because setenv may free or overwrite the text
    // getenv points to. The destructor puts it back even when an ASSERT leaves the test early.
    NoRenderer() : m_old(getenv("PATH") ? getenv("PATH") : "") { setenv("PATH", "/nonexistent", 1); }
    ~NoRenderer() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

}  // namespace

TEST(Preview, APageShownBeforeIsDrawnFromItsKeptImageOnlyWhileNothingChanged) {
    Loaded doc(2);
    DocPrintParam param;
    std::string first;
    // This first drawing runs the renderer and fills the kept image on which the next block
    // depends.
    ASSERT_EQ(Draw(doc.pdf, param, 300, 300, &first), kOk);
    {
        NoRenderer hidden;
        std::string again;
        EXPECT_EQ(Draw(doc.pdf, param, 300, 300, &again), kOk);
        // Compared with == inside EXPECT_TRUE so that a difference does not print two strings of
        // 360000 bytes each, 300 by 300 pixels of 4 bytes.
        EXPECT_TRUE(again == first);
        // Another box, grey, or another sheet was never drawn.
        EXPECT_EQ(Draw(doc.pdf, param, 301, 300), kRenderFailed);
        DocPrintParam grey = param;
        grey.bPrintGray = 1;
        EXPECT_EQ(Draw(doc.pdf, grey, 300, 300), kRenderFailed);
        DocPrintParam second = param;
        second.nPageIndex = 1;
        EXPECT_EQ(Draw(doc.pdf, second, 300, 300), kRenderFailed);
    }

    // Stamped in memory: the kept image of the file no longer shows it.
    AdvanceFeatureParam mark;
    mark.sText = L"预览";
    mark.fTextFontSize = 60;
    mark.nTextColor = 0x0000FF;
    mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
    mark.nLastPage = -1;
    ASSERT_EQ(doc.pdf.AddWaterMark(&mark, 0, 0, 0), kOk);
    {
        NoRenderer hidden;
        // The file on disk is unchanged here, only the document in memory is stamped. Failing
        // without a renderer proves that the kept image was passed over.
        EXPECT_EQ(Draw(doc.pdf, param, 300, 300), kRenderFailed);
    }

    // The stamped document saved over its file and loaded again shows its
    // watermark.
    const std::wstring path = SOUI::Utf8ToWide(doc.dir.File("in.pdf"));
    // Saved to the same path on purpose: after the reload the path is the same as for the first
    // image, so the path alone must not be enough to find a kept one.
    ASSERT_EQ(doc.pdf.SaveDocument(path.c_str(), 0), kOk);
    ASSERT_EQ(doc.pdf.LoadDocument(path.c_str(), L""), kOk);
    {
        NoRenderer hidden;
        EXPECT_EQ(Draw(doc.pdf, param, 300, 300), kRenderFailed);
    }
    cairo_surface_t* s = WhiteSurface(300, 300);
    cairo_t* cr = cairo_create(s);
    ASSERT_EQ(doc.pdf.DrawPreviewPage(cr, &param, 300, 300, nullptr), kOk);
    cairo_destroy(cr);
    // With the renderer back, the new drawing shows the red mark.
    EXPECT_GT(CountPixels(s, 0.3, 0.3, 0.7, 0.7, IsRed), 10);
    cairo_surface_destroy(s);
}

TEST(Preview, KeptImagesStayWithinTheirCountAndBytes) {
    using platform::component::PageImageCache;
    auto image = [](int w, int h) { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h); };
    PageImageCache cache;
    // The loop runs to kMaxImages inclusive, so it puts in one image more than the cache may hold
    // and forces one out.
    for (size_t i = 0; i <= PageImageCache::kMaxImages; ++i) {
        cairo_surface_t* s = image(4, 4);
        cache.Put("k" + std::to_string(i), s);
        // The test drops its own reference right after Put, so an image found later lives by the
        // reference the cache holds.
        cairo_surface_destroy(s);
        // The first one, used again, outlives those after it.
        if (i == 1) cairo_surface_destroy(cache.Find("k0"));
    }
    EXPECT_EQ(cache.Count(), PageImageCache::kMaxImages);
    cairo_surface_t* kept = cache.Find("k0");
    EXPECT_NE(kept, nullptr);
    // cairo_surface_destroy accepts null, so a failed lookup is reported by the check above and
    // does not crash here.
    cairo_surface_destroy(kept);
    EXPECT_EQ(cache.Find("k1"), nullptr);

    // Large pages: the oldest go until the pixels fit; one above the limit
    // alone is not kept.
    const int side = 2048;  // 16 MiB a page
    // A page takes 2048 * 2048 * 4 bytes, or 16 MiB, so the four come to 64 MiB. The last one must
    // stay and big0 must make room.
    for (int i = 0; i < 4; ++i) {
        cairo_surface_t* s = image(side, side);
        cache.Put("big" + std::to_string(i), s);
        cairo_surface_destroy(s);
    }
    EXPECT_LE(cache.Bytes(), PageImageCache::kMaxBytes);
    cairo_surface_t* newest = cache.Find("big3");
    EXPECT_NE(newest, nullptr);
    cairo_surface_destroy(newest);
    EXPECT_EQ(cache.Find("big0"), nullptr);
    // 4096 * 4096 * 4 bytes is 64 MiB in a single image.
    cairo_surface_t* huge = image(4096, 4096);
    cache.Put("huge", huge);
    cairo_surface_destroy(huge);
    EXPECT_EQ(cache.Find("huge"), nullptr);
}

namespace {

// The test and the component share the spooler, so the test can read the recorded requests and
// written documents after printing. Office is the one printer set up, which makes any other name
// an unknown printer.
struct PrintSetup {
    std::shared_ptr<platform::FakeSpooler> spooler = std::make_shared<platform::FakeSpooler>();
    Loaded doc{3};
    PrintSetup() {
        spooler->PutPrinter(platform::FakeSpooler::MakePrinter(
            L"Office", {platform::DMPAPER_A4, platform::DMPAPER_A3}, true, true));
        doc.pdf.SetSpooler(spooler);
    }
};

bool CountPages(int pages, void* context) {
    // The context is the caller's vector, passed through DoPrint untouched as a plain pointer.
    // Returning true lets the job go on.
    auto* seen = static_cast<std::vector<int>*>(context);
    seen->push_back(pages);
    return true;
}

bool StopAtOnce(int, void*) {
    return false;
}

}  // namespace

TEST(Print, HandsCopiesDuplexGreyAndPaperToTheSpooler) {
    PrintSetup setup;
    DocPrintParam param;
    param.sPrinterName = L"Office";
    param.sPrintFileName = L"report.pdf";
    param.nCopy = 2;
    param.nDuplex = 2;
    param.bPrintGray = 1;
    param.nPaperSize = platform::DMPAPER_A3;
    int printerStatus = -1, jobStatus = -1;
    std::vector<int> seen;
    ASSERT_EQ(setup.doc.pdf.DoPrint(&param, &printerStatus, &jobStatus, CountPages, &seen), kOk);
    std::vector<platform::PrintRequest> requests = setup.spooler->Requests();
    // Two copies are one request with a count of 2, not two jobs.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].printerName, L"Office");
    EXPECT_EQ(requests[0].documentName, L"report.pdf");
    EXPECT_EQ(requests[0].copies, 2);
    EXPECT_EQ(requests[0].sides, platform::Sides::TwoSidedLongEdge);
    EXPECT_EQ(requests[0].color, platform::ColorMode::Monochrome);
    EXPECT_EQ(requests[0].paperId, platform::DMPAPER_A3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 6);  // three sheets, twice
    // The sheets went to the spooler as they were made: a PDF of three.
    const std::vector<std::string> documents = setup.spooler->WrittenDocuments();
    ASSERT_EQ(documents.size(), 1u);
    WriteFile(setup.doc.dir.File("sent.pdf"), documents[0]);
    // The PDF holds three sheets and not six: multiplying the copies is left to the spooler, while
    // the progress numbers above already include them.
    EXPECT_EQ(PageTexts(setup.doc.dir.File("sent.pdf")).size(), 3u);
}

// A lay-out made ahead is what DoPrint sends only while it still fits: a
// print on other sheets, or of a document stamped since, is laid out again.
TEST(Print, ALayOutMadeAheadIsSentOnlyWhileItStillFits) {
    AdvanceFeatureParam mark;
    mark.sText = L"DRAFT";
    mark.fTextFontSize = 40;
    mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
    mark.nLastPage = -1;
    struct Case {
        const char* label;
        int aheadPaper;
        int printPaper;
        bool stampBetween;
        // The width tells which lay-out was sent: A4 is 595 points wide and A3 is 842.
        double width;  // of the sheets sent, points
    };
    const Case cases[] = {
        {"the same sheets", platform::DMPAPER_A4, platform::DMPAPER_A4, false, 595},
        {"other paper", platform::DMPAPER_A4, platform::DMPAPER_A3, false, 842},
        {"stamped since", platform::DMPAPER_A4, platform::DMPAPER_A4, true, 595},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so no lay-out is left over from the case before.
        PrintSetup setup;
        DocPrintParam param;
        param.sPrinterName = L"Office";
        param.nPaperSize = c.aheadPaper;
        ASSERT_EQ(setup.doc.pdf.LayOutForPrint(&param), kOk) << c.label;
        if (c.stampBetween) {
            // The stamp comes after the lay-out, so the sheets already made lack it and must not
            // be sent.
            ASSERT_EQ(setup.doc.pdf.AddWaterMark(&mark, 0, 0, 0), kOk) << c.label;
        }
        param.nPaperSize = c.printPaper;
        int printerStatus = 0, jobStatus = 0;
        ASSERT_EQ(setup.doc.pdf.DoPrint(&param, &printerStatus, &jobStatus, nullptr, nullptr), kOk)
            << c.label;
        const std::vector<std::string> documents = setup.spooler->WrittenDocuments();
        ASSERT_EQ(documents.size(), 1u) << c.label;
        platform::component::PdfDocument sent;
        ASSERT_EQ(sent.LoadMemory(documents[0], ""), kOk) << c.label;
        ASSERT_EQ(sent.PageCount(), 3) << c.label;
        EXPECT_NEAR(sent.Geometry(0).width, c.width, 1) << c.label;
        WriteFile(setup.doc.dir.File("sent.pdf"), documents[0]);
        const std::vector<std::string> texts = PageTexts(setup.doc.dir.File("sent.pdf"));
        ASSERT_EQ(texts.size(), 3u) << c.label;
        // In the stamped case the paper is the same before and after, so the width cannot show an
        // outdated lay-out; only the word DRAFT can.
        EXPECT_EQ(texts[0].find("DRAFT") != std::string::npos, c.stampBetween) << c.label;
    }
}

// A sink that takes no more is not called again, and the writing fails as
// one of the file, not of the document.
TEST(Print, SheetsWrittenThroughASinkStopWhenItTakesNoMore) {
    // Forty pages are meant to give more than one piece of output; the check on pieces below fails
    // the test if they do not.
    Loaded doc{40};
    DocPrintParam param;
    std::vector<platform::component::Sheet> sheets;
    ASSERT_EQ(platform::component::PlanSheets(doc.pdf.document(), param, &sheets), kOk);
    std::string whole;
    int pieces = 0;
    ASSERT_EQ(platform::component::WriteSheets(doc.pdf.document(), sheets, -1,
                                               [&](const char* data, size_t size) {
                                                   whole.append(data, size);
                                                   ++pieces;
                                                   // Refusing a piece larger than kSheetPieceBytes
                                                   // would make the writing fail, so the kOk expected
                                                   // here also proves that no piece went over the
                                                   // limit.
                                                   return size <= platform::component::kSheetPieceBytes;
                                               }),
              kOk);
    ASSERT_GT(pieces, 1) << "a document of one piece shows no stop";
    int refused = 0;
    EXPECT_EQ(platform::component::WriteSheets(doc.pdf.document(), sheets, -1,
                                               [&](const char*, size_t) {
                                                   ++refused;
                                                   return false;
                                               }),
              kFileError);
    // One call only: after the first refusal the writer must not offer the sink any further data.
    EXPECT_EQ(refused, 1);
}

TEST(Print, ReportsFailureStatusAndStopsWhenAsked) {
    PrintSetup setup;
    DocPrintParam param;
    param.sPrinterName = L"Office";
    platform::FakeSpooler::JobScript script;
    script.outcome = platform::JobOutcome::Aborted;
    script.printerStatus = platform::PRINTER_STATUS_PAPER_JAM;
    setup.spooler->SetJobScript(L"Office", script);
    int printerStatus = 0, jobStatus = 0;
    // An aborted job answers kPrintFailed, and the printer's status comes through unchanged, here
    // the paper jam, so the caller can tell the user why.
    EXPECT_EQ(setup.doc.pdf.DoPrint(&param, &printerStatus, &jobStatus, nullptr, nullptr), kPrintFailed);
    EXPECT_EQ(printerStatus, static_cast<int>(platform::PRINTER_STATUS_PAPER_JAM));
    EXPECT_NE(jobStatus, 0);

    script.outcome = platform::JobOutcome::Completed;
    script.pages = 3;
    setup.spooler->SetJobScript(L"Office", script);
    // The script would let all three pages complete, so kCancelled can only come from the callback
    // returning false.
    EXPECT_EQ(setup.doc.pdf.DoPrint(&param, &printerStatus, &jobStatus, StopAtOnce, nullptr), kCancelled);

    // A printer the spooler does not know gives the same kPrintFailed as an aborted job.
    param.sPrinterName = L"Nowhere";
    EXPECT_EQ(setup.doc.pdf.DoPrint(&param, &printerStatus, &jobStatus, nullptr, nullptr), kPrintFailed);
}

TEST(Print, RefusesADocumentWhoseOwnerForbidsPrinting) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 1);
    MakeOwnerOnlyPdf(dir.File("in.pdf"), dir.File("locked.pdf"), false);
    PdfComponent pdf;
    // No printer is set up in this fake. The answer is still kNotAllowed and not the kPrintFailed
    // of an unknown printer, so the owner's permission decides first.
    pdf.SetSpooler(std::make_shared<platform::FakeSpooler>());
    std::wstring path = SOUI::Utf8ToWide(dir.File("locked.pdf"));
    // The document opens without a password; what its owner forbids takes effect only when it is
    // printed.
    ASSERT_EQ(pdf.LoadDocument(path.c_str(), L""), kOk);
    DocPrintParam param;
    int a = 0, b = 0;
    EXPECT_EQ(pdf.DoPrint(&param, &a, &b, nullptr, nullptr), kNotAllowed);
}

// A page shown rotated prints upright: its left edge, turned by 90 degrees,
// is at the top of a landscape sheet.
TEST(Preview, RotatedPagePrintsAsShown) {
    TempDir dir;
    MakeMixedPdf(dir.File("mixed.pdf"));
    PdfComponent pdf;
    std::wstring path = SOUI::Utf8ToWide(dir.File("mixed.pdf"));
    ASSERT_EQ(pdf.LoadDocument(path.c_str(), L""), kOk);
    DocPrintParam param;
    param.nRangeMode = 3;
    // Page 3 of the mixed document is the one shown rotated.
    param.sPageRange = L"3";
    Notify notify;
    cairo_surface_t* s = WhiteSurface(400, 400);
    cairo_t* cr = cairo_create(s);
    ASSERT_EQ(pdf.DrawPreviewPage(cr, &param, 400, 400, &notify), kOk);
    cairo_destroy(cr);
    EXPECT_EQ(notify.count, 1);
    EXPECT_GT(CountPixels(s, 0.3, 0.0, 0.7, 0.5, IsGreen), 3);
    EXPECT_EQ(CountPixels(s, 0.0, 0.5, 1.0, 1.0, IsGreen), 0);
    // Printed without its rotation the text would stand at the left edge, so this strip must hold
    // no green, just as the lower half above.
    EXPECT_EQ(CountPixels(s, 0.0, 0.0, 0.3, 1.0, IsGreen), 0);
    cairo_surface_destroy(s);
}
