/*
 * Holds the feature tiles as one static table and derives the page from it.
 * BuildAdvancedFeatureGroups turns the table into translated groups for the view, and
 * AdvancedTileActionOf goes back from a clicked position through those groups to a table row and
 * its action. DefaultPreviewWaterMark is separate and fills one fixed watermark record.
 */
#include "desktop/advance/advancefeaturespage.h"

namespace {

using A = AdvancedTileAction;

}  // namespace

const std::vector<AdvancedTile>& AdvancedTiles() {
    // Rows are listed in table order within their group. The pair of group and id must stay
    // unique, because a click is resolved by the first row that matches both.
    static const std::vector<AdvancedTile> tiles = {
        {0, 0, L"Margin Template", L"Print according to the margin set by the template",
         L"skin_tv_item_margin_icon", true, false, A::MarginTemplates},
        {0, 1, L"Add Watermark", L"Add watermark when printing files", L"skin_tv_item_watermark_icon", true,
         false, A::WaterMarks},
        {0, 2, L"Add page number", L"Add page numbers when printing files", L"skin_tv_item_number_icon", true,
         false, A::PageNumbers},
        {0, 3, L"Add headers", L"Add header when printing files", L"skin_tv_item_header_icon", true, false,
         A::PageHeaders},
        {0, 4, L"Add footers", L"Add footer when printing files", L"skin_tv_item_footer_icon", true, false,
         A::PageFooters},
        {1, 0, L"HD printing", L"Picture HD printing", L"skin_tv_item_hd_print", true, false,
         A::HighDefinition},
        {1, 1, L"Document reduction", L"Document multi in one reduction", L"skin_tv_item_offline_icon", false,
         true, A::None},
        {1, 2, L"Smart ID photo", L"Professional certificate photo of mobile phone production",
         L"skin_tv_item_offline_icon", false, true, A::None},
        {1, 3, L"Remove the black background of the picture",
         L"Remove the black background of photos such as homework / paper", L"skin_tv_item_offline_icon",
         false, true, A::None},
        {1, 4, L"Crop print", L"Picture clipping and printing", L"skin_tv_item_offline_icon", false, true,
         A::None},
        {1, 5, L"Reverse page order printing", L"Document reverse page order printing",
         L"skin_tv_item_offline_icon", false, true, A::None},
    };
    return tiles;
}

const wchar_t* AdvancedGroupTitle(int64_t group) {
    switch (group) {
        case 0:
            return L"Efficient printing";
        case 1:
            return L"Characteristic function";
        default:
            return nullptr;
    }
}

ArrayStruct<_HostAdvanFeatureInfo> BuildAdvancedFeatureGroups(const TextTranslator& tr) {
    ArrayStruct<_HostAdvanFeatureInfo> groups;
    // Groups are counted up until a title is null, so their numbers must run from 0 without a gap;
    // a tile whose group has no title would not be listed. Here groups 0 and 1 are built and 2
    // ends the loop.
    for (int64_t group = 0; AdvancedGroupTitle(group); ++group) {
        ArrayStruct<_HostAdvanFeatureItem> items;
        for (const AdvancedTile& t : AdvancedTiles()) {
            if (t.group != group) continue;
            items.push_back(_HostAdvanFeatureItem(t.id, tr(t.title), SOUI::SStringW(t.iconSkin), tr(t.tip),
                                                  t.enabled, t.cornerMark ? 1 : 0));
        }
        _HostAdvanFeatureInfo info(group, tr(AdvancedGroupTitle(group)), items);
        info.bExpand = true;
        info.bNew = false;
        groups.push_back(info);
    }
    return groups;
}

// Positions count within the groups passed in. With the groups built above, (0, 2) finds id 2 in
// group 0 and gives PageNumbers, while (1, 1) is a disabled tile and gives None.
AdvancedTileAction AdvancedTileActionOf(int groupIndex, int itemIndex,
                                        const ArrayStruct<_HostAdvanFeatureInfo>& groups) {
    if (groupIndex < 0 || itemIndex < 0 || static_cast<size_t>(groupIndex) >= groups.size()) return A::None;
    const _HostAdvanFeatureInfo& group = groups[static_cast<size_t>(groupIndex)];
    if (static_cast<size_t>(itemIndex) >= group.ItemList.size()) return A::None;
    const _HostAdvanFeatureItem& item = group.ItemList[static_cast<size_t>(itemIndex)];
    if (!item.bEnabled) return A::None;
    // The group is compared too because ids restart in each: id 0 is both Margin Template and HD
    // printing.
    for (const AdvancedTile& t : AdvancedTiles())
        if (t.group == group.id && t.id == item.id) return t.action;
    return A::None;
}

_HostWaterMarkInfo DefaultPreviewWaterMark(const TextTranslator& tr) {
    _HostWaterMarkInfo mark;
    mark.watermarkType = L"text";
    // Text and font name depend on the translator; the other values set here are the same in every
    // language.
    mark.text = tr(L"Confidential documents").str();
    mark.textFont = tr(L"Song style").str();
    mark.textFontSize = 24;
    mark.textFontColor = L"000000";
    mark.transparency = 50;
    mark.direction = 0;
    mark.tiling = L"1";
    return mark;
}
