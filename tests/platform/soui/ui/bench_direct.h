// What the toolkit's benchmarks share: their application (a window test's
// fixture, set up outside GoogleTest), and the peer's side: a cairo image
// drawn directly with pango, with the font settings the toolkit's render
// targets use, and a check that the peer's image shows what ours does.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/soui/ui/srender.h"

namespace bench_direct {

// Pixels of a length in dp at a scale, rounded as the toolkit's layout does.
inline int Dp(int v, int scale) {
    return (v * scale + 50) / 100;
}

// A window test's fixture as the benchmark's application: Start() sets it up
// (false when that failed), the destructor takes it down.
template <class Fixture>
class App : public Fixture {
public:
    void TestBody() override {}
    bool Start() {
        Fixture::SetUp();
        m_started = true;
        return !testing::Test::HasFailure();
    }
    ~App() override {
        if (m_started) Fixture::TearDown();
    }
    using Fixture::FixtureDir;

private:
    bool m_started = false;
};

// An ARGB image drawn directly with cairo and pango, in the font given by its
// pango description.
class Canvas {
public:
    Canvas(const std::string& fontDesc, int width, int height) {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        m_cr = cairo_create(m_surface);
        m_pango = pango_cairo_create_context(m_cr);
        pango_cairo_context_set_resolution(m_pango, 96.0);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(m_pango, fo);
        cairo_font_options_destroy(fo);
        m_font = pango_font_description_from_string(fontDesc.c_str());
    }
    ~Canvas() {
        pango_font_description_free(m_font);
        g_object_unref(m_pango);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ok() const { return cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS; }
    cairo_t* Cr() const { return m_cr; }
    // A new layout of text in the canvas's font; the caller unrefs it.
    PangoLayout* NewLayout(const char* text, int length = -1) const {
        PangoLayout* layout = pango_layout_new(m_pango);
        pango_layout_set_font_description(layout, m_font);
        pango_layout_set_text(layout, text, length);
        return layout;
    }
    void Flush() const { cairo_surface_flush(m_surface); }
    // 0xRRGGBB of a pixel.
    unsigned Pixel(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        uint32_t v = 0;
        std::memcpy(&v, data + y * cairo_image_surface_get_stride(m_surface) + x * 4, 4);
        return v & 0xffffff;
    }

private:
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    PangoContext* m_pango = nullptr;
    PangoFontDescription* m_font = nullptr;
};

// The share of the pixels of a width x height area that differ by more than
// a quarter in a channel between our image (from left, top) and the peer's
// (from 0, 0): text antialiasing and image filtering leave a few, a window
// drawn differently many.
inline double DifferentShare(SOUI::IRenderTarget* ours, int left, int top, const Canvas& peer, int width,
                             int height) {
    long differ = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const SOUI::COLORREF a = ours->GetPixel(left + x, top + y);
            const unsigned b = peer.Pixel(x, y);
            if (std::abs(static_cast<int>(SOUI::GetRValue(a)) - static_cast<int>((b >> 16) & 0xff)) > 64 ||
                std::abs(static_cast<int>(SOUI::GetGValue(a)) - static_cast<int>((b >> 8) & 0xff)) > 64 ||
                std::abs(static_cast<int>(SOUI::GetBValue(a)) - static_cast<int>(b & 0xff)) > 64)
                ++differ;
        }
    }
    return width > 0 && height > 0 ? static_cast<double>(differ) / (static_cast<double>(width) * height)
                                   : 1.0;
}

}  // namespace bench_direct
