// The advanced-feature catalogue of the desktop program: groups of features
// (_HostAdvanFeatureInfo) with their features (_HostAdvanFeatureItem).  The
// catalogue is built in code at start-up and drawn by a tile adapter; the
// records are JSON-mapped like every record but never read or written as
// JSON.
#pragma once

#include <cstdint>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

class _HostAdvanFeatureItem : public CJsonObject {
public:
    ZARIX_RECORD(_HostAdvanFeatureItem)
    // A feature of the built-in table: id within its group, title, skin of
    // its icon, one-line description, whether it can be used, and whether it
    // carries the corner mark (not 0).
    _HostAdvanFeatureItem(int64_t itemId, const SOUI::SStringW& title, const SOUI::SStringW& iconSkin,
                          const SOUI::SStringW& description, bool enabled, int32_t cornerMark)
        : _HostAdvanFeatureItem() {
        id = itemId;
        name = title;
        icon_skin = iconSkin;
        tip = description;
        bEnabled = enabled;
        bComingSoon = cornerMark;
    }

    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("name", JSON_FIELD_SSTRING, &name);
        AddProperty("tip", JSON_FIELD_SSTRING, &tip);
        AddProperty("icon_skin", JSON_FIELD_SSTRING, &icon_skin);
        AddProperty("domainId", JSON_FIELD_INT64, &domainId);
        AddProperty("bIsHot", JSON_FIELD_BOOL, &bIsHot);
        AddProperty("bEnabled", JSON_FIELD_BOOL, &bEnabled);
    }

    int64_t id = 0;
    SOUI::SStringW name;
    SOUI::SStringW tip;
    SOUI::SStringW icon_skin;
    int64_t domainId = 0;
    bool bIsHot = false;
    bool bEnabled = true;
    // Not JSON: not 0 shows the feature's corner mark (not available yet).
    int32_t bComingSoon = 0;
};

class _HostAdvanFeatureInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostAdvanFeatureInfo)
    // A group of the built-in table: id, title and its features in display
    // order.  Built-in groups are never the user's own (isMy false).
    _HostAdvanFeatureInfo(int64_t groupId, const SOUI::SStringW& title,
                          const ArrayStruct<_HostAdvanFeatureItem>& items)
        : _HostAdvanFeatureInfo() {
        id = groupId;
        name = title;
        ItemList = items;
        isMy = false;
    }

    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("name", JSON_FIELD_SSTRING, &name);
        AddProperty("multiIcon", JSON_FIELD_SSTRING, &multiIcon);
        AddProperty("singleIcon", JSON_FIELD_SSTRING, &singleIcon);
        AddProperty("multiIcon_path", JSON_FIELD_SSTRING, &multiIcon_path);
        AddProperty("singleIcon_path", JSON_FIELD_SSTRING, &singleIcon_path);
        AddProperty("bExpand", JSON_FIELD_BOOL, &bExpand);
        AddProperty("bNew", JSON_FIELD_BOOL, &bNew);
        AddProperty("isMy", JSON_FIELD_BOOL, &isMy);
        AddProperty("ItemList", JSON_FIELD_ARRAY, &ItemList);
    }

    int64_t id = 0;
    SOUI::SStringW name;
    SOUI::SStringW multiIcon;
    SOUI::SStringW singleIcon;
    SOUI::SStringW multiIcon_path;
    SOUI::SStringW singleIcon_path;  // image file of the group's icon
    bool bExpand = true;
    bool bNew = false;  // shown as new
    bool isMy = false;  // the user's own group
    ArrayStruct<_HostAdvanFeatureItem> ItemList;
};
