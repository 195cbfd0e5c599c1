// Typing into a multi-line edit of 10,000 characters: the time per
// keystroke, from the key's messages through the edit's re-layout to the
// repaint of the host, compared in the same run with a plain pango edit
// that lays out and paints all of its text for every key (one layout for the
// whole text, as a simple edit would).  The goal is under 2 ms per keystroke.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "input_script.h"
#include "platform/soui/ui/sedit.h"
#include "ui_fixture.h"

using namespace SOUI;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

constexpr int kKeys = 1000;

// 10,000 characters in lines of 79 letters and a line break.
SStringW TenThousand() {
    SStringW text;
    const wchar_t* words = L"the quick brown fox jumps over the lazy dog and prints a page of zarix ";
    while (text.GetLength() < 10000) {
        SStringW line;
        while (line.GetLength() < 79) line += words[line.GetLength() % 70];
        text += line;
        text += L'\n';
    }
    return text.Left(10000);
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The plain edit: the whole text in one layout, laid out, measured for the
// caret and drawn for every key.
double PlainPangoPerKey(const SStringW& text, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("WenQuanYi Micro Hei 12px");
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    std::string utf8 = WideToUtf8(text.sv());
    size_t at = utf8.size() / 2;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kKeys; ++i) {
        utf8.insert(at++, 1, 'x');
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
        PangoRectangle strong;
        pango_layout_get_cursor_pos(layout, static_cast<int>(at), &strong, nullptr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 0, -PANGO_PIXELS(strong.y) + height / 2);  // the caret's line in view
        pango_cairo_show_layout(cr, layout);
        cairo_surface_flush(surface);
    }
    double ms = Ms(std::chrono::steady_clock::now() - t0) / kKeys;
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ms;
}

}  // namespace

class Bench : public UiTest {};

TEST_F(Bench, TypingIntoATenThousandCharacterEdit) {
    SHostWnd host;
    pugi::xml_document doc;
    doc.load_string(
        "<SOUI width='600' height='400'><root colorBkgnd='#ffffff'>"
        "<edit name='e' pos='0,0,-0,-0' multiLines='1' colorText='#000000' padding='4,4,4,4'/>"
        "</root></SOUI>");
    ASSERT_TRUE(host.InitFromXml(doc.document_element()));
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.ShowWindow(SW_SHOW);
    auto* edit = host.FindChildByName2<SEdit>(L"e");
    ASSERT_TRUE(edit);
    SStringW text = TenThousand();
    edit->SetWindowText(text);
    edit->SetFocus();
    edit->SetSel(5000, 5000);
    soui_test::Pump();
    host.UpdateWindow();

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kKeys; ++i) {
        SInput::Key('X', L'x');  // key-down, character, key-up: through the queue
        soui_test::Pump();       // handled, laid out and painted
    }
    double ours = Ms(std::chrono::steady_clock::now() - t0) / kKeys;
    EXPECT_EQ(edit->GetWindowTextLength(), 10000 + kKeys);
    EXPECT_EQ(edit->GetCaretPos(), 5000 + kKeys);

    double plain = PlainPangoPerKey(text, 592, 392);
    std::printf(
        "typing into 10,000 characters: %.3f ms per keystroke (layout and paint included); "
        "one pango layout of the whole text: %.3f ms per keystroke\n",
        ours, plain);
    if (kTimed) {
        EXPECT_LT(ours, 2.0);
    }
}
