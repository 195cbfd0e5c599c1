// The edit controls.  The text is kept as paragraphs (the parts between
// line breaks), each with its own pango layout, so that a keystroke lays out
// and paints only the paragraph it changes.
#include "platform/soui/ui/sedit.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/sbuttonex.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/spopup.h"

namespace SOUI {
namespace {

// The layout context of the thread's edits: text at 96 DPI with the render
// target's font options, so that what is measured is what is drawn.
PangoContext* LayoutContext() {
    struct Holder {
        PangoContext* ctx;
        Holder() {
            ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
            // At 96 DPI a point is 4/3 of a pixel, so a font of 9pt comes out 12 pixels high.
            pango_cairo_context_set_resolution(ctx, 96.0);
            cairo_font_options_t* fo = cairo_font_options_create();
            cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
            cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
            cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
            pango_cairo_context_set_font_options(ctx, fo);
            cairo_font_options_destroy(fo);
        }
        ~Holder() { g_object_unref(ctx); }
    };
    // One context per thread, made at the first call and released when the thread ends.
    thread_local Holder holder;
    return holder.ctx;
}

// Bytes the character takes in UTF-8, for turning positions into pango's byte indexes: U+0061
// takes 1, U+00E9 takes 2, U+20AC 3 and U+1F600 4. A wchar_t is taken as a whole code point;
// FilterInput lets no surrogates through.
int Utf8Len(wchar_t c) {
    auto v = static_cast<uint32_t>(c);
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

void SetSource(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                          GetAValue(c) / 255.0);
}

}  // namespace

SRichEdit::SRichEdit() {
    m_bFocusable = true;
    m_uVAlign = DT_VCENTER;
    m_evtSet.addEvent<EventRENotify>();
}

SRichEdit::~SRichEdit() {
    FreeLayouts();
    if (m_pfd) pango_font_description_free(m_pfd);
}

// Paragraphs own their layouts through plain pointers, and copying or erasing a Para does not
// touch the reference count. Code that drops paragraphs must release the layouts itself, as here
// and in ReplaceRange.
void SRichEdit::FreeLayouts() {
    for (Para& p : m_paras)
        if (p.layout) g_object_unref(p.layout);
    m_paras.clear();
    m_bLayoutValid = false;
}

// ---- attributes ----

HRESULT SRichEdit::OnAttrTextEdit(const SStringW& v, BOOL loading) {
    // While loading, the text is stored without the scrolling, the relayout request and the change
    // notification that SetWindowText brings.
    if (!loading) {
        SetWindowText(v);
        return S_FALSE;
    }
    m_text = FilterInput(v, Limit());
    m_anchor = m_caret = m_text.GetLength();
    InvalidateLayout();
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrPassword(const SStringW& v, BOOL) {
    int n;
    if (!StrToIntEx(v, n) && v.CompareNoCase(L"true") != 0 && v.CompareNoCase(L"false") != 0)
        return E_INVALIDARG;
    // The words win over the number, and n is read only when neither word matched, in which case
    // the parse above has succeeded.
    m_bPassword = v.CompareNoCase(L"true") == 0 || (v.CompareNoCase(L"false") != 0 && n != 0);
    InvalidateLayout();
    return S_OK;
}

HRESULT SRichEdit::OnAttrMaxBuf(const SStringW& v, BOOL) {
    int n;
    if (!StrToIntEx(v, n) || n < 0) return E_INVALIDARG;
    // Only the bound is stored: text already held is not cut to it.
    m_nMaxBuf = n;
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrWantReturn(const SStringW& v, BOOL) {
    int n;
    if (!StrToIntEx(v, n)) return E_INVALIDARG;
    m_bWantReturn = n != 0;
    m_bWantReturnSet = true;
    return S_FALSE;
}

HRESULT SRichEdit::OnAttrWordWrap(const SStringW& v, BOOL) {
    int n;
    if (!StrToIntEx(v, n)) return E_INVALIDARG;
    m_bWordWrap = n != 0;
    InvalidateLayout();
    return S_OK;
}

HRESULT SRichEdit::OnAttrMultiLines(const SStringW& v, BOOL) {
    int n;
    if (!StrToIntEx(v, n)) return E_INVALIDARG;
    m_bMultiLines = n != 0;
    // wantReturn follows multiLines until its own attribute has been given, whichever of the two
    // comes first.
    if (!m_bWantReturnSet) m_bWantReturn = m_bMultiLines;
    // Going back to a single line filters the text again, which ends it at the first break:
    // "ab\ncd" becomes "ab". The anchor and the caret are then pulled back into the shorter text.
    if (!m_bMultiLines) m_text = FilterInput(m_text, Limit());
    m_anchor = std::min(m_anchor, m_text.GetLength());
    m_caret = std::min(m_caret, m_text.GetLength());
    InvalidateLayout();
    return S_OK;
}

void SRichEdit::SetMaxBuf(int maxChars) {
    m_nMaxBuf = std::max(0, maxChars);
}

// ---- text ----

SStringW SRichEdit::GetWindowText(BOOL) const {
    return m_text;
}

// Replaces the whole text from code, on a read-only edit too. The undo state is dropped, and the
// layout is marked stale before ScrollToCaret measures the new text.
void SRichEdit::SetWindowText(const SStringW& text) {
    m_text = FilterInput(text, Limit());
    m_anchor = m_caret = m_text.GetLength();
    m_caretX = -1;
    m_bCanUndo = false;
    m_lastKind = EditKind::Other;
    m_scrollX = m_scrollY = 0;
    InvalidateLayout();
    ScrollToCaret();
    UpdateCaret();
    Invalidate();
    if (SizedByContent()) RequestRelayout();
    NotifyChange();
}

// Turns outside text into what m_text may hold: breaks as a single \n, tabs, and no other control
// characters. "a\r\nb\rc" becomes "a\nb\nc" in a multi-line edit. room bounds the characters that
// come out, not those read, so refused ones use none of it: a number edit with room 2 makes "12"
// of "a1b2c3".
SStringW SRichEdit::FilterInput(const SStringW& text, int room) const {
    SStringW out;
    int n = text.GetLength();
    for (int i = 0; i < n && out.GetLength() < room; ++i) {
        wchar_t c = text[i];
        if (c == L'\r') {
            if (i + 1 < n && text[i + 1] == L'\n') continue;  // CR LF is one break
            c = L'\n';
        }
        if (c == L'\n') {
            if (!m_bMultiLines) break;  // a single line ends at the first break
        } else if (c == L'\t') {
            // kept
        } else if (c < 0x20 || c == 0x7F) {
            continue;
        } else if ((c >= 0xD800 && c < 0xE000) || static_cast<uint32_t>(c) > 0x10FFFF) {
            // Surrogates and values past U+10FFFF have no UTF-8 form, so the replacement character
            // stands in and the byte counts of Utf8Len stay right.
            c = 0xFFFD;
        }
        if (m_bNumber && !IsDigit(c)) continue;
        out += c;
    }
    return out;
}

void SRichEdit::GetSel(int& start, int& end) const {
    // The anchor is where the selection began and the caret is the end that moves, so the caret
    // may come first. Edits need the ordered pair, with end exclusive.
    start = std::min(m_anchor, m_caret);
    end = std::max(m_anchor, m_caret);
}

// A negative or too large end means the end of the text, and a negative start collapses the
// selection to end. In a text of 5 characters, (0, -1) selects everything and (-1, -1) puts the
// caret at 5. A start beyond end is kept, with the caret before the anchor.
void SRichEdit::SetSel(int start, int end, BOOL noScroll) {
    int len = m_text.GetLength();
    if (end < 0 || end > len) end = len;
    if (start < 0)
        start = end;
    else
        start = std::min(start, len);
    m_anchor = start;
    m_caret = end;
    m_caretX = -1;
    m_lastKind = EditKind::Other;
    if (!noScroll) ScrollToCaret();
    UpdateCaret();
    Invalidate();
}

// Moves the caret, and with extend leaves the anchor so that the selection grows or shrinks.
// Unlike SetSel it keeps m_caretX, the column MoveVertical aims at.
void SRichEdit::MoveCaret(int pos, bool extend) {
    pos = std::clamp(pos, 0, m_text.GetLength());
    bool hadSel = m_anchor != m_caret;
    m_caret = pos;
    if (!extend) m_anchor = pos;
    // Ends a run of typing or deleting, so that the next edit takes an undo snapshot of its own.
    m_lastKind = EditKind::Other;
    ScrollToCaret();
    UpdateCaret();
    // A bare caret needs no repaint; only a selection that was there or is there now does.
    if (hadSel || m_anchor != m_caret) Invalidate();
}

// The common path of typing, deleting and replacing: takes the undo snapshot, changes the text,
// patches the paragraphs, then scrolls, moves the caret and notifies. Callers pass text that has
// been through FilterInput and a range with start <= end inside the text; neither is checked here.
void SRichEdit::ReplaceRange(int start, int end, const SStringW& text, EditKind kind) {
    // A run of one kind shares one snapshot: typing "abc" keeps the state before the "a", so one
    // Undo removes all three. Other never joins a run.
    if (kind == EditKind::Other || kind != m_lastKind || !m_bCanUndo) {
        m_undoText = m_text;
        m_undoAnchor = m_anchor;
        m_undoCaret = m_caret;
        m_bCanUndo = true;
    }
    m_lastKind = kind;
    int removed = end - start, inserted = text.GetLength();
    m_text.str().replace(static_cast<size_t>(start), static_cast<size_t>(removed), text.str());
    m_anchor = m_caret = start + inserted;
    m_caretX = -1;

    // The paragraphs from the one holding start to the one holding end are
    // made again from the new text; the ones after move.
    if (!m_bLayoutValid || m_paras.empty()) {
        InvalidateLayout();
    } else {
        // start and end are positions in the old text, which m_paras still describes. Example: in
        // "ab\ncd\nef" the paragraphs start at 0, 3 and 6. Replacing 1 to 4 by "X" gives
        // "aXd\nef": a is 0, b is 1, regionEnd is 3 + 2 + 1 - 3 = 3, one fresh paragraph of length
        // 3 comes out, and "ef" moves from 6 to 4.
        int a = ParaOf(start), b = ParaOf(end);
        int regionStart = m_paras[static_cast<size_t>(a)].start;
        int regionEnd =
            m_paras[static_cast<size_t>(b)].start + m_paras[static_cast<size_t>(b)].len + inserted - removed;
        std::vector<Para> fresh;
        int s = regionStart;
        for (int i = regionStart; i <= regionEnd; ++i) {
            // regionEnd is tested first because it may be the length of the text, where there is
            // no character to look at.
            if (i == regionEnd || m_text[i] == L'\n') {
                Para p;
                p.start = s;
                p.len = i - s;
                fresh.push_back(p);
                s = i + 1;
            }
        }
        bool heightsMayChange = true;
        // Reuse the layout of a paragraph edited in place.
        if (a == b && fresh.size() == 1) {
            fresh[0].layout = m_paras[static_cast<size_t>(a)].layout;
            fresh[0].y = m_paras[static_cast<size_t>(a)].y;
            fresh[0].height = m_paras[static_cast<size_t>(a)].height;
            // The reference moves to the fresh paragraph; if it stayed here too, the loop below
            // would release a layout still in use.
            m_paras[static_cast<size_t>(a)].layout = nullptr;
            heightsMayChange = false;
        }
        for (int i = a; i <= b; ++i)
            if (m_paras[static_cast<size_t>(i)].layout)
                g_object_unref(m_paras[static_cast<size_t>(i)].layout);
        m_paras.erase(m_paras.begin() + a, m_paras.begin() + b + 1);
        m_paras.insert(m_paras.begin() + a, fresh.begin(), fresh.end());
        for (size_t i = static_cast<size_t>(a) + fresh.size(); i < m_paras.size(); ++i)
            m_paras[i].start += inserted - removed;
        int oldHeight = fresh.size() == 1 && !heightsMayChange ? fresh[0].height : -1;
        EnsureLayout();
        // An edit inside one paragraph repaints only that paragraph while its height stays. Once
        // it wraps to another line, or paragraphs are split or joined, whatever lies below has
        // moved and is painted too.
        bool toEnd = heightsMayChange || m_paras[static_cast<size_t>(a)].height != oldHeight;
        InvalidatePara(a, toEnd);
    }
    if (!m_bLayoutValid) Invalidate();
    ScrollToCaret();
    UpdateCaret();
    if (SizedByContent()) RequestRelayout();
    NotifyChange();
}

BOOL SRichEdit::ReplaceSel(const SStringW& text, BOOL canUndo) {
    if (m_bReadOnly) return FALSE;
    int s, e;
    GetSel(s, e);
    // The selected characters are about to go, so they count as room: with a limit of 10, a text
    // of 9 and 4 of them selected, 10 - (9 - 4) = 5 characters fit. Longer text is cut, not
    // refused.
    int room = Limit() - (m_text.GetLength() - (e - s));
    SStringW t = FilterInput(text, std::max(0, room));
    if (t.IsEmpty() && s == e) return FALSE;
    ReplaceRange(s, e, t, EditKind::Other);
    // Drops the snapshot just taken; the older one it replaced is gone as well, so nothing is left
    // to undo.
    if (!canUndo) m_bCanUndo = false;
    return TRUE;
}

void SRichEdit::InsertTyped(wchar_t ch) {
    if (m_bReadOnly) return;
    int s, e;
    GetSel(s, e);
    int room = Limit() - (m_text.GetLength() - (e - s));
    SStringW t = FilterInput(SStringW(ch), std::max(0, room));
    if (t.IsEmpty()) return;  // refused: not a digit, or no room
    // Typing over a selection is an undo step of its own, and the character typed after it starts
    // a new run because the kind differs. A refused character has returned above, leaving the
    // selection as it was.
    ReplaceRange(s, e, t, s == e ? EditKind::Typing : EditKind::Other);
}

void SRichEdit::DeleteBack(bool word) {
    if (m_bReadOnly) return;
    int s, e;
    GetSel(s, e);
    if (s != e) {
        ReplaceRange(s, e, SStringW(), EditKind::Other);
        return;
    }
    if (m_caret == 0) return;
    int from;
    if (word) {
        from = WordBoundary(m_caret, false);
    } else {
        EnsureLayout();
        const Para& p = m_paras[static_cast<size_t>(ParaOf(m_caret))];
        int local = m_caret - p.start;
        if (local == 0) {
            // The break belongs to no paragraph's layout, so pango is not asked; removing it joins
            // this paragraph to the one before.
            from = m_caret - 1;  // the line break
        } else {
            int n = 0;
            const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &n);
            // Some scripts delete one character of a cluster at a time.
            from = local < n && attrs[local].backspace_deletes_character ? m_caret - 1
                                                                         : NextCursorPos(m_caret, false);
        }
    }
    ReplaceRange(from, m_caret, SStringW(), EditKind::Deleting);
}

void SRichEdit::DeleteForward(bool word) {
    if (m_bReadOnly) return;
    int s, e;
    GetSel(s, e);
    if (s != e) {
        ReplaceRange(s, e, SStringW(), EditKind::Other);
        return;
    }
    if (m_caret >= m_text.GetLength()) return;
    int to = word ? WordBoundary(m_caret, true) : NextCursorPos(m_caret, true);
    // At least one character goes, even if the search gives back the caret's own position.
    ReplaceRange(m_caret, std::max(to, m_caret + 1), SStringW(), EditKind::Deleting);
}

BOOL SRichEdit::Undo() {
    if (!m_bCanUndo || m_bReadOnly) return FALSE;
    // Swapping keeps the undone state as the new snapshot, so a second Undo brings the edit back.
    std::swap(m_text, m_undoText);
    std::swap(m_anchor, m_undoAnchor);
    std::swap(m_caret, m_undoCaret);
    m_lastKind = EditKind::Other;
    m_caretX = -1;
    InvalidateLayout();
    ScrollToCaret();
    UpdateCaret();
    Invalidate();
    NotifyChange();
    return TRUE;
}

void SRichEdit::Copy() {
    int s, e;
    GetSel(s, e);
    if (s == e || m_bPassword) return;  // a password never leaves the edit
    if (ISClipboard* cb = GetWndBackend()->GetClipboard()) cb->SetText(m_text.Mid(s, e - s));
}

void SRichEdit::Cut() {
    int s, e;
    GetSel(s, e);
    // A password is refused here as well, since Copy would do nothing and the text would be
    // deleted without reaching the clipboard.
    if (s == e || m_bPassword || m_bReadOnly) return;
    Copy();
    ReplaceRange(s, e, SStringW(), EditKind::Other);
}

void SRichEdit::Paste() {
    if (m_bReadOnly) return;
    ISClipboard* cb = GetWndBackend()->GetClipboard();
    SStringW text;
    // The clipboard is read up to the bound of any edit (a flood stops
    // there); the filters and maxBuf then cut what goes in.
    if (!cb || !cb->GetText(text, static_cast<size_t>(kMaxText))) return;
    ReplaceSel(text, TRUE);
}

void SRichEdit::Clear() {
    int s, e;
    GetSel(s, e);
    if (s != e && !m_bReadOnly) ReplaceRange(s, e, SStringW(), EditKind::Other);
}

void SRichEdit::Notify(DWORD code) {
    EventRENotify evt(this);
    evt.iNotify = code;
    FireEvent(evt);
}

void SRichEdit::NotifyChange() {
    if (m_bNotifyChange) Notify(EN_CHANGE);
}

// ---- layout ----

void SRichEdit::InvalidateLayout() {
    // Only marks the paragraphs stale. EnsureLayout splits the text again when something next
    // needs measures, so several changes in a row cost one layout.
    m_bLayoutValid = false;
}

void SRichEdit::SplitParas() {
    FreeLayouts();
    int n = m_text.GetLength(), s = 0;
    // The loop runs one past the last character, so that the end of the text closes a paragraph as
    // a break does. An empty text gives one empty paragraph, and "a\n" gives "a" and an empty one.
    // m_paras is therefore never empty afterwards, which the methods that index it rely on.
    for (int i = 0; i <= n; ++i) {
        if (i == n || m_text[i] == L'\n') {
            Para p;
            p.start = s;
            p.len = i - s;
            m_paras.push_back(p);
            s = i + 1;
        }
    }
    m_bLayoutValid = true;
}

SStringW SRichEdit::DisplayText(const Para& p) const {
    // One mask character stands for each real one, so positions in the shown text and in m_text
    // agree.
    if (m_bPassword) return SStringW(m_chPassword, p.len);
    return m_text.Mid(p.start, p.len);
}

void SRichEdit::LayoutPara(Para& p) {
    if (!p.layout) p.layout = pango_layout_new(LayoutContext());
    pango_layout_set_font_description(p.layout, m_pfd);
    std::string utf8 = WideToUtf8(DisplayText(p).sv());
    pango_layout_set_text(p.layout, utf8.c_str(), static_cast<int>(utf8.size()));
    // Pango counts in units of 1/PANGO_SCALE pixel, and a width of -1 turns wrapping off.
    // WORD_CHAR breaks inside a word only where the word alone is too long for the line.
    if (m_bMultiLines && m_bWordWrap && m_layoutWidth > 0) {
        pango_layout_set_width(p.layout, m_layoutWidth * PANGO_SCALE);
        pango_layout_set_wrap(p.layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(p.layout, -1);
    }
    PangoAlignment align = (m_uAlign & DT_CENTER)  ? PANGO_ALIGN_CENTER
                           : (m_uAlign & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                   : PANGO_ALIGN_LEFT;
    // A single line has no layout width to be aligned in, so TextOrigin shifts it instead.
    pango_layout_set_alignment(p.layout, m_bMultiLines ? align : PANGO_ALIGN_LEFT);
    // Line spacing: the lines of a paragraph get pango's spacing between
    // them, and the paragraph as much below its last line, so that every
    // line (wrapped or not) starts one pitch below the one before.
    m_lineExtra = 0;
    if (m_lineSpacingTwips > 0) {
        PangoRectangle logical{};
        if (PangoLayoutLine* first = pango_layout_get_line_readonly(p.layout, 0))
            pango_layout_line_get_pixel_extents(first, nullptr, &logical);
        int pitch = static_cast<int>(std::lround(m_lineSpacingTwips * m_nScale / 1500.0));
        m_lineExtra = std::max(0, pitch - logical.height);
    }
    pango_layout_set_spacing(p.layout, m_lineExtra * PANGO_SCALE);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(p.layout, &w, &h);
    // Two wrapped lines of 16 with 4 extra measure 36 in pango, which spaces only between lines;
    // the 4 added here make 40, two full pitches.
    p.height = h + m_lineExtra;
    p.dirty = false;
}

void SRichEdit::SetLineSpacing(int twips) {
    twips = std::max(0, twips);
    if (twips == m_lineSpacingTwips) return;
    m_lineSpacingTwips = twips;
    InvalidateLayout();
    UpdateCaret();
    Invalidate();
}

// Has to run before m_paras is read: splits a stale text, lays out the paragraphs that need it and
// stacks them. It may rebuild m_paras, so references to a Para are taken after it. When nothing
// has changed it only walks the paragraphs, which is why so many methods can call it first.
void SRichEdit::EnsureLayout() {
    IFont* font = GetStateFont();
    SStringA desc = font ? font->PangoDescription() : SStringA("Sans 12px");
    int width = GetTextRect().Width();
    bool all = false;
    if (desc != m_fontDesc || !m_pfd) {
        if (m_pfd) pango_font_description_free(m_pfd);
        m_pfd = pango_font_description_from_string(desc.c_str());
        m_fontDesc = desc;
        all = true;
    }
    // Only wrapped text depends on the width; other layouts survive a resize.
    if (m_bMultiLines && m_bWordWrap && width != m_layoutWidth) all = true;
    m_layoutWidth = width;
    if (!m_bLayoutValid) SplitParas();
    int y = 0;
    for (Para& p : m_paras) {
        if (all || p.dirty || !p.layout) LayoutPara(p);
        // Restacked on each call, since one changed height moves all paragraphs below it.
        p.y = y;
        y += p.height;
    }
}

int SRichEdit::ParaOf(int pos) const {
    // The last paragraph starting at or before pos.
    auto it = std::upper_bound(m_paras.begin(), m_paras.end(), pos,
                               [](int v, const Para& p) { return v < p.start; });
    // With paragraphs starting at 0, 3 and 6, position 2 belongs to the first and 3 to the second.
    // Without paragraphs the result is 0 as well, which is then no valid index.
    return it == m_paras.begin() ? 0 : static_cast<int>(it - m_paras.begin()) - 1;
}

// Pango addresses text by UTF-8 byte and the edit by character: in a paragraph of U+0061, U+00E9,
// U+0062, local position 2 is byte 1 + 2 = 3. Positions outside the paragraph are clamped to its
// ends.
int SRichEdit::ByteOfPos(const Para& p, int pos) const {
    int local = std::clamp(pos - p.start, 0, p.len);
    if (m_bPassword) return local * Utf8Len(m_chPassword);
    int bytes = 0;
    for (int i = 0; i < local; ++i) bytes += Utf8Len(m_text[p.start + i]);
    return bytes;
}

// The way back from ByteOfPos. A byte inside a character gives the position after it: with the
// same three characters, byte 1 gives 1, and both 2 and 3 give 2.
int SRichEdit::PosOfByte(const Para& p, int byteIndex) const {
    if (m_bPassword) return p.start + std::min(p.len, byteIndex / Utf8Len(m_chPassword));
    int bytes = 0, i = 0;
    for (; i < p.len && bytes < byteIndex; ++i) bytes += Utf8Len(m_text[p.start + i]);
    return p.start + i;
}

int SRichEdit::LineHeight() {
    EnsureLayout();
    // The first paragraph may be wrapped, so its height, line spacing included, is divided by its
    // number of lines.
    return m_paras.empty()
               ? 0
               : m_paras.front().height / std::max(1, pango_layout_get_line_count(m_paras.front().layout));
}

// Where the top left of the text lands in the window's coordinates. Painting, caret, hit testing
// and invalidation all start from this point, so they stay in step as long as none of them works
// out its own.
CPoint SRichEdit::TextOrigin() {
    EnsureLayout();
    CRect rc = GetTextRect();
    CPoint o(rc.left - m_scrollX, rc.top - m_scrollY);
    if (!m_bMultiLines && !m_paras.empty()) {
        int w = 0, h = 0;
        pango_layout_get_pixel_size(m_paras.front().layout, &w, &h);
        if (m_uVAlign & DT_VCENTER) o.y = rc.top + (rc.Height() - h) / 2;
        // A line that fits is aligned here: 40 pixels of text centred in 100 start 30 from the
        // left. A wider one keeps the scrolled left edge.
        if (w < rc.Width()) {
            if (m_uAlign & DT_CENTER) o.x = rc.left + (rc.Width() - w) / 2;
            if (m_uAlign & DT_RIGHT) o.x = rc.right - w;
        }
    }
    return o;
}

CRect SRichEdit::GetCaretRectAt(int pos) {
    EnsureLayout();
    pos = std::clamp(pos, 0, m_text.GetLength());
    const Para& p = m_paras[static_cast<size_t>(ParaOf(pos))];
    PangoRectangle strong;
    pango_layout_get_cursor_pos(p.layout, ByteOfPos(p, pos), &strong, nullptr);
    CPoint o = TextOrigin();
    int x = o.x + PANGO_PIXELS(strong.x), y = o.y + p.y + PANGO_PIXELS(strong.y);
    // The rectangle has no width: it gives the caret's place and height. Where text directions
    // meet, it is pango's strong position, the one for the paragraph's base direction.
    return CRect(x, y, x, y + PANGO_PIXELS(strong.height));
}

int SRichEdit::PositionFromPoint(CPoint pt) {
    EnsureLayout();
    CPoint o = TextOrigin();
    int y = pt.y - o.y;
    size_t i = 0;
    while (i + 1 < m_paras.size() && y >= m_paras[i + 1].y) ++i;
    const Para& p = m_paras[i];
    int index = 0, trailing = 0;
    // A point above or below the paragraph is pulled to its first or last line, so a click under
    // the text still finds a position in the last line.
    int ly = std::clamp(y - p.y, 0, std::max(0, p.height - 1));
    pango_layout_xy_to_index(p.layout, (pt.x - o.x) * PANGO_SCALE, ly * PANGO_SCALE, &index, &trailing);
    // trailing is 0 in the leading half of what was hit and its number of characters in the other
    // half, so the nearer side wins. The bound keeps the result in this paragraph.
    return std::min(PosOfByte(p, index) + trailing, p.start + p.len);
}

// Steps over whole clusters: with "e", U+0301 and "x", going forward from 0 gives 2, as the caret
// cannot stand between a letter and its accent. Pango's attributes are indexed by character, as
// local is, with one more for the end. At either end of a paragraph the step crosses the break.
int SRichEdit::NextCursorPos(int pos, bool forward) {
    EnsureLayout();
    pos = std::clamp(pos, 0, m_text.GetLength());
    int pi = ParaOf(pos);
    const Para& p = m_paras[static_cast<size_t>(pi)];
    int local = pos - p.start;
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &n);
    if (forward) {
        if (local >= p.len) return std::min(pos + 1, m_text.GetLength());  // over the line break
        for (int i = local + 1; i < n; ++i)
            if (attrs[i].is_cursor_position) return p.start + i;
        return p.start + p.len;
    }
    if (local <= 0) return std::max(pos - 1, 0);
    for (int i = local - 1; i > 0; --i)
        if (attrs[i].is_cursor_position) return p.start + i;
    return p.start;
}

// Forward finds the next word's start or the paragraph's end, backward the nearest word start
// before pos or the paragraph's start. In "one two", 1 goes forward to 4, 4 forward to 7, and 5
// back to 4. A break is crossed only from the very edge of the paragraph.
int SRichEdit::WordBoundary(int pos, bool forward) {
    EnsureLayout();
    const Para& p = m_paras[static_cast<size_t>(ParaOf(pos))];
    int local = pos - p.start;
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &n);
    if (forward) {
        if (local >= p.len) return std::min(pos + 1, m_text.GetLength());
        for (int i = local + 1; i < n; ++i)
            if (attrs[i].is_word_start || i == p.len) return p.start + i;
        return p.start + p.len;
    }
    if (local <= 0) return std::max(pos - 1, 0);
    for (int i = local - 1; i > 0; --i)
        if (attrs[i].is_word_start) return p.start + i;
    return p.start;
}

void SRichEdit::SelectWordAt(int pos) {
    EnsureLayout();
    const Para& p = m_paras[static_cast<size_t>(ParaOf(pos))];
    int local = pos - p.start;
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &n);
    // The two ends grow apart from pos: at 5 in "one two", s goes down to 4 and e up to 7.
    int s = local, e = local;
    while (s > 0 && !attrs[s].is_word_start) --s;
    while (e < p.len && !attrs[e].is_word_end) ++e;
    // Neither end moves in an empty paragraph or where one word ends as the next begins; the
    // following character is taken then, if there is one.
    if (s == e) e = std::min(p.len, local + 1);
    m_anchor = p.start + s;
    m_caret = p.start + e;
    m_lastKind = EditKind::Other;
    ScrollToCaret();
    UpdateCaret();
    Invalidate();
}

int SRichEdit::LineStart(int pos, bool end) {
    EnsureLayout();
    const Para& p = m_paras[static_cast<size_t>(ParaOf(pos))];
    int line = 0, x = 0;
    // Works on the line as shown, which in wrapped text is only a part of the paragraph.
    pango_layout_index_to_line_x(p.layout, ByteOfPos(p, pos), FALSE, &line, &x);
    PangoLayoutLine* l = pango_layout_get_line_readonly(p.layout, line);
    if (!l) return pos;
    if (!end) return PosOfByte(p, l->start_index);
    int e = PosOfByte(p, l->start_index + l->length);
    // A wrapped line ends before the space it broke at.
    bool last = line == pango_layout_get_line_count(p.layout) - 1;
    // For a wrapped line, e is also where the next line starts and the caret would be drawn there;
    // one position back keeps it on this line.
    if (!last && e > PosOfByte(p, l->start_index)) --e;
    return e;
}

int SRichEdit::MoveVertical(int pos, int lines) {
    CRect caret = GetCaretRectAt(pos);
    // The column is taken at the first step and kept until an edit or SetSel resets it to -1, so
    // that passing a short line does not lose it.
    if (m_caretX < 0) m_caretX = caret.left;
    // The middle of the line that many lines (pitches) away.
    int lh = std::max(1, caret.Height() + m_lineExtra);
    // With a caret 16 high at 40 and no extra spacing, one line down gives 40 + 16 + 8 = 64, the
    // middle of the next line.
    int y = caret.top + lines * lh + caret.Height() / 2;
    CPoint o = TextOrigin();
    int total = m_paras.empty() ? 0 : m_paras.back().y + m_paras.back().height;
    // Above the first line the caret goes to the start of the text, below the last line to its
    // end.
    if (y < o.y) return lines < 0 ? 0 : pos;
    if (y >= o.y + total) return m_text.GetLength();
    return PositionFromPoint(CPoint(m_caretX, y));
}

void SRichEdit::ScrollToCaret() {
    if (!GetContainer()) return;
    EnsureLayout();
    CRect rc = GetTextRect();
    int oldX = m_scrollX, oldY = m_scrollY;
    CRect caret = GetCaretRectAt(m_caret);
    if (m_bMultiLines) {
        // The caret's rectangle already includes the scroll offset, so the overshoot is simply
        // added: a caret bottom at 112 in an area 100 high scrolls by 12 more.
        int top = caret.top - rc.top;  // relative to the visible top
        if (top < 0) m_scrollY += top;
        int bottom = caret.bottom - rc.top;
        if (bottom > rc.Height()) m_scrollY += bottom - rc.Height();
        int total = m_paras.back().y + m_paras.back().height;
        // After a deletion this also pulls the text back down, so that no empty room stays below
        // it.
        m_scrollY = std::clamp(m_scrollY, 0, std::max(0, total - rc.Height()));
    } else {
        int w = 0, h = 0;
        pango_layout_get_pixel_size(m_paras.front().layout, &w, &h);
        int x = caret.left - rc.left;
        // Scrolling goes a little past the caret, so that typing at the edge does not scroll at
        // each character. At scale 100 and 200 wide the margin is min(66, 20) = 20, and a caret at
        // x 205 adds 205 - 200 + 1 + 20 = 26.
        int margin = std::min(rc.Width() / 3, 20 * m_nScale / 100);
        if (x < 0) m_scrollX = std::max(0, m_scrollX + x - margin);
        if (x >= rc.Width()) m_scrollX += x - rc.Width() + 1 + margin;
        // The extra pixel leaves room for the caret behind the last character.
        m_scrollX = std::clamp(m_scrollX, 0, std::max(0, w + 1 - rc.Width()));
    }
    if (oldX != m_scrollX || oldY != m_scrollY) Invalidate();
}

void SRichEdit::UpdateCaret() {
    ISwndContainer* c = GetContainer();
    // Only the focused edit reports a position, so that changing the text of another one does not
    // move the caret away.
    if (!c || !IsFocused()) return;
    CRect rc = GetCaretRectAt(m_caret);
    c->OnSetCaretPos(this, rc.left, rc.top);
}

void SRichEdit::InvalidatePara(int index, bool toEnd) {
    if (index < 0 || index >= static_cast<int>(m_paras.size())) return;
    CPoint o = TextOrigin();
    CRect text = GetTextRect();
    const Para& p = m_paras[static_cast<size_t>(index)];
    CRect rc(text.left, o.y + p.y, text.right, toEnd ? text.bottom : o.y + p.y + p.height);
    CRect inter;
    // The paragraph may be scrolled partly or wholly out of view; only what lies inside the window
    // is invalidated.
    if (inter.IntersectRect(rc, m_rcWindow)) InvalidateRect(inter);
}

// ---- painting ----

LRESULT SRichEdit::OnEraseBkgnd(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    // The first ground available is used: the edit's own skin, then its colour, then the system's
    // edit face. Focus has a frame only in the system face.
    if (m_pBgSkin) {
        int frame = IsDisabled(TRUE)                                     ? 3
                    : (m_dwState & (WndState_Check | WndState_PushDown)) ? 2
                    : (m_dwState & WndState_Hover)                       ? 1
                                                                         : 0;
        // A skin with fewer frames than the state asks for shows its first one.
        if (frame >= m_pBgSkin->GetStates()) frame = 0;
        m_pBgSkin->Draw(rt, rc, frame, static_cast<BYTE>(std::clamp(m_nAlpha, 0, 255)));
    } else if (m_crBg != CR_INVALID) {
        rt->FillSolidRect(rc, m_crBg);
    } else if (SSkinObj* face = GetSkinByName(kSysSkinEdit, m_nScale)) {
        int frame = IsDisabled(TRUE) ? 3 : IsFocused() ? 2 : (m_dwState & WndState_Hover) ? 1 : 0;
        face->Draw(rt, m_rcWindow, frame);
    }
    return 1;
}

void SRichEdit::OnPaint(IRenderTarget* rt) {
    EnsureLayout();
    CRect rc = GetTextRect();
    rt->PushClipRect(rc);
    if (m_text.IsEmpty()) {
        if (!m_strCue.IsEmpty()) {
            SPainter painter;
            BeforePaint(rt, painter);
            rt->SetTextColor(m_crCue);
            SApplication* app = SApplication::getSingletonPtr();
            SStringW cue = app ? app->tr(app->GetString(m_strCue), GetTrCtx()) : m_strCue;
            CRect trc = rc;
            UINT fmt = (m_uAlign & (DT_CENTER | DT_RIGHT)) | DT_NOPREFIX |
                       (m_bMultiLines ? DT_WORDBREAK : (DT_SINGLELINE | (m_uVAlign & DT_VCENTER)));
            rt->DrawText(cue, -1, &trc, fmt);
            AfterPaint(rt, painter);
        }
        rt->PopClip();
        return;
    }
    CRect clip = rt->GetClipBox();
    CPoint o = TextOrigin();
    int s, e;
    GetSel(s, e);
    // Without the focus the selection is kept but not shown.
    bool showSel = s < e && IsFocused();
    COLORREF textColor = GetStateTextColor();
    cairo_t* cr = rt->GetDC();
    for (const Para& p : m_paras) {
        int top = o.y + p.y;
        // Paragraphs are stacked downwards, so the first one below the clip ends the loop.
        // Together with InvalidatePara this keeps a keystroke's painting small.
        if (top >= clip.bottom) break;
        if (top + p.height <= clip.top) continue;
        // The selected part of this paragraph, as rectangles per line.
        std::vector<CRect> selRects;
        // Both comparisons include the edges, so that a selection starting right at a paragraph's
        // end still reaches the mark for its line break below.
        if (showSel && s <= p.start + p.len && e >= p.start) {
            int b0 = ByteOfPos(p, std::max(s, p.start)), b1 = ByteOfPos(p, std::min(e, p.start + p.len));
            PangoLayoutIter* it = pango_layout_get_iter(p.layout);
            do {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
                int y0 = 0, y1 = 0;
                pango_layout_iter_get_line_yrange(it, &y0, &y1);
                int* ranges = nullptr;
                int n = 0;
                // One line can give several ranges, as selected text of mixed direction need not
                // be contiguous on screen. The array belongs to the caller, hence the g_free.
                pango_layout_line_get_x_ranges(line, b0, b1, &ranges, &n);
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                for (int i = 0; i < n; ++i) {
                    // x ranges are relative to the layout's left edge.
                    CRect r(o.x + PANGO_PIXELS(ranges[2 * i]), top + PANGO_PIXELS(y0),
                            o.x + PANGO_PIXELS(ranges[2 * i + 1]), top + PANGO_PIXELS(y1));
                    if (r.Width() > 0) selRects.push_back(r);
                }
                g_free(ranges);
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            // A selected line break shows as a little room at the line's end.
            if (e > p.start + p.len && p.start + p.len < m_text.GetLength()) {
                CRect end = GetCaretRectAt(p.start + p.len);
                selRects.emplace_back(end.left, end.top, end.left + std::max(4, end.Height() / 3),
                                      end.bottom);
            }
        }
        // The selection's ground goes down first, so that the text drawn next lies on top of it.
        for (const CRect& r : selRects) rt->FillSolidRect(r, m_crSelBk);
        cairo_save(cr);
        cairo_move_to(cr, o.x, top);
        SetSource(cr, textColor);
        pango_cairo_show_layout(cr, p.layout);
        if (!selRects.empty()) {
            // The selected text again, in white, inside the selection.
            cairo_new_path(cr);
            for (const CRect& r : selRects) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
            cairo_clip(cr);
            cairo_move_to(cr, o.x, top);
            SetSource(cr, RGB(255, 255, 255));
            pango_cairo_show_layout(cr, p.layout);
        }
        // Also takes back the clip to the selection; without this the following paragraphs would
        // be painted only inside it.
        cairo_restore(cr);
    }
    rt->ReleaseDC(cr);
    rt->PopClip();
}

// The size that fits the text, without regard to the two arguments. Wrapped text is measured at
// the width the edit has now, so its height depends on the current rectangle.
CSize SRichEdit::GetDesiredSize(int, int) {
    EnsureLayout();
    int w = 0, h = 0;
    for (const Para& p : m_paras) {
        int pw = 0, ph = 0;
        pango_layout_get_pixel_size(p.layout, &pw, &ph);
        w = std::max(w, pw);
        h += ph;
    }
    if (!m_bMultiLines) h = LineHeight();
    CRect text = GetTextRect();
    // What the window has around its text area is added back: a window 200 wide with a text area
    // of 188 adds 12, so at scale 100 a text 50 wide asks for 52 + 12 = 64.
    int ew = m_rcWindow.Width() - text.Width(), eh = m_rcWindow.Height() - text.Height();
    return CSize(std::max(w + 2, 20 * m_nScale / 100) + ew, h + eh);
}

// Has to run before mgr is asked to create one of these four classes.
void RegisterInputControls(SObjectFactoryMgr* mgr) {
    mgr->RegisterFactory(TplSObjectFactory<SRichEdit>());
    mgr->RegisterFactory(TplSObjectFactory<SEdit>());
    mgr->RegisterFactory(TplSObjectFactory<SButtonEx>());
    mgr->RegisterFactory(TplSObjectFactory<SPopupMenuItem>());
}

}  // namespace SOUI
