// Request and reply records of the cloud API that belong to its client
// CServerModule: the print-setting catalogue and the options a printer
// supports, the download description of a converted document, a job's
// status, a common setting, the name-check requests of the print templates,
// an uploaded file, the binding of a shared printer and the leaflet record
// of a conduct print.
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

// One parameter of the print-setting catalogue; for the option kinds its
// value is the JSON text of an array of option_struct.
class Printer_Param : public CJsonObject {
public:
    ZARIX_RECORD(Printer_Param)
    void SetProperties() override {
        AddProperty("paramKey", JSON_FIELD_SSTRING, &paramKey);
        AddProperty("paramName", JSON_FIELD_SSTRING, &paramName);
        AddProperty("paramValue", JSON_FIELD_SSTRING, &paramValue);
    }
    SOUI::SStringW paramKey;
    SOUI::SStringW paramName;
    SOUI::SStringW paramValue;
};

// One selectable option: the text shown and the value sent with a job.
class option_struct : public CJsonObject {
public:
    ZARIX_RECORD(option_struct)
    void SetProperties() override {
        AddProperty("name", JSON_FIELD_SSTRING, &name);
        AddProperty("value", JSON_FIELD_SSTRING, &value);
    }
    SOUI::SStringW name;
    SOUI::SStringW value;
};

// The options a printer supports, one list per option kind.
class Print_Support_Option : public CJsonObject {
public:
    ZARIX_RECORD(Print_Support_Option)
    void SetProperties() override {
        AddProperty("paperSize", JSON_FIELD_ARRAY, &paperSize);
        AddProperty("singleDoubleSides", JSON_FIELD_ARRAY, &singleDoubleSides);
        AddProperty("colorMode", JSON_FIELD_ARRAY, &colorMode);
        AddProperty("securePrinting", JSON_FIELD_ARRAY, &securePrinting);
    }
    ArrayStruct<option_struct> paperSize;
    ArrayStruct<option_struct> singleDoubleSides;
    ArrayStruct<option_struct> colorMode;
    ArrayStruct<option_struct> securePrinting;
};

// Where a converted document can be downloaded.
class DownloadFileData : public CJsonObject {
public:
    ZARIX_RECORD(DownloadFileData)
    void SetProperties() override {
        AddProperty("downloadURL", JSON_FIELD_SSTRING, &downloadURL);
        AddProperty("fileName", JSON_FIELD_SSTRING, &fileName);
        AddProperty("size", JSON_FIELD_INT64, &size);
    }
    SOUI::SStringW downloadURL;  // absolute address, often on another host
    SOUI::SStringW fileName;     // as the service names it: never a path to trust
    int64_t size = 0;
};

class PrintStatus : public CJsonObject {
public:
    ZARIX_RECORD(PrintStatus)
    void SetProperties() override { AddProperty("status", JSON_FIELD_STRING, &status); }
    std::string status;
};

// One common setting of the service.  The service spells its creation time
// "creteTime".
class CommonSetting : public CJsonObject {
public:
    ZARIX_RECORD(CommonSetting)
    void SetProperties() override {
        AddProperty("creteTime", JSON_FIELD_SSTRING, &creteTime);
        AddProperty("updateTime", JSON_FIELD_SSTRING, &updateTime);
        AddProperty("paramKey", JSON_FIELD_SSTRING, &paramKey);
        AddProperty("paramName", JSON_FIELD_SSTRING, &paramName);
        AddProperty("paramValue", JSON_FIELD_SSTRING, &paramValue);
    }
    SOUI::SStringW creteTime;
    SOUI::SStringW updateTime;
    SOUI::SStringW paramKey;
    SOUI::SStringW paramName;
    SOUI::SStringW paramValue;
};

// Name-check request of a margin template.
class _HostCheckMarginTemplateInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostCheckMarginTemplateInfo)
    void SetProperties() override {
        AddProperty("marginId", JSON_FIELD_INT64, &marginId);
        AddProperty("marginName", JSON_FIELD_WSTRING, &marginName);
    }
    int64_t marginId = 0;
    std::wstring marginName;
};

// Name-check request of a watermark template.
class _HostCheckWaterMarkInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostCheckWaterMarkInfo)
    _HostCheckWaterMarkInfo(int64_t id, const std::wstring& name, const std::wstring& type)
        : watermarkId(id), watermarkName(name), watermarkType(type) {
        _HostCheckWaterMarkInfo::SetProperties();
    }
    void SetProperties() override {
        AddProperty("watermarkId", JSON_FIELD_INT64, &watermarkId);
        AddProperty("watermarkName", JSON_FIELD_WSTRING, &watermarkName);
        AddProperty("watermarkType", JSON_FIELD_WSTRING, &watermarkType);
    }
    int64_t watermarkId = 0;
    std::wstring watermarkName;
    std::wstring watermarkType;
};

// Name-check request of page-number, header and footer templates (the
// service's record is spelled so).
class _HostCeckPageNumInfo : public CJsonObject {
public:
    ZARIX_RECORD(_HostCeckPageNumInfo)
    void SetProperties() override {
        AddProperty("pageNumId", JSON_FIELD_INT64, &pageNumId);
        AddProperty("pageNumName", JSON_FIELD_WSTRING, &pageNumName);
        AddProperty("pageHeaderId", JSON_FIELD_INT64, &pageHeaderId);
        AddProperty("pageHeaderName", JSON_FIELD_WSTRING, &pageHeaderName);
        AddProperty("pageFooterId", JSON_FIELD_INT64, &pageFooterId);
        AddProperty("pageFooterName", JSON_FIELD_WSTRING, &pageFooterName);
    }
    int64_t pageNumId = 0;
    std::wstring pageNumName;
    int64_t pageHeaderId = 0;
    std::wstring pageHeaderName;
    int64_t pageFooterId = 0;
    std::wstring pageFooterName;
};

// A file stored by the common upload.
class _UploadFileInfo : public CJsonObject {
public:
    ZARIX_RECORD(_UploadFileInfo)
    void SetProperties() override {
        AddProperty("docId", JSON_FIELD_WSTRING, &docId);
        AddProperty("url", JSON_FIELD_WSTRING, &url);
        AddProperty("fileName", JSON_FIELD_WSTRING, &fileName);
        AddProperty("size", JSON_FIELD_INT, &size);
    }
    std::wstring docId;
    std::wstring url;
    std::wstring fileName;
    int32_t size = 0;
};

// Request of binding a printer that another user shares.
class BindSharePrinterInfo : public CJsonObject {
public:
    ZARIX_RECORD(BindSharePrinterInfo)
    void SetProperties() override {
        AddProperty("shareCode", JSON_FIELD_SSTRING, &shareCode);
        AddProperty("shareNickName", JSON_FIELD_SSTRING, &shareNickName);
        AddProperty("shareEquipmentId", JSON_FIELD_INT64, &shareEquipmentId);
        AddProperty("bindNickName", JSON_FIELD_SSTRING, &bindNickName);
        AddProperty("bindAvatar", JSON_FIELD_SSTRING, &bindAvatar);
        AddProperty("bindEquipmentAlias", JSON_FIELD_SSTRING, &bindEquipmentAlias);
        AddProperty("bindDefaultFlag", JSON_FIELD_SSTRING, &bindDefaultFlag);
    }
    SOUI::SStringW shareCode;
    SOUI::SStringW shareNickName;
    int64_t shareEquipmentId = 0;
    SOUI::SStringW bindNickName;
    SOUI::SStringW bindAvatar;
    SOUI::SStringW bindEquipmentAlias;  // the name the binding user sees
    SOUI::SStringW bindDefaultFlag;
};

// The leaflet printed with a conduct print.
class HostAddPrintLeaflet : public CJsonObject {
public:
    ZARIX_RECORD(HostAddPrintLeaflet)
    void SetProperties() override {
        AddProperty("leafletId", JSON_FIELD_INT64, &leafletId);
        AddProperty("equipmentId", JSON_FIELD_INT64, &equipmentId);
        AddProperty("batchNo", JSON_FIELD_SSTRING, &batchNo);
        AddProperty("printNo", JSON_FIELD_SSTRING, &printNo);
        AddProperty("printTotalNum", JSON_FIELD_INT, &printTotalNum);
    }
    int64_t leafletId = 0;
    int64_t equipmentId = 0;
    SOUI::SStringW batchNo;
    SOUI::SStringW printNo;
    int32_t printTotalNum = 0;
};
