/*
 * Translates a print request into name/value pairs, refusing the whole request at the first field
 * that fails its check. BuildJobOptions appends to the caller's vector in a fixed order: the
 * document format and copies go in on every successful call, while fields left at their default
 * add nothing. Enum fields pass through keyword functions, the paper id through the table in
 * papersize.cpp, and page ranges are rewritten in one canonical form. No state is kept between
 * calls.
 */
#include "platform/spooler/joboptions.h"

#include <charconv>
#include <climits>
#include <string_view>

#include "platform/spooler/papersize.h"

namespace platform {

namespace {

// The result is a view into the caller's characters, so that text must outlive it. Only spaces and
// tabs go; a newline stays and later fails the digit check in ParsePage.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A page number: decimal digits only, 1 to INT_MAX.
bool ParsePage(std::string_view s, long* page) {
    s = Trim(s);
    if (s.empty()) return false;
    // Needed because from_chars would accept a leading minus. With digits alone left, its only
    // failure is a number too large for long. Leading zeros pass, so "007" gives 7.
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    // Where long has 64 bits, 2147483648 parses without error and is stopped here. *page is
    // written only after this last check.
    if (value < 1 || value > INT_MAX) return false;
    *page = value;
    return true;
}

template <size_t N>
bool OneOf(const std::string& value, const char* const (&allowed)[N]) {
    // value is a std::string, so == compares characters, not pointers, and case counts: "Fit" does
    // not match "fit".
    for (const char* a : allowed) {
        if (value == a) return true;
    }
    return false;
}

}  // namespace

// Walks the items once, carrying the last page accepted so far. For "1-3, 5,8-" previousLast goes
// 0, 3, 5, 2147483647. Output is built in a local string, so *normalized stays untouched on
// failure.
bool NormalizePageRanges(const std::string& text, std::string* normalized) {
    std::string out;
    long previousLast = 0;
    std::string_view rest = text;
    if (Trim(rest).empty()) return false;
    while (true) {
        size_t comma = rest.find(',');
        // Without a comma, substr takes the whole remainder. An empty item, as in "1,,3" or after
        // the comma of "1,", is refused by ParsePage.
        std::string_view item = Trim(rest.substr(0, comma));
        long first = 0;
        long last = 0;
        size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            if (!ParsePage(item, &first)) return false;
            last = first;
        } else {
            // An open start such as "-5" leaves nothing before the dash and is refused. In "1-2-3"
            // the upper part is "2-3", whose dash fails the digit check.
            if (!ParsePage(item.substr(0, dash), &first)) return false;
            std::string_view upper = Trim(item.substr(dash + 1));
            if (upper.empty()) {
                // An open end reaches the largest page number, so no further item can follow it:
                // none could start higher.
                last = INT_MAX;
            } else if (!ParsePage(upper, &last)) {
                return false;
            }
        }
        // Starting previousLast at 0 lets the first item begin at page 1. "1-3,3" is refused
        // because 3 is not above 3; "1-3,4" passes and stays two ranges, as neighbours are not
        // merged.
        if (last < first || first <= previousLast) return false;
        previousLast = last;
        if (!out.empty()) out += ',';
        out += std::to_string(first);
        if (last != first) out += '-' + std::to_string(last);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    *normalized = out;
    return true;
}

namespace {

// The IPP keywords of the request's choices; null for the printer's
// default.
const char* SidesKeyword(Sides sides) {
    // There is no default label; a value outside the enumerators also ends at the null return and
    // so adds no option.
    switch (sides) {
        case Sides::Default:
            break;
        case Sides::OneSided:
            return "one-sided";
        case Sides::TwoSidedLongEdge:
            return "two-sided-long-edge";
        case Sides::TwoSidedShortEdge:
            return "two-sided-short-edge";
    }
    return nullptr;
}

const char* ColorModeKeyword(ColorMode color) {
    switch (color) {
        case ColorMode::Default:
            break;
        case ColorMode::Color:
            return "color";
        case ColorMode::Monochrome:
            return "monochrome";
    }
    return nullptr;
}

// The orientation-requested enum value (RFC 8011) as text.
const char* OrientationKeyword(Orientation orientation) {
    switch (orientation) {
        case Orientation::Default:
            break;
        case Orientation::Portrait:
            return "3";
        case Orientation::Landscape:
            return "4";
        case Orientation::ReverseLandscape:
            return "5";
        case Orientation::ReversePortrait:
            return "6";
    }
    return nullptr;
}

// number-up and number-up-layout; false with *error for a value out of
// their sets.
bool AddNumberUp(const PrintRequest& request, JobOptions* options, std::string* error) {
    static const int kNumberUp[] = {1, 2, 4, 6, 9, 16};
    bool numberUpOk = false;
    for (int n : kNumberUp) numberUpOk = numberUpOk || n == request.numberUp;
    if (!numberUpOk) {
        *error = "number-up must be 1, 2, 4, 6, 9 or 16";
        return false;
    }
    // 1 is valid but not sent, while 0 is refused rather than taken as "not chosen". A layout is
    // still checked and sent when numberUp is 1.
    if (request.numberUp != 1) options->emplace_back("number-up", std::to_string(request.numberUp));
    if (!request.numberUpLayout.empty()) {
        static const char* const kLayouts[] = {"lrtb", "lrbt", "rltb", "rlbt",
                                               "tblr", "tbrl", "btlr", "btrl"};
        if (!OneOf(request.numberUpLayout, kLayouts)) {
            *error = "unknown number-up-layout";
            return false;
        }
        options->emplace_back("number-up-layout", request.numberUpLayout);
    }
    return true;
}

// print-scaling and scaling; false with *error for a value out of range.
bool AddScaling(const PrintRequest& request, JobOptions* options, std::string* error) {
    if (!request.printScaling.empty()) {
        static const char* const kScalings[] = {"auto", "auto-fit", "fill", "fit", "none"};
        if (!OneOf(request.printScaling, kScalings)) {
            *error = "unknown print-scaling";
            return false;
        }
        options->emplace_back("print-scaling", request.printScaling);
    }
    // Zero means no scaling was chosen; a negative value enters the block and fails the range
    // check.
    if (request.scalingPercent != 0) {
        if (request.scalingPercent < 1 || request.scalingPercent > 800) {
            *error = "scaling must be 1 to 800 percent";
            return false;
        }
        options->emplace_back("scaling", std::to_string(request.scalingPercent));
    }
    return true;
}

}  // namespace

bool BuildJobOptions(const PrintRequest& request, JobOptions* options, std::string* error) {
    options->clear();
    options->emplace_back("document-format", "application/pdf");

    if (request.copies < 1 || request.copies > 9999) {
        *error = "copies must be 1 to 9999";
        return false;
    }
    options->emplace_back("copies", std::to_string(request.copies));
    // The null test must come first, since a std::string cannot be built from a null pointer.
    if (const char* sides = SidesKeyword(request.sides)) options->emplace_back("sides", sides);
    if (const char* color = ColorModeKeyword(request.color)) options->emplace_back("print-color-mode", color);

    // An id we cannot name leaves the medium to the printer, as a driver
    // does with a paper size it does not know.
    std::string media = MediaForPaperId(request.paperId);
    if (!media.empty()) options->emplace_back("media", media);

    // Text of blanks only is not empty here, so it is refused instead of meaning all pages.
    if (!request.pageRanges.empty()) {
        std::string ranges;
        if (!NormalizePageRanges(request.pageRanges, &ranges)) {
            *error = "page ranges must be ascending, not overlapping ranges such as 1-3,5";
            return false;
        }
        options->emplace_back("page-ranges", ranges);
    }
    if (const char* orientation = OrientationKeyword(request.orientation))
        options->emplace_back("orientation-requested", orientation);
    // The && stops after a failed AddNumberUp, so its reason in *error is not overwritten.
    return AddNumberUp(request, options, error) && AddScaling(request, options, error);
}

}  // namespace platform
