// The rules of the watermark template editor, without a window: a new
// template's values, the number edits (transparency, picture size,
// direction), when a preview can be drawn, the checks of a chosen picture,
// of an uploaded picture's address and of OK, what a save's answer leads
// to, the routes, and the throttle of the preview renders.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/templaterecords.h"
#include "desktop/template/margineditrules.h"
#include "desktop/window/routetable.h"

// Upper limits of the number edits; none goes below 0.
constexpr int kWaterPercentMax = 100;    // transparency and picture size, percent
constexpr int kWaterDirectionMax = 360;  // rotation, degrees
// Template texts: at most this many characters (the edit's limit).
constexpr size_t kWaterTextMaxChars = 50;

// A new template (id 0 or less) takes these values; the caller's type,
// address, id and owner stay.  text and font: the translated defaults.
void FillNewWaterDefaults(_HostWaterMarkInfo* tpl, const std::wstring& text, const std::wstring& font);

// A number edit's text as the edit keeps it: its digits (none is "0"), one
// leading zero dropped per change before a value that is not 0, clamped to
// limit, then the unit.  value is the number.
struct WaterNumberText {
    std::wstring text;
    int value = 0;
};
WaterNumberText CleanWaterNumber(const std::wstring& typed, int limit, const std::wstring& unit);

// The units the number edits show.
inline const wchar_t* kPercentUnit = L"%";
inline const wchar_t* kDegreeUnit = L"\u00B0";
// The number edit of a name: its limit and unit; false for another name.
bool WaterNumberEdit(const std::wstring& name, int* limit, const wchar_t** unit);

// Whether there is something to stamp: a text watermark with a text, an
// image watermark with a local picture (imagePath).
bool WaterPreviewable(const _HostWaterMarkInfo& tpl);
// Whether the dialog renders a preview as soon as it opens (and waits for
// it disabled): an image template that is stored (its picture listed), or
// a text template with a text.
bool WaterPreviewAtOpening(const _HostWaterMarkInfo& tpl);

// A chosen picture file.  Checked in this order: it must exist, hold at
// most kWaterMarkImageMaxBytes bytes, and decode as an image.
enum class PictureCheck { Missing, TooLarge, NotImage, Ok };
PictureCheck CheckPicture(bool exists, uint64_t bytes, bool decodes);
// Whether an uploaded picture's address may become the template's: https
// with a host; anything else counts as a failed upload.
bool UploadedPictureUrlAccepted(const std::wstring& url);

// What OK leads to: a text template needs its text, any other its local
// picture (imagePath).
enum class WaterOkCheck { EmptyName, NoText, NoPicture, Save };
WaterOkCheck CheckWaterOk(const std::wstring& trimmedName, const _HostWaterMarkInfo& tpl);

// What a save's answer leads to (add 53, change 54, name taken 56).
SaveOutcome WaterSaveOutcome(int taskType, int code);

// The tiling radios: "0" tiles the watermark over the page, "1" places it
// once; any other stored value opens as "once".
inline const wchar_t* kTileYes = L"0";
inline const wchar_t* kTileNo = L"1";

enum class WaterEditAction { Cancel, Ok, AddImage, Color, EditNotify, Slider, TileRadio, ComboChange };
const RouteTable<WaterEditAction>& WaterEditRoutes();

// One preview render at a time, the latest request pending behind it.
// Every request gets a number; a render's result is shown only when it is
// newer than the one on screen, and when requests came in while it ran,
// the latest of them is rendered next (the ones between are never drawn).
class CPreviewThrottle {
public:
    // A change asks for a preview: the number to render now, or 0 when a
    // render is in flight (this request is then the pending one).
    uint64_t Request();
    struct Done {
        bool show = false;  // the render's picture is the newest: show it
        uint64_t next = 0;  // the pending request to render now, or 0
    };
    // The render of seq ended (success or not).  A number that is not the
    // one in flight (a render from before Reset) changes nothing.
    Done Finished(uint64_t seq, bool succeeded);
    bool InFlight() const { return m_inFlight != 0; }
    // Forgets the render in flight and the pending request (the dialog ends
    // or the preview was cleared); numbers keep counting up.
    void Reset();

private:
    uint64_t m_last = 0;      // the latest number given
    uint64_t m_inFlight = 0;  // the render running, or 0
    uint64_t m_pending = 0;   // the latest request behind it, or 0
    uint64_t m_shown = 0;     // the render on screen
};
