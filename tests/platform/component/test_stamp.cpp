// Stamps: drawn where they belong on pages of every size and rotation, with
// the right texts, and refused when a character cannot be drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <qpdf/QPDF.hh>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/component/pdfcomponent.h"
#include "platform/component/stamp.h"
#include "platform/soui/core/sconv.h"
#include "tests/platform/component/fixtures.h"
#include "tests/support/poll.h"

using namespace componenttest;
using namespace ZarixComponent;
using platform::component::PdfDocument;

namespace {

constexpr int kRed = 0x0000FF;  // 0x00BBGGRR

struct Box {
    double x0, y0, x1, y1;  // fractions of the displayed page, from the top left
};

struct StampCase {
    const char* name;
    std::function<int(PdfDocument&, const std::string& dir)> stamp;
    bool (*color)(int, int, int);
    Box inside;   // where the stamp must show
    Box outside;  // where it must not
};

std::vector<StampCase> Cases() {
    return {
        {"text watermark",
         [](PdfDocument& doc, const std::string&) {
             AdvanceFeatureParam p;
             p.sText = L"水印";
             p.fTextFontSize = 40;
             p.nTextColor = kRed;
             p.nTextLayout[0] = p.nTextLayout[1] = 1;
             p.nLastPage = -1;
             return platform::component::AddWaterMark(doc, p);
         },
         IsRed,
         {0.4, 0.42, 0.6, 0.58},
         {0.0, 0.0, 0.25, 0.2}},
        {"image watermark",
         [](PdfDocument& doc, const std::string& dir) {
             MakePng(dir + "/blue.png", 100, 100, 0, 0, 255);
             AdvanceFeatureParam p;
             p.nKind = 1;
             p.sImagePath = SOUI::Utf8ToWide(dir + "/blue.png");
             p.fImageOpacity = 1.0f;
             p.nImageLayout[0] = p.nImageLayout[1] = 1;
             p.nLastPage = -1;
             return platform::component::AddWaterMark(doc, p);
         },
         IsBlue,
         {0.45, 0.45, 0.55, 0.55},
         {0.8, 0.8, 1.0, 1.0}},
        {"page number bottom right",
         [](PdfDocument& doc, const std::string&) {
             PageNumParam p;
             p.fFontSize = 30;
             p.nColor = kRed;
             p.nPosition = 5;
             p.fMarginRight = p.fMarginBottom = 15;
             p.nLastPage = -1;
             return platform::component::AddPageNumber(doc, p, 0);
         },
         IsRed,
         {0.6, 0.75, 1.0, 1.0},
         {0.0, 0.0, 1.0, 0.5}},
        {"header top left",
         [](PdfDocument& doc, const std::string&) {
             PageNumParam p;
             p.fFontSize = 30;
             p.nColor = kRed;
             p.fMarginLeft = p.fMarginTop = 15;
             p.nLastPage = -1;
             HeaderFooterTexts t;
             t.sHeaderLeft = L"页眉";
             return platform::component::AddHeaderFooter(doc, p, t);
         },
         IsRed,
         {0.0, 0.0, 0.5, 0.25},
         {0.0, 0.5, 1.0, 1.0}},
    };
}

}  // namespace

// Every stamp kind on every page geometry of the mixed document: A4
// portrait, Letter landscape, A5 rotated 90, a square rotated 180 and a
// cropped page rotated 270.
TEST(Stamp, ShowsUprightWhereItBelongsOnEveryPageGeometry) {
    for (const StampCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MakeMixedPdf(dir.File("in.pdf"));
        PdfDocument doc;
        ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
        ASSERT_EQ(c.stamp(doc, dir.path()), kOk);
        ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
        for (size_t i = 0; i < MixedPages().size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            cairo_surface_t* page = RenderPage(dir.File("out.pdf"), static_cast<int>(i) + 1, 36);
            ASSERT_NE(page, nullptr);
            const FixturePage& f = MixedPages()[i];
            // The rendered image has the displayed size.
            EXPECT_NEAR(cairo_image_surface_get_width(page), f.ShownWidth() / 2, 1.5);
            EXPECT_NEAR(cairo_image_surface_get_height(page), f.ShownHeight() / 2, 1.5);
            EXPECT_GT(CountPixels(page, c.inside.x0, c.inside.y0, c.inside.x1, c.inside.y1, c.color), 5);
            EXPECT_EQ(CountPixels(page, c.outside.x0, c.outside.y0, c.outside.x1, c.outside.y1, c.color), 0);
            cairo_surface_destroy(page);
        }
    }
}

TEST(Stamp, PageNumbersFollowRangeFirstNumberAndStyle) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 4);
    struct Case {
        int style;
        std::string second, third;
    } cases[] = {
        {0, "5", "6"},
        {1, "5/6", "6/6"},
        {2, "第5页", "第6页"},
        {3, "第5/6页", "第6/6页"},
        {4, "第5页，共6页", "第6页，共6页"},
        {5, "-5-", "-6-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        PdfDocument doc;
        ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
        PageNumParam p;
        p.nFirstPage = 1;
        p.nLastPage = 2;
        p.nFirstNumber = 5;
        p.fMarginBottom = 20;
        ASSERT_EQ(platform::component::AddPageNumber(doc, p, c.style), kOk);
        ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
        std::vector<std::string> texts = PageTexts(dir.File("out.pdf"));
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0], "");
        EXPECT_EQ(texts[1], c.second);
        EXPECT_EQ(texts[2], c.third);
        EXPECT_EQ(texts[3], "");
    }
}

TEST(Stamp, HeaderAndFooterTextsLandInTheirBands) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 2);
    PdfDocument doc;
    ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
    PageNumParam p;
    p.fFontSize = 20;
    p.nColor = kRed;
    p.fMarginTop = p.fMarginBottom = p.fMarginLeft = p.fMarginRight = 20;
    p.nLastPage = -1;
    HeaderFooterTexts t;
    t.sHeaderCenter = L"中";
    t.sFooterRight = L"右";
    ASSERT_EQ(platform::component::AddHeaderFooter(doc, p, t), kOk);
    ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
    EXPECT_EQ(PageTexts(dir.File("out.pdf"))[1], "中右");
    cairo_surface_t* page = RenderPage(dir.File("out.pdf"), 2, 36);
    ASSERT_NE(page, nullptr);
    EXPECT_GT(CountPixels(page, 0.4, 0.0, 0.6, 0.1, IsRed), 5);  // header centre
    EXPECT_GT(CountPixels(page, 0.8, 0.9, 1.0, 1.0, IsRed), 5);  // footer right
    EXPECT_EQ(CountPixels(page, 0.0, 0.1, 1.0, 0.9, IsRed), 0);  // nothing between
    EXPECT_EQ(CountPixels(page, 0.0, 0.0, 0.3, 1.0, IsRed), 0);  // nothing left
    cairo_surface_destroy(page);
}

TEST(Stamp, TiledWatermarkRepeatsInEveryCell) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 1);
    PdfDocument doc;
    ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
    AdvanceFeatureParam p;
    p.sText = L"W";
    p.fTextFontSize = 40;
    p.nTextColor = kRed;
    p.fTextRotation = 45;
    p.nTextLayout[0] = p.nTextLayout[1] = 3;
    ASSERT_EQ(platform::component::AddWaterMark(doc, p), kOk);
    ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
    cairo_surface_t* page = RenderPage(dir.File("out.pdf"), 1, 36);
    ASSERT_NE(page, nullptr);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(CountPixels(page, c / 3.0, r / 3.0, (c + 1) / 3.0, (r + 1) / 3.0, IsRed), 5)
                << r << "," << c;
        }
    }
    cairo_surface_destroy(page);
}

// The copies of a tiled mark never overlap, whatever the text's length, the
// font size, the picture's size or the angle: each copy stays inside its own
// cell of the grid (so no ink lies on the lines between cells), and is still
// drawn large enough to read.
TEST(Stamp, TiledMarkCopiesStayInsideTheirCells) {
    struct Case {
        const char* name;
        const wchar_t* text;  // null: a picture of imageSize pixels
        float fontSize;
        int imageSize;
        float rotation;
        int cols, rows;
    };
    const Case cases[] = {
        {"48 pt text, level, 3 x 3", L"CONFIDENTIAL 机密文件", 48, 0, 0, 3, 3},
        {"48 pt text, 45 degrees, 3 x 3", L"CONFIDENTIAL 机密文件", 48, 0, 45, 3, 3},
        {"96 pt text, upright, 2 x 2", L"DRAFT 草稿", 96, 0, 90, 2, 2},
        {"24 pt text, -30 degrees, 4 x 5", L"INTERNAL USE ONLY", 24, 0, -30, 4, 5},
        {"large picture, 30 degrees, 3 x 3", nullptr, 0, 400, 30, 3, 3},
    };
    constexpr double kDpi = 72;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MakePlainPdf(dir.File("in.pdf"), 1);
        PdfDocument doc;
        ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
        AdvanceFeatureParam p;
        bool (*ink)(int, int, int);
        if (c.text) {
            p.sText = c.text;
            p.fTextFontSize = c.fontSize;
            p.nTextColor = kRed;
            p.fTextRotation = c.rotation;
            p.nTextLayout[0] = c.cols;
            p.nTextLayout[1] = c.rows;
            ink = [](int r, int g, int b) { return r > g + 40 && r > b + 40; };
        } else {
            MakePng(dir.File("mark.png"), c.imageSize, c.imageSize / 2, 0, 0, 255);
            p.nKind = 1;
            p.sImagePath = SOUI::Utf8ToWide(dir.File("mark.png"));
            p.fImageOpacity = 1.0f;
            p.fImageRotation = c.rotation;
            p.nImageLayout[0] = c.cols;
            p.nImageLayout[1] = c.rows;
            ink = [](int r, int g, int b) { return b > r + 40 && b > g + 40; };
        }
        ASSERT_EQ(platform::component::AddWaterMark(doc, p), kOk);
        ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
        cairo_surface_t* page = RenderPage(dir.File("out.pdf"), 1, kDpi);
        ASSERT_NE(page, nullptr);
        int w = cairo_image_surface_get_width(page), h = cairo_image_surface_get_height(page);
        // No ink within a pixel of a line between cells.
        for (int k = 1; k < c.cols; ++k) {
            double x = static_cast<double>(k) / c.cols;
            EXPECT_EQ(CountPixels(page, x - 1.5 / w, 0, x + 1.5 / w, 1, ink), 0) << "column line " << k;
        }
        for (int k = 1; k < c.rows; ++k) {
            double y = static_cast<double>(k) / c.rows;
            EXPECT_EQ(CountPixels(page, 0, y - 1.5 / h, 1, y + 1.5 / h, ink), 0) << "row line " << k;
        }
        // Every cell holds a copy that fills a good part of it.
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.cols; ++col) {
                double x0 = static_cast<double>(col) / c.cols, x1 = static_cast<double>(col + 1) / c.cols;
                double y0 = static_cast<double>(r) / c.rows, y1 = static_cast<double>(r + 1) / c.rows;
                double across = 0.4 / c.cols, down = 0.4 / c.rows;
                bool wide = CountPixels(page, x0, y0, x0 + (x1 - x0 - across) / 2, y1, ink) > 0 &&
                            CountPixels(page, x1 - (x1 - x0 - across) / 2, y0, x1, y1, ink) > 0;
                bool tall = CountPixels(page, x0, y0, x1, y0 + (y1 - y0 - down) / 2, ink) > 0 &&
                            CountPixels(page, x0, y1 - (y1 - y0 - down) / 2, x1, y1, ink) > 0;
                EXPECT_TRUE(wide || tall)
                    << "cell " << r << "," << col << " holds no copy of a readable size";
            }
        }
        cairo_surface_destroy(page);
    }
}

TEST(Stamp, RefusesCharactersNoFontCanDrawAndLeavesTheDocument) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 1);
    PdfDocument doc;
    ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
    AdvanceFeatureParam mark;
    mark.sText = L"ok\u0378";  // an unassigned code point
    EXPECT_EQ(platform::component::AddWaterMark(doc, mark), kMissingGlyph);
    PageNumParam p;
    HeaderFooterTexts t;
    t.sFooterLeft = L"\u0378";
    EXPECT_EQ(platform::component::AddHeaderFooter(doc, p, t), kMissingGlyph);
    // A font that is not installed falls back to the Chinese font.
    p.sFontName = L"宋体";
    p.nLastPage = -1;
    EXPECT_EQ(platform::component::AddPageNumber(doc, p, 4), kOk);
    // An image watermark without its picture.
    mark.nKind = 1;
    mark.sImagePath = L"/nonexistent/mark.png";
    EXPECT_EQ(platform::component::AddWaterMark(doc, mark), kFileError);
}

// A positive angle turns the mark counter-clockwise: a bar of text at 45
// degrees rises to the right.
TEST(Stamp, PositiveRotationTurnsCounterClockwise) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 1);
    PdfDocument doc;
    ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
    AdvanceFeatureParam p;
    p.sText = L"■■■■■■■■■■■■";
    p.fTextFontSize = 40;
    p.nTextColor = kRed;
    p.fTextRotation = 45;
    p.nTextLayout[0] = p.nTextLayout[1] = 1;
    ASSERT_EQ(platform::component::AddWaterMark(doc, p), kOk);
    ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
    cairo_surface_t* page = RenderPage(dir.File("out.pdf"), 1, 36);
    ASSERT_NE(page, nullptr);
    int upperRight = CountPixels(page, 0.55, 0.25, 0.85, 0.45, IsRed);
    int upperLeft = CountPixels(page, 0.15, 0.25, 0.45, 0.45, IsRed);
    EXPECT_GT(upperRight, 20);
    EXPECT_EQ(upperLeft, 0);
    cairo_surface_destroy(page);
}

// A stamp that does not depend on the page (watermark, header and footer)
// is drawn once per page size and its form shared by the pages of that
// size, so that a long document does not hold one form per page; page
// numbers keep one per page, and those forms share one copy of their
// resources and of their transparency group.
TEST(Stamp, PageIndependentStampsShareOneFormPerPageSize) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 4);
    PdfDocument doc;
    ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
    AdvanceFeatureParam mark;
    mark.sText = L"水印";
    mark.fTextFontSize = 40;
    mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
    mark.nLastPage = -1;
    ASSERT_EQ(platform::component::AddWaterMark(doc, mark), kOk);
    PageNumParam number;
    number.fFontSize = 12;
    number.nLastPage = -1;
    ASSERT_EQ(platform::component::AddPageNumber(doc, number, 0), kOk);
    std::string bytes;
    ASSERT_EQ(doc.SaveToMemory(&bytes), kOk);

    QPDF saved;
    saved.processMemoryFile("saved", bytes.data(), bytes.size());
    std::set<QPDFObjGen> forms, formResources, formGroups;
    size_t placed = 0;
    for (QPDFObjectHandle page : saved.getAllPages()) {
        QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
        for (const std::string& name : xobjects.getKeys()) {
            if (name.rfind("/Fzx", 0) != 0) continue;
            QPDFObjectHandle form = xobjects.getKey(name);
            forms.insert(form.getObjGen());
            formResources.insert(form.getDict().getKey("/Resources").getObjGen());
            formGroups.insert(form.getDict().getKey("/Group").getObjGen());
            ++placed;
        }
    }
    EXPECT_EQ(placed, 8u) << "two stamps on each of four pages";
    EXPECT_EQ(forms.size(), 1u + 4u) << "one watermark form for the A4 pages and a number form per page";
    EXPECT_EQ(formResources.size(), 2u) << "the watermark's resources and one copy for every number";
    EXPECT_LE(formGroups.size(), 2u) << "at most one group object per drawing";
    WriteFile(dir.File("out.pdf"), bytes);
    const std::vector<std::string> texts = PageTexts(dir.File("out.pdf"));
    ASSERT_EQ(texts.size(), 4u);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_NE(texts[i].find("水印"), std::string::npos) << "page " << i + 1;
        EXPECT_NE(texts[i].find(std::to_string(i + 1)), std::string::npos) << "page " << i + 1;
    }
}

// Marks are kept from one document to the next; a mark whose template
// changed, or whose picture file was replaced, is drawn anew and never
// shows the kept one.
TEST(Stamp, KeptMarksFollowTheirTemplateFromDocumentToDocument) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 3);
    auto text = [](const wchar_t* words, int firstNumber) {
        return [=](PdfDocument& doc, const std::string&) {
            AdvanceFeatureParam mark;
            mark.sText = words;
            mark.fTextFontSize = 40;
            mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
            mark.nLastPage = -1;
            int code = platform::component::AddWaterMark(doc, mark);
            PageNumParam number;
            number.fFontSize = 12;
            number.nLastPage = -1;
            number.nFirstNumber = firstNumber;
            if (code == kOk) code = platform::component::AddPageNumber(doc, number, 5);
            return code;
        };
    };
    auto picture = [](unsigned char r, unsigned char b) {
        return [=](PdfDocument& doc, const std::string& folder) {
            MakePng(folder + "/mark.png", 100, 100, r, 0, b);
            AdvanceFeatureParam mark;
            mark.nKind = 1;
            mark.sImagePath = SOUI::Utf8ToWide(folder + "/mark.png");
            mark.fImageOpacity = 1.0f;
            mark.nImageLayout[0] = mark.nImageLayout[1] = 1;
            mark.nLastPage = -1;
            return platform::component::AddWaterMark(doc, mark);
        };
    };
    struct Step {
        const char* name;
        std::function<int(PdfDocument&, const std::string&)> stamp;
        std::vector<std::string> texts;          // each page's text, when checked
        bool (*color)(int, int, int) = nullptr;  // the picture's colour, when checked
    } steps[] = {
        {"first document", text(L"ALPHA", 1), {"ALPHA-1-", "ALPHA-2-", "ALPHA-3-"}},
        {"same template again", text(L"ALPHA", 1), {"ALPHA-1-", "ALPHA-2-", "ALPHA-3-"}},
        {"other text", text(L"BETA", 1), {"BETA-1-", "BETA-2-", "BETA-3-"}},
        {"numbers from 3", text(L"BETA", 3), {"BETA-3-", "BETA-4-", "BETA-5-"}},
        {"blue picture", picture(0, 255), {}, IsBlue},
        {"picture file replaced by a red one", picture(255, 0), {}, IsRed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        PdfDocument doc;
        ASSERT_EQ(doc.Load(dir.File("in.pdf"), ""), kOk);
        ASSERT_EQ(step.stamp(doc, dir.path()), kOk);
        ASSERT_EQ(doc.Save(dir.File("out.pdf")), kOk);
        if (!step.texts.empty()) {
            EXPECT_EQ(PageTexts(dir.File("out.pdf")), step.texts);
        }
        if (step.color) {
            cairo_surface_t* page = RenderPage(dir.File("out.pdf"), 1, 36);
            ASSERT_NE(page, nullptr);
            EXPECT_GT(CountPixels(page, 0.45, 0.45, 0.55, 0.55, step.color), 0);
            cairo_surface_destroy(page);
        }
    }
}

// The stamps' font map is given back once stamps stop coming and made again
// by the next stamp, which draws its text as before; stamps from several
// threads while the map keeps going and coming all come out whole.
TEST(Stamp, FontMapIdleIsGivenBackAndMadeAgain) {
    TempDir dir;
    MakePlainPdf(dir.File("in.pdf"), 2);
    // A header of its own text each time, so that no kept sheet stands in
    // for drawing it.
    bool openAfterStamp = false;
    auto stampHeader = [&](const std::wstring& header, const std::string& out) {
        PdfDocument doc;
        if (doc.Load(dir.File("in.pdf"), "") != kOk) return std::string("not loaded");
        PageNumParam p;
        p.fFontSize = 20;
        p.fMarginTop = 20;
        p.nLastPage = -1;
        HeaderFooterTexts t;
        t.sHeaderCenter = header;
        if (platform::component::AddHeaderFooter(doc, p, t) != kOk) return std::string("not stamped");
        // Looked at right after the stamp: the reading back below may take
        // longer than the idle time on a loaded machine.
        openAfterStamp = platform::component::StampFontMapOpen();
        if (doc.Save(dir.File(out)) != kOk) return std::string("not saved");
        const std::vector<std::string> texts = PageTexts(dir.File(out));
        return texts.size() == 2 && texts[0] == texts[1] ? texts[0] : std::string("pages differ");
    };
    platform::component::SetStampFontMapIdle(std::chrono::milliseconds(1000));
    EXPECT_EQ(stampHeader(L"第一份", "a.pdf"), "第一份");
    EXPECT_TRUE(openAfterStamp);
    EXPECT_TRUE(testsupport::WaitUntil([] { return !platform::component::StampFontMapOpen(); },
                                       std::chrono::milliseconds(15000)));
    EXPECT_EQ(stampHeader(L"第二份", "b.pdf"), "第二份");
    EXPECT_TRUE(openAfterStamp);

    platform::component::SetStampFontMapIdle(std::chrono::milliseconds(1));
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5 && results[t].empty(); ++i) {
                const std::wstring text = L"页" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                const std::string got = stampHeader(text, "t" + std::to_string(t) + ".pdf");
                if (got != SOUI::WideToUtf8(text)) results[t] = "stamp " + std::to_string(i) + ": " + got;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const std::string& r : results) EXPECT_EQ(r, "");
    platform::component::SetStampFontMapIdle(
        std::chrono::milliseconds(platform::component::kStampFontMapIdleMs));
}
