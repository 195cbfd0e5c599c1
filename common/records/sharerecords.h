// Printer-share records: a share of a printer with its code and link
// (SharePrinterInfo) and a user who bound a shared printer, as its owner
// sees it (SharePrinterUserInfo).
#pragma once

#include <cstdint>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

// Maps two JSON objects of the cloud service onto members: SetProperties pairs each key with a
// field kind and the address of the member that holds its value. Both records register every
// member they declare, so neither has local state that JSON leaves out. They overlap in shareCode,
// shareEquipmentId, shareUserId and shareNickName, which lets a binding be matched to its share.
class SharePrinterInfo : public CJsonObject {
public:
    ZARIX_RECORD(SharePrinterInfo)

    void SetProperties() override {
        // The kind must agree with the member's type, SSTRING with SStringW and INT64 with
        // int64_t, because the mapping gets only an address and cannot check it.
        AddProperty("createTime", JSON_FIELD_SSTRING, &createTime);
        AddProperty("updateTime", JSON_FIELD_SSTRING, &updateTime);
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("shareCode", JSON_FIELD_SSTRING, &shareCode);
        AddProperty("shareLinks", JSON_FIELD_SSTRING, &shareLinks);
        AddProperty("shareTime", JSON_FIELD_SSTRING, &shareTime);
        AddProperty("invalidTime", JSON_FIELD_SSTRING, &invalidTime);
        AddProperty("shareNickName", JSON_FIELD_SSTRING, &shareNickName);
        AddProperty("shareEquipmentId", JSON_FIELD_INT64, &shareEquipmentId);
        AddProperty("shareEquipmentAlias", JSON_FIELD_SSTRING, &shareEquipmentAlias);
        AddProperty("shareUserId", JSON_FIELD_INT64, &shareUserId);
    }

    SOUI::SStringW createTime;
    SOUI::SStringW updateTime;
    int64_t id = 0;            // share id
    SOUI::SStringW shareCode;  // what another user enters to bind
    SOUI::SStringW shareLinks;
    SOUI::SStringW shareTime;
    // Kept as text and not compared with the clock here, so holding a record does not show that
    // its share is still valid.
    SOUI::SStringW invalidTime;  // end of validity
    SOUI::SStringW shareNickName;
    int64_t shareEquipmentId = 0;
    SOUI::SStringW shareEquipmentAlias;
    int64_t shareUserId = 0;
};

class SharePrinterUserInfo : public CJsonObject {
public:
    ZARIX_RECORD(SharePrinterUserInfo)

    void SetProperties() override {
        // Same key as in SharePrinterInfo but another meaning: match a binding to its share by
        // shareCode, not by id.
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("shareCode", JSON_FIELD_SSTRING, &shareCode);
        AddProperty("shareEquipmentId", JSON_FIELD_INT64, &shareEquipmentId);
        AddProperty("shareUserId", JSON_FIELD_INT64, &shareUserId);
        AddProperty("shareNickName", JSON_FIELD_SSTRING, &shareNickName);
        AddProperty("bindEquipmentId", JSON_FIELD_INT64, &bindEquipmentId);
        AddProperty("bindEquipmentAlias", JSON_FIELD_SSTRING, &bindEquipmentAlias);
        AddProperty("bindNickName", JSON_FIELD_SSTRING, &bindNickName);
        AddProperty("bindAvatar", JSON_FIELD_SSTRING, &bindAvatar);
        AddProperty("bindTime", JSON_FIELD_SSTRING, &bindTime);
        AddProperty("bindStatus", JSON_FIELD_SSTRING, &bindStatus);
        AddProperty("bindUserId", JSON_FIELD_INT64, &bindUserId);
    }

    int64_t id = 0;  // binding id
    SOUI::SStringW shareCode;
    int64_t shareEquipmentId = 0;
    int64_t shareUserId = 0;
    SOUI::SStringW shareNickName;
    int64_t bindEquipmentId = 0;  // the entry in the binding user's account
    SOUI::SStringW bindEquipmentAlias;
    SOUI::SStringW bindNickName;
    SOUI::SStringW bindAvatar;  // address of the binding user's picture
    SOUI::SStringW bindTime;
    // Text, not a number, so compare it with a string.
    SOUI::SStringW bindStatus;
    int64_t bindUserId = 0;
};
