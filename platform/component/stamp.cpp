#include "platform/component/stamp.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/component/imageload.h"
#include "platform/component/textutil.h"
#include "platform/component/zarixcomponent.h"

namespace platform::component {

using namespace ZarixComponent;

namespace {

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A pango layout of one text in a named font, with the CJK family as the
// fallback.  Characters that no installed font can draw are an error, so
// that a stamp never shows empty boxes.
class TextLayout {
public:
    TextLayout(cairo_t* cr, const std::wstring& font, double size, const std::wstring& text) {
        m_layout = pango_cairo_create_layout(cr);
        std::string family = SOUI::WideToUtf8(font);
        family.erase(std::remove(family.begin(), family.end(), ','), family.end());
        family = family.empty() ? std::string(kFallbackFont) : family + "," + kFallbackFont;
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, family.c_str());
        pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
        pango_layout_set_font_description(m_layout, desc);
        pango_font_description_free(desc);
        std::string utf8 = SOUI::WideToUtf8(text);
        pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));
        PangoRectangle ink, logical;
        pango_layout_get_extents(m_layout, &ink, &logical);
        m_x = logical.x / static_cast<double>(PANGO_SCALE);
        m_y = logical.y / static_cast<double>(PANGO_SCALE);
        m_width = logical.width / static_cast<double>(PANGO_SCALE);
        m_height = logical.height / static_cast<double>(PANGO_SCALE);
    }
    ~TextLayout() { g_object_unref(m_layout); }
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    bool AllGlyphsKnown() const { return pango_layout_get_unknown_glyphs_count(m_layout) == 0; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    // Draws with the top left corner of the text's box at (x, y).
    void Show(cairo_t* cr, double x, double y) const {
        cairo_move_to(cr, x - m_x, y - m_y);
        pango_cairo_update_layout(cr, m_layout);
        pango_cairo_show_layout(cr, m_layout);
    }

private:
    PangoLayout* m_layout = nullptr;
    double m_x = 0, m_y = 0, m_width = 0, m_height = 0;
};

// Pango keeps a font map per thread for the thread's life, with every font
// it opened mapped (the CJK fallback alone is 5 MiB) and their shaping
// data.  Stamping runs on pool threads that then sit idle for hours, so
// each outermost stamping call gives its thread's map back when it ends
// (the next call makes a new one: a font look-up in fontconfig's cache).
// The thread running the GLib main loop keeps its map: its windows share
// it.
class ThreadFontMapScope {
public:
    ThreadFontMapScope() { ++t_depth; }
    ~ThreadFontMapScope() {
        if (--t_depth == 0 && !g_main_context_is_owner(g_main_context_default()))
            pango_cairo_font_map_set_default(nullptr);
    }
    ThreadFontMapScope(const ThreadFontMapScope&) = delete;
    ThreadFontMapScope& operator=(const ThreadFontMapScope&) = delete;

private:
    static thread_local int t_depth;
};

thread_local int ThreadFontMapScope::t_depth = 0;

// Whether h holds no indirect object, so that it can be put into another
// document as it is.
bool AllDirect(QPDFObjectHandle h) {
    if (h.isIndirect()) return false;
    if (h.isDictionary()) {
        for (const std::string& key : h.getKeys())
            if (!AllDirect(h.getKey(key))) return false;
    } else if (h.isArray()) {
        for (int i = 0; i < h.getArrayNItems(); ++i)
            if (!AllDirect(h.getArrayItem(i))) return false;
    }
    return true;
}

// An overlay page as a form XObject of the target document.  The form is
// made in the target directly: the page's content stream is copied in its
// compressed form, and its resources by copyForeignObject, which copies the
// objects that every page shares (fonts) once.  qpdf's own road
// (getFormXObjectForPage, then copyForeignObject of the form) first makes
// a form with its own resource copy inside the overlay and then copies that
// again: about 8 MiB more for 500 pages.  A page that is not of cairo's
// simple form (one content stream, indirect resources, a direct group)
// takes that road.
QPDFObjectHandle FormOf(QPDF& target, QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    QPDFObjectHandle resources = page.getKey("/Resources");
    QPDFObjectHandle group = page.getKey("/Group");
    if (!contents.isStream() || !resources.isIndirect() || !resources.isDictionary() ||
        !(group.isNull() || (group.isDictionary() && AllDirect(group))))
        return target.copyForeignObject(QPDFPageObjectHelper(page).getFormXObjectForPage(false));
    QPDFObjectHandle source = contents.getDict();
    QPDFObjectHandle filter = source.getKey("/Filter"), parms = source.getKey("/DecodeParms");
    if (!AllDirect(filter) || !AllDirect(parms))
        return target.copyForeignObject(QPDFPageObjectHelper(page).getFormXObjectForPage(false));
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&target);
    form.replaceStreamData(contents.getRawStreamData(), filter.shallowCopy(), parms.shallowCopy());
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/Resources", target.copyForeignObject(resources));
    if (!group.isNull()) dict.replaceKey("/Group", group.shallowCopy());
    dict.replaceKey("/BBox", QPDFObjectHandle::newFromRectangle(
                                 QPDFPageObjectHelper(page).getTrimBox(false).getArrayAsRectangle()));
    return form;
}

bool ValidFontSize(double size) {
    return std::isfinite(size) && size > 0 && size <= 1000;
}

double Clamp01(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
}

int GridCount(int v) {
    return std::clamp(v, 1, 10);
}

double Radians(float degrees) {
    return std::isfinite(degrees) ? -degrees * M_PI / 180.0 : 0.0;
}

// The share of a cell that a tiled mark may fill at most, so that
// neighbouring copies keep a gap between them.
constexpr double kCellFill = 0.9;

// The grid of a layout, one mark centred in each cell; calls
// place(x, y, scale) with each cell's centre and the scale that keeps a mark
// of markWidth x markHeight points, turned by angle (radians), inside its
// cell: copies of a tiled mark never overlap, however long the text or
// large the picture.  A mark is only ever shrunk, and a single mark (one
// cell) keeps its size.
template <typename F>
void ForEachCell(double width, double height, const int32_t layout[2], double markWidth, double markHeight,
                 double angle, F place) {
    int cols = GridCount(layout[0]), rows = GridCount(layout[1]);
    double scale = 1.0;
    if (cols * rows > 1) {
        double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
        double boxWidth = markWidth * c + markHeight * s, boxHeight = markWidth * s + markHeight * c;
        double cellWidth = kCellFill * width / cols, cellHeight = kCellFill * height / rows;
        if (boxWidth > cellWidth) scale = std::min(scale, cellWidth / boxWidth);
        if (boxHeight > cellHeight) scale = std::min(scale, cellHeight / boxHeight);
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) place(width * (c + 0.5) / cols, height * (r + 0.5) / rows, scale);
    }
}

// Text at one of six places: column 0 left, 1 centre, 2 right; top or bottom
// band; the margins measured from the page's edges.
void ShowAnchored(cairo_t* cr, const TextLayout& t, double width, double height, int column, bool top,
                  const PageNumParam& p) {
    double x = column == 0   ? p.fMarginLeft
               : column == 1 ? (width - t.width()) / 2
                             : width - p.fMarginRight - t.width();
    double y = top ? p.fMarginTop : height - p.fMarginBottom - t.height();
    t.Show(cr, x, y);
}

void SetColor(cairo_t* cr, int color, double alpha) {
    Rgb c = ColorFromBgr(color);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Checks that every character of a text can be drawn in the font.
int CheckText(const std::wstring& font, double size, const std::wstring& text) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    int code = kOk;
    {
        TextLayout t(cr, font, size, text);
        if (!t.AllGlyphsKnown()) code = kMissingGlyph;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return code;
}

}  // namespace

std::vector<int> PageSpan(int first, int last, int pageCount) {
    std::vector<int> pages;
    if (pageCount <= 0) return pages;
    int from = std::max(first, 0);
    int to = last < 0 ? pageCount - 1 : std::min(last, pageCount - 1);
    for (int i = from; i <= to; ++i) pages.push_back(i);
    return pages;
}

int StampPages(PdfDocument& doc, const std::vector<int>& pages, const PageDrawer& draw, bool samePerSize) {
    if (!doc.IsLoaded()) return kNoDocument;
    if (pages.empty()) return kOk;
    std::vector<PageGeometry> geometry;
    try {
        for (int i : pages) geometry.push_back(doc.Geometry(i));
    } catch (const std::exception&) {
        return kDamaged;
    }

    // Which overlay page each target page gets (sheetOf), and the target
    // page each overlay page is drawn for (drawnFor): one per target page,
    // or with samePerSize one per displayed size.
    std::vector<size_t> sheetOf(pages.size()), drawnFor;
    std::map<std::pair<double, double>, size_t> sheetOfSize;
    for (size_t k = 0; k < pages.size(); ++k) {
        if (samePerSize) {
            auto [at, added] =
                sheetOfSize.try_emplace({geometry[k].width, geometry[k].height}, drawnFor.size());
            sheetOf[k] = at->second;
            if (!added) continue;
        } else {
            sheetOf[k] = drawnFor.size();
        }
        drawnFor.push_back(k);
    }

    // 1. The overlay, each page at its displayed size.
    auto buffer = std::make_shared<std::string>();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, buffer.get(),
                                                                   geometry[0].width, geometry[0].height);
    cairo_t* cr = cairo_create(surface);
    int code = kOk;
    for (size_t s = 0; s < drawnFor.size() && code == kOk; ++s) {
        const size_t k = drawnFor[s];
        cairo_pdf_surface_set_size(surface, geometry[k].width, geometry[k].height);
        cairo_save(cr);
        code = draw(cr, geometry[k].width, geometry[k].height, pages[k]);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (code != kOk) return code;
    if (status != CAIRO_STATUS_SUCCESS) return kFailed;

    // 2. Each overlay page as a form XObject over its target pages.
    try {
        auto overlay = std::make_shared<QPDF>();
        overlay->setSuppressWarnings(true);
        overlay->processMemoryFile("overlay", buffer->data(), buffer->size());
        std::vector<QPDFObjectHandle> stamps = overlay->getAllPages();
        if (stamps.size() != drawnFor.size()) return kFailed;
        QPDF& q = doc.qpdf();
        std::vector<QPDFObjectHandle> forms(stamps.size());
        // Streams are large objects in qpdf (a few KiB each): the stamped
        // pages share one stream that saves the graphics state before their
        // own content, and one that places the form for each distinct
        // placement (the same name and box on pages of one size).
        QPDFObjectHandle save = QPDFObjectHandle::newStream(&q, "q\n");
        std::map<std::string, QPDFObjectHandle> placements;
        for (size_t k = 0; k < pages.size(); ++k) {
            QPDFObjectHandle& fo = forms[sheetOf[k]];
            if (!fo.isInitialized()) fo = FormOf(q, stamps[sheetOf[k]]);
            QPDFObjectHandle page = doc.pages()[static_cast<size_t>(pages[k])];
            QPDFPageObjectHelper ph(page);
            // A page's direct dictionaries are its own (each page got its own
            // copy when it was loaded or stamped before) and change in place;
            // indirect ones may be shared with other pages and are copied.
            QPDFObjectHandle res = page.getKey("/Resources");
            if (!res.isDictionary() || res.isIndirect()) {
                res = res.isDictionary() ? res.shallowCopy() : QPDFObjectHandle::newDictionary();
                page.replaceKey("/Resources", res);
            }
            QPDFObjectHandle xobjects = res.getKey("/XObject");
            if (!xobjects.isDictionary() || xobjects.isIndirect()) {
                xobjects =
                    xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
                res.replaceKey("/XObject", xobjects);
            }
            int suffix = 0;
            std::string name = res.getUniqueResourceName("/Fzx", suffix);
            xobjects.replaceKey(name, fo);
            std::string content =
                "\nQ\n" + ph.placeFormXObject(fo, name, geometry[k].box, true, true, true) + "\n";
            auto [placed, added] = placements.try_emplace(content);
            if (added) placed->second = QPDFObjectHandle::newStream(&q, content);
            ph.addPageContents(save, true);
            ph.addPageContents(placed->second, false);
        }
        doc.KeepAlive(overlay, buffer);
    } catch (const std::exception&) {
        return kDamaged;
    }
    return kOk;
}

// Draws a text or image watermark.  The picture of an image watermark is
// decoded once and drawn on every page.
class WaterMarkPainter {
public:
    explicit WaterMarkPainter(const AdvanceFeatureParam& p) : m_p(p) {}
    ~WaterMarkPainter() {
        if (m_image) cairo_surface_destroy(m_image);
    }
    WaterMarkPainter(const WaterMarkPainter&) = delete;
    WaterMarkPainter& operator=(const WaterMarkPainter&) = delete;

    // kOk and empty() when there is nothing to draw.
    int Prepare() {
        if (m_p.nKind == 0) {
            if (m_p.sText.empty()) return kOk;
            double size = static_cast<double>(m_p.fTextFontSize) * m_p.fTextScale;
            if (!ValidFontSize(size)) return kBadArgument;
            m_ready = true;
            return CheckText(m_p.sTextFont, size, m_p.sText);
        }
        if (m_p.nKind == 1) {
            if (!(std::isfinite(m_p.fImageScale) && m_p.fImageScale > 0 && m_p.fImageScale <= 100))
                return kBadArgument;
            int code = kOk;
            m_image = LoadImageSurface(SOUI::WideToUtf8(m_p.sImagePath), &code);
            if (!m_image) return code;
            m_ready = true;
            return kOk;
        }
        return kBadArgument;
    }
    bool empty() const { return !m_ready; }

    int Draw(cairo_t* cr, double width, double height) {
        if (!m_ready) return kOk;
        if (m_p.nKind == 0) {
            TextLayout t(cr, m_p.sTextFont, static_cast<double>(m_p.fTextFontSize) * m_p.fTextScale,
                         m_p.sText);
            if (!t.AllGlyphsKnown()) return kMissingGlyph;
            SetColor(cr, m_p.nTextColor, Clamp01(m_p.fTextOpacity));
            double angle = Radians(m_p.fTextRotation);
            ForEachCell(width, height, m_p.nTextLayout, t.width(), t.height(), angle,
                        [&](double x, double y, double fit) {
                            cairo_save(cr);
                            cairo_translate(cr, x, y);
                            cairo_rotate(cr, angle);
                            cairo_scale(cr, fit, fit);
                            t.Show(cr, -t.width() / 2, -t.height() / 2);
                            cairo_restore(cr);
                        });
            return kOk;
        }
        // Pictures are shown at 96 pixels per inch times the scale.
        double iw = cairo_image_surface_get_width(m_image), ih = cairo_image_surface_get_height(m_image);
        double scale = 0.75 * m_p.fImageScale;
        double alpha = Clamp01(m_p.fImageOpacity);
        double angle = Radians(m_p.fImageRotation);
        ForEachCell(width, height, m_p.nImageLayout, iw * scale, ih * scale, angle,
                    [&](double x, double y, double fit) {
                        cairo_save(cr);
                        cairo_translate(cr, x, y);
                        cairo_rotate(cr, angle);
                        cairo_scale(cr, scale * fit, scale * fit);
                        cairo_set_source_surface(cr, m_image, -iw / 2, -ih / 2);
                        cairo_paint_with_alpha(cr, alpha);
                        cairo_restore(cr);
                    });
        return kOk;
    }

private:
    const AdvanceFeatureParam& m_p;
    cairo_surface_t* m_image = nullptr;
    bool m_ready = false;
};

int DrawWaterMark(cairo_t* cr, double width, double height, const AdvanceFeatureParam& param) {
    const ThreadFontMapScope fontMap;
    WaterMarkPainter painter(param);
    int code = painter.Prepare();
    if (code != kOk) return code;
    return painter.Draw(cr, width, height);
}

int AddWaterMark(PdfDocument& doc, const AdvanceFeatureParam& param) {
    const ThreadFontMapScope fontMap;
    if (!doc.IsLoaded()) return kNoDocument;
    WaterMarkPainter painter(param);
    int code = painter.Prepare();
    if (code != kOk || painter.empty()) return code;
    return StampPages(
        doc, PageSpan(param.nFirstPage, param.nLastPage, doc.PageCount()),
        [&](cairo_t* cr, double w, double h, int) { return painter.Draw(cr, w, h); }, true);
}

std::wstring PageNumberText(int style, const std::wstring& format, int n, int total) {
    std::wstring num = std::to_wstring(n), all = std::to_wstring(total);
    if (!format.empty()) {
        // Plain replacement, never a printf format: the text may come from
        // a language pack.
        std::wstring out;
        for (size_t i = 0; i < format.size(); ++i) {
            if (format.compare(i, 2, L"%d") == 0) {
                out += num;
                ++i;
            } else if (format[i] == L'X') {
                out += all;
            } else {
                out += format[i];
            }
        }
        return out;
    }
    switch (style) {
        case 1:
            return num + L"/" + all;
        case 2:
            return L"第" + num + L"页";
        case 3:
            return L"第" + num + L"/" + all + L"页";
        case 4:
            return L"第" + num + L"页，共" + all + L"页";
        case 5:
            return L"-" + num + L"-";
        default:
            return num;
    }
}

int AddPageNumber(PdfDocument& doc, const PageNumParam& param, int style) {
    const ThreadFontMapScope fontMap;
    if (!doc.IsLoaded()) return kNoDocument;
    if (!ValidFontSize(param.fFontSize)) return kBadArgument;
    std::vector<int> pages = PageSpan(param.nFirstPage, param.nLastPage, doc.PageCount());
    if (pages.empty()) return kOk;
    int total = param.nFirstNumber + (pages.back() - pages.front());
    int code = CheckText(param.sFontName, param.fFontSize,
                         PageNumberText(style, param.sNumberFormat, 0, 0) + L"0123456789");
    if (code != kOk) return code;
    int position = param.nPosition >= 0 && param.nPosition <= 5 ? param.nPosition : 4;
    return StampPages(doc, pages, [&](cairo_t* cr, double w, double h, int index) {
        std::wstring text =
            PageNumberText(style, param.sNumberFormat, param.nFirstNumber + (index - pages.front()), total);
        TextLayout t(cr, param.sFontName, param.fFontSize, text);
        if (!t.AllGlyphsKnown()) return static_cast<int>(kMissingGlyph);
        SetColor(cr, param.nColor, 1.0);
        ShowAnchored(cr, t, w, h, position % 3, position < 3, param);
        return static_cast<int>(kOk);
    });
}

int AddHeaderFooter(PdfDocument& doc, const PageNumParam& param, const HeaderFooterTexts& texts) {
    const ThreadFontMapScope fontMap;
    if (!doc.IsLoaded()) return kNoDocument;
    if (!ValidFontSize(param.fFontSize)) return kBadArgument;
    const std::wstring* all[6] = {&texts.sHeaderLeft, &texts.sHeaderCenter, &texts.sHeaderRight,
                                  &texts.sFooterLeft, &texts.sFooterCenter, &texts.sFooterRight};
    bool any = false;
    for (const std::wstring* t : all) {
        if (t->empty()) continue;
        any = true;
        int code = CheckText(param.sFontName, param.fFontSize, *t);
        if (code != kOk) return code;
    }
    if (!any) return kOk;
    return StampPages(
        doc, PageSpan(param.nFirstPage, param.nLastPage, doc.PageCount()),
        [&](cairo_t* cr, double w, double h, int) {
            SetColor(cr, param.nColor, 1.0);
            for (int i = 0; i < 6; ++i) {
                if (all[i]->empty()) continue;
                TextLayout t(cr, param.sFontName, param.fFontSize, *all[i]);
                ShowAnchored(cr, t, w, h, i % 3, i < 3, param);
            }
            return static_cast<int>(kOk);
        },
        true);
}

}  // namespace platform::component
