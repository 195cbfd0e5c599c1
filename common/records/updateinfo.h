// update_info: the cloud service's answer to the update query, the "data"
// of a ResBaseStruct<update_info, JSON_FIELD_OBJECT> reply.
#pragma once

#include <cstdint>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

class update_info : public CJsonObject {
public:
    ZARIX_RECORD(update_info)

    void SetProperties() override {
        AddProperty("version", JSON_FIELD_SSTRING, &version);
        AddProperty("filename", JSON_FIELD_SSTRING, &filename);
        AddProperty("md5", JSON_FIELD_SSTRING, &md5);
        AddProperty("downloadUrl", JSON_FIELD_SSTRING, &downloadUrl);
        AddProperty("force", JSON_FIELD_INT, &force);
        AddProperty("upgradeDesc", JSON_FIELD_SSTRING, &upgradeDesc);
    }

    // The update must be installed: "force" is a JSON integer other than 0.
    bool IsForced() const { return force != 0; }

    SOUI::SStringW version;   // offered version
    SOUI::SStringW md5;       // MD5 of the installer, checked after download
    SOUI::SStringW filename;  // installer file name
    SOUI::SStringW downloadUrl;
    int32_t force = 0;
    SOUI::SStringW upgradeDesc;  // description of the changes
};
