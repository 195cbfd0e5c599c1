#include "platform/component/stamp.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <thread>
#include <unordered_map>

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

std::recursive_mutex& StampLock() {
    static std::recursive_mutex lock;
    return lock;
}

// One font map for the process's stamps, made at the first stamp and kept
// while stamps keep coming: building a map and opening its fonts took about
// a twentieth of a job's stamping when each call made one (pango's default
// map is per thread, and pool threads gave theirs back to keep 5 MiB of
// fonts from idling in each).  Once no stamp has used it for the idle time,
// a thread of its own gives it back: its open fonts keep their shaping
// tables mapped from the font files (0.8 MiB of the CJK family), which a
// program at rest in the tray would otherwise hold all day beside the
// toolkit's own map.  A font map is not safe for two threads at once: every
// use of it, and every stamp drawn with its fonts, happens under
// StampLock(), and the map is given back under it too.
class StampFontMap {
public:
    ~StampFontMap() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        // The map itself stays: fonts are not given back while the
        // process or the library ends.
        if (m_releaser.joinable()) m_releaser.join();
    }

    // The map, made when there is none.  Under StampLock().
    PangoFontMap* Get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastUse = std::chrono::steady_clock::now();
        if (!m_map) {
            m_map = pango_cairo_font_map_new();
            if (!m_releaser.joinable()) StartReleaserNoLock();
            m_wake.notify_all();
        }
        return m_map;
    }

    bool Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_map != nullptr;
    }

    void SetIdleTime(std::chrono::milliseconds idle) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idle = idle;
        }
        m_wake.notify_all();
    }

private:
    void StartReleaserNoLock() {
        // The thread takes no signals: a program that waits for its
        // signals on a thread of its own keeps them there.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        m_releaser = std::thread([this] { ReleaseWhenIdle(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void ReleaseWhenIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (!m_map) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_lastUse + m_idle;
            if (std::chrono::steady_clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            // The stamp lock first, as a stamp takes it before Get: a stamp
            // that started meanwhile has renewed the last use.
            lock.unlock();
            std::unique_lock<std::recursive_mutex> stamping(StampLock(), std::try_to_lock);
            lock.lock();
            if (!stamping.owns_lock()) {
                // A stamp is being drawn: look again after its idle time.
                m_lastUse = std::chrono::steady_clock::now();
                continue;
            }
            if (m_map && std::chrono::steady_clock::now() >= m_lastUse + m_idle) {
                g_object_unref(m_map);
                m_map = nullptr;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    PangoFontMap* m_map = nullptr;  // guarded by m_mutex
    std::chrono::steady_clock::time_point m_lastUse;
    std::chrono::milliseconds m_idle{kStampFontMapIdleMs};
    bool m_stop = false;
    std::thread m_releaser;
};

StampFontMap& StampFonts() {
    // The stamp lock is made first, so that it outlives the thread that
    // takes it (statics end in the reverse order).
    StampLock();
    static StampFontMap fonts;
    return fonts;
}

PangoFontMap* SharedFontMap() {
    return StampFonts().Get();
}

// A sheet drawn before: page `page` (from 0) of an overlay document.
struct KeptSheet {
    std::shared_ptr<std::string> bytes;  // never changed once kept
    int page = 0;
};

// The sheets of the marks drawn so far, by the mark's name and page size,
// so that a mark is drawn (and its fonts embedded) once and not for every
// job: the most recently used ones up to kMaxSheets and kMaxBytes, each
// sheet charged its share of its overlay document.  Used under StampLock().
class SheetStore {
public:
    static constexpr size_t kMaxSheets = 256;
    static constexpr size_t kMaxBytes = 8u << 20;

    KeptSheet Find(const std::string& key) {
        auto it = m_index.find(key);
        if (it == m_index.end()) return {};
        m_order.splice(m_order.begin(), m_order, it->second);
        return it->second->sheet;
    }
    void Keep(const std::string& key, const KeptSheet& sheet, size_t charge) {
        if (charge > kMaxBytes || m_index.count(key)) return;
        m_order.push_front(Entry{key, sheet, charge});
        m_index.emplace(key, m_order.begin());
        m_bytes += charge;
        while (m_order.size() > kMaxSheets || m_bytes > kMaxBytes) {
            m_bytes -= m_order.back().charge;
            m_index.erase(m_order.back().key);
            m_order.pop_back();
        }
    }

private:
    struct Entry {
        std::string key;
        KeptSheet sheet;
        size_t charge;
    };
    std::list<Entry> m_order;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    size_t m_bytes = 0;
};

SheetStore& KeptSheets() {
    static SheetStore store;
    return store;
}

// Appends values to a mark's name, each ended by a separator no value
// holds, numbers in the C locale's shortest exact form.
class NameBuilder {
public:
    NameBuilder& Add(double v) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        m_text.append(buf, r.ptr);
        m_text += '\x1f';
        return *this;
    }
    NameBuilder& Add(const std::wstring& v) {
        m_text += SOUI::WideToUtf8(v);
        m_text += '\x1f';
        return *this;
    }
    NameBuilder& Add(const std::string& v) {
        m_text += v;
        m_text += '\x1f';
        return *this;
    }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

std::string SizeKey(double width, double height) {
    return NameBuilder().Add(width).Add(height).str();
}

// What names a picture file's content for a mark's name: its path, size and
// a hash of its bytes, so that a file replaced at the same path (within the
// file system's time resolution, with the same size) is drawn anew.  ""
// when it cannot be read: the mark is then not kept.
std::string FileIdentity(const std::wstring& path) {
    const std::string p = SOUI::WideToUtf8(path);
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return NameBuilder()
        .Add(p)
        .Add(std::to_string(bytes.size()))
        .Add(std::to_string(std::hash<std::string>()(bytes)))
        .str();
}

// A pango layout of one text in a named font, with the CJK family as the
// fallback.  Characters that no installed font can draw are an error, so
// that a stamp never shows empty boxes.
class TextLayout {
public:
    TextLayout(cairo_t* cr, const std::wstring& font, double size, const std::wstring& text) {
        PangoContext* context = pango_font_map_create_context(SharedFontMap());
        pango_cairo_update_context(cr, context);
        m_layout = pango_layout_new(context);
        g_object_unref(context);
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
// takes that road.  cairo gives every page a resource dictionary of its
// own even where they read the same (a page number's digits all come from
// one font subset); copies holds the copies made so far by their text, so
// that such pages share one copy (about 4 MiB less for 500 page numbers).
// The same holds for their transparency groups, which the forms share as
// one indirect object per text.
using ResourceCopies = std::map<std::string, QPDFObjectHandle>;
QPDFObjectHandle FormOf(QPDF& target, QPDFObjectHandle page, ResourceCopies& copies) {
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
    auto [copy, added] = copies.try_emplace("resources " + resources.unparseResolved());
    if (added) copy->second = target.copyForeignObject(resources);
    dict.replaceKey("/Resources", copy->second);
    if (!group.isNull()) {
        auto [shared, fresh] = copies.try_emplace("group " + group.unparse());
        if (fresh) shared->second = target.makeIndirectObject(group.shallowCopy());
        dict.replaceKey("/Group", shared->second);
    }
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

// A sheet of stamps drawn once and placed over one or more target pages.
struct StampSheet {
    size_t drawnFor;  // the first target page (index into pages)
    std::string key;  // empty: not kept
    KeptSheet drawn;  // its page in an overlay document
};

// Which sheet each target page gets (*sheetOf): one per target page, or
// with names one per name and displayed size, taken from the kept sheets
// when one was drawn before.
std::vector<StampSheet> AssignSheets(const std::vector<int>& pages, const std::vector<PageGeometry>& geometry,
                                     const MarkName& name, std::vector<size_t>* sheetOf) {
    std::vector<StampSheet> sheets;
    sheetOf->assign(pages.size(), 0);
    std::map<std::string, size_t> sheetOfKey;
    for (size_t k = 0; k < pages.size(); ++k) {
        std::string key;
        if (name) {
            key = name(pages[k]);
            if (!key.empty()) key += '|' + SizeKey(geometry[k].width, geometry[k].height);
        }
        if (!key.empty()) {
            auto [at, added] = sheetOfKey.try_emplace(key, sheets.size());
            (*sheetOf)[k] = at->second;
            if (!added) continue;
        } else {
            (*sheetOf)[k] = sheets.size();
        }
        StampSheet sheet{k, key, {}};
        if (!key.empty()) sheet.drawn = KeptSheets().Find(key);
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

// Draws the sheets not kept as the pages of one overlay document, each at
// its displayed size (the fonts are embedded once for all), and keeps
// those with a key.  kOk, the drawer's failure, or kFailed.
int DrawMissingSheets(std::vector<StampSheet>& sheets, const std::vector<int>& pages,
                      const std::vector<PageGeometry>& geometry, const PageDrawer& draw) {
    std::vector<StampSheet*> missing;
    for (StampSheet& sheet : sheets)
        if (!sheet.drawn.bytes) missing.push_back(&sheet);
    if (missing.empty()) return kOk;
    auto buffer = std::make_shared<std::string>();
    const PageGeometry& first = geometry[missing[0]->drawnFor];
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(AppendToString, buffer.get(), first.width, first.height);
    cairo_t* cr = cairo_create(surface);
    int code = kOk;
    for (size_t m = 0; m < missing.size() && code == kOk; ++m) {
        const size_t k = missing[m]->drawnFor;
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
    const size_t charge = buffer->size() / missing.size() + 1;
    for (size_t m = 0; m < missing.size(); ++m) {
        missing[m]->drawn = KeptSheet{buffer, static_cast<int>(m)};
        if (!missing[m]->key.empty()) KeptSheets().Keep(missing[m]->key, missing[m]->drawn, charge);
    }
    return kOk;
}

// The page's XObject dictionary, ready to take one more entry.  A page's
// direct dictionaries are its own (each page got its own copy when it was
// loaded or stamped before) and change in place, and so does an indirect
// one that no other page uses (resourceUsers counts the pages of each); one
// shared with other pages is copied.  *resources gets the page's resource
// dictionary.
QPDFObjectHandle OwnXObjects(QPDFObjectHandle& page, std::map<QPDFObjGen, int>& resourceUsers,
                             QPDFObjectHandle* resources) {
    QPDFObjectHandle res = page.getKey("/Resources");
    if (!res.isDictionary() || (res.isIndirect() && resourceUsers[res.getObjGen()] > 1)) {
        res = res.isDictionary() ? res.shallowCopy() : QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", res);
    }
    QPDFObjectHandle xobjects = res.getKey("/XObject");
    if (!xobjects.isDictionary() || xobjects.isIndirect()) {
        xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
        res.replaceKey("/XObject", xobjects);
    }
    *resources = res;
    return xobjects;
}

// Places each sheet as a form XObject over its target pages.  Each
// document reads the kept bytes through a parse of its own: qpdf reads a
// copied object's source again when the document is written, and a parsed
// document is not safe for two threads.  Throws what qpdf throws.
int PlaceSheets(PdfDocument& doc, const std::vector<int>& pages, const std::vector<PageGeometry>& geometry,
                const std::vector<StampSheet>& sheets, const std::vector<size_t>& sheetOf) {
    QPDF& q = doc.qpdf();
    std::vector<QPDFObjectHandle> forms(sheets.size());
    // The pages of each overlay document, parsed once for this document.
    std::map<const std::string*, std::vector<QPDFObjectHandle>> overlays;
    // Their resource dictionaries copied into this document, by overlay.
    std::map<const std::string*, ResourceCopies> resourceCopies;
    // Streams are large objects in qpdf (a few KiB each): the stamped pages
    // share one stream that saves the graphics state before their own
    // content, and one that places the form for each distinct placement
    // (the same name and box on pages of one size).
    QPDFObjectHandle save = QPDFObjectHandle::newStream(&q, "q\n");
    std::map<std::string, QPDFObjectHandle> placements;
    // How many pages of the document refer to each indirect resource
    // dictionary: one that no other page uses changes in place.
    std::map<QPDFObjGen, int> resourceUsers;
    for (QPDFObjectHandle& page : doc.pages()) {
        QPDFObjectHandle res = page.getKey("/Resources");
        if (res.isIndirect()) ++resourceUsers[res.getObjGen()];
    }
    for (size_t k = 0; k < pages.size(); ++k) {
        QPDFObjectHandle& fo = forms[sheetOf[k]];
        if (!fo.isInitialized()) {
            const KeptSheet& drawn = sheets[sheetOf[k]].drawn;
            std::vector<QPDFObjectHandle>& stamps = overlays[drawn.bytes.get()];
            if (stamps.empty()) {
                auto overlay = std::make_shared<QPDF>();
                overlay->setSuppressWarnings(true);
                overlay->processMemoryFile("overlay", drawn.bytes->data(), drawn.bytes->size());
                stamps = overlay->getAllPages();
                doc.KeepAlive(overlay, drawn.bytes);
            }
            if (drawn.page < 0 || static_cast<size_t>(drawn.page) >= stamps.size()) return kFailed;
            fo = FormOf(q, stamps[static_cast<size_t>(drawn.page)], resourceCopies[drawn.bytes.get()]);
        }
        QPDFObjectHandle page = doc.pages()[static_cast<size_t>(pages[k])];
        QPDFPageObjectHelper ph(page);
        QPDFObjectHandle res;
        QPDFObjectHandle xobjects = OwnXObjects(page, resourceUsers, &res);
        int suffix = 0;
        const std::string resource = res.getUniqueResourceName("/Fzx", suffix);
        xobjects.replaceKey(resource, fo);
        std::string content =
            "\nQ\n" + ph.placeFormXObject(fo, resource, geometry[k].box, true, true, true) + "\n";
        auto [placed, added] = placements.try_emplace(content);
        if (added) placed->second = QPDFObjectHandle::newStream(&q, content);
        ph.addPageContents(save, true);
        ph.addPageContents(placed->second, false);
    }
    return kOk;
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

int StampPages(PdfDocument& doc, const std::vector<int>& pages, const PageDrawer& draw,
               const MarkName& name) {
    const std::lock_guard<std::recursive_mutex> lock(StampLock());
    if (!doc.IsLoaded()) return kNoDocument;
    if (pages.empty()) return kOk;
    std::vector<PageGeometry> geometry;
    try {
        for (int i : pages) geometry.push_back(doc.Geometry(i));
    } catch (const std::exception&) {
        return kDamaged;
    }
    std::vector<size_t> sheetOf;
    std::vector<StampSheet> sheets = AssignSheets(pages, geometry, name, &sheetOf);
    const int code = DrawMissingSheets(sheets, pages, geometry, draw);
    if (code != kOk) return code;
    try {
        return PlaceSheets(doc, pages, geometry, sheets, sheetOf);
    } catch (const std::exception&) {
        return kDamaged;
    }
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
    // Everything the drawing depends on but the page size; "" when the
    // picture's file cannot be named (its sheet is then drawn every time).
    std::string Name() const {
        NameBuilder n;
        n.Add("watermark").Add(m_p.nKind);
        if (m_p.nKind == 0) {
            n.Add(m_p.sTextFont).Add(m_p.fTextFontSize).Add(m_p.fTextScale).Add(m_p.sText);
            n.Add(m_p.nTextColor).Add(m_p.fTextOpacity).Add(m_p.fTextRotation);
            n.Add(m_p.nTextLayout[0]).Add(m_p.nTextLayout[1]);
        } else {
            const std::string file = FileIdentity(m_p.sImagePath);
            if (file.empty()) return {};
            n.Add(file).Add(m_p.fImageScale).Add(m_p.fImageOpacity).Add(m_p.fImageRotation);
            n.Add(m_p.nImageLayout[0]).Add(m_p.nImageLayout[1]);
        }
        return n.str();
    }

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
    const std::lock_guard<std::recursive_mutex> lock(StampLock());
    WaterMarkPainter painter(param);
    int code = painter.Prepare();
    if (code != kOk) return code;
    return painter.Draw(cr, width, height);
}

int AddWaterMark(PdfDocument& doc, const AdvanceFeatureParam& param) {
    const std::lock_guard<std::recursive_mutex> lock(StampLock());
    if (!doc.IsLoaded()) return kNoDocument;
    WaterMarkPainter painter(param);
    int code = painter.Prepare();
    if (code != kOk || painter.empty()) return code;
    const std::string name = painter.Name();
    return StampPages(
        doc, PageSpan(param.nFirstPage, param.nLastPage, doc.PageCount()),
        [&](cairo_t* cr, double w, double h, int) { return painter.Draw(cr, w, h); },
        [&](int) { return name; });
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
    const std::lock_guard<std::recursive_mutex> lock(StampLock());
    if (!doc.IsLoaded()) return kNoDocument;
    if (!ValidFontSize(param.fFontSize)) return kBadArgument;
    std::vector<int> pages = PageSpan(param.nFirstPage, param.nLastPage, doc.PageCount());
    if (pages.empty()) return kOk;
    int total = param.nFirstNumber + (pages.back() - pages.front());
    int code = CheckText(param.sFontName, param.fFontSize,
                         PageNumberText(style, param.sNumberFormat, 0, 0) + L"0123456789");
    if (code != kOk) return code;
    int position = param.nPosition >= 0 && param.nPosition <= 5 ? param.nPosition : 4;
    auto textOf = [&](int index) {
        return PageNumberText(style, param.sNumberFormat, param.nFirstNumber + (index - pages.front()),
                              total);
    };
    // The same text on pages of one size is the same sheet, in this job and
    // the next: only the number changes from page to page.
    const std::string look = NameBuilder()
                                 .Add("page number")
                                 .Add(param.sFontName)
                                 .Add(param.fFontSize)
                                 .Add(param.nColor)
                                 .Add(position)
                                 .Add(param.fMarginLeft)
                                 .Add(param.fMarginTop)
                                 .Add(param.fMarginRight)
                                 .Add(param.fMarginBottom)
                                 .str();
    return StampPages(
        doc, pages,
        [&](cairo_t* cr, double w, double h, int index) {
            TextLayout t(cr, param.sFontName, param.fFontSize, textOf(index));
            if (!t.AllGlyphsKnown()) return static_cast<int>(kMissingGlyph);
            SetColor(cr, param.nColor, 1.0);
            ShowAnchored(cr, t, w, h, position % 3, position < 3, param);
            return static_cast<int>(kOk);
        },
        [&](int index) { return look + NameBuilder().Add(textOf(index)).str(); });
}

int AddHeaderFooter(PdfDocument& doc, const PageNumParam& param, const HeaderFooterTexts& texts) {
    const std::lock_guard<std::recursive_mutex> lock(StampLock());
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
    NameBuilder n;
    n.Add("header footer").Add(param.sFontName).Add(param.fFontSize).Add(param.nColor);
    n.Add(param.fMarginLeft).Add(param.fMarginTop).Add(param.fMarginRight).Add(param.fMarginBottom);
    for (const std::wstring* t : all) n.Add(*t);
    const std::string name = n.str();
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
        [&](int) { return name; });
}

bool StampFontMapOpen() {
    return StampFonts().Open();
}

void SetStampFontMapIdle(std::chrono::milliseconds idle) {
    StampFonts().SetIdleTime(idle);
}

}  // namespace platform::component
