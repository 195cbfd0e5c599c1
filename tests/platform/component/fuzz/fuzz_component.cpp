// libFuzzer target: load a document from arbitrary bytes, stamp a text
// watermark, page numbers and a footer on it, lay it out two pages per sheet
// and write it.  Every failure must be a result code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/component/pdfdocument.h"
#include "platform/component/sheetlayout.h"
#include "platform/component/stamp.h"
#include "platform/component/textutil.h"

// Fontconfig's caches live until the process ends; they are not leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::component;
    PdfDocument doc;
    if (doc.LoadMemory(std::string(reinterpret_cast<const char*>(data), size), "") != 0) return 0;
    AdvanceFeatureParam mark;
    mark.sText = L"水印";
    mark.nTextLayout[0] = mark.nTextLayout[1] = 2;
    mark.nLastPage = 3;
    AddWaterMark(doc, mark);
    PageNumParam number;
    number.nLastPage = 3;
    AddPageNumber(doc, number, 4);
    HeaderFooterTexts texts;
    texts.sFooterRight = L"页脚";
    AddHeaderFooter(doc, number, texts);
    DocPrintParam print;
    print.bMultiPage = 1;
    print.nMultiPageCols = 2;
    print.nMultiPageRows = 1;
    std::vector<Sheet> sheets;
    if (PlanSheets(doc, print, &sheets) == 0 && !sheets.empty()) {
        TempFile out(".pdf");
        WriteSheets(doc, sheets, 0, out.path());
    }
    std::string bytes;
    doc.SaveToMemory(&bytes);
    return 0;
}
