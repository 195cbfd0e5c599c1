// The pens of the image tool (drawimages.cpp): colours, the frame a drawing
// gets, the shapes several images share and the login window's pictures.
// Only the tool includes it.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace drawkit {

inline constexpr double kPi = 3.14159265358979323846;
// The frames of the busy spinner (one turn).
inline constexpr int kSpinnerFrames = 12;

struct Rgb {
    double r, g, b;
};
inline constexpr Rgb Hex(unsigned v) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

inline const Rgb kAccent = Hex(0x5760c9);
inline const Rgb kAccentHover = Hex(0x6a72d6);
inline const Rgb kAccentPush = Hex(0x4a52b0);
inline const Rgb kAccentOff = Hex(0xb7bbe6);
inline const Rgb kAccentTint = Hex(0xf0f1fb);
inline const Rgb kWhite = Hex(0xffffff);
inline const Rgb kBorder = Hex(0xdddddd);
inline const Rgb kBorderLight = Hex(0xe8e8e8);
inline const Rgb kGrey = Hex(0x999999);
inline const Rgb kDisabledFace = Hex(0xf5f5f5);
inline const Rgb kGreen = Hex(0x19be6b);
inline const Rgb kRed = Hex(0xed4014);
inline const Rgb kOrange = Hex(0xf27f48);

// The drawing context of one frame: s the scale (1 or 1.5), the frame's
// size in pixels.
struct Frame {
    cairo_t* cr;
    double s;
    int w, h;
    int state;
    // A length of the 100 % image in pixels of this one, whole.
    double P(double v) const { return std::round(v * s); }
    // A line width: 1 at 100 %, 2 at 150 % (whole pixels both times).
    double Line(double v = 1) const { return std::max(1.0, std::round(v * s)); }
};

inline void SetColor(cairo_t* cr, Rgb c, double a = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

inline void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

// A filled rounded rectangle with a border inside it, edges on whole pixels.
inline void Box(const Frame& f, double x, double y, double w, double h, double r, Rgb face, const Rgb* border,
                double borderWidth = 1, double faceAlpha = 1) {
    cairo_t* cr = f.cr;
    double lw = f.Line(borderWidth);
    RoundRectPath(cr, x, y, w, h, r);
    SetColor(cr, face, faceAlpha);
    cairo_fill(cr);
    if (!border) return;
    RoundRectPath(cr, x + lw / 2, y + lw / 2, w - lw, h - lw, std::max(0.0, r - lw / 2));
    cairo_set_line_width(cr, lw);
    SetColor(cr, *border);
    cairo_stroke(cr);
}

// A soft shadow around a rounded panel inset by `inset` pixels.
inline void ShadowPanel(const Frame& f, double inset, double radius) {
    cairo_t* cr = f.cr;
    for (int i = static_cast<int>(inset); i >= 1; --i) {
        double a = 0.018 * (inset - i + 1) / inset * 2.2;
        RoundRectPath(cr, inset - i, inset - i + f.P(1), f.w - 2 * (inset - i),
                      f.h - 2 * (inset - i) - f.P(1), radius + i);
        SetColor(cr, Hex(0x000000), a);
        cairo_fill(cr);
    }
    Box(f, inset, inset, f.w - 2 * inset, f.h - 2 * inset, radius, kWhite, &kBorderLight);
}

inline void Stroke(cairo_t* cr, Rgb c, double width, double alpha = 1) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColor(cr, c, alpha);
    cairo_stroke(cr);
}

inline void Disc(const Frame& f, Rgb c) {
    cairo_arc(f.cr, f.w / 2.0, f.h / 2.0, f.w / 2.0, 0, 2 * kPi);
    SetColor(f.cr, c);
    cairo_fill(f.cr);
}

// A code's three finder squares (rings) and two modules in white, 20 units
// square with its top left at (x, y).
inline void QrGlyph(const Frame& f, double x, double y) {
    SetColor(f.cr, kWhite);
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {12.0, 0.0}, {0.0, 12.0}}) {
        cairo_rectangle(f.cr, f.P(x + dx), f.P(y + dy), f.P(8), f.P(8));
        cairo_rectangle(f.cr, f.P(x + dx + 2), f.P(y + dy + 2), f.P(4), f.P(4));
    }
    cairo_rectangle(f.cr, f.P(x + 13), f.P(y + 13), f.P(3), f.P(3));
    cairo_rectangle(f.cr, f.P(x + 17), f.P(y + 17), f.P(3), f.P(3));
    cairo_set_fill_rule(f.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(f.cr);
    cairo_set_fill_rule(f.cr, CAIRO_FILL_RULE_WINDING);
}

// What a printer icon shows besides the printer, so that its state reads
// without its colour (in greyscale, to a colour-blind user): a slash across
// it while it is offline, a coin with the yuan sign while it charges for
// prints.
struct PrinterMarks {
    bool offline = false;
    bool charged = false;
};

// A printer in white on a rounded square of its state colour: paper going
// in, the body with its output slot and light, the printed sheet with lines
// of text; then the marks of its state, each cut out of the printer by a
// margin of the face colour.  Designed on 40 units and drawn at the frame's
// size, every edge on a whole pixel.
inline void PrinterOnFace(const Frame& f, Rgb face, PrinterMarks marks = {}) {
    cairo_t* cr = f.cr;
    const double k = f.w / 40.0;
    auto U = [k](double v) { return std::round(v * k); };
    const double line = std::max(1.0, U(1.5));
    RoundRectPath(cr, 0, 0, f.w, f.h, U(8));
    SetColor(cr, face);
    cairo_fill(cr);
    SetColor(cr, kWhite);
    cairo_rectangle(cr, U(13), U(8), U(14), U(7));
    cairo_fill(cr);
    RoundRectPath(cr, U(7), U(14), U(26), U(13), U(3));
    cairo_fill(cr);
    SetColor(cr, face);
    cairo_rectangle(cr, U(11), U(22), U(18), line);
    cairo_fill(cr);
    cairo_arc(cr, U(28), U(18), std::max(1.0, U(1.5)), 0, 2 * kPi);
    cairo_fill(cr);
    SetColor(cr, kWhite);
    cairo_rectangle(cr, U(13), U(24), U(14), U(9));
    cairo_fill(cr);
    SetColor(cr, face);
    cairo_rectangle(cr, U(15), U(27), U(10), line);
    cairo_rectangle(cr, U(15), U(30), U(7), line);
    cairo_fill(cr);
    if (marks.offline) {
        // From the top left to the bottom right corner, over a wider band of
        // the face that parts it from the printer.
        cairo_move_to(cr, U(7), U(7));
        cairo_line_to(cr, U(33), U(33));
        Stroke(cr, face, std::max(3.0, U(6)));
        cairo_move_to(cr, U(7), U(7));
        cairo_line_to(cr, U(33), U(33));
        Stroke(cr, kWhite, std::max(1.0, U(2.5)));
    }
    if (marks.charged) {
        // At the top right, over the paper's corner: a white coin in a ring
        // of the face, the yuan sign on it in the face colour (its lines on
        // whole pixels).
        const double cx = U(30), cy = U(10), r = U(7.5);
        cairo_arc(cr, cx, cy, r + std::max(1.0, U(1.5)), 0, 2 * kPi);
        SetColor(cr, face);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
        SetColor(cr, kWhite);
        cairo_fill(cr);
        const double pen = std::max(1.0, U(1.5));
        const double mid = cx + (static_cast<int>(pen) % 2 ? 0.5 : 0);  // the stem's centre
        const double arm = std::max(2.0, U(3));
        const double top = cy - std::max(2.0, U(3.5));
        cairo_move_to(cr, mid - arm, top);
        cairo_line_to(cr, mid, cy);
        cairo_line_to(cr, mid + arm, top);
        cairo_move_to(cr, mid, cy);
        cairo_line_to(cr, mid, cy + std::max(3.0, U(4.5)));
        const double bar = cy + std::max(1.0, U(1.5)) + (static_cast<int>(pen) % 2 ? 0.5 : 0);
        cairo_move_to(cr, mid - arm, bar);
        cairo_line_to(cr, mid + arm, bar);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_line_width(cr, pen);
        SetColor(cr, face);
        cairo_stroke(cr);
    }
}

inline void CheckMark(const Frame& f, double x0, double y0, double size, Rgb c, double width) {
    cairo_t* cr = f.cr;
    cairo_move_to(cr, x0 + size * 0.2, y0 + size * 0.52);
    cairo_line_to(cr, x0 + size * 0.42, y0 + size * 0.72);
    cairo_line_to(cr, x0 + size * 0.8, y0 + size * 0.3);
    Stroke(cr, c, width);
}

// A filled check box with a white tick over the whole frame.
inline void TickBox(const Frame& f, Rgb face) {
    Box(f, 0, 0, f.w, f.h, f.P(3), face, nullptr);
    CheckMark(f, 0, 0, f.w, kWhite, f.Line(2));
}

inline void Cross(const Frame& f, double cx, double cy, double half, Rgb c, double width) {
    cairo_move_to(f.cr, cx - half, cy - half);
    cairo_line_to(f.cr, cx + half, cy + half);
    cairo_move_to(f.cr, cx + half, cy - half);
    cairo_line_to(f.cr, cx - half, cy + half);
    Stroke(f.cr, c, width);
}

inline void DashedRect(const Frame& f, double x, double y, double w, double h, double r, Rgb c) {
    double lw = f.Line();
    double dash[] = {f.P(4), f.P(3)};
    cairo_set_dash(f.cr, dash, 2, 0);
    RoundRectPath(f.cr, x + lw / 2, y + lw / 2, w - lw, h - lw, r);
    cairo_set_line_width(f.cr, lw);
    SetColor(f.cr, c);
    cairo_stroke(f.cr);
    cairo_set_dash(f.cr, nullptr, 0, 0);
}

// ---- the login window's carousel pictures and page dots ----
// Drawn in units of the 100 % image (the context is scaled).
inline const Rgb kLoginAccentLight = Hex(0xc9ccf0);
inline const Rgb kLoginPaper = Hex(0xfdfdff);
inline const Rgb kLoginGreyDot = Hex(0xcfd2e6);
inline const Rgb kLoginDark = Hex(0x3d4276);
inline const Rgb kLoginOrange = Hex(0xf7a94b);

inline void LoginFillRound(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c,
                           double a = 1) {
    RoundRectPath(cr, x, y, w, h, r);
    SetColor(cr, c, a);
    cairo_fill(cr);
}

inline void LoginCircle(cairo_t* cr, double x, double y, double r, Rgb c, double a = 1) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    SetColor(cr, c, a);
    cairo_fill(cr);
}

// The pictures are drawn in a 200 x 160 box (units of the 100 % image; the
// context is scaled).  A soft backdrop, then the printer at (x, y).
inline void LoginBackdrop(cairo_t* cr) {
    LoginCircle(cr, 100, 84, 70, kAccentTint);
    LoginCircle(cr, 36, 30, 6, kLoginAccentLight, 0.8);
    LoginCircle(cr, 172, 126, 8, kLoginAccentLight, 0.8);
    LoginCircle(cr, 168, 30, 4, kLoginAccentLight);
}

inline void LoginPrinter(cairo_t* cr, double x, double y, double s = 1) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    // paper going in
    LoginFillRound(cr, 18, 0, 44, 26, 2, kLoginPaper);
    RoundRectPath(cr, 18, 0, 44, 26, 2);
    SetColor(cr, kLoginAccentLight);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // body
    LoginFillRound(cr, 0, 18, 80, 38, 7, kAccent);
    LoginFillRound(cr, 8, 26, 64, 4, 2, kLoginDark, 0.5);
    LoginCircle(cr, 66, 42, 3, kGreen);
    // paper coming out
    LoginFillRound(cr, 16, 48, 48, 26, 2, kWhite);
    SetColor(cr, kLoginAccentLight);
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < 3; ++i) {
        cairo_move_to(cr, 24, 56 + i * 6);
        cairo_line_to(cr, 56 - i * 6, 56 + i * 6);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

inline void LoginCloud(cairo_t* cr, double x, double y, Rgb c) {
    LoginCircle(cr, x, y, 12, c);
    LoginCircle(cr, x + 14, y - 6, 15, c);
    LoginCircle(cr, x + 30, y, 11, c);
    LoginFillRound(cr, x - 12, y - 2, 54, 14, 7, c);
}

inline void LoginPerson(cairo_t* cr, double x, double y, Rgb c) {
    LoginCircle(cr, x, y, 6, c);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y + 19, 11, kPi, 2 * kPi);
    cairo_close_path(cr);
    SetColor(cr, c);
    cairo_fill(cr);
}

inline void LoginShield(cairo_t* cr, double x, double y) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 20, y + 7);
    cairo_curve_to(cr, x + 20, y + 28, x + 10, y + 38, x, y + 44);
    cairo_curve_to(cr, x - 10, y + 38, x - 20, y + 28, x - 20, y + 7);
    cairo_close_path(cr);
    SetColor(cr, kGreen);
    cairo_fill(cr);
    SetColor(cr, kWhite);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x - 8, y + 21);
    cairo_line_to(cr, x - 2, y + 27);
    cairo_line_to(cr, x + 9, y + 15);
    cairo_stroke(cr);
}

inline void LoginPhone(cairo_t* cr, double x, double y) {
    LoginFillRound(cr, x, y, 30, 52, 5, kLoginDark);
    LoginFillRound(cr, x + 3, y + 6, 24, 38, 2, kWhite);
    LoginCircle(cr, x + 15, y + 48, 2, kWhite);
    // a document on the screen
    SetColor(cr, kLoginAccentLight);
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < 4; ++i) {
        cairo_move_to(cr, x + 7, y + 13 + i * 7);
        cairo_line_to(cr, x + 23 - (i % 2) * 5, y + 13 + i * 7);
    }
    cairo_stroke(cr);
}

inline void LoginWaves(cairo_t* cr, double x, double y) {
    SetColor(cr, kLoginOrange);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 3; ++i) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, 6 + i * 7, -kPi / 4, kPi / 4);
        cairo_stroke(cr);
    }
}

struct Image {
    std::string name;
    int w, h;    // one frame at 100 %
    int frames;  // side by side
    bool only100;
    std::function<void(const Frame&)> draw;
};

// Four button states: normal, hover, pushed, disabled.
inline Rgb Pick4(int state, Rgb a, Rgb b, Rgb c, Rgb d) {
    return state == 0 ? a : state == 1 ? b : state == 2 ? c : d;
}

// A login window image, drawn in units of the 100 % image.
inline Image LoginImage(const char* name, int w, int h, std::function<void(cairo_t*)> draw) {
    return {name, w, h, 1, false, [draw](const Frame& f) {
                cairo_scale(f.cr, f.s, f.s);
                draw(f.cr);
            }};
}

}  // namespace drawkit
