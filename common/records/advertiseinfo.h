// AdvertiseInfo: one advertisement of the list the main window shows,
// received as the "data" array of a ResArrayStruct<AdvertiseInfo> reply.
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"

class AdvertiseInfo : public CJsonObject {
public:
    ZARIX_RECORD(AdvertiseInfo)

    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("name", JSON_FIELD_WSTRING, &name);
        AddProperty("type", JSON_FIELD_INT, &type);
        AddProperty("url", JSON_FIELD_WSTRING, &url);
        AddProperty("hyperLink", JSON_FIELD_WSTRING, &hyperLink);
        AddProperty("showType", JSON_FIELD_INT, &showType);
        AddProperty("validObject", JSON_FIELD_INT, &validObject);
        AddProperty("createTime", JSON_FIELD_WSTRING, &createTime);
        AddProperty("updateTime", JSON_FIELD_WSTRING, &updateTime);
        AddProperty("source", JSON_FIELD_INT, &source);
    }

    int64_t id = 0;
    std::wstring name;
    int32_t type = 1;
    std::wstring url;
    std::wstring hyperLink;
    int32_t showType = 1;
    int32_t validObject = 1;
    std::wstring createTime;
    std::wstring updateTime;
    int32_t source = 1;
    // Not a key: where the advert task put the advert's picture.
    std::wstring localImagePath;
};
