// The main window's advanced-features page, without a window: the feature
// tiles in their two groups, what a click on a tile opens, and the default
// watermark whose preview picture the page prepares for the watermark
// editor.  The main window fills the tile view from these and runs the
// action a click names.
#pragma once

#include <functional>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/advancefeaturerecords.h"
#include "common/records/templaterecords.h"
#include "platform/soui/core/sstring.h"

// What a click on a tile does.
enum class AdvancedTileAction {
    None,             // a disabled tile, a group header, a position outside the groups
    MarginTemplates,  // the margin template list, with the selected printer
    WaterMarks,       // the watermark template list
    PageNumbers,      // the page-number template list, with the selected printer
    PageHeaders,      // the header list (kind 1), with the selected printer
    PageFooters,      // the footer list (kind 2), with the selected printer
    HighDefinition,   // the add-file road with the high-definition flag
};

// One tile of the page: its group, its place in the group, its source texts
// (translated in the main window's context) and what a click does.
struct AdvancedTile {
    int64_t group;
    int64_t id;
    const wchar_t* title;
    const wchar_t* tip;
    const wchar_t* iconSkin;
    bool enabled;
    bool cornerMark;  // "coming soon" badge
    AdvancedTileAction action;
};

// The tiles in display order: group 0 "Efficient printing", then group 1
// "Characteristic function".
const std::vector<AdvancedTile>& AdvancedTiles();
// The source title of a group, or null.
const wchar_t* AdvancedGroupTitle(int64_t group);

// A translator of source texts (the main window's context).
using TextTranslator = std::function<SOUI::SStringW(const wchar_t*)>;

// The two groups with their tiles, texts translated: expanded, not new, not
// the user's own.
ArrayStruct<_HostAdvanFeatureInfo> BuildAdvancedFeatureGroups(const TextTranslator& tr);

// The action of the clicked tile.  The tile is recognised by its id in its
// group, not by its translated title, so a translation that gives two tiles
// one text cannot open the wrong list; a disabled tile does nothing.
AdvancedTileAction AdvancedTileActionOf(int groupIndex, int itemIndex,
                                        const ArrayStruct<_HostAdvanFeatureInfo>& groups);

// The text watermark the page renders once for the watermark editor's
// preview ("Advance/PreviewMark.png").
_HostWaterMarkInfo DefaultPreviewWaterMark(const TextTranslator& tr);

// The page prepares that picture this long after the main window starts, on
// a timer: the font task goes first and the UI thread never waits.
constexpr unsigned kWaterMarkPreviewDelayMs = 1000;
// The render factor the picture is made with (96 DPI).
constexpr int kWaterMarkPreviewDpi = 96;
