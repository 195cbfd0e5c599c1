// Draws the program's images at 100 % and 150 % with cairo, at build time:
//   drawimages OUTDIR        writes OUTDIR/img/NAME.png and OUTDIR/img150/NAME.png
// Each image is described once in units of the 100 % image; geometry is
// scaled and lines and edges are snapped to whole pixels at each scale, so
// both copies are crisp.  Images made of frames (one per state) lay their
// frames side by side.  A few images exist at 100 % only (the skins that
// use them keep that copy at 150 %).
#include <cairo.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "resources/draw/drawkit.h"

namespace {
using namespace drawkit;

// ---- toast ----
std::vector<Image> ToastImages() {
    std::vector<Image> v;
    v.push_back({"toast_bk", 40, 40, 1, false, [](const Frame& f) { ShadowPanel(f, f.P(6), f.P(6)); }});
    v.push_back({"toast_success", 20, 20, 1, false, [](const Frame& f) {
                     Disc(f, kGreen);
                     CheckMark(f, 0, 0, f.w, kWhite, f.Line(2));
                 }});
    v.push_back({"toast_fail", 20, 20, 1, false, [](const Frame& f) {
                     Disc(f, kRed);
                     Cross(f, f.w / 2.0, f.h / 2.0, f.w * 0.2, kWhite, f.Line(2));
                 }});
    v.push_back({"toast_info", 20, 20, 1, false, [](const Frame& f) {
                     Disc(f, kAccent);
                     cairo_rectangle(f.cr, f.w / 2.0 - f.Line(2) / 2, f.P(8), f.Line(2), f.P(7));
                     SetColor(f.cr, kWhite);
                     cairo_fill(f.cr);
                     cairo_arc(f.cr, f.w / 2.0, f.P(5.5), f.Line(2) * 0.7, 0, 2 * kPi);
                     cairo_fill(f.cr);
                 }});
    return v;
}

// ---- message box ----
std::vector<Image> MessageBoxImages() {
    std::vector<Image> v;
    v.push_back({"msg_shadow", 60, 60, 1, false, [](const Frame& f) { ShadowPanel(f, f.P(10), f.P(8)); }});
    return v;
}

// ---- popup menu ----
std::vector<Image> PopupMenuImages() {
    std::vector<Image> v;
    v.push_back({"menu_bk", 40, 40, 1, false, [](const Frame& f) { ShadowPanel(f, f.P(6), f.P(4)); }});
    // Items: normal, hover or highlighted, pushed, disabled.
    v.push_back({"menu_item", 20, 20, 4, false, [](const Frame& f) {
                     if (f.state == 1) Box(f, 0, 0, f.w, f.h, 0, kAccentTint, nullptr);
                     if (f.state == 2) Box(f, 0, 0, f.w, f.h, 0, Hex(0xe4e6f7), nullptr);
                 }});
    v.push_back({"menu_sep", 20, 10, 1, false, [](const Frame& f) {
                     cairo_rectangle(f.cr, 0, std::floor(f.h / 2.0), f.w, f.Line());
                     SetColor(f.cr, Hex(0xeeeeee));
                     cairo_fill(f.cr);
                 }});
    v.push_back({"warning", 28, 28, 1, false, [](const Frame& f) {
                     Disc(f, kOrange);
                     cairo_rectangle(f.cr, f.w / 2.0 - f.Line(2) / 2 - (f.s > 1 ? 0.5 : 0), f.P(6), f.Line(3),
                                     f.P(10));
                     SetColor(f.cr, kWhite);
                     cairo_fill(f.cr);
                     cairo_arc(f.cr, f.w / 2.0, f.P(20.5), f.Line(2), 0, 2 * kPi);
                     cairo_fill(f.cr);
                 }});
    v.push_back({"btn_add_close", 24, 24, 4, false, [](const Frame& f) {
                     if (f.state == 1 || f.state == 2) {
                         cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w / 2.0, 0, 2 * kPi);
                         SetColor(f.cr, f.state == 1 ? Hex(0xf0f0f0) : Hex(0xe2e2e2));
                         cairo_fill(f.cr);
                     }
                     Rgb c = f.state == 3 ? Hex(0xcccccc) : f.state == 0 ? kGrey : Hex(0x666666);
                     Cross(f, f.w / 2.0, f.h / 2.0, f.P(4.5), c, f.Line(1.5));
                 }});
    // A help mark beside a setting (its tooltip explains it): a ring with a
    // question mark drawn in strokes (no font), darker under the pointer.
    v.push_back({"btn_help_tip", 16, 16, 4, false, [](const Frame& f) {
                     const Rgb c = f.state == 3 ? Hex(0xcccccc) : f.state == 0 ? Hex(0x999999) : kAccent;
                     const double line = f.Line(1.2), cx = f.w / 2.0;
                     SetColor(f.cr, c);
                     cairo_set_line_width(f.cr, line);
                     cairo_arc(f.cr, cx, f.h / 2.0, f.w / 2.0 - line / 2, 0, 2 * kPi);
                     cairo_stroke(f.cr);
                     // The hook: an arc over the top, then down to the stem.
                     cairo_set_line_cap(f.cr, CAIRO_LINE_CAP_ROUND);
                     cairo_arc(f.cr, cx, f.P(6.3), f.P(2.3), kPi * 1.1, kPi * 2.25);
                     cairo_line_to(f.cr, cx, f.P(9.6));
                     cairo_stroke(f.cr);
                     cairo_arc(f.cr, cx, f.P(11.9), f.Line(0.9), 0, 2 * kPi);
                     cairo_fill(f.cr);
                 }});
    v.push_back({"btn_ok", 40, 32, 4, false, [](const Frame& f) {
                     Box(f, 0, 0, f.w, f.h, f.P(4),
                         Pick4(f.state, kAccent, kAccentHover, kAccentPush, kAccentOff), nullptr);
                 }});
    v.push_back({"btn_cancel", 40, 32, 4, false, [](const Frame& f) {
                     Rgb face = Pick4(f.state, kWhite, kWhite, kAccentTint, kDisabledFace);
                     Rgb border = Pick4(f.state, kBorder, kAccent, kAccent, kBorderLight);
                     Box(f, 0, 0, f.w, f.h, f.P(4), face, &border);
                 }});
    return v;
}

// ---- check boxes and radios ----
std::vector<Image> CheckImages() {
    std::vector<Image> v;
    // Printer card: normal, hover, pushed, disabled, then the same checked.
    v.push_back({"check_bk", 40, 40, 8, false, [](const Frame& f) {
                     bool on = f.state >= 4;
                     int st = f.state % 4;
                     Rgb face = st == 3 ? kDisabledFace : on ? Hex(0xf7f8fe) : kWhite;
                     Rgb border = st == 3 ? kBorderLight : on || st != 0 ? kAccent : kBorderLight;
                     Box(f, 0, 0, f.w, f.h, f.P(6), face, &border, on ? 2 : 1);
                 }});
    v.push_back({"checkbox", 16, 16, 8, false, [](const Frame& f) {
                     bool on = f.state >= 4;
                     int st = f.state % 4;
                     if (on) {
                         TickBox(f, st == 3 ? kAccentOff : st == 0 ? kAccent : kAccentHover);
                     } else {
                         Rgb border = st == 3 ? kBorderLight : st == 0 ? Hex(0xc8c8c8) : kAccent;
                         Box(f, 0, 0, f.w, f.h, f.P(3), st == 3 ? kDisabledFace : kWhite, &border);
                     }
                 }});
    // The tree's check box: unchecked, checked, partly checked (each normal,
    // hover, pushed), then the fixed check (checked, greyed).
    v.push_back({"tree_check", 16, 16, 10, false, [](const Frame& f) {
                     int kind = f.state / 3, st = f.state % 3;
                     if (f.state == 9) {
                         TickBox(f, kAccentOff);
                     } else if (kind == 1) {
                         TickBox(f, st == 0 ? kAccent : st == 1 ? kAccentHover : kAccentPush);
                     } else {
                         Rgb border = st == 0 && kind == 0 ? Hex(0xc8c8c8) : kAccent;
                         Box(f, 0, 0, f.w, f.h, f.P(3), st == 2 ? kAccentTint : kWhite, &border);
                         if (kind == 2) {
                             double inset = f.P(4);
                             Box(f, inset, inset, f.w - 2 * inset, f.h - 2 * inset, f.P(1), kAccent, nullptr);
                         }
                     }
                 }});
    v.push_back({"radio_watermark", 16, 16, 2, false, [](const Frame& f) {
                     double lw = f.Line();
                     cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w / 2.0 - lw / 2, 0, 2 * kPi);
                     SetColor(f.cr, kWhite);
                     cairo_fill_preserve(f.cr);
                     cairo_set_line_width(f.cr, lw);
                     SetColor(f.cr, f.state ? kAccent : Hex(0xc8c8c8));
                     cairo_stroke(f.cr);
                     if (f.state) {
                         cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w * 0.25, 0, 2 * kPi);
                         SetColor(f.cr, kAccent);
                         cairo_fill(f.cr);
                     }
                 }});
    // Tab-like radio: normal, hover, checked.
    v.push_back({"page_headfooter_tab_focus", 60, 28, 3, false, [](const Frame& f) {
                     // The checked tab keeps a light face: its text keeps
                     // the control's one text colour in every state.
                     Rgb face = f.state == 2 ? kAccentTint : kWhite;
                     Rgb border = f.state == 0 ? kBorder : kAccent;
                     Box(f, 0, 0, f.w, f.h, f.P(4), face, &border);
                 }});
    // Alignment glyph: normal, hover, pushed, disabled, then checked.
    v.push_back({"page_headfooter_tab", 16, 16, 8, false, [](const Frame& f) {
                     Rgb c = f.state >= 4       ? kAccent
                             : f.state % 4 == 3 ? Hex(0xcccccc)
                             : f.state % 4 == 0 ? kGrey
                                                : kAccent;
                     double lw = f.Line(2);
                     for (int i = 0; i < 3; ++i) {
                         double len = i == 1 ? f.P(8) : f.P(12);
                         cairo_rectangle(f.cr, f.P(2), f.P(3) + i * f.P(4), len, lw);
                     }
                     SetColor(f.cr, c);
                     cairo_fill(f.cr);
                 }});
    return v;
}

// ---- edits ----
std::vector<Image> EditImages() {
    std::vector<Image> v;
    v.push_back({"edit", 40, 32, 4, false, [](const Frame& f) {
                     Rgb face = f.state == 3 ? kDisabledFace : kWhite;
                     Rgb border = Pick4(f.state, kBorder, Hex(0xbbbbbb), kAccent, kBorderLight);
                     Box(f, 0, 0, f.w, f.h, f.P(4), face, &border);
                 }});
    return v;
}

// ---- colour picker ----
std::vector<Image> ColourPickerImages() {
    std::vector<Image> v;
    v.push_back({"color_pick_sel", 6, 6, 1, true, [](const Frame& f) {
                     cairo_arc(f.cr, 3, 3, 2.5, 0, 2 * kPi);
                     cairo_set_line_width(f.cr, 1);
                     SetColor(f.cr, kWhite);
                     cairo_stroke_preserve(f.cr);
                     cairo_arc(f.cr, 3, 3, 3, 0, 2 * kPi);
                     SetColor(f.cr, Hex(0x333333), 0.6);
                     cairo_stroke(f.cr);
                 }});
    // The hue slider's rail: hue 0 (red) at the top to 360 at the bottom,
    // as the slider's values run.
    v.push_back({"color_hue_rail", 8, 182, 1, false, [](const Frame& f) {
                     cairo_pattern_t* hues = cairo_pattern_create_linear(0, 0, 0, f.h);
                     const Rgb stops[] = {Hex(0xff0000), Hex(0xffff00), Hex(0x00ff00), Hex(0x00ffff),
                                          Hex(0x0000ff), Hex(0xff00ff), Hex(0xff0000)};
                     for (int i = 0; i < 7; ++i)
                         cairo_pattern_add_color_stop_rgb(hues, i / 6.0, stops[i].r, stops[i].g, stops[i].b);
                     cairo_rectangle(f.cr, 0, 0, f.w, f.h);
                     cairo_set_source(f.cr, hues);
                     cairo_fill(f.cr);
                     cairo_pattern_destroy(hues);
                 }});
    return v;
}

// ---- pictures ----
std::vector<Image> PictureImages() {
    std::vector<Image> v;
    v.push_back({"default_photo", 40, 40, 1, false, [](const Frame& f) {
                     Disc(f, Hex(0xe6e7f5));
                     SetColor(f.cr, Hex(0xa9addf));
                     cairo_arc(f.cr, f.w / 2.0, f.h * 0.4, f.w * 0.17, 0, 2 * kPi);
                     cairo_fill(f.cr);
                     cairo_save(f.cr);
                     cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w / 2.0, 0, 2 * kPi);
                     cairo_clip(f.cr);
                     cairo_arc(f.cr, f.w / 2.0, f.h * 0.98, f.w * 0.32, 0, 2 * kPi);
                     cairo_fill(f.cr);
                     cairo_restore(f.cr);
                 }});
    v.push_back({"logo", 32, 32, 1, false, [](const Frame& f) {
                     Box(f, 0, 0, f.w, f.h, f.P(7), kAccent, nullptr);
                     SetColor(f.cr, kWhite);
                     cairo_rectangle(f.cr, f.P(10), f.P(7), f.P(12), f.P(6));
                     cairo_fill(f.cr);
                     RoundRectPath(f.cr, f.P(6), f.P(12), f.P(20), f.P(10), f.P(2));
                     cairo_fill(f.cr);
                     SetColor(f.cr, kAccent);
                     cairo_rectangle(f.cr, f.P(10), f.P(18), f.P(12), f.P(3));
                     cairo_fill(f.cr);
                     SetColor(f.cr, kWhite);
                     cairo_rectangle(f.cr, f.P(10), f.P(20), f.P(12), f.P(6));
                     cairo_fill(f.cr);
                 }});
    return v;
}

// ---- image-frame skins ----
std::vector<Image> FrameSkinImages() {
    std::vector<Image> v;
    v.push_back({"drag_bk", 60, 60, 2, false, [](const Frame& f) {
                     Box(f, 0, 0, f.w, f.h, f.P(6), f.state ? kAccentTint : Hex(0xfafafa), nullptr);
                     DashedRect(f, 0, 0, f.w, f.h, f.P(6), f.state ? kAccent : Hex(0xc8c8c8));
                 }});
    v.push_back({"tv_data_bk", 40, 40, 4, true, [](const Frame& f) {
                     Rgb face = f.state == 3 ? kDisabledFace : kWhite;
                     Rgb border = Pick4(f.state, Hex(0xeeeeee), kAccent, kAccent, kBorderLight);
                     Box(f, 0, 0, f.w, f.h, 6, face, &border, f.state == 2 ? 2 : 1);
                 }});
    v.push_back({"enable_combo_bk", 40, 30, 3, false, [](const Frame& f) {
                     Rgb border = f.state == 0 ? kBorder : kAccent;
                     Box(f, 0, 0, f.w, f.h, f.P(4), f.state == 2 ? kAccentTint : kWhite, &border);
                 }});
    v.push_back({"add_image_water_bk", 60, 60, 3, false, [](const Frame& f) {
                     Box(f, 0, 0, f.w, f.h, f.P(6), f.state == 2 ? kAccentTint : Hex(0xfafafa), nullptr);
                     DashedRect(f, 0, 0, f.w, f.h, f.P(6), f.state ? kAccent : Hex(0xc8c8c8));
                 }});
    v.push_back({"preview_line_rect", 20, 20, 1, false, [](const Frame& f) {
                     // Solid: a dashed edge would stretch into uneven dashes
                     // between the nine-patch corners.
                     double lw = f.Line();
                     cairo_rectangle(f.cr, lw / 2, lw / 2, f.w - lw, f.h - lw);
                     cairo_set_line_width(f.cr, lw);
                     SetColor(f.cr, kAccent);
                     cairo_stroke(f.cr);
                 }});
    // The page-number editor's distance icons: a page outline in grey with
    // the edge the distance is measured from in the accent colour.
    for (int edge = 0; edge < 4; ++edge) {
        static const char* const kNames[] = {"pagenum_pos_top", "pagenum_pos_bottom", "pagenum_pos_left",
                                             "pagenum_pos_right"};
        v.push_back({kNames[edge], 16, 16, 1, false, [edge](const Frame& f) {
                         const double lw = f.Line();
                         const double x = f.P(3), y = f.P(2), w = f.P(10), h = f.P(12);
                         cairo_rectangle(f.cr, x + lw / 2, y + lw / 2, w - lw, h - lw);
                         cairo_set_line_width(f.cr, lw);
                         SetColor(f.cr, kGrey);
                         cairo_stroke(f.cr);
                         const double bar = f.Line(2);
                         SetColor(f.cr, kAccent);
                         if (edge == 0) cairo_rectangle(f.cr, x, y, w, bar);
                         if (edge == 1) cairo_rectangle(f.cr, x, y + h - bar, w, bar);
                         if (edge == 2) cairo_rectangle(f.cr, x, y, bar, h);
                         if (edge == 3) cairo_rectangle(f.cr, x + w - bar, y, bar, h);
                         cairo_fill(f.cr);
                     }});
    }
    v.push_back({"magin_preview_verline", 2, 8, 1, false, [](const Frame& f) {
                     cairo_rectangle(f.cr, 0, 0, f.Line(), f.P(4));
                     SetColor(f.cr, kAccent);
                     cairo_fill(f.cr);
                 }});
    // Remote roaming printing: a document travels through the cloud.
    v.push_back(LoginImage("login_banner0", 200, 160, [](cairo_t* cr) {
        LoginBackdrop(cr);
        LoginCloud(cr, 40, 36, kLoginAccentLight);
        LoginPrinter(cr, 60, 62);
        LoginPhone(cr, 142, 30);
    }));
    // Multi-share printing: several people on one printer.
    v.push_back(LoginImage("login_banner1", 200, 160, [](cairo_t* cr) {
        LoginBackdrop(cr);
        LoginPrinter(cr, 60, 58);
        LoginPerson(cr, 36, 30, kLoginAccentLight);
        LoginPerson(cr, 100, 22, kLoginOrange);
        LoginPerson(cr, 164, 30, kGreen);
    }));
    // Secure scan print.
    v.push_back(LoginImage("login_banner2", 200, 160, [](cairo_t* cr) {
        LoginBackdrop(cr);
        LoginPrinter(cr, 44, 62);
        LoginShield(cr, 146, 26);
    }));
    // Print anytime, anywhere.
    v.push_back(LoginImage("login_banner3", 200, 160, [](cairo_t* cr) {
        LoginBackdrop(cr);
        LoginPhone(cr, 30, 50);
        LoginWaves(cr, 70, 76);
        LoginPrinter(cr, 94, 58);
    }));
    // The carousel's page dots: the page on show and the others.
    v.push_back(LoginImage("login_radio_long", 16, 6,
                           [](cairo_t* cr) { LoginFillRound(cr, 0, 0, 16, 6, 3, kAccent); }));
    v.push_back(
        LoginImage("login_radio_short", 6, 6, [](cairo_t* cr) { LoginCircle(cr, 3, 3, 3, kLoginGreyDot); }));
    return v;
}

// ---- about dialog ----
std::vector<Image> AboutImages() {
    std::vector<Image> v;
    // The header band: a soft accent wash with the product's printer and
    // cloud on the right (the dialog's texts stand on the left).
    v.push_back(LoginImage("about_bk", 558, 150, [](cairo_t* cr) {
        cairo_pattern_t* wash = cairo_pattern_create_linear(0, 0, 558, 150);
        cairo_pattern_add_color_stop_rgb(wash, 0, 0xf3 / 255.0, 0xf4 / 255.0, 0xfc / 255.0);
        cairo_pattern_add_color_stop_rgb(wash, 1, 0xe2 / 255.0, 0xe4 / 255.0, 0xf8 / 255.0);
        cairo_rectangle(cr, 0, 0, 558, 150);
        cairo_set_source(cr, wash);
        cairo_fill(cr);
        cairo_pattern_destroy(wash);
        LoginCircle(cr, 462, 80, 62, kWhite, 0.6);
        LoginCircle(cr, 380, 28, 6, kLoginAccentLight, 0.8);
        LoginCircle(cr, 538, 124, 8, kLoginAccentLight, 0.8);
        LoginCloud(cr, 420, 34, kLoginAccentLight);
        LoginPrinter(cr, 432, 56, 0.9);
    }));
    // The product's logo, large.
    v.push_back({"about_logo", 64, 64, 1, false, [](const Frame& f) {
                     Box(f, 0, 0, f.w, f.h, f.P(14), kAccent, nullptr);
                     SetColor(f.cr, kWhite);
                     cairo_rectangle(f.cr, f.P(20), f.P(14), f.P(24), f.P(12));
                     cairo_fill(f.cr);
                     RoundRectPath(f.cr, f.P(12), f.P(24), f.P(40), f.P(20), f.P(4));
                     cairo_fill(f.cr);
                     SetColor(f.cr, kAccent);
                     cairo_rectangle(f.cr, f.P(20), f.P(36), f.P(24), f.P(6));
                     cairo_fill(f.cr);
                     SetColor(f.cr, kWhite);
                     cairo_rectangle(f.cr, f.P(20), f.P(40), f.P(24), f.P(12));
                     cairo_fill(f.cr);
                 }});
    return v;
}

// ---- the update window ----
std::vector<Image> UpdateWindowImages() {
    std::vector<Image> v;
    // Its three banners share a wash in the accent colour with a cloud; the
    // checking one carries a magnifier, the offer an upward arrow (the
    // version text stands on it, white), the up-to-date one a check mark.
    auto updateWash = [](cairo_t* cr) {
        cairo_pattern_t* wash = cairo_pattern_create_linear(0, 0, 366, 200);
        cairo_pattern_add_color_stop_rgb(wash, 0, 0x6a / 255.0, 0x72 / 255.0, 0xd6 / 255.0);
        cairo_pattern_add_color_stop_rgb(wash, 1, 0x4a / 255.0, 0x52 / 255.0, 0xb0 / 255.0);
        cairo_rectangle(cr, 0, 0, 366, 200);
        cairo_set_source(cr, wash);
        cairo_fill(cr);
        cairo_pattern_destroy(wash);
        LoginCircle(cr, 40, 30, 8, kWhite, 0.25);
        LoginCircle(cr, 330, 160, 12, kWhite, 0.2);
        LoginCloud(cr, 250, 36, kWhite);
    };
    v.push_back(LoginImage("update_check_banner", 366, 200, [updateWash](cairo_t* cr) {
        updateWash(cr);
        LoginCircle(cr, 183, 100, 46, kWhite, 0.95);
        cairo_set_line_width(cr, 7);
        SetColor(cr, kAccent);
        cairo_arc(cr, 176, 93, 20, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 191, 108);
        cairo_line_to(cr, 206, 123);
        cairo_stroke(cr);
    }));
    v.push_back(LoginImage("update_version_banner", 366, 200, [updateWash](cairo_t* cr) {
        updateWash(cr);
        LoginCircle(cr, 183, 78, 40, kWhite, 0.95);
        SetColor(cr, kAccent);
        cairo_move_to(cr, 183, 50);
        cairo_line_to(cr, 207, 80);
        cairo_line_to(cr, 193, 80);
        cairo_line_to(cr, 193, 104);
        cairo_line_to(cr, 173, 104);
        cairo_line_to(cr, 173, 80);
        cairo_line_to(cr, 159, 80);
        cairo_close_path(cr);
        cairo_fill(cr);
    }));
    v.push_back(LoginImage("update_lastest_banner", 366, 200, [updateWash](cairo_t* cr) {
        updateWash(cr);
        LoginCircle(cr, 183, 100, 46, kWhite, 0.95);
        cairo_set_line_width(cr, 8);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        SetColor(cr, kGreen);
        cairo_move_to(cr, 163, 100);
        cairo_line_to(cr, 178, 115);
        cairo_line_to(cr, 205, 86);
        cairo_stroke(cr);
    }));
    // Three dots of falling strength: the checking panel's busy sign.
    v.push_back({"update_loading", 48, 12, 1, false, [](const Frame& f) {
                     for (int i = 0; i < 3; ++i) {
                         cairo_arc(f.cr, f.P(6 + 18 * i), f.h / 2.0, f.P(5), 0, 2 * kPi);
                         SetColor(f.cr, kAccent, 1.0 - 0.3 * i);
                         cairo_fill(f.cr);
                     }
                 }});
    return v;
}

// ---- small dialogs of the main window ----
std::vector<Image> SmallDialogImages() {
    std::vector<Image> v;
    // The delete confirmation's icon: a red disc with a white bin.
    v.push_back({"big_delete", 48, 48, 1, false, [](const Frame& f) {
                     Disc(f, kRed);
                     SetColor(f.cr, kWhite);
                     cairo_rectangle(f.cr, f.P(15), f.P(14), f.P(18), f.Line(2.5));
                     cairo_rectangle(f.cr, f.P(21), f.P(11), f.P(6), f.Line(2.5));
                     cairo_fill(f.cr);
                     RoundRectPath(f.cr, f.P(17), f.P(18), f.P(14), f.P(18), f.P(2));
                     cairo_fill(f.cr);
                     SetColor(f.cr, kRed);
                     cairo_rectangle(f.cr, f.P(21), f.P(21), f.Line(1.5), f.P(12));
                     cairo_rectangle(f.cr, f.P(25.5), f.P(21), f.Line(1.5), f.P(12));
                     cairo_fill(f.cr);
                 }});
    // The add-success dialog's icon: a green disc with a check mark.
    v.push_back({"add_success", 56, 56, 1, false, [](const Frame& f) {
                     Disc(f, kGreen);
                     CheckMark(f, 0, 0, f.w, kWhite, f.Line(4));
                 }});
    // The scan-print notice's icon: a code's three finder squares in white
    // on the accent disc (the service's real codes are drawn by the program
    // from their addresses, see the "qrcode" skins).
    v.push_back({"scan_ico", 48, 48, 1, false, [](const Frame& f) {
                     Disc(f, kAccent);
                     QrGlyph(f, 14, 14);
                 }});
    // The printers' icons, one per state, each with its colour and its
    // marks (see PrinterMarks): offline, online, charged offline, charged
    // online; 40 units for the dialogs' headers, 28 for the rows of the
    // printer lists.
    struct PrinterIcon {
        const char* name;
        unsigned colour;
        PrinterMarks marks;
    };
    for (int side : {40, 28})
        for (const PrinterIcon& icon : {PrinterIcon{"printer_offline_ico", 0xc5c8ce, {true, false}},
                                        PrinterIcon{"printer_ico_line", 0x5760c9, {false, false}},
                                        PrinterIcon{"printer_pay_ico", 0xd9c38c, {true, true}},
                                        PrinterIcon{"printer_pay_ico_line", 0xff9900, {false, true}}}) {
            const std::string name = std::string(side == 28 ? "small_" : "") + icon.name;
            v.push_back({name, side, side, 1, false,
                         [icon](const Frame& f) { PrinterOnFace(f, Hex(icon.colour), icon.marks); }});
        }
    // A printer of no particular state (one offered for adding, the
    // printer-range dialog's heading): the plain printer in grey.
    v.push_back({"printer_ico", 40, 40, 1, false, [](const Frame& f) { PrinterOnFace(f, Hex(0xc5c8ce)); }});
    return v;
}

// ---- sharing dialogs ----
std::vector<Image> SharingImages() {
    std::vector<Image> v;
    // The share dialog's two other ways to share: WeChat (two speech
    // bubbles on green) and the QR code (finder squares on the accent).
    v.push_back({"share_wechat", 44, 44, 1, false, [](const Frame& f) {
                     Disc(f, kGreen);
                     SetColor(f.cr, kWhite);
                     cairo_save(f.cr);
                     cairo_translate(f.cr, f.P(18), f.P(19));
                     cairo_scale(f.cr, f.P(9), f.P(7.5));
                     cairo_arc(f.cr, 0, 0, 1, 0, 2 * kPi);
                     cairo_restore(f.cr);
                     cairo_fill(f.cr);
                     SetColor(f.cr, kGreen);
                     cairo_arc(f.cr, f.P(15), f.P(18), f.Line(1.5), 0, 2 * kPi);
                     cairo_arc(f.cr, f.P(21), f.P(18), f.Line(1.5), 0, 2 * kPi);
                     cairo_fill(f.cr);
                     cairo_save(f.cr);
                     cairo_translate(f.cr, f.P(27), f.P(26));
                     cairo_scale(f.cr, f.P(8), f.P(6.5));
                     cairo_arc(f.cr, 0, 0, 1, 0, 2 * kPi);
                     cairo_restore(f.cr);
                     SetColor(f.cr, kWhite);
                     cairo_fill_preserve(f.cr);
                     Stroke(f.cr, kGreen, f.Line(1.5));
                 }});
    v.push_back({"share_qrcode", 44, 44, 1, false, [](const Frame& f) {
                     Disc(f, kAccent);
                     QrGlyph(f, 12, 12);
                 }});
    // "fail to load": a red disc with a white cross.
    v.push_back({"big_error", 48, 48, 1, false, [](const Frame& f) {
                     Disc(f, kRed);
                     Cross(f, f.w / 2.0, f.h / 2.0, f.w * 0.18, kWhite, f.Line(4));
                 }});
    // "Please wait...": three quarters of a ring in the accent.
    v.push_back({"share_loading", 40, 40, 1, false, [](const Frame& f) {
                     cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w / 2.0 - f.P(4), 0, 2 * kPi);
                     Stroke(f.cr, kAccentTint, f.Line(4));
                     cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w / 2.0 - f.P(4), -kPi / 2, kPi);
                     Stroke(f.cr, kAccent, f.Line(4));
                 }});
    // The busy spinner: twelve spokes round the centre, one frame per step
    // of the bright spoke going clockwise, the spokes behind it fading.
    // White for the dark loading page, the accent on white panels.
    for (const auto& [name, size, colour] :
         {std::tuple{"loading_white", 32, kWhite}, std::tuple{"loading_accent", 40, kAccent}}) {
        v.push_back({name, size, size, kSpinnerFrames, false, [colour = colour, size = size](const Frame& f) {
                         const double c = f.w / 2.0, outer = f.w / 2.0 - f.Line(2), inner = outer * 0.5;
                         for (int k = 0; k < kSpinnerFrames; ++k) {
                             const double a = -kPi / 2 + 2 * kPi * k / kSpinnerFrames;
                             // How many steps this spoke lags the bright one.
                             const int behind = (f.state - k + kSpinnerFrames) % kSpinnerFrames;
                             cairo_move_to(f.cr, c + inner * std::cos(a), c + inner * std::sin(a));
                             cairo_line_to(f.cr, c + outer * std::cos(a), c + outer * std::sin(a));
                             Stroke(f.cr, colour, f.Line(size / 12.0), 1.0 - 0.07 * behind);
                         }
                     }});
    }
    return v;
}

// ---- the advanced-features page ----
std::vector<Image> AdvancedPageImages() {
    std::vector<Image> v;
    // The feature tiles' icons: a white page on a coloured rounded square,
    // marked with what the feature adds (margins, a watermark, a number, a
    // header or footer band); "HD" for high-definition printing; the
    // features not available yet share one grey page.
    struct FeatureIcon {
        const char* name;
        unsigned colour;
        int mark;  // 0 margins, 1 watermark, 2 number, 3 header, 4 footer, 5 HD, 6 none
    };
    for (const FeatureIcon& icon :
         {FeatureIcon{"tv_item_margin", 0x5760c9, 0}, FeatureIcon{"tv_item_watermark", 0x2d8cf0, 1},
          FeatureIcon{"tv_item_number", 0x19be6b, 2}, FeatureIcon{"tv_item_header", 0xf27f48, 3},
          FeatureIcon{"tv_item_footer", 0xff9900, 4}, FeatureIcon{"tv_item_hd", 0xed4014, 5},
          FeatureIcon{"tv_item_offline", 0xc5c8ce, 6}}) {
        v.push_back({icon.name, 40, 40, 1, false, [icon](const Frame& f) {
                         Box(f, 0, 0, f.w, f.h, f.P(8), Hex(icon.colour), nullptr);
                         const Rgb face = Hex(icon.colour);
                         if (icon.mark == 5) {
                             // "HD" in strokes, not from a font: the image
                             // is the same on every machine, and the tool
                             // loads no font library.
                             SetColor(f.cr, kWhite);
                             cairo_set_line_width(f.cr, f.P(2.4));
                             cairo_set_line_cap(f.cr, CAIRO_LINE_CAP_ROUND);
                             const double top = f.P(14), bottom = f.P(26), mid = f.P(20);
                             // H
                             cairo_move_to(f.cr, f.P(9), top);
                             cairo_line_to(f.cr, f.P(9), bottom);
                             cairo_move_to(f.cr, f.P(17), top);
                             cairo_line_to(f.cr, f.P(17), bottom);
                             cairo_move_to(f.cr, f.P(9), mid);
                             cairo_line_to(f.cr, f.P(17), mid);
                             // D: a stem and a half ellipse
                             cairo_move_to(f.cr, f.P(22), top);
                             cairo_line_to(f.cr, f.P(22), bottom);
                             cairo_stroke(f.cr);
                             cairo_save(f.cr);
                             cairo_translate(f.cr, f.P(24), mid);
                             cairo_scale(f.cr, f.P(7), f.P(6));
                             cairo_arc(f.cr, 0, 0, 1, -M_PI / 2, M_PI / 2);
                             cairo_restore(f.cr);
                             cairo_move_to(f.cr, f.P(22), top);
                             cairo_line_to(f.cr, f.P(24), top);
                             cairo_move_to(f.cr, f.P(22), bottom);
                             cairo_line_to(f.cr, f.P(24), bottom);
                             cairo_stroke(f.cr);
                             return;
                         }
                         // The page.
                         Box(f, f.P(11), f.P(8), f.P(18), f.P(24), f.P(2), kWhite, nullptr);
                         SetColor(f.cr, face);
                         switch (icon.mark) {
                             case 0: {  // the printable area inside the margins
                                 const double lw = f.Line();
                                 cairo_rectangle(f.cr, f.P(14) + lw / 2, f.P(11) + lw / 2, f.P(12) - lw,
                                                 f.P(18) - lw);
                                 const double dash = f.P(2);
                                 cairo_set_dash(f.cr, &dash, 1, 0);
                                 Stroke(f.cr, face, lw);
                                 cairo_set_dash(f.cr, nullptr, 0, 0);
                                 break;
                             }
                             case 1:  // a slanted band across the page
                                 cairo_move_to(f.cr, f.P(13), f.P(27));
                                 cairo_line_to(f.cr, f.P(27), f.P(13));
                                 Stroke(f.cr, face, f.Line(3), 0.6);
                                 break;
                             case 2:  // a small number box at the bottom
                                 cairo_rectangle(f.cr, f.P(17), f.P(25), f.P(6), f.P(4));
                                 cairo_fill(f.cr);
                                 break;
                             case 3:  // a band at the top
                                 cairo_rectangle(f.cr, f.P(13), f.P(10), f.P(14), f.P(3));
                                 cairo_fill(f.cr);
                                 break;
                             case 4:  // a band at the bottom
                                 cairo_rectangle(f.cr, f.P(13), f.P(27), f.P(14), f.P(3));
                                 cairo_fill(f.cr);
                                 break;
                             default:  // lines of text
                                 for (double y : {13.0, 18.0, 23.0})
                                     cairo_rectangle(f.cr, f.P(14), f.P(y), f.P(12), f.Line(2));
                                 cairo_fill(f.cr);
                                 break;
                         }
                     }});
    }
    return v;
}

// Every image, in the order the tool writes them; the skins find them by name.
std::vector<Image> Images() {
    std::vector<Image> v;
    for (auto part : {&ToastImages, &MessageBoxImages, &PopupMenuImages, &CheckImages, &EditImages,
                      &ColourPickerImages, &PictureImages, &FrameSkinImages, &AboutImages,
                      &UpdateWindowImages, &SmallDialogImages, &SharingImages, &AdvancedPageImages}) {
        std::vector<Image> images = part();
        v.insert(v.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
    }
    return v;
}

bool Write(const Image& img, double s, const std::string& path) {
    int fw = static_cast<int>(std::round(img.w * s)), fh = static_cast<int>(std::round(img.h * s));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, fw * img.frames, fh);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < img.frames; ++i) {
        cairo_save(cr);
        cairo_rectangle(cr, i * fw, 0, fw, fh);
        cairo_clip(cr);
        cairo_translate(cr, i * fw, 0);
        img.draw(Frame{cr, s, fw, fh, i});
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawimages OUTDIR\n");
        return 2;
    }
    std::string out = argv[1];
    mkdir(out.c_str(), 0755);
    mkdir((out + "/img").c_str(), 0755);
    mkdir((out + "/img150").c_str(), 0755);
    for (const Image& img : Images()) {
        if (!Write(img, 1.0, out + "/img/" + img.name + ".png")) return 1;
        if (!img.only100 && !Write(img, 1.5, out + "/img150/" + img.name + ".png")) return 1;
    }
    return 0;
}
