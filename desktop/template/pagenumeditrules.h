// The rules of the page-number editor and the page header and footer
// editor, without a window: the six positions of a page number and which
// distances they use, the page scope, the checks of the fields and of OK,
// the preview strip's offsets, the preview font, the texts of the header
// and footer kinds, the routes and what a save's answer leads to.
// Distances are centimetres; the preview strip stands for 3 cm of page
// height and the page's 21 cm of width.
#pragma once

#include <string>

#include "common/records/templaterecords.h"
#include "desktop/template/margineditrules.h"
#include "desktop/window/routetable.h"
#include "platform/soui/core/sdef.h"

// The distance from the top or bottom edge, and from the left or right.
constexpr float kEdgeDistanceMaxCm = 14.0f;
constexpr float kSideDistanceMaxCm = 7.0f;
// The number printed on the first page.
constexpr int kStartPageMax = 100000000;
// The pages of a scope.
constexpr int kScopePageMax = 10000;
// New templates: 1.27 cm from the top and bottom, 2.54 cm from the sides.
constexpr float kDefaultEdgeCm = 1.27f;
constexpr float kDefaultSideCm = 2.54f;
// A line further than this from its edge leaves the 3 cm strip.
constexpr float kPreviewStripCm = 3.25f;

// ---- positions of a page number -------------------------------------------

// One of the six places of a page number: its radio, its code, whether it
// stands in the header, and which side distance it uses.
enum class PageSide { Left, Centre, Right };
struct PageNumPosition {
    const wchar_t* radio;
    const wchar_t* code;
    bool top;
    PageSide side;
};
constexpr int kPageNumPositions = 6;
const PageNumPosition& PageNumPositionAt(int index);  // 0 to 5
// The index of a code; -1 for any other text.
int PageNumPositionIndex(const std::wstring& code);
// The index a template opens at: its code's, or 4 (centre bottom, "21").
int PageNumOpeningPosition(const std::wstring& code);
// The distances a position shows in its two edits: the edge distance
// (marginTop or marginBottom) and the side one (marginLeft or marginRight;
// marginLeft for the centre, whose side edit is hidden).
float& EdgeDistance(_HostPageNumInfo& t, int index);
float& ShownSideDistance(_HostPageNumInfo& t, int index);
// Stores a side distance typed at a position; the centre keeps none.
void StoreSideDistance(_HostPageNumInfo& t, int index, float cm);

// ---- scope -----------------------------------------------------------------

enum class ScopeChoice { All = 0, Custom = 1, ToLast = 2 };
// The choice a stored scope opens at: from a page below 1 all pages; from
// a page to one below 1 to the last page; else custom.
ScopeChoice ScopeChoiceOf(int scopeStart, int scopeEnd);
// The tip of the custom range while it is typed.
enum class ScopeTip { None, OutOfRange, Reversed };
ScopeTip CustomScopeTip(int start, int end);
bool ScopePageInRange(int page);
// What a save stores for a choice and the edits' numbers: false when the
// numbers do not make a scope (out of range, reversed).
bool ScopeToStore(ScopeChoice choice, int start, int end, int lastStart, int* storedStart, int* storedEnd);
// The whole number of a digits-only edit, read without the locale: 0 for a
// text without one, kStartPageMax + 1 for one too large for any field.
int ParsePageNumber(const std::wstring& text);

// ---- checks ------------------------------------------------------------------

// A colour text of the service: six hexadecimal digits, an optional "#".
bool IsColorText(const std::wstring& text);
// The font, size, colour, start page and the distances of the template's
// position (a page number).
bool PageNumFieldsValid(const _HostPageNumInfo& t);
// The same for a page header (kind 1) or footer (kind 2): the kind's edge
// distance and both side distances.
bool HeadFooterFieldsValid(const _HostPageNumInfo& t, int kind);
// A template name after trimming: 1 to 10 characters.
bool TemplateNameValid(const std::wstring& trimmed);

// ---- preview -----------------------------------------------------------------

// The offsets of the strip's lines from its edges, in the strip's own units
// (its width and height given in the same units), truncated toward zero.
struct StripOffsets {
    int top = 0, bottom = 0, left = 0, right = 0;
};
StripOffsets PreviewStripOffsets(const _HostPageNumInfo& t, int stripWidth, int stripHeight);
// Whether a text and line at this edge distance stand inside the strip.
bool EdgeLineInStrip(float cm);
// The preview font of a face and a point size: the size relative to the
// strip's 14 px text, and the face when the toolkit's font description can
// carry it (no "," or ":", which end its fields); empty otherwise, and the
// preview then draws in the default face rather than a corrupted one.
struct PreviewFont {
    std::wstring face;
    int adding = 0;
};
PreviewFont PreviewFontOf(const std::wstring& face, int fontSize);
// The colour of a colour text; black for a text that is no colour.
SOUI::COLORREF PreviewColorOf(const std::wstring& text);

// ---- header and footer kinds --------------------------------------------------

// The source texts of a kind (1 header, 2 footer; any other a header).
struct HeadFooterTexts {
    const wchar_t* caption;
    const wchar_t* setting;
    const wchar_t* position;
    const wchar_t* edgeLabel;
    const wchar_t* kindWord;
    const wchar_t* noContent;
    const wchar_t* addFailed;
    const wchar_t* changeFailed;
};
const HeadFooterTexts& HeadFooterTextsOf(int kind);
// The name field and the edge distance of a kind.
std::wstring& HeadFooterName(_HostPageNumInfo& t, int kind);
float& HeadFooterEdge(_HostPageNumInfo& t, int kind);
// The three texts' places: 0 left, 1 centre, 2 right.
std::wstring& HeadFooterText(_HostPageNumInfo& t, int place);
const wchar_t* PlaceWord(int place);  // "left", "center", "right"
// The place a template opens at: the first with a text, else the left.
int OpeningPlace(const _HostPageNumInfo& t);

// ---- saving ----------------------------------------------------------------------

// What a save answer of a page-number family kind (0, 1, 2) leads to.
SaveOutcome PageNumSaveOutcome(int kind, int taskType, int code);
// The failure toasts of the page-number kind.
constexpr const wchar_t* kPageNumAddFailed = L"Failed to add page num template";
constexpr const wchar_t* kPageNumChangeFailed = L"Failed to change page num template";

// ---- routes ----------------------------------------------------------------------

constexpr int kEventComboChange = 19000;
enum class PageEditAction { Cancel, Ok, Color, Spin, EditNotify, ComboChange, PositionRadio };
const RouteTable<PageEditAction>& PageNumEditRoutes();
const RouteTable<PageEditAction>& HeadFooterEditRoutes();
// A spin button's edit and direction by the button's name; false for
// another name.
bool SpinOfPageButton(const std::wstring& name, std::wstring* edit, bool* up);
