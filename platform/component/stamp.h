// Stamping: every stamp is drawn with cairo and pango as an overlay sheet,
// one per distinct mark and page size (a watermark: one per size; a page
// number: one per text and size), sized to the page's displayed size and
// drawn upright, and placed over the page with qpdf as a form XObject that
// undoes the page's rotation.  Sheets are kept for the next documents, and
// one font map serves the whole process while stamps keep coming.
#pragma once

#include <cairo.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/component/componentparams.h"
#include "platform/component/pdfdocument.h"

namespace platform::component {

// Draws the stamp of one page (index from 0) on a page of width x height
// points; returns a result code.
using PageDrawer = std::function<int(cairo_t* cr, double width, double height, int pageIndex)>;

// Names the mark drawn on a page (index from 0): everything its drawing
// depends on but the page's size; "" for a mark that is not to be kept.
using MarkName = std::function<std::string(int pageIndex)>;

// Draws an overlay sheet for each of pages and places it over that page.
// With name, pages whose marks have the same name and displayed size share
// one sheet (draw then gets the index of the first of them), and the sheet
// is kept for later calls in the process: a mark that does not change from
// job to job is drawn once (a bounded store of the most recently used
// sheets, see stamp.cpp).  Without name every page gets a sheet of its own,
// drawn now.  Calls are serialised: the fonts of the stamps are shared by
// the process.
int StampPages(PdfDocument& doc, const std::vector<int>& pages, const PageDrawer& draw,
               const MarkName& name = {});

// The target pages of a first and last index (-1: through the last page);
// empty when the range holds no page of the document.
std::vector<int> PageSpan(int first, int last, int pageCount);

int AddWaterMark(PdfDocument& doc, const AdvanceFeatureParam& param);
int AddPageNumber(PdfDocument& doc, const PageNumParam& param, int style);
int AddHeaderFooter(PdfDocument& doc, const PageNumParam& param, const HeaderFooterTexts& texts);

// The page-number text for number n of total: format with "%d" and "X"
// replaced by them, or the style's built-in text when format is empty.
std::wstring PageNumberText(int style, const std::wstring& format, int n, int total);

// Draws the watermark on one page of the given size (also used by the
// preview).
int DrawWaterMark(cairo_t* cr, double width, double height, const AdvanceFeatureParam& param);

// The stamps' font map is given back once no stamp has used it for this
// long (SetStampFontMapIdle changes it), and made again by the next stamp.
inline constexpr int kStampFontMapIdleMs = 10000;
void SetStampFontMapIdle(std::chrono::milliseconds idle);
// Whether the stamps' font map is open now.
bool StampFontMapOpen();

// The font family that fills in for a missing or unknown font and carries
// the Chinese characters.
inline constexpr char kFallbackFont[] = "WenQuanYi Micro Hei";

}  // namespace platform::component
