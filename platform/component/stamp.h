// Stamping: every stamp is drawn with cairo and pango as one overlay page
// per target page (or, for a stamp that is the same on every page, one per
// page size), sized to that page's displayed size and drawn upright, and
// placed over the page with qpdf as a form XObject that undoes the page's
// rotation.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/component/componentparams.h"
#include "platform/component/pdfdocument.h"

namespace platform::component {

// Draws the stamp of one page (index from 0) on a page of width x height
// points; returns a result code.
using PageDrawer = std::function<int(cairo_t* cr, double width, double height, int pageIndex)>;

// Draws an overlay page for each of pages and places it over that page.
// With samePerSize the stamp does not depend on the page's index: one
// overlay page is drawn for each displayed size and placed over every page
// of that size (draw then gets the index of the first of them).
int StampPages(PdfDocument& doc, const std::vector<int>& pages, const PageDrawer& draw,
               bool samePerSize = false);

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

// The font family that fills in for a missing or unknown font and carries
// the Chinese characters.
inline constexpr char kFallbackFont[] = "WenQuanYi Micro Hei";

}  // namespace platform::component
