// The rules of the margin template editor, without a window: the margin
// texts, the spin steps, the range, the sketched page's lines, the checks
// of OK and what a save's answer leads to.  Margins are centimetres.
#pragma once

#include <string>

#include "desktop/window/routetable.h"

constexpr float kMarginMaxCm = 7.0f;
constexpr float kMarginSpinStepCm = 0.01f;
constexpr double kA4WidthCm = 21.0;
constexpr double kA4HeightCm = 29.7;
// Template names are 1 to 10 characters after trimming.
constexpr size_t kTemplateNameMaxChars = 10;

// A margin text as the edit keeps it: digits and the first ".", at most two
// decimals; an emptied text becomes "0.00".  value is its number.
struct MarginText {
    std::wstring text;
    float value = 0;
};
MarginText CleanMarginText(const std::wstring& typed);
// "%.2f", independent of the locale.
std::wstring FormatMarginCm(float value);
bool MarginInRange(float value);
// One spin step up (no upper bound) or down (not below 0).
float SpinMargin(float value, bool up);

// The spaces (only U+0020) trimmed from both ends.
std::wstring TrimBlanks(const std::wstring& text);

// The four lines of the sketched A4 page, as offsets from the page's edges
// in the page's own units (its width and height given in the same units):
// truncated toward zero; a line shows only when its offset is above 0.
struct MarginLines {
    int top = 0, bottom = 0, left = 0, right = 0;
};
MarginLines MarginPreviewLines(float top, float bottom, float left, float right, int pageWidth,
                               int pageHeight);

// What OK leads to.
enum class MarginOkCheck { EmptyName, OutOfRange, Save };
MarginOkCheck CheckMarginOk(const std::wstring& trimmedName, float top, float bottom, float left,
                            float right);

// What a save answer leads to: the dialog ends, a failure toast (add or
// change), the name-taken tip, or nothing.
enum class SaveOutcome { End, AddFailed, ChangeFailed, NameTaken, Nothing };
SaveOutcome MarginSaveOutcome(int taskType, int code);

// The edits' notification event (EventRENotify: focus and text changes).
constexpr int kEventEditNotify = 16000;

enum class MarginEditAction { Cancel, Ok, Spin, MarginEdit };
const RouteTable<MarginEditAction>& MarginEditRoutes();

// The spin buttons: which margin (0 top, 1 bottom, 2 left, 3 right) and
// which way, by the button's name.  False for another name.
bool SpinOfButton(const std::wstring& name, int* margin, bool* up);
// The margin of an edit by its name (0 top .. 3 right), or -1.
int MarginOfEdit(const std::wstring& name);
