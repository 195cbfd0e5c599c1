/*
 * Converts template records, whose values suit people (pages from 1, centimetres, percentages,
 * codes as text), into the numbers the stamping calls take. Two predicates judge a template from
 * its record alone, while two builders fill a parameter struct and report through stamp. The
 * page-range helpers serve both the page predicate and the page-number builder, so the two agree
 * on which ranges are empty. No state is kept between calls.
 */
#include "module/advancefeatureparams.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/appcontext.h"
#include "common/utility.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sstrutil.h"

namespace {

// stat follows symbolic links, so a link to a picture counts as a file, while a directory does
// not.
bool FileExists(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && stat(SOUI::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The range's pages from 0, as the component takes them (-1: to the end).
int FirstPageIndex(const _HostPageNumInfo& info) {
    // A start of 3 becomes index 2; 0 or a negative start means the first page.
    return info.scopeStart > 0 ? info.scopeStart - 1 : 0;
}
int LastPageIndex(const _HostPageNumInfo& info) {
    return info.scopeEnd > 0 ? info.scopeEnd - 1 : -1;
}

// A range that ends before it starts holds no page (also when it ends on
// the first page).
bool RangeHoldsAPage(const _HostPageNumInfo& info) {
    const int last = LastPageIndex(info);
    // The test for -1 has to come first, or an open end would look like one before every start.
    // From 5 to 3 gives 4 and 2, so no page; from 3 to 3 gives 2 and 2, one page.
    return last < 0 || FirstPageIndex(info) <= last;
}

// One inch is 2.54 cm or 72 points, so 2.54 gives 72.
float CentimetresToPoints(float cm) {
    return static_cast<float>(static_cast<double>(cm) / 2.54 * 72.0);
}

}  // namespace

// Does not look at the disk: an image template counts here even while its picture is absent, when
// MakeWaterMarkParam would still report false.
bool WaterMarkStamps(const _HostWaterMarkInfo& info) {
    if (info.id <= 0) return false;
    if (info.watermarkType == L"text") return !info.text.empty();
    return info.watermarkType == L"image";
}

bool PageTemplateStamps(const _HostPageNumInfo& info, int pages) {
    if (info.id <= 0 || !RangeHoldsAPage(info)) return false;
    // Both sides count from 1: with 3 pages a start of 3 still stamps the last page, a start of 4
    // nothing.
    return !(pages > 0 && info.scopeStart > pages);
}

AdvanceFeatureParam MakeWaterMarkParam(_HostWaterMarkInfo info, int, bool* stamp) {
    bool dummy = false;
    if (!stamp) stamp = &dummy;
    *stamp = false;
    AdvanceFeatureParam p;
    p.bStamp = 1;
    p.nFirstPage = 0;
    p.nLastPage = -1;
    // Only the exact text "0" selects 3; an empty or unknown value gives 1.
    int layout = info.tiling == L"0" ? 3 : 1;
    // A transparency outside 0..100 from the cloud still gives an opacity the
    // component can use.
    float opacity = static_cast<float>(std::clamp(1.0 - info.transparency / 100.0, 0.0, 1.0));
    if (info.watermarkType == L"text") {
        if (info.text.empty()) return p;
        *stamp = true;
        p.nKind = 0;
        p.fTextRotation = static_cast<float>(info.direction);
        p.bFlag = 0;
        p.sTextFont = info.textFont;
        p.fTextFontSize = static_cast<float>(info.textFontSize);
        p.sText = info.text;
        p.nTextColor = static_cast<int32_t>(CUtility::HexToColor(info.textFontColor));
        p.fTextScale = 1.0f;
        // A transparency of 30 arrives here as an opacity of 0.7.
        p.fTextOpacity = opacity;
        p.nTextLayout[0] = p.nTextLayout[1] = layout;
    } else if (info.watermarkType == L"image") {
        if (!FileExists(info.imagePath)) return p;
        *stamp = true;
        p.nKind = 1;
        p.sImagePath = info.imagePath;
        // The size is a percentage: 50 gives a scale of 0.5.
        p.fImageScale = static_cast<float>(info.imageSize / 100.0);
        p.fImageOpacity = opacity;
        p.fImageRotation = static_cast<float>(info.direction);
        p.nImageLayout[0] = p.nImageLayout[1] = layout;
    }
    return p;
}

PageNumParam MakePageNumParam(_HostPageNumInfo info, bool* stamp) {
    bool dummy = false;
    if (!stamp) stamp = &dummy;
    *stamp = true;
    PageNumParam p;
    p.bFlag = 0;
    p.sFontName = info.font;
    p.fFontSize = static_cast<float>(info.fontSize);
    p.fMarginTop = CentimetresToPoints(info.marginTop);
    p.fMarginLeft = CentimetresToPoints(info.marginLeft);
    p.fMarginBottom = CentimetresToPoints(info.marginBottom);
    p.fMarginRight = CentimetresToPoints(info.marginRight);
    p.nColor = static_cast<int32_t>(CUtility::HexToColor(info.fontColor));
    p.nFirstPage = FirstPageIndex(info);
    p.nLastPage = LastPageIndex(info);
    // An empty range returns early, with number format, first number and position left at their
    // defaults.
    if (!RangeHoldsAPage(info)) {
        *stamp = false;
        return p;
    }
    p.nFirstNumber = info.startPage > 0 ? info.startPage : 0;
    // The numbers read as the editor's preview shows them, in the user's
    // language, whatever the stamping library would write by itself.
    // The style is read as the stamping tasks read it (0 when it is no number).
    int style = 0;
    if (!SOUI::StrToIntEx(SOUI::SStringW(info.style), style)) style = 0;
    p.sNumberFormat = PageNumberFormat(style);
    static const wchar_t* const kCodes[6] = {L"10", L"11", L"12", L"20", L"21", L"22"};
    for (int i = 0; i < 6; ++i) {
        // The index of the matching code is the position, so "20" gives 3; an unknown code leaves
        // the default.
        if (info.position != kCodes[i]) continue;
        p.nPosition = i;
        // Codes "11" and "21" drop the side margins converted above, so this must run after those
        // assignments.
        if (i == 1 || i == 4) p.fMarginLeft = p.fMarginRight = 0.0f;
    }
    return p;
}

// Each call touches only its own three fields, so one texts object can collect a header and a
// footer in two calls.
void FillHeaderFooterTexts(const _HostPageNumInfo& info, int kind, HeaderFooterTexts* texts) {
    if (!texts) return;
    if (kind == 1) {
        texts->sHeaderLeft = info.textLeft;
        texts->sHeaderCenter = info.textCenter;
        texts->sHeaderRight = info.textRight;
    } else if (kind == 2) {
        texts->sFooterLeft = info.textLeft;
        texts->sFooterCenter = info.textCenter;
        texts->sFooterRight = info.textRight;
    }
}
