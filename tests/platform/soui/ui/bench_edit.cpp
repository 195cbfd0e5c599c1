// Typing into a multi-line edit of 10,000 characters (lines of 79 letters),
// in the middle of the text: the time per keystroke, from the key's messages
// through the edit's re-layout to the repaint of the host.
//
// The peer in the same run is the same edit written directly with pango and
// cairo, as an efficient plain-text edit is: one pango layout per
// paragraph, kept between keys; a key inserts its character into its
// paragraph, lays out that paragraph again, moves the lines below when its
// height changed, finds the caret, scrolls it into view and repaints what
// changed (the paragraph, or the view from it down, or the whole view after
// a scroll).  Its image is checked against ours at the end of every run, so
// that both show the same text at the same place.  The rows:
//   - keystroke against the direct edit (goal >= 0.5: the toolkit's message
//     queue, window tree and undo may cost up to as much again as the edit's
//     own work, no more);
//   - keystroke under 2 ms: a key must show within the frame it was typed in
//     with room to spare on a slower machine, or fast typing lags.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_direct.h"
#include "input_script.h"
#include "platform/soui/ui/sedit.h"
#include "tests/support/benchtable.h"
#include "ui_fixture.h"

using namespace SOUI;
using benchtable::Better;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kKeys = 500;  // per run
constexpr int kStart = 5000;
constexpr int kPairs = 7;
constexpr int kPadding = 4;
constexpr int kWidth = 600, kHeight = 400;
const char* const kQuantity = "keystroke into a 10,000-character edit";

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

// The edit written directly with pango and cairo (the text is ASCII, so a
// character is a byte).
class DirectEdit {
public:
    DirectEdit(const std::string& fontDesc, int width, int height)
        : m_width(width), m_height(height), m_canvas(fontDesc, width, height) {}
    ~DirectEdit() { Clear(); }
    const bench_direct::Canvas& Image() const { return m_canvas; }

    // The text, with the caret at `caret`, shown as after a fresh start.
    void Load(const std::string& text, int caret) {
        Clear();
        size_t start = 0;
        for (;;) {
            const size_t nl = text.find('\n', start);
            Para p;
            p.text = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            p.layout = m_canvas.NewLayout("");
            pango_layout_set_width(p.layout, m_width * PANGO_SCALE);
            pango_layout_set_wrap(p.layout, PANGO_WRAP_WORD_CHAR);
            m_paras.push_back(p);
            Relayout(m_paras.back());
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        Place(0);
        m_para = 0;
        int left = caret;
        while (left > static_cast<int>(m_paras[m_para].text.size())) {
            left -= static_cast<int>(m_paras[m_para].text.size()) + 1;
            ++m_para;
        }
        m_byte = left;
        // As a program does it: the text set (the view at its end), then the
        // caret placed (the view scrolled up to it).
        const int total = m_paras.back().y + m_paras.back().height;
        m_scrollY = std::max(0, total - m_height);
        ScrollToCaret();
        Paint(0, m_height);
    }

    void Type(char ch) {
        Para& p = m_paras[m_para];
        p.text.insert(static_cast<size_t>(m_byte++), 1, ch);
        const int oldHeight = p.height;
        Relayout(p);
        if (p.height != oldHeight) Place(m_para + 1);
        const int oldScroll = m_scrollY;
        ScrollToCaret();
        if (m_scrollY != oldScroll)
            Paint(0, m_height);
        else
            Paint(p.y - m_scrollY, p.height != oldHeight ? m_height : p.y - m_scrollY + p.height);
    }

    size_t Length() const {
        size_t n = m_paras.empty() ? 0 : m_paras.size() - 1;
        for (const Para& p : m_paras) n += p.text.size();
        return n;
    }

private:
    struct Para {
        std::string text;
        PangoLayout* layout = nullptr;
        int y = 0, height = 0;
    };
    void Clear() {
        for (Para& p : m_paras) g_object_unref(p.layout);
        m_paras.clear();
    }
    void Relayout(Para& p) {
        pango_layout_set_text(p.layout, p.text.c_str(), static_cast<int>(p.text.size()));
        int w = 0;
        pango_layout_get_pixel_size(p.layout, &w, &p.height);
    }
    // The tops of the paragraphs from index on.
    void Place(size_t from) {
        int y = from == 0 ? 0 : m_paras[from - 1].y + m_paras[from - 1].height;
        for (size_t i = from; i < m_paras.size(); ++i) {
            m_paras[i].y = y;
            y += m_paras[i].height;
        }
    }
    void ScrollToCaret() {
        const Para& p = m_paras[m_para];
        PangoRectangle strong;
        pango_layout_get_cursor_pos(p.layout, m_byte, &strong, nullptr);
        const int top = p.y + PANGO_PIXELS(strong.y) - m_scrollY;
        const int bottom = top + PANGO_PIXELS(strong.height);
        if (top < 0) m_scrollY += top;
        if (bottom > m_height) m_scrollY += bottom - m_height;
        const int total = m_paras.back().y + m_paras.back().height;
        m_scrollY = std::clamp(m_scrollY, 0, std::max(0, total - m_height));
    }
    // Repaints the view's rows [top, bottom).
    void Paint(int top, int bottom) {
        top = std::max(top, 0), bottom = std::min(bottom, m_height);
        if (top >= bottom) return;
        cairo_t* cr = m_canvas.Cr();
        cairo_save(cr);
        cairo_rectangle(cr, 0, top, m_width, bottom - top);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // The first paragraph reaching into the rows, then down from there.
        auto it = std::upper_bound(m_paras.begin(), m_paras.end(), top + m_scrollY,
                                   [](int y, const Para& p) { return y < p.y + p.height; });
        for (; it != m_paras.end() && it->y - m_scrollY < bottom; ++it) {
            cairo_move_to(cr, 0, it->y - m_scrollY);
            pango_cairo_show_layout(cr, it->layout);
        }
        cairo_restore(cr);
        m_canvas.Flush();
    }

    int m_width, m_height;
    bench_direct::Canvas m_canvas;
    std::vector<Para> m_paras;
    size_t m_para = 0;  // the caret's paragraph
    int m_byte = 0;     // the caret's byte in it
    int m_scrollY = 0;
};

double PerKeyMs(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kKeys;
}

int Run() {
    bench_direct::App<UiTest> bench;
    if (!bench.Start()) {
        benchtable::PrintErrorRow(kQuantity, "the fixtures did not load");
        return 2;
    }
    SHostWnd host;
    pugi::xml_document doc;
    doc.load_string(
        "<SOUI width='600' height='400'><root colorBkgnd='#ffffff'>"
        "<edit name='e' pos='0,0,-0,-0' multiLines='1' colorText='#000000' padding='4,4,4,4'/>"
        "</root></SOUI>");
    SEdit* edit = nullptr;
    if (host.InitFromXml(doc.document_element()) && host.Create(nullptr, 0, 0, 0, 0)) {
        host.ShowWindow(SW_SHOW);
        edit = host.FindChildByName2<SEdit>(L"e");
    }
    if (!edit) {
        benchtable::PrintErrorRow(kQuantity, "the edit window did not build");
        return 2;
    }
    const SStringW text = TenThousand();
    const std::string utf8 = WideToUtf8(text.sv());
    DirectEdit peer(edit->GetStateFont()->PangoDescription().c_str(), kWidth - 2 * kPadding,
                    kHeight - 2 * kPadding);

    auto ours = [&](std::string* error) -> std::optional<std::vector<double>> {
        edit->SetWindowText(text);
        edit->SetFocus();
        edit->SetSel(kStart, kStart);
        soui_test::Pump();
        host.UpdateWindow();
        const auto t0 = Clock::now();
        for (int i = 0; i < kKeys; ++i) {
            SInput::Key('X', L'x');  // key-down, character, key-up: through the queue
            soui_test::Pump();       // handled, laid out and painted
        }
        const double ms = PerKeyMs(t0);
        if (edit->GetWindowTextLength() != 10000 + kKeys || edit->GetCaretPos() != kStart + kKeys) {
            *error = "the edit did not take every key";
            return std::nullopt;
        }
        return std::vector<double>{ms};
    };
    auto direct = [&](std::string* error) -> std::optional<std::vector<double>> {
        peer.Load(utf8, kStart);
        const auto t0 = Clock::now();
        for (int i = 0; i < kKeys; ++i) peer.Type('x');
        const double ms = PerKeyMs(t0);
        if (peer.Length() != 10000 + kKeys) {
            *error = "the direct edit lost keys";
            return std::nullopt;
        }
        // Both show the same lines at the same place.
        const double differ =
            bench_direct::DifferentShare(host.GetMemRenderTarget(), kPadding, kPadding, peer.Image(),
                                         kWidth - 2 * kPadding, kHeight - 2 * kPadding);
        if (differ > 0.01) {
            *error = "it does not show what our edit shows (" + benchtable::Figure(100 * differ, "%") +
                     " of the pixels differ)";
            return std::nullopt;
        }
        return std::vector<double>{ms};
    };
    const std::vector<benchtable::Metric> metrics = {{kQuantity, "ms", Better::Lower, 0.5}};
    const benchtable::Comparison c = benchtable::Compare(metrics, ours, direct, kPairs);
    bool pass = benchtable::PrintRows(metrics, c, "pango/cairo direct");
    if (!c.ok) return 2;
    pass &= benchtable::PrintBoundRow(std::string(kQuantity) + ", within 2 ms", c.ours[0], "ms",
                                      Better::Lower, 2.0);
    return pass ? 0 : 1;
}

}  // namespace

int main() {
    // The fixtures lie in the source tree this program was built from.
    setenv("ZARIX_SOURCE_DIR", ZARIX_SOURCE_DIR, 0);
    return Run();
}
