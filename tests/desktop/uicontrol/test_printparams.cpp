// The print parameter records handed to the document component: their
// defaults and the watermark builder's values.
#include <gtest/gtest.h>

#include "module/advancefeatureparams.h"
#include "platform/component/componentparams.h"
#include "platform/soui/core/sconv.h"

// Every field compared here is read from a default constructed record, so a changed initial value
// in the struct fails at the field that moved.
TEST(PrintParams, DocPrintParamDefaults) {
    DocPrintParam p;
    EXPECT_EQ(p.nDuplex, -1);
    EXPECT_EQ(p.nPaperSize, 9);
    EXPECT_EQ(p.nCopy, 1);
    EXPECT_FLOAT_EQ(p.fZoomSize, 1.0f);
    EXPECT_EQ(p.nZoomMode, 1);
    EXPECT_EQ(p.nOrientation, 1);
    EXPECT_EQ(p.bAutoOrientation, 1);
    EXPECT_EQ(p.bAutoOrientation2, 1);
    EXPECT_EQ(p.nMultiPageCols, 2);
    EXPECT_EQ(p.nMultiPageRows, 2);
    for (float m : {p.fMarginLeft, p.fMarginRight, p.fMarginTop, p.fMarginBottom}) EXPECT_FLOAT_EQ(m, 0.02f);
    EXPECT_EQ(p.bCustomMargin, 0);
    EXPECT_EQ(p.nQuality, 1);
    EXPECT_EQ(p.bShowProgress, 1);
    // Copies are whole values: texts included.
    p.sPrintFileName = L"报表.pdf";
    // q is copied once p has its file name; appending to q must leave p as it was, and assigning q
    // to itself must keep its text.
    DocPrintParam q = p;
    q.sPrintFileName += L"x";
    EXPECT_EQ(p.sPrintFileName, L"报表.pdf");
    q = q;
    EXPECT_EQ(q.sPrintFileName, L"报表.pdfx");
}

TEST(PrintParams, WatermarkParametersFromTemplates) {
    struct Case {
        const char* type;
        std::wstring text;
        double transparency;
        bool stamp;
        // The opacity is 1 - transparency / 100: 30 gives 0.7, -40 would give 1.4 and is held at
        // 1, 250 would give -1.5 and is held at 0. For the text rows the image opacity stays at 1.
        float textOpacity, imageOpacity;
    } cases[] = {
        {"text", L"机密", 30, true, 0.7f, 1.0f},
        {"text", L"", 30, false, 1.0f, 1.0f},
        {"text", L"draft", -40, true, 1.0f, 1.0f},  // out-of-range transparency is kept within 0..1
        {"text", L"draft", 250, true, 0.0f, 1.0f},
        {"image", L"", 30, false, 1.0f, 1.0f},  // its picture does not exist
    };
    for (const Case& c : cases) {
        _HostWaterMarkInfo info;
        info.watermarkType = SOUI::Utf8ToWide(c.type);
        info.text = c.text;
        // The cast follows the field's own type, so the table can keep plain doubles.
        info.transparency = static_cast<decltype(info.transparency)>(c.transparency);
        info.tiling = L"0";
        info.imagePath = L"/nonexistent/picture.png";
        bool stamp = false;
        AdvanceFeatureParam p = MakeWaterMarkParam(info, 0, &stamp);
        EXPECT_EQ(stamp, c.stamp) << c.type << " " << c.transparency;
        // Rows without a stamp end here, so their opacity columns are not compared.
        if (!stamp) continue;
        EXPECT_FLOAT_EQ(p.fTextOpacity, c.textOpacity);
        EXPECT_FLOAT_EQ(p.fImageOpacity, c.imageOpacity);
        EXPECT_EQ(p.nTextLayout[0], 3);
        EXPECT_EQ(p.bStamp, 1);
        EXPECT_EQ(p.nLastPage, -1);
    }
    AdvanceFeatureParam d;
    EXPECT_FLOAT_EQ(d.fTextFontSize, 15.0f);
    EXPECT_EQ(d.nKind, 0);
}
