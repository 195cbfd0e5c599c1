// The edit controls: SRichEdit ("richedit") and SEdit ("edit"), plain text
// (no formatting) laid out and measured with pango, so that wide (CJK)
// characters, combining marks and characters beyond the basic plane place
// the caret where pango puts the cursor.  Positions (selection, caret,
// EM_GETSEL/EM_SETSEL) count wchar_t, one per code point; the caret moves
// over whole grapheme clusters.
//
// Attributes: multiLines (several lines; wrapped at the width unless
// autoWordWrap="0"), readOnly, password (shown masked, never copied),
// number (digits only), maxBuf (at most that many characters; 0: no limit
// but kMaxText), cueText and cueColor (shown while empty), notifyChange
// (fire 16000 with EN_CHANGE on every change), align (left/center/right),
// colorBkgnd, skin (frames normal, hover, pushed, disabled), colorSelBkgnd,
// wantReturn (Enter adds a line; on by default with multiLines), wantTab.
//
// Input: characters (WM_CHAR) and input-method text (WM_IME_CHAR) are
// inserted at the caret; subclasses may filter WM_CHAR in their own
// ProcessSwndMessage before the edit sees it.  Keys: arrows, Home, End,
// PageUp, PageDown (with Shift to select, Ctrl for words and the ends),
// Backspace and Delete (on key-down), Enter and Tab as above, Ctrl+A, Ctrl+C,
// Ctrl+X, Ctrl+V, Ctrl+Z, Shift+Delete, Ctrl+Insert, Shift+Insert, and the
// context-menu key.  The mouse places the caret, selects by dragging and
// Shift+click, and a double click selects a word; the right button opens the
// edit menu (the "SYS_XML_EDITMENU" template: an element with <item id
// text/> children, the ids the messages WM_UNDO, WM_CUT, WM_COPY, WM_PASTE,
// WM_CLEAR and EM_SETSEL (select all), and <sep/>; a built-in one without).
// Pasted text is cut at maxBuf (or kMaxText), at the first line break in a
// single-line edit, and to digits in a number edit.
//
// Undo: one step - the change before the last (consecutive typing or
// deleting counts as one change); undoing again redoes it.  Text set by the
// program (SetWindowText) clears it.
//
// Events: EventRENotify (16000) with EN_SETFOCUS (0x100) and EN_KILLFOCUS
// (0x200) always, EN_CHANGE (0x300) with notifyChange.
#pragma once

#include <memory>
#include <vector>

#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/swnd.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace SOUI {

constexpr DWORD EN_SETFOCUS = 0x0100;
constexpr DWORD EN_KILLFOCUS = 0x0200;
constexpr DWORD EN_CHANGE = 0x0300;

SEVENT_BEGIN(EventRENotify, 16000, on_richedit_notify)
DWORD iNotify = 0;
void* pv = nullptr;
HRESULT hr = S_OK;
SEVENT_END()

class SRichEdit : public SWindow {
    SOUI_CLASS_NAME(SRichEdit, SWindow, L"richedit")

public:
    // The most characters an edit holds without maxBuf (1 Mi).
    static constexpr int kMaxText = 1 << 20;

    SRichEdit();

    SStringW GetWindowText(BOOL rawText = FALSE) const override;
    // Replaces the text (cut to the limits as a paste is), puts the caret at
    // the end and clears the undo step; EN_CHANGE with notifyChange.
    void SetWindowText(const SStringW& text) override;
    int GetWindowTextLength() const { return m_text.GetLength(); }

    // The selection (start <= end); the caret is at its active end.
    void GetSel(int& start, int& end) const;
    // Selects start..end (end -1: to the end; start -1: no selection, caret
    // at end); the caret goes to end and is scrolled into view.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    int GetCaretPos() const { return m_caret; }
    // Replaces the selection with text as if typed (filters and limits apply;
    // a read-only edit refuses).  FALSE when nothing changed.
    BOOL ReplaceSel(const SStringW& text, BOOL canUndo = TRUE);
    void SetReadOnly(BOOL readOnly) { m_bReadOnly = readOnly != FALSE; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    void SetMaxBuf(int maxChars);
    int GetMaxBuf() const { return m_nMaxBuf; }
    // The distance from the top of one line to the top of the next, in twips
    // (1/1440 inch, 20 a point; pixels at 96 per inch times the scale), for
    // wrapped lines and paragraphs alike, but never less than the font's
    // single spacing.  0 (the default): single spacing.
    void SetLineSpacing(int twips);
    BOOL IsPassword() const { return m_bPassword; }

    BOOL CanUndo() const { return m_bCanUndo; }
    BOOL Undo();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll() { SetSel(0, -1); }

    // Where pango puts the cursor for a position: its rectangle in host
    // client coordinates (width 0).
    CRect GetCaretRectAt(int pos);
    // The position nearest to a point (host client coordinates).
    int PositionFromPoint(CPoint pt);
    // The next or previous cursor position (grapheme boundary) after/before
    // pos within its line.
    int NextCursorPos(int pos, bool forward);

    UINT OnGetDlgCode() const override;
    BOOL OnSetCursor(const CPoint& pt) override;
    void DrawFocus(IRenderTarget*) override {}
    CSize GetDesiredSize(int wRoom, int hRoom) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"text", OnAttrTextEdit)
    ATTR_BOOL(L"readOnly", m_bReadOnly, FALSE)
    ATTR_CUSTOM(L"password", OnAttrPassword)
    ATTR_BOOL(L"number", m_bNumber, FALSE)
    ATTR_CUSTOM(L"maxBuf", OnAttrMaxBuf)
    ATTR_STRINGW(L"cueText", m_strCue, TRUE)
    ATTR_COLOR(L"cueColor", m_crCue, TRUE)
    ATTR_BOOL(L"notifyChange", m_bNotifyChange, FALSE)
    ATTR_COLOR(L"colorSelBkgnd", m_crSelBk, TRUE)
    ATTR_CUSTOM(L"wantReturn", OnAttrWantReturn)
    ATTR_BOOL(L"wantTab", m_bWantTab, FALSE)
    ATTR_CUSTOM(L"autoWordWrap", OnAttrWordWrap)
    ATTR_CUSTOM(L"multiLines", OnAttrMultiLines)
    SOUI_ATTRS_END()

protected:
    ~SRichEdit() override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnScaleChanged(int scale) override;
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    // The background by state: the skin frame (3 disabled, 2 pushed or
    // checked, 1 hovered, else 0), else colorBkgnd, else the built-in edit
    // face.  Answers non-zero (the background is painted).
    virtual LRESULT OnEraseBkgnd(IRenderTarget* rt);

    HRESULT OnAttrTextEdit(const SStringW& v, BOOL loading);
    HRESULT OnAttrPassword(const SStringW& v, BOOL loading);
    HRESULT OnAttrMaxBuf(const SStringW& v, BOOL loading);
    HRESULT OnAttrWantReturn(const SStringW& v, BOOL loading);
    HRESULT OnAttrWordWrap(const SStringW& v, BOOL loading);
    HRESULT OnAttrMultiLines(const SStringW& v, BOOL loading);

    // ---- editing ----
    // Makes text fit this edit: line breaks normalised (and cut at the first
    // one in a single-line edit), digits only in a number edit, at most room
    // characters.
    SStringW FilterInput(const SStringW& text, int room) const;
    int Limit() const { return m_nMaxBuf > 0 ? std::min(m_nMaxBuf, kMaxText) : kMaxText; }
    // Whether the layout takes the edit's size from its text (no four-item
    // pos and a wrapped width or height): then a change lays it out again.
    bool SizedByContent() const {
        return GetPosItems().count != 4 && (m_width.isWrapContent() || m_height.isWrapContent());
    }
    enum class EditKind { Typing, Deleting, Other };
    // Replaces [start, end) with text (already filtered), keeps the undo
    // step, moves the caret after the new text, updates layout, caret and
    // scroll, and notifies.
    void ReplaceRange(int start, int end, const SStringW& text, EditKind kind);
    void InsertTyped(wchar_t ch);
    void DeleteBack(bool word);
    void DeleteForward(bool word);
    void MoveCaret(int pos, bool extend);
    void NotifyChange();
    void Notify(DWORD code);
    bool OnKeyDown(UINT vk);
    // The steps of OnKeyDown, each true when it took the key: caret moves
    // (arrows, page keys, Home, End), edits (Backspace, Delete, Insert,
    // Enter, Tab, the menu key) and the Ctrl shortcuts.
    bool MoveCaretByKey(UINT vk, bool shift, bool ctrl);
    bool EditByKey(UINT vk, bool shift, bool ctrl);
    bool OnControlShortcut(UINT vk);
    // Moves the caret by lines (negative: up), keeping its column.
    void MoveCaretLines(int lines, bool shift);
    void ShowEditMenu(CPoint ptScreen);
    void ShowEditMenuAtCaret();
    void OnFocusGained();
    void OnFocusLost();
    // The EM_ messages and the clipboard commands; FALSE for any other.
    BOOL ProcessEditMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    // ---- layout ----
    struct Para {
        int start = 0;  // first character in m_text
        int len = 0;    // characters, the line break excluded
        int y = 0;      // top, relative to the text's top
        int height = 0;
        PangoLayout* layout = nullptr;
        bool dirty = true;
    };
    void InvalidateLayout();
    void EnsureLayout();
    void LayoutPara(Para& p);
    void SplitParas();
    int ParaOf(int pos) const;
    // Byte offsets of the paragraph's display text for character positions
    // and back.
    int ByteOfPos(const Para& p, int pos) const;
    int PosOfByte(const Para& p, int byteIndex) const;
    SStringW DisplayText(const Para& p) const;
    // Where the text starts in host coordinates (scroll and alignment
    // applied).
    CPoint TextOrigin();
    int LineHeight();
    void ScrollToCaret();
    void UpdateCaret();
    void InvalidatePara(int index, bool toEnd);
    void FreeLayouts();
    int MoveVertical(int pos, int lines);
    int LineStart(int pos, bool end);
    int WordBoundary(int pos, bool forward);
    void SelectWordAt(int pos);

    SStringW m_text;
    int m_anchor = 0, m_caret = 0;  // selection anchor and caret
    int m_caretX = -1;              // remembered x for up/down
    bool m_bReadOnly = false, m_bPassword = false, m_bNumber = false, m_bNotifyChange = false;
    bool m_bWantReturn = false, m_bWantReturnSet = false, m_bWantTab = false, m_bWordWrap = true;
    int m_nMaxBuf = 0;
    SStringW m_strCue;
    COLORREF m_crCue = RGB(0xa0, 0xa0, 0xa0);
    COLORREF m_crSelBk = RGB(0x33, 0x99, 0xff);
    wchar_t m_chPassword = 0x25CF;

    // Undo: the state before the last change.
    bool m_bCanUndo = false;
    SStringW m_undoText;
    int m_undoAnchor = 0, m_undoCaret = 0;
    EditKind m_lastKind = EditKind::Other;

    std::vector<Para> m_paras;
    bool m_bLayoutValid = false;
    int m_layoutWidth = -1;
    int m_lineSpacingTwips = 0;  // SetLineSpacing
    int m_lineExtra = 0;         // pixels added below each line for it
    SStringA m_fontDesc;         // the pango description the layouts use
    PangoFontDescription* m_pfd = nullptr;
    int m_scrollX = 0, m_scrollY = 0;
    bool m_bDragging = false;
    bool m_bImeTaken = false;  // the input method was switched off for a password
    void* m_imc = nullptr;     // the context kept meanwhile
};

class SEdit : public SRichEdit {
    SOUI_CLASS_NAME(SEdit, SRichEdit, L"edit")
};

// Registers the input controls ("richedit", "edit", "buttonex") and the
// built-in skins they draw with.
void RegisterInputControls(SObjectFactoryMgr* mgr);

}  // namespace SOUI
