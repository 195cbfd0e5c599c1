// Lays out and renders a window of about 200 controls (40 rows of a text, a
// button, a check box and a framed box) offscreen at scales 100 and 150:
// milliseconds per frame, each frame a full re-layout and repaint, as while
// the window is resized.
//
// The peer in the same run draws the same window directly with pango and
// cairo: the same images, the same font and texts, each row placed by the
// same box arithmetic, every text laid out with pango in every frame (as the
// toolkit lays out a text when it measures and draws it).  Its image is
// checked against ours, so that both draw the same window.  The rows:
//   - frame against the direct drawing (goal >= 0.5: the toolkit's window
//     tree, layout and skins may cost up to as much again as the drawing
//     itself, no more);
//   - frame at 150 % under 16 ms: a resize repaints the whole window, and a
//     frame over one refresh at 60 Hz shows as a stutter.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_direct.h"
#include "platform/soui/ui/shostwnd.h"
#include "tests/support/benchtable.h"
#include "ui_fixture.h"

using namespace SOUI;
using bench_direct::Dp;
using benchtable::Better;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 20;
constexpr int kRows = 40;
constexpr int kPairs = 7;

// The window drawn directly: its images, font and texts, kept between frames
// as any program keeps its data; layout and drawing happen in every frame.
class DirectWindow {
public:
    DirectWindow(const std::string& fixtures, const std::string& fontDesc, int scale, int width, int height)
        : m_scale(scale), m_canvas(fontDesc, width, height) {
        const std::string img = fixtures + "/img/";
        m_button =
            cairo_image_surface_create_from_png((img + (scale == 150 ? "btn4_150.png" : "btn4.png")).c_str());
        m_check = cairo_image_surface_create_from_png((img + "check8.png").c_str());
        m_frame = cairo_image_surface_create_from_png((img + "frame9.png").c_str());
        for (int i = 0; i < kRows; ++i) m_texts.push_back("Row " + std::to_string(i) + " 文本");
    }
    ~DirectWindow() {
        for (cairo_surface_t* s : {m_button, m_check, m_frame}) cairo_surface_destroy(s);
    }
    bool Ok() const {
        for (cairo_surface_t* s : {m_button, m_check, m_frame})
            if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return false;
        return m_canvas.Ok();
    }
    const bench_direct::Canvas& Image() const { return m_canvas; }

    void Frame() {
        const int s = m_scale, pad = Dp(4, s), rowH = Dp(20, s), gap = Dp(4, s);
        cairo_t* cr = m_canvas.Cr();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int r = 0; r < kRows; ++r) {
            const int top = pad + r * rowH;
            int x = pad;
            // The text: one line, ellipsized at its width, at the top of its
            // box, which is as high as the line and centred in the row.
            PangoLayout* text = NewLayout(m_texts[static_cast<size_t>(r)].c_str(), Dp(80, s));
            int tw = 0, th = 0;
            pango_layout_get_pixel_size(text, &tw, &th);
            DrawLayout(text, x, top + (rowH - th) / 2, x, top + (rowH - th) / 2, Dp(80, s), th);
            x += Dp(80, s) + gap;
            // The button: the first frame of its image stretched, its text
            // centred.
            const int bw = Dp(40, s), bh = Dp(18, s), by = top + (rowH - bh) / 2;
            const int frameW = cairo_image_surface_get_width(m_button) / 4;
            Stretch(m_button, 0, 0, frameW, cairo_image_surface_get_height(m_button), x, by, bw, bh);
            PangoLayout* go = NewLayout("Go", 0);
            pango_layout_get_pixel_size(go, &tw, &th);
            DrawLayout(go, x + (bw - tw) / 2, by + (bh - th) / 2, x, by, bw, bh);
            x += bw + gap;
            // The check box: the box, then its text; as wide as both.
            const int box = (13 * s + 50) / 100;
            PangoLayout* on = NewLayout("on", 0);
            pango_layout_get_pixel_size(on, &tw, &th);
            const int cw = box + Dp(4, s) + tw, ch = std::max(box, th), cy = top + (rowH - ch) / 2;
            Stretch(m_check, 0, 0, 13, 13, x, cy + (ch - box) / 2, box, box);
            const int textX = x + box + Dp(4, s);
            DrawLayout(on, textX, cy + (ch - th) / 2, textX, cy, cw - (textX - x), ch);
            x += cw + gap;
            // The framed box: a nine-part image with margins of 3 pixels.
            NinePatch(x, top + (rowH - Dp(16, s)) / 2, Dp(30, s), Dp(16, s));
        }
        m_canvas.Flush();
    }

private:
    PangoLayout* NewLayout(const char* text, int ellipsizeWidth) {
        PangoLayout* layout = m_canvas.NewLayout(text);
        if (ellipsizeWidth > 0) {
            pango_layout_set_width(layout, ellipsizeWidth * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
        return layout;
    }
    // Draws and frees a layout at (x, y), clipped to its box.
    void DrawLayout(PangoLayout* layout, int x, int y, int clipX, int clipY, int clipW, int clipH) {
        cairo_t* cr = m_canvas.Cr();
        cairo_save(cr);
        cairo_rectangle(cr, clipX, clipY, clipW, clipH);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
    }
    void Stretch(cairo_surface_t* img, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
        cairo_t* cr = m_canvas.Cr();
        cairo_surface_t* part = cairo_surface_create_for_rectangle(img, sx, sy, sw, sh);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(part);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, static_cast<double>(sw) / dw, static_cast<double>(sh) / dh);
        cairo_matrix_translate(&m, -dx, -dy);
        cairo_pattern_set_matrix(p, &m);
        cairo_pattern_set_filter(p, sw == dw && sh == dh ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_save(cr);
        cairo_rectangle(cr, dx, dy, dw, dh);
        cairo_clip(cr);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(part);
    }
    void NinePatch(int x, int y, int w, int h) {
        const int size = cairo_image_surface_get_width(m_frame), m = 3, dm = (m * m_scale + 50) / 100;
        const int sx[4] = {0, m, size - m, size}, dx[4] = {x, x + dm, x + w - dm, x + w};
        const int sy[4] = {0, m, size - m, size}, dy[4] = {y, y + dm, y + h - dm, y + h};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                Stretch(m_frame, sx[c], sy[r], sx[c + 1] - sx[c], sy[r + 1] - sy[r], dx[c], dy[r],
                        dx[c + 1] - dx[c], dy[r + 1] - dy[r]);
    }

    int m_scale;
    bench_direct::Canvas m_canvas;
    cairo_surface_t *m_button = nullptr, *m_check = nullptr, *m_frame = nullptr;
    std::vector<std::string> m_texts;
};

int CountWindows(SWindow* w) {
    int n = 1;
    for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
        n += CountWindows(c);
    return n;
}

double FrameMs(const std::function<void()>& frame) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) frame();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kFrames;
}

std::string Quantity(int scale) {
    return "frame, 200 controls laid out and drawn, scale " + std::to_string(scale) + " %";
}

int Run() {
    bench_direct::App<UiTest> bench;
    if (!bench.Start()) {
        for (int scale : {100, 150}) benchtable::PrintErrorRow(Quantity(scale), "the fixtures did not load");
        return 2;
    }
    SHostWnd host(L"LAYOUT:XML_BENCH");
    if (!host.Create(nullptr) || CountWindows(host.GetRoot()) < 200) {
        for (int scale : {100, 150})
            benchtable::PrintErrorRow(Quantity(scale), "the bench window did not build");
        return 2;
    }
    bool pass = true, ran = true;
    for (int scale : {100, 150}) {
        host.SendMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
        const int width = 400 * scale / 100, height = 900 * scale / 100;
        host.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        SWindow* firstText = host.GetRoot()->GetWindow(GSW_FIRSTCHILD)->GetWindow(GSW_FIRSTCHILD);
        DirectWindow peer(bench.FixtureDir(), firstText->GetStateFont()->PangoDescription().c_str(), scale,
                          width, height);
        const std::vector<benchtable::Metric> metrics = {{Quantity(scale), "ms", Better::Lower, 0.5}};
        if (!peer.Ok()) {
            benchtable::PrintErrorRow(metrics[0].quantity, "the peer's images did not load");
            ran = false;
            continue;
        }
        auto ours = [&](std::string*) -> std::optional<std::vector<double>> {
            return std::vector<double>{FrameMs([&] {
                host.GetRoot()->UpdateLayout();
                host.GetRoot()->Invalidate();
                host.UpdateWindow();
            })};
        };
        auto direct = [&](std::string*) -> std::optional<std::vector<double>> {
            return std::vector<double>{FrameMs([&] { peer.Frame(); })};
        };
        benchtable::Comparison c = benchtable::Compare(metrics, ours, direct, kPairs);
        const double differ =
            bench_direct::DifferentShare(host.GetMemRenderTarget(), 0, 0, peer.Image(), width, height);
        std::printf("scale %d: %.2f %% of the pixels differ between our image and the peer's\n", scale,
                    100 * differ);
        if (c.ok && differ > 0.01) {
            c.ok = false;
            c.error = "the peer does not draw the same window (" + benchtable::Figure(100 * differ, "%") +
                      " of the pixels differ)";
        }
        ran &= c.ok;
        pass &= benchtable::PrintRows(metrics, c, "pango/cairo direct");
        if (c.ok && scale == 150)
            pass &= benchtable::PrintBoundRow(Quantity(scale) + ", one refresh at 60 Hz", c.ours[0], "ms",
                                              Better::Lower, 16.0);
    }
    return !ran ? 2 : pass ? 0 : 1;
}

}  // namespace

int main() {
    // The fixtures lie in the source tree this program was built from.
    setenv("ZARIX_SOURCE_DIR", ZARIX_SOURCE_DIR, 0);
    return Run();
}
