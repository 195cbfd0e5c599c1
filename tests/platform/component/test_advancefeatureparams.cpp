// Templates of the cloud turned into stamping parameters.
#include <gtest/gtest.h>

#include "module/advancefeatureparams.h"
#include "platform/soui/core/sconv.h"
#include "tests/platform/component/fixtures.h"

// One template is converted repeatedly with a few fields changed in between, so each block depends
// on the values left by the one before.
TEST(MakeWaterMarkParam, TextTemplate) {
    _HostWaterMarkInfo info;
    info.watermarkType = L"text";
    info.text = L"机密";
    info.textFont = L"宋体";
    info.textFontSize = 36;
    info.textFontColor = L"FF0000";
    info.transparency = 30;
    info.direction = 45;
    info.tiling = L"0";
    bool stamp = false;
    AdvanceFeatureParam p = MakeWaterMarkParam(info, 0, &stamp);
    EXPECT_TRUE(stamp);
    EXPECT_EQ(p.nKind, 0);
    EXPECT_EQ(p.sText, L"机密");
    EXPECT_EQ(p.sTextFont, L"宋体");
    EXPECT_FLOAT_EQ(p.fTextFontSize, 36.0f);
    // The template writes red first, while the parameter keeps red in the lowest byte, so FF0000
    // becomes 0x000000FF.
    EXPECT_EQ(p.nTextColor, 0x000000FF);
    // Transparency is a percentage and opacity its complement: 1 - 30 / 100 = 0.7.
    EXPECT_FLOAT_EQ(p.fTextOpacity, 0.7f);
    EXPECT_FLOAT_EQ(p.fTextRotation, 45.0f);
    EXPECT_EQ(p.nTextLayout[0], 3);
    EXPECT_EQ(p.nTextLayout[1], 3);
    EXPECT_EQ(p.bStamp, 1);
    // Pages count from 0, and -1 as the last page means up to the end of the document.
    EXPECT_EQ(p.nFirstPage, 0);
    EXPECT_EQ(p.nLastPage, -1);

    info.tiling = L"1";
    info.textFontColor = L"#FF0000";  // not six characters: black
    p = MakeWaterMarkParam(info, 0, &stamp);
    EXPECT_EQ(p.nTextLayout[0], 1);
    EXPECT_EQ(p.nTextColor, 0);

    // The flag is still true from the previous call, so this also shows that the function clears
    // it when there is no text.
    info.text.clear();
    MakeWaterMarkParam(info, 0, &stamp);
    EXPECT_FALSE(stamp);
}

TEST(MakeWaterMarkParam, ImageTemplateNeedsItsPicture) {
    componenttest::TempDir dir;
    _HostWaterMarkInfo info;
    info.watermarkType = L"image";
    info.imageSize = 50;
    info.transparency = 20;
    info.direction = -30;
    info.tiling = L"1";
    info.imagePath = SOUI::Utf8ToWide(dir.File("mark.png"));
    // Starts as true so that the expected false can only come from the call; the path is set but
    // its file does not exist yet.
    bool stamp = true;
    MakeWaterMarkParam(info, 0, &stamp);
    EXPECT_FALSE(stamp);

    // Only the file's presence changes between the two calls, so it alone decides the flag.
    componenttest::MakePng(dir.File("mark.png"), 4, 4, 0, 0, 0);
    AdvanceFeatureParam p = MakeWaterMarkParam(info, 0, &stamp);
    EXPECT_TRUE(stamp);
    EXPECT_EQ(p.nKind, 1);
    EXPECT_EQ(p.sImagePath, info.imagePath);
    // The size is a percentage, 50 / 100 = 0.5, and the opacity is 1 - 20 / 100 = 0.8. The
    // negative angle passes through unchanged.
    EXPECT_FLOAT_EQ(p.fImageScale, 0.5f);
    EXPECT_FLOAT_EQ(p.fImageOpacity, 0.8f);
    EXPECT_FLOAT_EQ(p.fImageRotation, -30.0f);
    EXPECT_EQ(p.nImageLayout[0], 1);

    // The picture still exists here, so the unknown type is what prevents the stamp.
    info.watermarkType = L"video";
    MakeWaterMarkParam(info, 0, &stamp);
    EXPECT_FALSE(stamp);
}

TEST(MakePageNumParam, UnitsPositionsAndRanges) {
    _HostPageNumInfo info;  // a new template: bottom centre, margins 2.54/1.27 cm
    info.fontSize = 14;
    info.fontColor = L"00FF00";
    bool stamp = false;
    PageNumParam p = MakePageNumParam(info, &stamp);
    EXPECT_TRUE(stamp);
    EXPECT_FLOAT_EQ(p.fFontSize, 14.0f);
    // Centimetres become points at 72 per 2.54 cm, so 1.27 cm gives 36.
    EXPECT_FLOAT_EQ(p.fMarginTop, 36.0f);
    EXPECT_FLOAT_EQ(p.fMarginBottom, 72.0f);
    EXPECT_FLOAT_EQ(p.fMarginLeft, 0.0f);  // centred: no side margins
    EXPECT_EQ(p.nPosition, 4);
    EXPECT_EQ(p.nColor, 0x0000FF00);
    EXPECT_EQ(p.nFirstPage, 0);
    EXPECT_EQ(p.nLastPage, -1);
    EXPECT_EQ(p.nFirstNumber, 1);

    // The first digit picks a row of three and the second a column: "22" gives (2 - 1) * 3 + 2 =
    // 5. The unknown "99" falls back to position 4 like "21", yet keeps its side margins, so the
    // two results are decided separately.
    struct Case {
        const wchar_t* position;
        int expected;
        bool sideMargins;
    } positions[] = {{L"10", 0, true},  {L"11", 1, false}, {L"12", 2, true}, {L"20", 3, true},
                     {L"21", 4, false}, {L"22", 5, true},  {L"99", 4, true}};
    for (const Case& c : positions) {
        info.position = c.position;
        p = MakePageNumParam(info, &stamp);
        EXPECT_EQ(p.nPosition, c.expected) << c.position;
        EXPECT_EQ(p.fMarginLeft > 0, c.sideMargins) << c.position;
    }

    // The template counts pages from 1 and the parameters from 0, so 2-4 becomes 1 to 3, while 0-0
    // selects the whole document. A reversed range is still converted but clears the flag. For 3-1
    // the last page becomes 0, a real page index, not a mark for "no limit".
    struct Range {
        int start, end, first, last;
        bool stamp;
    } ranges[] = {{0, 0, 0, -1, true},
                  {2, 4, 1, 3, true},
                  {5, 3, 4, 2, false},
                  {3, 1, 2, 0, false},
                  {1, 1, 0, 0, true}};
    for (const Range& r : ranges) {
        info.scopeStart = r.start;
        info.scopeEnd = r.end;
        p = MakePageNumParam(info, &stamp);
        EXPECT_EQ(stamp, r.stamp) << r.start << "-" << r.end;
        EXPECT_EQ(p.nFirstPage, r.first);
        EXPECT_EQ(p.nLastPage, r.last);
    }

    // The scope is reset because the loop leaves its last range behind. A start number of 0 must
    // be kept, not replaced by the default 1.
    info.scopeStart = info.scopeEnd = 0;
    info.startPage = 0;
    EXPECT_EQ(MakePageNumParam(info, &stamp).nFirstNumber, 0);
}

TEST(HeaderFooterTexts, KindChoosesTheBand) {
    _HostPageNumInfo info;
    info.textLeft = L"左";
    info.textCenter = L"中";
    info.textRight = L"右";
    HeaderFooterTexts texts;
    FillHeaderFooterTexts(info, 1, &texts);
    // Kind 0 matches neither band, and the header texts from the call before must survive it. The
    // three calls share one object, so the bands add up.
    FillHeaderFooterTexts(info, 0, &texts);
    EXPECT_EQ(texts.sHeaderLeft, L"左");
    EXPECT_EQ(texts.sHeaderRight, L"右");
    EXPECT_TRUE(texts.sFooterCenter.empty());
    FillHeaderFooterTexts(info, 2, &texts);
    EXPECT_EQ(texts.sFooterCenter, L"中");
}

TEST(DocPrintParam, DefaultsAndCopies) {
    DocPrintParam a;
    EXPECT_EQ(a.nDuplex, -1);
    EXPECT_EQ(a.nPaperSize, 9);
    EXPECT_EQ(a.nZoomMode, 1);
    EXPECT_EQ(a.nCopy, 1);
    EXPECT_FLOAT_EQ(a.fMarginLeft, 0.02f);
    a.sPrinterName = L"P";
    a.sPageRange = L"1-2";
    DocPrintParam b = a;
    // Changed after the copy was made, to show that b holds its own strings.
    a.sPageRange = L"3";
    EXPECT_EQ(b.sPrinterName, L"P");
    EXPECT_EQ(b.sPageRange, L"1-2");
    AdvanceFeatureParam w;
    EXPECT_FLOAT_EQ(w.fTextFontSize, 15.0f);
    EXPECT_FLOAT_EQ(w.fImageOpacity, 1.0f);
    PageNumParam n;
    EXPECT_FLOAT_EQ(n.fFontSize, 20.0f);
    EXPECT_EQ(n.nFirstNumber, 1);
    // The default is 0, not the -1 that MakePageNumParam sets, so code that fills this struct by
    // hand must set -1 to reach the last page.
    EXPECT_EQ(n.nLastPage, 0);
}
