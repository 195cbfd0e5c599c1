// Laying a document out on sheets of paper as the print parameters say:
// paper and orientation, margins, page range, pages per sheet and their
// order, fit or actual size.  Printing and the preview both use it, so the
// preview shows what prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/component/componentparams.h"
#include "platform/component/pdfdocument.h"
#include "platform/spooler/spooler.h"

namespace platform::component {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;  // PDF user space: origin bottom left
    bool operator==(const Rect&) const = default;
};

struct PagePlacement {
    int page = 0;  // page index from 0
    Rect target;   // where the page goes; its aspect is kept inside
    Rect clip;     // the cell the page may not leave
    bool operator==(const PagePlacement&) const = default;
};

struct Sheet {
    double width = 0, height = 0;  // points
    std::vector<PagePlacement> pages;
    bool operator==(const Sheet&) const = default;
};

// Pages of "1-3,5,8-" (from 1; "8-" through the last page) as indices from
// 0, ascending, each once, limited to the document; false for a text that is
// not such a list or names no page of the document.
bool ParsePageRange(const std::wstring& text, int pageCount, std::vector<int>* pages);

// The paper size of a paper id in points (A4 for unknown ids).
void PaperSize(int paperId, double* width, double* height);

// Plans every sheet; a result code.
int PlanSheets(PdfDocument& doc, const DocPrintParam& param, std::vector<Sheet>* sheets);

// The largest piece WriteSheets hands a sink.
constexpr size_t kSheetPieceBytes = 64 * 1024;

// Writes the sheets (only sheet `only` when it is 0 or more) as a PDF: to a
// file, or through a sink in pieces of up to kSheetPieceBytes as they are
// made (no file, and no whole copy in memory).  kFileError when the sink took no
// more; kDamaged when the document could not be laid out.
int WriteSheets(PdfDocument& doc, const std::vector<Sheet>& sheets, int only, const std::string& path);
int WriteSheets(PdfDocument& doc, const std::vector<Sheet>& sheets, int only,
                const platform::DocumentSink& sink);

}  // namespace platform::component
