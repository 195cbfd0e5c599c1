/*
 * Turns print parameters into a plan of sheets, and a plan into a new PDF. PlanSheets chooses
 * pages, paper and grid and computes rectangles only. Both WriteSheets overloads go through
 * LayOut, which imports each page it needs as a form XObject, places it clipped to its cell, and
 * hands the finished document to the overload's own writer. The page numbers in a plan index
 * doc.pages() without a check, so a plan has to be written with the document it was made for.
 */
#include "platform/component/sheetlayout.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <locale>
#include <map>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <sstream>

#include "platform/component/textutil.h"
#include "platform/component/zarixcomponent.h"
#include "platform/spooler/papersize.h"

namespace platform::component {

using namespace ZarixComponent;

// The set sorts the pages and drops duplicates: "3,1-2,2" in a ten-page document gives 0, 1, 2.
// Empty parts are skipped, and spaces are dropped wherever they stand, so "1 2" reads as 12.
bool ParsePageRange(const std::wstring& text, int pageCount, std::vector<int>* pages) {
    std::set<int> chosen;
    std::wstring part;
    std::vector<std::wstring> parts;
    // The added comma ends the last part, so that the loop stores it like the others. The
    // full-width comma separates parts too.
    for (wchar_t c : text + L",") {
        if (c == L',' || c == L'\uFF0C') {
            parts.push_back(part);
            part.clear();
        } else if (c != L' ') {
            part += c;
        }
    }
    auto number = [](const std::wstring& s, long* v) {
        // Nine digits at most keep the value below 2^31, so it cannot overflow even a 32-bit long.
        if (s.empty() || s.size() > 9) return false;
        long value = 0;
        for (wchar_t c : s) {
            if (c < L'0' || c > L'9') return false;
            value = value * 10 + (c - L'0');
        }
        *v = value;
        return *v >= 1;
    };
    for (const std::wstring& p : parts) {
        if (p.empty()) continue;
        size_t dash = p.find(L'-');
        long a = 0, b = 0;
        if (dash == std::wstring::npos) {
            if (!number(p, &a)) return false;
            b = a;
        } else {
            if (!number(p.substr(0, dash), &a)) return false;
            std::wstring rest = p.substr(dash + 1);
            if (rest.empty()) {
                b = pageCount;
            } else if (!number(rest, &b)) {
                return false;
            }
            if (b < a) return false;
        }
        // Limiting the end to pageCount also bounds the work: "1-999999999" in a ten-page document
        // runs ten times. A single number past the end adds nothing.
        for (long i = a; i <= std::min<long>(b, pageCount); ++i) chosen.insert(static_cast<int>(i - 1));
    }
    pages->assign(chosen.begin(), chosen.end());
    return !pages->empty();
}

void PaperSize(int paperId, double* width, double* height) {
    // A4 unless the spooler's table knows the id.  The table holds whole
    // numbers, so no locale can change what is read.
    int w = 21000, h = 29700;
    platform::PaperSizeForId(paperId, &w, &h);
    // An inch is 72 points or 2540 hundredths of a millimetre, so A4 comes to about 595.28 by
    // 841.89 points.
    constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
    *width = w * kPointsPerHundredthMm;
    *height = h * kPointsPerHundredthMm;
}

// Each sheet takes the next cols * rows pages, and the last one may stay partly empty: ten pages
// on a 2 by 2 grid make three sheets, the third with two pages. On failure *sheets is left empty.
int PlanSheets(PdfDocument& doc, const DocPrintParam& param, std::vector<Sheet>* sheets) {
    sheets->clear();
    if (!doc.IsLoaded()) return kNoDocument;
    std::vector<int> pages;
    if (param.nRangeMode == 3) {
        if (!ParsePageRange(param.sPageRange, doc.PageCount(), &pages)) return kBadArgument;
    } else {
        for (int i = 0; i < doc.PageCount(); ++i) pages.push_back(i);
    }
    int cols = 1, rows = 1;
    if (param.bMultiPage) {
        // At least one column and one row: a zero would divide by zero in the cell size and keep
        // the sheet loop from advancing.
        cols = std::clamp(param.nMultiPageCols, 1, 8);
        rows = std::clamp(param.nMultiPageRows, 1, 8);
    }
    const int perSheet = cols * rows;
    double paperW = 0, paperH = 0;
    PaperSize(param.nPaperSize, &paperW, &paperH);
    // Margins come in inches. Each is held to a third of its side, so two opposite margins leave
    // at least a third for the pages; negative and non-finite values count as 0.
    auto clampMargin = [](float inches, double side) {
        double v = std::isfinite(inches) ? inches * 72.0 : 0.0;
        return std::clamp(v, 0.0, side / 3);
    };
    double zoom = std::isfinite(param.fZoomSize) ? std::clamp<double>(param.fZoomSize, 0.1, 10.0) : 1.0;

    for (size_t start = 0; start < pages.size(); start += static_cast<size_t>(perSheet)) {
        Sheet sheet;
        // Orientation: as asked, or (automatic) landscape for a wide first
        // page or a grid with more columns than rows.
        bool landscape;
        int orientation = param.bAutoOrientation ? 0 : param.nOrientation;
        if (orientation == 2) {
            landscape = true;
        } else if (orientation == 1) {
            landscape = false;
        } else if (perSheet > 1) {
            // A square grid stays portrait, whatever shape its pages have.
            landscape = cols > rows;
        } else {
            // Decided anew for each sheet, so a document with mixed pages gets both portrait and
            // landscape sheets.
            PageGeometry g = doc.Geometry(pages[start]);
            landscape = g.width > g.height;
        }
        // Taking the longer and the shorter side makes the result independent of which way round
        // the paper table lists them.
        sheet.width = landscape ? std::max(paperW, paperH) : std::min(paperW, paperH);
        sheet.height = landscape ? std::min(paperW, paperH) : std::max(paperW, paperH);
        double left = clampMargin(param.fMarginLeft, sheet.width),
               right = clampMargin(param.fMarginRight, sheet.width);
        double top = clampMargin(param.fMarginTop, sheet.height);
        double bottom = clampMargin(param.fMarginBottom, sheet.height);
        Rect area{left, bottom, sheet.width - left - right, sheet.height - top - bottom};
        double cellW = area.w / cols, cellH = area.h / rows;
        for (int k = 0; k < perSheet && start + static_cast<size_t>(k) < pages.size(); ++k) {
            int col, row;
            // On a 2 by 2 grid the second page (k = 1) goes to column 1, row 0 by default; to
            // column 0, row 1 in order 1; to column 0, row 0 in order 2; and to column 1, row 1 in
            // order 3.
            switch (param.nMultiPageOrder) {
                case 1:  // down, then across
                    col = k / rows, row = k % rows;
                    break;
                case 2:  // across from the right, then down
                    col = cols - 1 - k % cols, row = k / cols;
                    break;
                case 3:  // down, then across from the right
                    col = cols - 1 - k / rows, row = k % rows;
                    break;
                default:  // across, then down
                    col = k % cols, row = k / cols;
                    break;
            }
            PagePlacement p;
            p.page = pages[start + static_cast<size_t>(k)];
            // Rows count from the top but y grows upwards, hence row + 1. With area.y 20, area.h
            // 800 and two rows, row 0 starts at y = 420 and row 1 at y = 20.
            p.clip = Rect{area.x + col * cellW, area.y + area.h - (row + 1) * cellH, cellW, cellH};
            p.target = p.clip;
            if (param.nZoomMode == 2 && perSheet == 1) {
                // Actual size times the zoom, centred, cut at the margins.
                PageGeometry g = doc.Geometry(p.page);
                double w = g.width * zoom, h = g.height * zoom;
                // The target may be larger than the cell: a page 612 wide in a cell 500 wide
                // starts 56 points left of it, and the clip cuts both sides equally.
                p.target = Rect{p.clip.x + (p.clip.w - w) / 2, p.clip.y + (p.clip.h - h) / 2, w, h};
            }
            sheet.pages.push_back(p);
        }
        sheets->push_back(std::move(sheet));
    }
    return kOk;
}

namespace {

// Hands what QPDFWriter writes to a sink, in pieces of kSheetPieceBytes.  Once
// the sink takes no more, the rest is dropped: qpdf calls the pipeline from
// destructors too, where an exception would end the process.
class SinkPipeline : public Pipeline {
public:
    // Only a reference to the sink is kept, so the sink must outlive the pipeline.
    explicit SinkPipeline(const platform::DocumentSink& sink) : Pipeline("sheets", nullptr), m_sink(sink) {
        m_piece.reserve(kSheetPieceBytes);
    }
    void write(unsigned char const* data, size_t len) override {
        while (len > 0 && !m_refused) {
            // Flush empties a full piece at once, so there is room for at least one byte here and
            // the loop always advances.
            const size_t n = std::min(len, kSheetPieceBytes - m_piece.size());
            m_piece.append(reinterpret_cast<const char*>(data), n);
            data += n;
            len -= n;
            if (m_piece.size() == kSheetPieceBytes) Flush();
        }
    }
    // Delivers the last, shorter piece; with nothing pending the sink is not called.
    void finish() override { Flush(); }
    bool refused() const { return m_refused; }

private:
    void Flush() {
        if (!m_piece.empty() && !m_refused) m_refused = !m_sink(m_piece.data(), m_piece.size());
        m_piece.clear();
    }
    const platform::DocumentSink& m_sink;
    std::string m_piece;
    bool m_refused = false;
};

// Lays the sheets out as a new PDF and writes it with write.
int LayOut(PdfDocument& doc, const std::vector<Sheet>& sheets, int only,
           const std::function<void(QPDF&)>& write) {
    if (!doc.IsLoaded()) return kNoDocument;
    // A negative only means every sheet and passes this check.
    if (only >= static_cast<int>(sheets.size())) return kBadArgument;
    try {
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper helper(out);
        // Forms by source page, so a page placed more than once is copied into the new document
        // once.
        std::map<int, QPDFObjectHandle> forms;
        for (size_t s = 0; s < sheets.size(); ++s) {
            if (only >= 0 && static_cast<int>(s) != only) continue;
            const Sheet& sheet = sheets[s];
            // PDF numbers: "C" conventions whatever the global locale says.
            std::ostringstream mediabox;
            mediabox.imbue(std::locale::classic());
            mediabox << "<< /Type /Page /MediaBox [0 0 " << sheet.width << " " << sheet.height
                     << "] /Resources << /XObject << >> >> >>";
            QPDFObjectHandle page = out.makeIndirectObject(QPDFObjectHandle::parse(mediabox.str()));
            // This handle shares the dictionary inside the page, so entries added to it below
            // appear in the page's resources.
            QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
            QPDFPageObjectHelper ph(page);
            std::string content;
            for (size_t k = 0; k < sheet.pages.size(); ++k) {
                const PagePlacement& p = sheet.pages[k];
                auto found = forms.find(p.page);
                if (found == forms.end()) {
                    // With true the form carries the page's own rotation, so it is placed the way
                    // a reader shows it.
                    QPDFObjectHandle fo = QPDFPageObjectHelper(doc.pages()[static_cast<size_t>(p.page)])
                                              .getFormXObjectForPage(true);
                    found = forms.emplace(p.page, out.copyForeignObject(fo)).first;
                }
                // Names need to be unique only within a sheet, since each sheet has its own
                // resource dictionary.
                std::string name = "/P" + std::to_string(k);
                xobjects.replaceKey(name, found->second);
                QPDFObjectHandle::Rectangle r(p.target.x, p.target.y, p.target.x + p.target.w,
                                              p.target.y + p.target.h);
                std::ostringstream clip;
                clip.imbue(std::locale::classic());
                clip << "q " << p.clip.x << " " << p.clip.y << " " << p.clip.w << " " << p.clip.h
                     << " re W n\n";
                // The last two flags let the form shrink and grow to fit the target with its
                // aspect kept. The closing Q ends the clip, so it does not affect the next page.
                content +=
                    clip.str() + ph.placeFormXObject(found->second, name, r, false, true, true) + "Q\n";
            }
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, content));
            helper.addPage(ph, false);
        }
        // Writing happens while out still exists and inside the try: copied streams are read from
        // doc only now, and a failure here also becomes kDamaged.
        write(out);
    } catch (const std::exception&) {
        return kDamaged;
    }
    return kOk;
}

}  // namespace

int WriteSheets(PdfDocument& doc, const std::vector<Sheet>& sheets, int only, const std::string& path) {
    return LayOut(doc, sheets, only, [&](QPDF& out) {
        // Writes straight to path, without the temporary file and rename that PdfDocument::Save
        // uses.
        QPDFWriter w(out, path.c_str());
        w.write();
    });
}

int WriteSheets(PdfDocument& doc, const std::vector<Sheet>& sheets, int only,
                const platform::DocumentSink& sink) {
    SinkPipeline pipeline(sink);
    const int code = LayOut(doc, sheets, only, [&](QPDF& out) {
        QPDFWriter w(out);
        w.setOutputPipeline(&pipeline);
        w.write();
    });
    // The refusal is checked first because the pipeline drops the remaining bytes silently, so
    // LayOut can return kOk for output that was cut short.
    return pipeline.refused() ? kFileError : code;
}

}  // namespace platform::component
