/*
 * Holds the editor's decisions apart from its windows: defaults for a new template, cleaning of
 * typed numbers, checks before preview, upload and save, event routes, and the order of preview
 * renders. The functions work on the values passed in and leave showing the result to the dialog.
 * Only the throttle keeps state between calls: each number it hands out to start must come back
 * through Finished, which frees the place and names the next render.
 */
#include "desktop/template/watermarkeditrules.h"

#include <cwctype>

#include "desktop/template/pagenumeditrules.h"
#include "task/templatetask.h"

// An id above 0 marks a stored template, whose values must survive. Fields not set here,
// watermarkType among them, stay as the caller passed them.
void FillNewWaterDefaults(_HostWaterMarkInfo* tpl, const std::wstring& text, const std::wstring& font) {
    if (!tpl || tpl->id > 0) return;
    tpl->text = text;
    tpl->textFont = font;
    tpl->textFontSize = 24;
    tpl->textFontColor = L"000000";
    tpl->imageSize = 50;
    tpl->transparency = 50;
    tpl->direction = 0;
    tpl->tiling = kTileNo;
    tpl->docId.clear();
    tpl->watermarkName.clear();
}

// Keeps only the digits, so the unit and stray characters drop out; with none left the value is 0.
WaterNumberText CleanWaterNumber(const std::wstring& typed, int limit, const std::wstring& unit) {
    std::wstring digits;
    for (wchar_t c : typed)
        if (c >= L'0' && c <= L'9') digits.push_back(c);
    if (digits.empty()) digits = L"0";
    // The value without overflow: anything past the limit is the limit.
    int value = 0;
    // Stopping at the first value above the limit keeps the number small however long the input:
    // with limit 100, "1234" stops at 123 and becomes 100.
    for (wchar_t c : digits) {
        value = value * 10 + (c - L'0');
        if (value > limit) break;
    }
    // Typing 5 behind a 0 gives "05", shown as "5".
    if (value != 0 && digits[0] == L'0') digits.erase(0, 1);
    if (value > limit) {
        value = limit;
        digits = std::to_wstring(limit);
    }
    return {digits + unit, value};
}

// Either output may be null when the caller does not need it; for an unknown name both are left
// unwritten.
bool WaterNumberEdit(const std::wstring& name, int* limit, const wchar_t** unit) {
    int l = 0;
    const wchar_t* u = nullptr;
    if (name == L"transparency_edit" || name == L"imagesize_edit") {
        l = kWaterPercentMax;
        u = kPercentUnit;
    } else if (name == L"direction_edit") {
        l = kWaterDirectionMax;
        u = kDegreeUnit;
    } else {
        return false;
    }
    if (limit) *limit = l;
    if (unit) *unit = u;
    return true;
}

bool WaterPreviewable(const _HostWaterMarkInfo& tpl) {
    if (tpl.watermarkType == L"image") return !tpl.imagePath.empty();
    return !tpl.text.empty();
}

bool WaterPreviewAtOpening(const _HostWaterMarkInfo& tpl) {
    // A new image template has no picture to draw yet.
    if (tpl.watermarkType == L"image") return tpl.id > 0;
    return !tpl.text.empty();
}

PictureCheck CheckPicture(bool exists, uint64_t bytes, bool decodes) {
    if (!exists) return PictureCheck::Missing;
    if (bytes > kWaterMarkImageMaxBytes) return PictureCheck::TooLarge;
    if (!decodes) return PictureCheck::NotImage;
    return PictureCheck::Ok;
}

bool UploadedPictureUrlAccepted(const std::wstring& url) {
    static const std::wstring scheme = L"https://";
    // Requiring more than the scheme also makes the read of the following character valid.
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (static_cast<wchar_t>(towlower(url[i])) != scheme[i]) return false;
    const wchar_t first = url[scheme.size()];
    // One of these characters right after the scheme would mean the host is missing.
    return first != L'/' && first != L'?' && first != L'#' && first != L'@';
}

WaterOkCheck CheckWaterOk(const std::wstring& trimmedName, const _HostWaterMarkInfo& tpl) {
    if (trimmedName.empty()) return WaterOkCheck::EmptyName;
    if (tpl.watermarkType == L"text") return tpl.text.empty() ? WaterOkCheck::NoText : WaterOkCheck::Save;
    // Any type other than "text" is judged as a picture.
    return tpl.imagePath.empty() ? WaterOkCheck::NoPicture : WaterOkCheck::Save;
}

SaveOutcome WaterSaveOutcome(int taskType, int code) {
    // Code 0 means stored, except under the name-taken type, which reports no save.
    if (code == 0)
        return taskType == TASK_TYPE_WATERMARK_NAME_TAKEN ? SaveOutcome::Nothing : SaveOutcome::End;
    switch (taskType) {
        case TASK_TYPE_WATERMARK_ADD:
            return SaveOutcome::AddFailed;
        case TASK_TYPE_WATERMARK_UPDATE:
            return SaveOutcome::ChangeFailed;
        case TASK_TYPE_WATERMARK_NAME_TAKEN:
            return SaveOutcome::NameTaken;
        default:
            break;
    }
    return SaveOutcome::Nothing;
}

const RouteTable<WaterEditAction>& WaterEditRoutes() {
    using A = WaterEditAction;
    constexpr int kEventSliderPos = 17000;
    static const RouteTable<A> routes = {
        {kEventCommand, L"btn_close", A::Cancel},
        {kEventCommand, L"btn_cancel", A::Cancel},
        {kEventCommand, L"btn_ok", A::Ok},
        {kEventCommand, L"btn_add_image", A::AddImage},
        {kEventCommand, L"btn_color", A::Color},
        {kEventEditNotify, L"transparency_edit", A::EditNotify},
        {kEventEditNotify, L"imagesize_edit", A::EditNotify},
        {kEventEditNotify, L"direction_edit", A::EditNotify},
        {kEventEditNotify, L"watermark_text_edit", A::EditNotify},
        {kEventSliderPos, L"transparency_slider", A::Slider},
        {kEventSliderPos, L"imagesize_slider", A::Slider},
        {kEventSliderPos, L"direction_slider", A::Slider},
        {kEventStateChanged, L"radio_tile_yes", A::TileRadio},
        {kEventStateChanged, L"radio_tile_no", A::TileRadio},
        {kEventComboChange, L"fontsize_combo", A::ComboChange},
        {kEventComboChange, L"fontname_combo", A::ComboChange},
    };
    return routes;
}

// Returns the number to start now, or 0 if it must wait. While 1 runs, request 3 overwrites
// waiting request 2, which is never rendered.
uint64_t CPreviewThrottle::Request() {
    const uint64_t seq = ++m_last;
    if (m_inFlight) {
        m_pending = seq;
        return 0;
    }
    m_inFlight = seq;
    return seq;
}

// A number that is not the one in flight, such as a late one after Reset, changes nothing.
CPreviewThrottle::Done CPreviewThrottle::Finished(uint64_t seq, bool succeeded) {
    Done done;
    if (seq == 0 || seq != m_inFlight) return done;
    if (succeeded && seq > m_shown) {
        m_shown = seq;
        done.show = true;
    }
    // The waiting request moves straight into the running place, so the caller must start
    // done.next when it is not 0.
    m_inFlight = m_pending;
    m_pending = 0;
    done.next = m_inFlight;
    return done;
}

// m_last and m_shown are kept, so numbers, and the file names built from them, are not reused.
void CPreviewThrottle::Reset() {
    m_inFlight = 0;
    m_pending = 0;
}
