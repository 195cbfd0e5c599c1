// CAdvancedFeaturesAdapter: the feature groups of the advanced-feature page
// in its grouped tile view ("tv_advan", STileViewEx).  A group is a header
// band (view type 0) followed, while it is expanded, by one tile (view type
// 1) per feature.  Clicking a tile's button raises EventTVItemClick through
// the owner; GetGroupIndex and GetItemIndex map the clicked position back.
//
// Positions: group g's header sits at H(g), the sum over the groups before
// it of 1 + (feature count when expanded, else 0); feature i of an expanded
// group at H(g) + 1 + i.
#pragma once

#include "common/records/advancefeaturerecords.h"
#include "desktop/adapter/adapterbase.h"

namespace SOUI {
// A tile of the advanced-feature view (or of a watermark view, see
// watermarkadapter.h) was clicked: the tile's item panel, whose item index
// is the position.
SEVENT_BEGIN(EventTVItemClick, 15102, on_titleview_item_click)
SItemPanel* pItem = nullptr;
SEVENT_END()
}  // namespace SOUI

class CAdvancedFeaturesAdapter : public TOwnedAdapter<SOUI::SAdapterBase> {
public:
    CAdvancedFeaturesAdapter() = default;

    int getCount() override;
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    int getViewTypeCount() override { return 2; }
    SOUI::CSize getViewDesiredSize(int position, SOUI::SItemPanel* pItem,
                                   const SOUI::CRect& rcContainer) override;
    // Reads "groupHeight", "itemWidth" and "itemHeight" (leading number, dp).
    void InitByTemplate(pugi::xml_node xmlTemplate) override;
    // 0 a header, 1 a tile, -1 past the last group.
    int getItemViewType(int position) override;
    using TOwnedAdapter<SOUI::SAdapterBase>::getItemViewType;

    // Replaces the groups and tells the observers (under the lock).
    void SetData(const ArrayStruct<_HostAdvanFeatureInfo>& groups);
    // A fixed scale of the tiles in percent (100 = 96 DPI); 0, the default:
    // the owner view's scale (100 without an owner).
    void SetScale(int scale) { m_nScale = scale; }
    // The group holding a position; 0 for a position <= 0 or past the last.
    int GetGroupIndex(int position);
    // The feature index of a position in its group; -1 for a header or a
    // position past the last group.
    int GetItemIndex(int position);

protected:
    bool OnItemButtonClick(SOUI::EventArgs* e);
    void BindHeader(SOUI::SItemPanel* pItem, const _HostAdvanFeatureInfo& group);
    void BindTile(SOUI::SItemPanel* pItem, const _HostAdvanFeatureItem& feature);

    ArrayStruct<_HostAdvanFeatureInfo> m_groups;
    int m_nScale = 0;               // percent; 0: the owner's
    int m_nHeaderHeight = 0;        // dp, from the template
    int m_nItemWidth = 0;           // dp
    int m_nItemHeight = 0;          // dp
    SOUI::SCriticalSection m_lock;  // guards m_groups
};
