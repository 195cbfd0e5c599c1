// The watermark editor's rules from tables: the number edits, a new
// template's values, when a preview is drawn, the picture and upload
// checks, OK's checks, the save answers and the preview throttle.
#include <gtest/gtest.h>

#include <string>

#include "common/textencoding.h"
#include "desktop/template/watermarkeditrules.h"
#include "task/templatetask.h"

namespace {

// Each row feeds one raw edit text through CleanWaterNumber and checks the text to show and the
// number to store separately, since they can differ: "005%" is shown as "05%" while its value is
// already 5.
TEST(WaterEditRules, NumberEditsKeepDigitsClampAndShowTheUnit) {
    const struct {
        const char* label;
        std::wstring typed;
        int limit;
        const wchar_t* unit;
        std::wstring text;
        int value;
    } rows[] = {
        {"letters become 0", L"abc", 100, kPercentUnit, L"0%", 0},
        {"empty becomes 0", L"", 100, kPercentUnit, L"0%", 0},
        {"above the limit", L"150%", 100, kPercentUnit, L"100%", 100},
        {"direction limit", L"400\u00B0", 360, kDegreeUnit, L"360\u00B0", 360},
        {"one leading zero dropped", L"05%", 100, kPercentUnit, L"5%", 5},
        {"only one zero per change", L"005%", 100, kPercentUnit, L"05%", 5},
        {"zero keeps its zeros", L"00%", 100, kPercentUnit, L"00%", 0},
        {"minus sign dropped", L"-30%", 100, kPercentUnit, L"30%", 30},
        {"typed after the unit", L"5%7", 100, kPercentUnit, L"57%", 57},
        {"huge number without overflow", L"99999999999999999999", 360, kDegreeUnit, L"360\u00B0", 360},
        {"Chinese digits are no digits", L"\u4E94", 100, kPercentUnit, L"0%", 0},
        {"the limit itself", L"360", 360, kDegreeUnit, L"360\u00B0", 360},
    };
    // Non-digits go first and the remaining digits are joined, so "5%7" gives 57, not 5. The limit
    // applies to that joined number, and one leading zero is dropped from the text in a pass.
    for (const auto& r : rows) {
        const WaterNumberText got = CleanWaterNumber(r.typed, r.limit, r.unit);
        EXPECT_EQ(got.text, r.text) << r.label;
        EXPECT_EQ(got.value, r.value) << r.label;
    }
}

// The edit's name selects both limit and unit. The second call must overwrite what the first one
// wrote, because the same two variables are reused.
TEST(WaterEditRules, NumberEditsByName) {
    int limit = 0;
    const wchar_t* unit = nullptr;
    ASSERT_TRUE(WaterNumberEdit(L"direction_edit", &limit, &unit));
    EXPECT_EQ(limit, 360);
    EXPECT_STREQ(unit, kDegreeUnit);
    ASSERT_TRUE(WaterNumberEdit(L"imagesize_edit", &limit, &unit));
    EXPECT_EQ(limit, 100);
    EXPECT_STREQ(unit, kPercentUnit);
    // An edit that holds no number answers false, which tells the caller not to clean its text as
    // a number.
    EXPECT_FALSE(WaterNumberEdit(L"watermark_text_edit", &limit, &unit));
}

// The template without an id is filled, the one with id 3 is left as it was. The kind, the
// picture's address and path, and the user survive the filling, while name and document id are
// emptied.
TEST(WaterEditRules, NewTemplateTakesDefaultsAndKeepsCallersFields) {
    _HostWaterMarkInfo t;
    t.watermarkType = L"image";
    t.imageUrl = L"https://h/x.png";
    t.imagePath = L"/tmp/x.png";
    t.userId = 7;
    t.watermarkName = L"old";
    t.docId = L"d";
    // The opposite of the default, so the check for "1" below proves that a value already present
    // is replaced and not just an empty one filled.
    t.tiling = L"0";
    FillNewWaterDefaults(&t, L"T", L"F");
    EXPECT_EQ(t.text, L"T");
    EXPECT_EQ(t.textFont, L"F");
    EXPECT_EQ(t.textFontSize, 24);
    EXPECT_EQ(t.textFontColor, L"000000");
    EXPECT_EQ(t.imageSize, 50);
    EXPECT_EQ(t.transparency, 50);
    EXPECT_EQ(t.direction, 0);
    EXPECT_EQ(t.tiling, L"1");
    EXPECT_TRUE(t.watermarkName.empty());
    EXPECT_TRUE(t.docId.empty());
    EXPECT_EQ(t.watermarkType, L"image");
    EXPECT_EQ(t.imageUrl, L"https://h/x.png");
    EXPECT_EQ(t.imagePath, L"/tmp/x.png");
    EXPECT_EQ(t.userId, 7);

    // A stored template keeps even an empty text: its 80 must not fall back to 50, nor its blank
    // text to the default.
    _HostWaterMarkInfo stored;
    stored.id = 3;
    stored.text = L"";
    stored.transparency = 80;
    FillNewWaterDefaults(&stored, L"T", L"F");
    EXPECT_TRUE(stored.text.empty());
    EXPECT_EQ(stored.transparency, 80);
}

// The two answers follow different inputs. Drawing needs content, a text or a picture path. At
// opening an image counts by its id instead, so a stored image whose path is empty still answers
// true there.
TEST(WaterEditRules, WhenPreviewsAreDrawn) {
    const struct {
        const char* label;
        std::wstring type, text, imagePath;
        int64_t id;
        bool previewable, atOpening;
    } rows[] = {
        {"new text", L"text", L"Secret", L"", 0, true, true},
        {"text without text", L"text", L"", L"", 5, false, false},
        {"new image without picture", L"image", L"", L"", 0, false, false},
        {"new image with a chosen picture", L"image", L"", L"/p.png", 0, true, false},
        {"stored image", L"image", L"", L"/p.png", 5, true, true},
        {"stored image whose picture is missing", L"image", L"", L"", 5, false, true},
    };
    for (const auto& r : rows) {
        _HostWaterMarkInfo t;
        t.watermarkType = r.type;
        t.text = r.text;
        t.imagePath = r.imagePath;
        t.id = r.id;
        EXPECT_EQ(WaterPreviewable(t), r.previewable) << r.label;
        EXPECT_EQ(WaterPreviewAtOpening(t), r.atOpening) << r.label;
    }
}

// The size limit is inclusive: 2097152 bytes, which is 2 * 1024 * 1024, pass and one byte more is
// too large.
TEST(WaterEditRules, PictureAndUploadChecks) {
    const uint64_t max = kWaterMarkImageMaxBytes;
    EXPECT_EQ(max, 2097152u);
    EXPECT_EQ(CheckPicture(true, max, true), PictureCheck::Ok);
    EXPECT_EQ(CheckPicture(true, max + 1, true), PictureCheck::TooLarge);
    EXPECT_EQ(CheckPicture(true, 10, false), PictureCheck::NotImage);
    // The last argument is false here too, yet the answer is Missing and not NotImage, so the
    // missing file is reported first.
    EXPECT_EQ(CheckPicture(false, 0, false), PictureCheck::Missing);

    // Only https with a host counts, the scheme in either case. An address whose host part is
    // empty or starts with @ is refused.
    const struct {
        const wchar_t* url;
        bool accepted;
    } urls[] = {
        {L"https://cloud.example/files/a.png", true},
        {L"HTTPS://cloud.example/a.png", true},
        {L"http://cloud.example/a.png", false},
        {L"ftp://cloud.example/a.png", false},
        {L"https://", false},
        {L"https:///a.png", false},
        {L"https://@evil/a.png", false},
        {L"/local/a.png", false},
        {L"", false},
        {L"file:///etc/passwd", false},
    };
    for (const auto& u : urls) EXPECT_EQ(UploadedPictureUrlAccepted(u.url), u.accepted) << WideToUtf8(u.url);
}

// The name is checked before the content: an image with neither name nor picture reports
// EmptyName, and NoPicture only once a name is given.
TEST(WaterEditRules, OkChecksNameThenContent) {
    _HostWaterMarkInfo text;
    text.watermarkType = L"text";
    text.text = L"x";
    _HostWaterMarkInfo image;
    image.watermarkType = L"image";
    EXPECT_EQ(CheckWaterOk(L"", text), WaterOkCheck::EmptyName);
    EXPECT_EQ(CheckWaterOk(L"n", text), WaterOkCheck::Save);
    text.text.clear();
    EXPECT_EQ(CheckWaterOk(L"n", text), WaterOkCheck::NoText);
    EXPECT_EQ(CheckWaterOk(L"", image), WaterOkCheck::EmptyName);
    EXPECT_EQ(CheckWaterOk(L"n", image), WaterOkCheck::NoPicture);
    image.imagePath = L"/p.png";
    EXPECT_EQ(CheckWaterOk(L"n", image), WaterOkCheck::Save);
}

// The task type picks the message and the code decides between success and failure. Code 3 is
// treated like 1, and a name-taken report with code 0 leads to nothing at all.
TEST(WaterEditRules, SaveAnswers) {
    const struct {
        int type, code;
        SaveOutcome outcome;
    } rows[] = {
        {TASK_TYPE_WATERMARK_ADD, 0, SaveOutcome::End},
        {TASK_TYPE_WATERMARK_UPDATE, 0, SaveOutcome::End},
        {TASK_TYPE_WATERMARK_ADD, 1, SaveOutcome::AddFailed},
        {TASK_TYPE_WATERMARK_UPDATE, 1, SaveOutcome::ChangeFailed},
        {TASK_TYPE_WATERMARK_UPDATE, 3, SaveOutcome::ChangeFailed},
        {TASK_TYPE_WATERMARK_NAME_TAKEN, 1, SaveOutcome::NameTaken},
        {TASK_TYPE_WATERMARK_NAME_TAKEN, 0, SaveOutcome::Nothing},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WaterSaveOutcome(r.type, r.code), r.outcome) << r.type << "/" << r.code;
}

// Request returns the number of the render to start, or 0 when one is already running. A refused
// request still uses up a number, which is how the latest change is remembered.
TEST(PreviewThrottle, OneRenderInFlightAndOnlyTheLatestPending) {
    CPreviewThrottle t;
    const uint64_t first = t.Request();
    // 0 means do not start, so a real render may never carry that number.
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(t.InFlight());
    // Three changes while it renders: only the last one is drawn next.
    EXPECT_EQ(t.Request(), 0u);
    EXPECT_EQ(t.Request(), 0u);
    EXPECT_EQ(t.Request(), 0u);
    // Finishing the first render hands out the number of the last refused request, first + 3, and
    // that render counts as in flight from this moment. The two between are skipped.
    CPreviewThrottle::Done done = t.Finished(first, true);
    EXPECT_TRUE(done.show);
    EXPECT_EQ(done.next, first + 3);
    // A result of a number that is not in flight changes nothing.
    done = t.Finished(first + 1, true);
    EXPECT_FALSE(done.show);
    EXPECT_EQ(done.next, 0u);
    EXPECT_TRUE(t.InFlight());
    done = t.Finished(first + 3, false);
    EXPECT_FALSE(done.show);  // a failed render shows nothing
    EXPECT_EQ(done.next, 0u);
    EXPECT_FALSE(t.InFlight());
    // Idle again: the next change renders at once.
    const uint64_t later = t.Request();
    EXPECT_GT(later, first + 3);
    // After Reset, the old render's answer is stale.
    t.Reset();
    EXPECT_FALSE(t.Finished(later, true).show);
    // Reset does not start the numbers over. If it did, a late answer from before it could carry
    // the same number as a new render.
    EXPECT_GT(t.Request(), later);
}

}  // namespace
