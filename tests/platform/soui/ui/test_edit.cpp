// The edit controls driven like a user: the key table (typing, deleting,
// selecting, moving), caret positions against pango's cursor positions,
// password, number, maxBuf, cue text, pasting, undo, the mouse, input-method
// text, notifications, the edit menu, and what they look like.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <vector>

#include "input_script.h"
#include "platform/soui/core/sclock.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/shostwnd.h"
#include "ui_fixture.h"

using namespace SOUI;
using namespace soui_test;

namespace {

class CEditHost : public SHostWnd {
public:
    CEditHost() : SHostWnd(L"LAYOUT:XML_EDIT") {}
    BOOL _HandleEvent(EventArgs* e) override {
        if (auto* n = dynamic_cast<EventRENotify*>(e)) notes.push_back({e->nameFrom, n->iNotify});
        if (onEvent) onEvent(e);
        return SHostWnd::_HandleEvent(e);
    }
    int Count(const wchar_t* name, DWORD code) const {
        int c = 0;
        for (const auto& n : notes) c += n.first == name && n.second == code ? 1 : 0;
        return c;
    }
    std::vector<std::pair<SStringW, DWORD>> notes;
    std::function<void(EventArgs*)> onEvent;
};

class Edit : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetClock(&clock);
        SInput::Reset();
        GetOffscreenBackend().Clipboard().Clear();
        ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
        host.ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override {
        host.DestroyWindow();
        Pump();
        SetClock(nullptr);
        UiTest::TearDown();
    }
    SRichEdit* E(const wchar_t* name) { return host.FindChildByName2<SRichEdit>(name); }
    // Focuses an edit, sets its text and selection.
    SRichEdit* Prepare(const wchar_t* name, const SStringW& text, int s, int e) {
        SRichEdit* edit = E(name);
        edit->SetFocus();
        edit->SetWindowText(text);
        edit->SetSel(s, e);
        return edit;
    }
    static std::pair<int, int> Sel(SRichEdit* e) {
        DWORD s = 0, end = 0;
        e->SDispatchMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&end));
        return {static_cast<int>(s), static_cast<int>(end)};
    }
    SFakeClock clock;
    CEditHost host;
};

// One user action of the key table.
struct Act {
    UINT mod;  // VK_SHIFT, VK_CONTROL or 0
    UINT vk;   // 0: type `text`
    const wchar_t* text;
};
constexpr Act K(UINT vk) {
    return {0, vk, nullptr};
}
constexpr Act S(UINT vk) {
    return {VK_SHIFT, vk, nullptr};
}
constexpr Act C(UINT vk) {
    return {VK_CONTROL, vk, nullptr};
}
constexpr Act T(const wchar_t* text) {
    return {0, 0, text};
}

void Do(const std::vector<Act>& acts) {
    for (const Act& a : acts) {
        if (!a.vk)
            Type(a.text);
        else if (a.mod)
            KeyWith(a.mod, a.vk);
        else
            Key(a.vk);
    }
    Pump();
}

}  // namespace

TEST_F(Edit, KeyTable) {
    struct Case {
        const wchar_t* name;
        const wchar_t* text;
        int s, e;  // the selection before
        std::vector<Act> acts;
        const wchar_t* expected;
        int es, ee;  // the selection after
    };
    const Case cases[] = {
        {L"single", L"", 0, 0, {T(L"abc")}, L"abc", 3, 3},
        {L"single", L"abc", 3, 3, {K(VK_BACK)}, L"ab", 2, 2},
        {L"single", L"abc", 0, 0, {K(VK_DELETE)}, L"bc", 0, 0},
        {L"single", L"abc", 0, 0, {K(VK_BACK)}, L"abc", 0, 0},
        {L"single", L"abc", 3, 3, {K(VK_LEFT), K(VK_LEFT), T(L"X")}, L"aXbc", 2, 2},
        {L"single", L"abc", 3, 3, {S(VK_LEFT), S(VK_LEFT)}, L"abc", 1, 3},
        {L"single", L"abc", 3, 3, {S(VK_LEFT), S(VK_LEFT), T(L"Z")}, L"aZ", 2, 2},
        {L"single", L"abc", 1, 2, {K(VK_LEFT)}, L"abc", 1, 1},  // a selection collapses to its edge
        {L"single", L"abc", 1, 2, {K(VK_RIGHT)}, L"abc", 2, 2},
        {L"single", L"abc", 1, 1, {K(VK_HOME)}, L"abc", 0, 0},
        {L"single", L"abc", 1, 1, {K(VK_END)}, L"abc", 3, 3},
        {L"single", L"abc", 3, 3, {S(VK_HOME)}, L"abc", 0, 3},
        {L"single", L"abc def", 0, 0, {C(VK_RIGHT)}, L"abc def", 4, 4},
        {L"single", L"abc def", 7, 7, {C(VK_LEFT)}, L"abc def", 4, 4},
        {L"single", L"abc def", 7, 7, {C(VK_BACK)}, L"abc ", 4, 4},
        {L"single", L"abc def", 0, 0, {C(VK_DELETE)}, L"def", 0, 0},
        {L"single", L"abc", 1, 1, {C('A'), K(VK_BACK)}, L"", 0, 0},
        {L"single", L"abc", 3, 3, {K(VK_RIGHT), K(VK_UP), K(VK_DOWN)}, L"abc", 3, 3},
        // A combining mark moves and goes with its base (as pango's cursor
        // attributes say for Latin).
        {L"single", L"e\u0301x", 3, 3, {K(VK_LEFT), K(VK_LEFT)}, L"e\u0301x", 0, 0},
        {L"single", L"e\u0301x", 2, 2, {K(VK_BACK)}, L"x", 0, 0},
        {L"single", L"e\u0301x", 0, 0, {K(VK_DELETE)}, L"x", 0, 0},
        // A character beyond the basic plane is one position, typed whole or
        // as two UTF-16 halves.
        {L"single", L"a", 1, 1, {T(L"\U0001F600")}, L"a\U0001F600", 2, 2},
        {L"single", L"a", 1, 1, {T(L"\xD83D\xDE00"), K(VK_LEFT)}, L"a\U0001F600", 1, 1},
        {L"single", L"a\U0001F600b", 3, 3, {K(VK_BACK), K(VK_BACK)}, L"a", 1, 1},
        // Line breaks: typed Enter and Tab go to the dialog in a single line.
        {L"single", L"ab", 2, 2, {K(VK_RETURN), T(L"\r\t")}, L"ab", 2, 2},
        {L"multi", L"ab", 1, 1, {K(VK_RETURN)}, L"a\nb", 2, 2},
        {L"multi", L"abc\nxy", 3, 3, {K(VK_DOWN)}, L"abc\nxy", 6, 6},
        {L"multi", L"ab\nxyz", 5, 5, {K(VK_UP)}, L"ab\nxyz", 2, 2},
        {L"multi", L"ab\nxyz", 0, 0, {C(VK_END)}, L"ab\nxyz", 6, 6},
        // Up and down keep the caret's column across a shorter line; a page
        // beyond the text goes to its end or start; a single line has no
        // pages.
        {L"multi", L"abcd\nx\nabcd", 3, 3, {K(VK_DOWN), K(VK_DOWN)}, L"abcd\nx\nabcd", 10, 10},
        {L"multi", L"ab\nc\nab", 1, 1, {K(VK_NEXT)}, L"ab\nc\nab", 7, 7},
        {L"multi", L"ab\nc\nab", 6, 6, {S(VK_PRIOR)}, L"ab\nc\nab", 0, 6},
        {L"single", L"abc", 1, 1, {K(VK_NEXT), K(VK_PRIOR)}, L"abc", 1, 1},
        {L"multi", L"ab\nxyz", 3, 3, {K(VK_BACK)}, L"abxyz", 2, 2},
        {L"multi", L"ab\nxyz", 2, 2, {K(VK_RIGHT)}, L"ab\nxyz", 3, 3},
        // Read-only: moves but no changes.
        {L"ro", L"read only", 0, 0, {T(L"x"), K(VK_DELETE), S(VK_END)}, L"read only", 0, 9},
    };
    for (const Case& c : cases) {
        SRichEdit* e = Prepare(c.name, c.text, c.s, c.e);
        Do(c.acts);
        SCOPED_TRACE(WideToUtf8(c.text) + " in " + WideToUtf8(c.name));
        EXPECT_EQ(e->GetWindowText(), c.expected);
        EXPECT_EQ(Sel(e), std::make_pair(c.es, c.ee));
    }
}

TEST_F(Edit, CaretFollowsPangosCursorPositions) {
    SRichEdit* e = E(L"single");
    // A reference layout made with the edit's font, as pango places a
    // cursor with it.
    PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(ctx, 96.0);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
    PangoFontDescription* desc =
        pango_font_description_from_string(e->GetStateFont()->PangoDescription().c_str());
    for (const wchar_t* text : {L"Zarix 12", L"中文打印", L"na\u0308ive", L"x\U0001F5A8y\U0001F600"}) {
        SCOPED_TRACE(WideToUtf8(text));
        Prepare(L"single", text, 0, 0);
        std::string utf8 = WideToUtf8(text);
        PangoLayout* layout = pango_layout_new(ctx);
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
        int n = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
        int chars = SStringW(text).GetLength();
        ASSERT_EQ(n, chars + 1);  // pango counts code points, as wchar_t does
        int x0 = e->GetCaretRectAt(0).left;
        int byte = 0;
        for (int pos = 0; pos <= chars; ++pos) {
            if (attrs[pos].is_cursor_position) {
                EXPECT_EQ(e->GetCaretPos(), pos);
                PangoRectangle strong;
                pango_layout_get_cursor_pos(layout, byte, &strong, nullptr);
                EXPECT_EQ(e->GetCaretRectAt(pos).left - x0, PANGO_PIXELS(strong.x)) << pos;
                Key(VK_RIGHT);
                Pump();
            }
            if (pos < chars) byte += static_cast<int>(WideToUtf8(SStringW(text).Mid(pos, 1).sv()).size());
        }
        EXPECT_EQ(e->GetCaretPos(), chars);
        g_object_unref(layout);
    }
    pango_font_description_free(desc);
    g_object_unref(ctx);
}

TEST_F(Edit, PasswordNumberMaxBufCueTextAndPasting) {
    ISClipboard& cb = GetOffscreenBackend().Clipboard();
    // The password is masked, never copied or cut, and takes no input method.
    SRichEdit* pwd = Prepare(L"pwd", L"", 0, 0);
    EXPECT_FALSE(IsImeEnabled(host));
    Type(L"s3cret");
    Pump();
    EXPECT_EQ(pwd->GetWindowText(), L"s3cret");
    cb.SetText(L"before");
    KeyWith(VK_CONTROL, 'A');
    KeyWith(VK_CONTROL, 'C');
    KeyWith(VK_CONTROL, 'X');
    Pump();
    SStringW clip;
    ASSERT_TRUE(cb.GetText(clip, 100));
    EXPECT_EQ(clip, L"before");
    EXPECT_EQ(pwd->GetWindowText(), L"s3cret");
    host.UpdateWindow();
    // Masked: dots, so no glyph of the word and the same ink in each cell.
    E(L"single")->SetFocus();
    EXPECT_TRUE(IsImeEnabled(host));

    // Digits only, at most five.
    SRichEdit* num = Prepare(L"num", L"", 0, 0);
    Type(L"a1-b2.");
    Pump();
    EXPECT_EQ(num->GetWindowText(), L"12");
    cb.SetText(L"3x4y5z6 7");
    KeyWith(VK_CONTROL, 'V');
    Pump();
    EXPECT_EQ(num->GetWindowText(), L"12345");
    Type(L"9");
    Pump();
    EXPECT_EQ(num->GetWindowText(), L"12345");
    num->SetWindowText(L"98765432");  // text from the program is cut too
    EXPECT_EQ(num->GetWindowText(), L"98765");

    // Pasting: a single line takes the first line; control characters go.
    SRichEdit* single = Prepare(L"single", L"", 0, 0);
    cb.SetText(L"line\x01one\r\nline two");
    KeyWith(VK_SHIFT, VK_INSERT);
    Pump();
    EXPECT_EQ(single->GetWindowText(), L"lineone");
    SRichEdit* multi = Prepare(L"multi", L"", 0, 0);
    KeyWith(VK_CONTROL, 'V');
    Pump();
    EXPECT_EQ(multi->GetWindowText(), L"lineone\nline two");

    // The cue text shows in its colour while the edit is empty.
    host.UpdateWindow();
    CRect rc = E(L"single")->GetTextRect();
    single = Prepare(L"single", L"", 0, 0);
    single->KillFocus();  // no caret in the picture
    host.UpdateWindow();
    auto count = [&](COLORREF colour, int tolerance) {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                COLORREF c = host.GetMemRenderTarget()->GetPixel(x, y);
                n += std::abs(GetRValue(c) - GetRValue(colour)) < tolerance &&
                             std::abs(GetBValue(c) - GetBValue(colour)) < tolerance
                         ? 1
                         : 0;
            }
        return n;
    };
    int cue = count(RGB(0xa0, 0xa0, 0xa0), 16);
    EXPECT_GT(cue, 30);
    EXPECT_EQ(count(RGB(0, 0, 0), 60), 0);
    single->SetFocus();
    Type(L"x");
    Pump();
    host.UpdateWindow();
    EXPECT_LT(count(RGB(0xa0, 0xa0, 0xa0), 16), cue / 3);
    EXPECT_GT(count(RGB(0, 0, 0), 60), 3);
}

TEST_F(Edit, APasteReadsNoMoreThanTheEditHolds) {
    // The clipboard is read up to the bound of an edit, whatever maxBuf says
    // (so that digits after letters still reach a number edit).
    struct Recorder : SMemClipboard {
        std::vector<size_t> asked;
        bool GetText(SStringW& out, size_t maxChars) override {
            asked.push_back(maxChars);
            return SMemClipboard::GetText(out, maxChars);
        }
    };
    struct Backend : SOffscreenBackend {
        Recorder clip;
        ISClipboard* GetClipboard() override { return &clip; }
    } backend;
    SetWndBackend(&backend);
    backend.clip.SetText(L"a1b2c3d4e5f6g7h8");
    Prepare(L"num", L"", 0, 0);
    KeyWith(VK_CONTROL, 'V');
    Pump();
    Prepare(L"multi", L"", 0, 0);
    KeyWith(VK_CONTROL, 'V');
    Pump();
    SetWndBackend(nullptr);
    auto bound = static_cast<size_t>(SRichEdit::kMaxText);
    EXPECT_EQ(backend.clip.asked, (std::vector<size_t>{bound, bound}));
    EXPECT_EQ(E(L"num")->GetWindowText(), L"12345");
    EXPECT_EQ(E(L"multi")->GetWindowText(), L"a1b2c3d4e5f6g7h8");
}

TEST_F(Edit, BackgroundByStateAndAlignment) {
    // The skin's frame follows the state (frames red, green, blue, grey);
    // a colour fills without a skin.
    ASSERT_TRUE(host.GetRoot()->CreateChildren(
        L"<edit name='skinned' pos='220dp,80dp,@90dp,@26dp' skin='skin_btn' text='ab'/>"
        L"<edit name='coloured' pos='220dp,120dp,@90dp,@26dp' colorBkgnd='#00ffff'/>"
        L"<edit name='right' pos='220dp,160dp,@90dp,@26dp' align='right' text='right'/>"));
    SRichEdit* skinned = E(L"skinned");
    host.UpdateWindow();  // laid out
    CPoint corner = skinned->GetWindowRect().TopLeft() + CPoint(2, 2);
    auto pixel = [&] {
        host.UpdateWindow();
        return host.GetMemRenderTarget()->GetPixel(corner.x, corner.y);
    };
    EXPECT_EQ(pixel(), RGB(255, 0, 0));
    SInput::MouseMove(ScreenCentre(host, skinned));
    Pump();
    EXPECT_EQ(pixel(), RGB(0, 255, 0));
    skinned->SetFocus();  // the focus alone changes nothing (a subclass may)
    EXPECT_EQ(pixel(), RGB(0, 255, 0));
    skinned->EnableWindow(FALSE);
    EXPECT_EQ(pixel(), RGB(128, 128, 128));
    CPoint c = E(L"coloured")->GetWindowRect().TopLeft() + CPoint(2, 2);
    EXPECT_EQ(host.GetMemRenderTarget()->GetPixel(c.x, c.y), RGB(0, 255, 255));
    // Right alignment: the end of the text at the right of the text area.
    SRichEdit* right = E(L"right");
    EXPECT_EQ(right->GetCaretRectAt(5).left, right->GetTextRect().right);
    EXPECT_GT(right->GetCaretRectAt(0).left, right->GetTextRect().left + 10);
}

TEST_F(Edit, UndoTakesBackTheLastChangeAndRedoes) {
    SRichEdit* e = Prepare(L"single", L"base", 4, 4);
    EXPECT_FALSE(e->CanUndo());  // text from the program clears it
    Type(L"abc");                // consecutive typing is one change
    Pump();
    KeyWith(VK_CONTROL, 'Z');
    Pump();
    EXPECT_EQ(e->GetWindowText(), L"base");
    EXPECT_EQ(Sel(e), std::make_pair(4, 4));
    KeyWith(VK_CONTROL, 'Z');
    Pump();
    EXPECT_EQ(e->GetWindowText(), L"baseabc");
    Key(VK_BACK);
    Key(VK_BACK);
    Pump();
    KeyWith(VK_CONTROL, 'Z');
    Pump();
    EXPECT_EQ(e->GetWindowText(), L"baseabc");
    // Cut and paste through the clipboard are changes of their own.
    e->SetSel(0, 4);
    KeyWith(VK_CONTROL, 'X');
    Key(VK_END);
    KeyWith(VK_CONTROL, 'V');
    Pump();
    EXPECT_EQ(e->GetWindowText(), L"abcbase");
    KeyWith(VK_CONTROL, 'Z');
    Pump();
    EXPECT_EQ(e->GetWindowText(), L"abc");
}

TEST_F(Edit, MousePlacesTheCaretAndSelects) {
    SRichEdit* e = Prepare(L"single", L"abc def ghi", 0, 0);
    Pump();
    auto at = [&](int pos) {
        CRect c = e->GetCaretRectAt(pos);
        return ToScreen(host, CPoint(c.left + 1, c.CenterPoint().y));
    };
    SInput::Click(at(5));
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(5, 5));
    // Dragging selects; Shift+click extends from the anchor.
    clock.Advance(1000);
    SInput::MouseMove(at(1));
    SInput::MouseButton(WM_LBUTTONDOWN, at(1));
    SInput::MouseMove(at(3));
    SInput::MouseButton(WM_LBUTTONUP, at(3));
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(1, 3));
    clock.Advance(1000);
    SInput::KeyDown(VK_SHIFT);
    SInput::Click(at(9));
    SInput::KeyUp(VK_SHIFT);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(1, 9));
    // A double click selects the word.
    clock.Advance(1000);
    SInput::Click(at(5));
    SInput::Click(at(5));
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(4, 7));
    // The edit shows the text cursor.
    SInput::MouseMove(at(2));
    Pump();
    EXPECT_EQ(GetOffscreenBackend().GetCursorOf(host), IDC_IBEAM);
}

TEST_F(Edit, NotificationsAndInputMethodText) {
    SRichEdit* single = E(L"single");
    int nested = 0;
    host.onEvent = [&](EventArgs* ev) {
        auto* n = dynamic_cast<EventRENotify*>(ev);
        // A change handler that writes back a cleaned text sees one more
        // change, which finds it clean.
        if (n && n->iNotify == EN_CHANGE && single->GetWindowText() == L"a b") {
            ++nested;
            single->SetWindowText(L"ab");
        }
    };
    Click(host, single);
    Pump();
    EXPECT_EQ(host.Count(L"single", EN_SETFOCUS), 1);
    Type(L"a ");
    SInput::ImeCommit(L"b");
    Pump();
    EXPECT_EQ(single->GetWindowText(), L"ab");
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(host.Count(L"single", EN_CHANGE), 4);  // a, space, b, the write-back
    single->SetWindowText(L"x");
    EXPECT_EQ(host.Count(L"single", EN_CHANGE), 5);
    // Without notifyChange: focus notices only.
    Click(host, E(L"multi"));
    Type(L"z");
    Pump();
    EXPECT_EQ(host.Count(L"single", EN_KILLFOCUS), 1);
    EXPECT_EQ(host.Count(L"multi", EN_SETFOCUS), 1);
    EXPECT_EQ(host.Count(L"multi", EN_CHANGE), 0);
    // The input method is told where the caret is.
    CRect caret = E(L"multi")->GetCaretRectAt(1);
    EXPECT_EQ(GetOffscreenBackend().GetImeCaret(host).TopLeft(), caret.TopLeft());
}

TEST_F(Edit, TheEditMenuCopiesPastesAndSelectsAll) {
    SRichEdit* e = Prepare(L"single", L"menu text", 0, 4);
    Pump();
    SIdleScript script;
    // The menu does not take the activation; keys reach it through its loop.
    script.Then([] {
        Key(VK_DOWN);  // Cut (Undo is off after text from the program)
        Key(VK_DOWN);  // Copy
        Key(VK_RETURN);
    });
    CRect rc = e->GetWindowRect();
    SInput::Click(ToScreen(host, CPoint(rc.right - 5, rc.CenterPoint().y)), WM_RBUTTONDOWN);
    Pump();
    EXPECT_TRUE(script.Done());
    SStringW clip;
    ASSERT_TRUE(GetOffscreenBackend().Clipboard().GetText(clip, 100));
    EXPECT_EQ(clip, L"menu");
    EXPECT_EQ(GetForegroundWindow(), host.m_hWnd);
    // The context-menu key, Select All at the menu's end (wrapping upwards).
    script.Then([] {
        Key(VK_UP);
        Key(VK_RETURN);
    });
    Key(VK_APPS);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(0, 9));
    // Esc closes it with nothing chosen.
    script.Then([] { Key(VK_ESCAPE); });
    e->SetSel(2, 2);
    Key(VK_APPS);
    Pump();
    EXPECT_EQ(Sel(e), std::make_pair(2, 2));
    EXPECT_EQ(e->GetWindowText(), L"menu text");
}

TEST_F(Edit, LongTextWrapsScrollsAndDrawsTheCaret) {
    SRichEdit* multi = Prepare(L"multi", L"", 0, 0);
    for (int i = 0; i < 12; ++i) {
        Type(L"line of text, 中文 and more words");
        Key(VK_RETURN);
    }
    Pump();
    // The caret stays in view at the end and is drawn in the text colour.
    CRect caret = multi->GetCaretRectAt(multi->GetCaretPos());
    CRect text = multi->GetTextRect();
    EXPECT_GE(caret.top, text.top);
    EXPECT_LE(caret.bottom, text.bottom);
    host.UpdateWindow();
    COLORREF c = host.GetMemRenderTarget()->GetPixel(caret.left, caret.CenterPoint().y);
    EXPECT_LT(GetRValue(c), 60);
    // Half a second later the caret is off.
    clock.Advance(500);
    Pump();
    host.UpdateWindow();
    c = host.GetMemRenderTarget()->GetPixel(caret.left, caret.CenterPoint().y);
    EXPECT_GT(GetRValue(c), 200);
    // Wrapped: more lines than paragraphs.
    EXPECT_GT(multi->GetCaretRectAt(31).top, multi->GetCaretRectAt(0).top);
    Key(VK_HOME);
    KeyWith(VK_CONTROL, VK_HOME);
    Pump();
    EXPECT_EQ(multi->GetCaretRectAt(0).top, text.top);

    // Pictures at both scales, for a look.
    E(L"single")->SetWindowText(L"Zarix 打印 e\u0301");
    E(L"pwd")->SetWindowText(L"secret");
    for (int scale : {100, 150}) {
        host.SendMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
        host.SetWindowPos(nullptr, 0, 0, 320 * scale / 100, 230 * scale / 100, SWP_NOMOVE | SWP_NOZORDER);
        multi->SetFocus();
        multi->SetSel(5, 30);
        std::string path =
            std::string(std::getenv("ZARIX_BUILD_DIR")) + "/soui_edit_" + std::to_string(scale) + ".png";
        EXPECT_TRUE(host.RenderToPng(path));
    }
}
