// Template records of the advanced print features: a text or image
// watermark (_HostWaterMarkInfo), a page-number, page-header or page-footer
// template (_HostPageNumInfo, one record for the three kinds) and a margin
// template (_HostMarginTemplateInfo).  A job names the templates it uses by
// id (_AdvancePrintInfoSet, printjobrecords.h).
//
// Margins are in centimetres.  They are declared left, top, right, bottom but
// registered top, left, right, bottom, so query text carries "marginTop"
// before "marginLeft".
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"

class _HostWaterMarkInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostWaterMarkInfo)

    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("watermarkName", JSON_FIELD_WSTRING, &watermarkName);
        AddProperty("watermarkType", JSON_FIELD_WSTRING, &watermarkType);
        AddProperty("text", JSON_FIELD_WSTRING, &text);
        AddProperty("textFont", JSON_FIELD_WSTRING, &textFont);
        AddProperty("textFontSize", JSON_FIELD_INT, &textFontSize);
        AddProperty("textFontColor", JSON_FIELD_WSTRING, &textFontColor);
        AddProperty("docId", JSON_FIELD_WSTRING, &docId);
        AddProperty("imageUrl", JSON_FIELD_WSTRING, &imageUrl);
        AddProperty("imageSize", JSON_FIELD_INT, &imageSize);
        AddProperty("transparency", JSON_FIELD_INT, &transparency);
        AddProperty("direction", JSON_FIELD_INT, &direction);
        AddProperty("tiling", JSON_FIELD_WSTRING, &tiling);
        AddProperty("userId", JSON_FIELD_INT64, &userId);
    }

    int64_t id = 0;
    std::wstring watermarkName;
    std::wstring watermarkType;  // "text" or "image"
    std::wstring text;
    std::wstring textFont;
    int32_t textFontSize = 0;
    std::wstring textFontColor;  // six hexadecimal digits, "000000"
    std::wstring docId;          // the watermark image on the service
    std::wstring imageUrl;
    int32_t imageSize = 0;     // percent of the image
    int32_t transparency = 0;  // percent; opacity is 1 - transparency / 100
    int32_t direction = 0;     // rotation, passed to the stamping as it is
    std::wstring tiling;       // "0" or "1": one of two layouts
    int64_t userId = 0;
    // Local: the downloaded watermark image; an image watermark is stamped
    // only when this file exists.
    std::wstring imagePath;
};

// One record for three template kinds: the page-number kind uses
// pageNumName and style, the header and footer kinds their name and the
// three texts.
class _HostPageNumInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostPageNumInfo)

    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("pageNumName", JSON_FIELD_WSTRING, &pageNumName);
        AddProperty("pageHeaderName", JSON_FIELD_WSTRING, &pageHeaderName);
        AddProperty("pageFooterName", JSON_FIELD_WSTRING, &pageFooterName);
        AddProperty("style", JSON_FIELD_WSTRING, &style);
        AddProperty("font", JSON_FIELD_WSTRING, &font);
        AddProperty("fontSize", JSON_FIELD_INT, &fontSize);
        AddProperty("fontColor", JSON_FIELD_WSTRING, &fontColor);
        AddProperty("startPage", JSON_FIELD_INT, &startPage);
        AddProperty("scopeStart", JSON_FIELD_INT, &scopeStart);
        AddProperty("scopeEnd", JSON_FIELD_INT, &scopeEnd);
        AddProperty("position", JSON_FIELD_WSTRING, &position);
        AddProperty("marginTop", JSON_FIELD_FLOAT, &marginTop);
        AddProperty("marginLeft", JSON_FIELD_FLOAT, &marginLeft);
        AddProperty("marginRight", JSON_FIELD_FLOAT, &marginRight);
        AddProperty("marginBottom", JSON_FIELD_FLOAT, &marginBottom);
        AddProperty("userId", JSON_FIELD_INT64, &userId);
        AddProperty("textLeft", JSON_FIELD_WSTRING, &textLeft);
        AddProperty("textCenter", JSON_FIELD_WSTRING, &textCenter);
        AddProperty("textRight", JSON_FIELD_WSTRING, &textRight);
    }

    int64_t id = 0;
    std::wstring pageNumName;
    std::wstring pageHeaderName;
    std::wstring pageFooterName;
    std::wstring style;  // number format of a page-number template
    std::wstring font = L"宋体";
    int32_t fontSize = 12;
    std::wstring fontColor = L"#000000";
    int32_t startPage = 1;    // number of the first stamped page
    int32_t scopeStart = -1;  // first stamped page from 1; below 1: the first
    int32_t scopeEnd = -1;    // last stamped page from 1; below 1: the last
    // Placement code: "10", "11", "12", "20", "21" or "22", which the
    // stamping turns into the document component's positions 0 to 5.
    std::wstring position = L"21";
    float marginLeft = 2.54f;
    float marginTop = 1.27f;
    float marginRight = 1.27f;
    float marginBottom = 2.54f;
    int64_t userId = 0;
    std::wstring textLeft;
    std::wstring textCenter;
    std::wstring textRight;
};

class _HostMarginTemplateInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostMarginTemplateInfo)

    void SetProperties() override {
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("marginName", JSON_FIELD_WSTRING, &marginName);
        AddProperty("marginTop", JSON_FIELD_FLOAT, &marginTop);
        AddProperty("marginLeft", JSON_FIELD_FLOAT, &marginLeft);
        AddProperty("marginRight", JSON_FIELD_FLOAT, &marginRight);
        AddProperty("marginBottom", JSON_FIELD_FLOAT, &marginBottom);
    }

    int64_t id = 0;
    std::wstring marginName;
    float marginLeft = 0;
    float marginTop = 0;
    float marginRight = 0;
    float marginBottom = 0;
};
