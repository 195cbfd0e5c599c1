// The records of the push protocol: the envelope of every message
// (SocketInfo, and SocketHeartInfo for the heartbeat, which has no "code"),
// the typed envelopes over a data record, the data records, the action
// numbers and the client's states.
//
// Texts of the data records are wide strings written as UTF-8; the
// envelope's "type", "timestamp" and "trackId" are narrow texts.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "common/jsonstruct.h"
#include "common/records/printjobrecords.h"
#include "platform/soui/core/sstring.h"

// Action numbers; "out" is client to push service, "in" the other way.
enum SocketAction : int {
    SOCKET_ACTION_LOGIN = 1,          // out SocketData; in boolean reply
    SOCKET_ACTION_HEART = 2,          // out SocketHeartData; in boolean reply
    SOCKET_ACTION_DEVICE_STATUS = 3,  // out SocketDeviceData; in boolean reply
    SOCKET_ACTION_NEW_JOB = 4,        // in _PrintInfo: a new job for a hosted printer
    SOCKET_ACTION_PRINT_STATUS = 5,   // out SocketStatusData (kept); in boolean reply
    SOCKET_ACTION_JOB_CHANGED = 6,    // in _PrintInfo
    SOCKET_ACTION_JOB_CANCEL = 7,     // in _PrintInfo
    SOCKET_ACTION_CLEAR_TASK = 8,     // out SocketClearTaskData (kept); in reply, not handed on
    SOCKET_ACTION_JOB_STATUS = 9,     // in _PrintInfo
    SOCKET_ACTION_DEVICE_FAULT = 10,  // out SocketDeviceUnnormal; in reply, not handed on
    SOCKET_ACTION_LEAFLET = 13,       // in SocketPrintLeaflet
    SOCKET_ACTION_CLOSED = 100,       // local: the connection closed (no record)
};

// States of the client (value 4 is not used).
enum SocketState : int {
    SOCKET_STATE_CONNECTING = 0,
    SOCKET_STATE_CONNECTED = 1,          // TCP (and TLS) up
    SOCKET_STATE_UPGRADE_REQUESTED = 2,  // opening request sent or upgraded, not signed in
    SOCKET_STATE_SIGNED_IN = 3,
    SOCKET_STATE_CLOSED = 5,
};

// The envelope: "action", "code" (0 in every message the client sends),
// "type" ("request" from the client), "timestamp" (milliseconds since
// 1970-01-01 UTC as decimal text), "trackId" (the request number as decimal
// text; 0 or absent in the service's own pushes).
class SocketInfo : public CJsonObject {
public:
    SocketInfo() { SocketInfo::SetProperties(); }
    SocketInfo(const SocketInfo&) = default;
    SocketInfo& operator=(const SocketInfo&) = default;
    ~SocketInfo() override = default;

    void SetProperties() override {
        AddProperty("action", JSON_FIELD_INT, &action);
        AddProperty("code", JSON_FIELD_INT, &code);
        AddProperty("type", JSON_FIELD_STRING, &type);
        AddProperty("timestamp", JSON_FIELD_STRING, &timestamp);
        AddProperty("trackId", JSON_FIELD_STRING, &trackId);
    }

    int32_t action = 0;
    int32_t code = 0;
    std::string type;
    std::string timestamp;
    std::string trackId;
};

// The envelope with its "data": a nested record (N = JSON_FIELD_OBJECT) or a
// boolean (T = bool, N = JSON_FIELD_BOOL).
template <class T, int N>
class SocketDataBaseInfo : public SocketInfo {
    static_assert((N == JSON_FIELD_BOOL && std::is_same_v<T, bool>) ||
                  (N == JSON_FIELD_OBJECT && std::is_base_of_v<CJsonObject, T>));

public:
    SocketDataBaseInfo() : data() { SocketDataBaseInfo::SetProperties(); }
    SocketDataBaseInfo(const SocketDataBaseInfo&) = default;
    SocketDataBaseInfo& operator=(const SocketDataBaseInfo&) = default;
    ~SocketDataBaseInfo() override = default;

    void SetProperties() override {
        if constexpr (N == JSON_FIELD_OBJECT) {
            AddProperty("data", N, static_cast<CJsonObject*>(&data));
        } else {
            AddProperty("data", N, &data);
        }
    }

    T data;
};

template <class T>
class SocketDataInfo : public SocketDataBaseInfo<T, JSON_FIELD_OBJECT> {};

// The reply to actions 1, 2, 3 and 5: "data" true or false.
using SocketBoolReply = SocketDataBaseInfo<bool, JSON_FIELD_BOOL>;

// Sign-in (action 1).
class SocketData : public CJsonObject {
public:
    SocketData() { SocketData::SetProperties(); }
    SocketData(const SocketData&) = default;
    SocketData& operator=(const SocketData&) = default;
    ~SocketData() override = default;

    void SetProperties() override {
        AddProperty("userId", JSON_FIELD_SSTRING, &userId);
        AddProperty("computerNo", JSON_FIELD_SSTRING, &computerNo);
        AddProperty("token", JSON_FIELD_SSTRING, &token);
        AddProperty("useType", JSON_FIELD_SSTRING, &useType);
        AddProperty("companyId", JSON_FIELD_SSTRING, &companyId);
    }

    SOUI::SStringW userId;
    SOUI::SStringW computerNo;  // the device identifier
    SOUI::SStringW token;       // the print-cloud token
    SOUI::SStringW useType;     // "client" (desktop program) or "service"
    SOUI::SStringW companyId;   // enterprise id of an enterprise user, else empty
};

// Heartbeat data (action 2).
class SocketHeartData : public CJsonObject {
public:
    SocketHeartData() { SocketHeartData::SetProperties(); }
    SocketHeartData(const SocketHeartData&) = default;
    SocketHeartData& operator=(const SocketHeartData&) = default;
    ~SocketHeartData() override = default;

    void SetProperties() override {
        AddProperty("userId", JSON_FIELD_SSTRING, &userId);
        AddProperty("computerNo", JSON_FIELD_SSTRING, &computerNo);
        AddProperty("keepAlive", JSON_FIELD_SSTRING, &keepAlive);
    }

    SOUI::SStringW userId;
    SOUI::SStringW computerNo;
    SOUI::SStringW keepAlive = L"keepAlive";
};

// The heartbeat's own envelope: no "code" key.
class SocketHeartInfo : public CJsonObject {
public:
    SocketHeartInfo() { SocketHeartInfo::SetProperties(); }
    SocketHeartInfo(const SocketHeartInfo&) = default;
    SocketHeartInfo& operator=(const SocketHeartInfo&) = default;
    ~SocketHeartInfo() override = default;

    void SetProperties() override {
        AddProperty("action", JSON_FIELD_INT, &action);
        AddProperty("type", JSON_FIELD_STRING, &type);
        AddProperty("timestamp", JSON_FIELD_STRING, &timestamp);
        AddProperty("data", JSON_FIELD_OBJECT, static_cast<CJsonObject*>(&data));
        AddProperty("trackId", JSON_FIELD_STRING, &trackId);
    }

    int32_t action = SOCKET_ACTION_HEART;
    std::string type;
    std::string timestamp;
    SocketHeartData data;
    std::string trackId;
};

// A hosted printer's online/offline state (action 3).
class SocketDeviceData : public CJsonObject {
public:
    SocketDeviceData() { SocketDeviceData::SetProperties(); }
    SocketDeviceData(const SocketDeviceData&) = default;
    SocketDeviceData& operator=(const SocketDeviceData&) = default;
    ~SocketDeviceData() override = default;

    void SetProperties() override {
        AddProperty("userId", JSON_FIELD_SSTRING, &userId);
        AddProperty("equipmentId", JSON_FIELD_INT64, &equipmentId);
        AddProperty("equipmentStatus", JSON_FIELD_SSTRING, &equipmentStatus);
    }

    SOUI::SStringW userId;
    int64_t equipmentId = 0;
    SOUI::SStringW equipmentStatus;  // "online" or "offline"
};

// A hosted printer's fault (action 10).
class SocketDeviceUnnormal : public SocketDeviceData {
public:
    SocketDeviceUnnormal() { SocketDeviceUnnormal::SetProperties(); }
    SocketDeviceUnnormal(const SocketDeviceUnnormal&) = default;
    SocketDeviceUnnormal& operator=(const SocketDeviceUnnormal&) = default;
    ~SocketDeviceUnnormal() override = default;

    void SetProperties() override { AddProperty("statusDesc", JSON_FIELD_SSTRING, &statusDesc); }

    SOUI::SStringW statusDesc;  // the fault text
};

// A job's status (action 5).
class SocketStatusData : public CJsonObject {
public:
    SocketStatusData() { SocketStatusData::SetProperties(); }
    SocketStatusData(const SocketStatusData&) = default;
    SocketStatusData& operator=(const SocketStatusData&) = default;
    ~SocketStatusData() override = default;

    void SetProperties() override {
        AddProperty("userId", JSON_FIELD_SSTRING, &userId);
        AddProperty("printNo", JSON_FIELD_SSTRING, &printNo);
        AddProperty("status", JSON_FIELD_SSTRING, &status);
        AddProperty("statusDesc", JSON_FIELD_SSTRING, &statusDesc);
        AddProperty("docTotalNum", JSON_FIELD_INT, &docTotalNum);
        AddProperty("printTotalNum", JSON_FIELD_INT, &printTotalNum);
    }

    SOUI::SStringW userId;
    SOUI::SStringW printNo;
    SOUI::SStringW status;  // "1" printing, "2" printed, "3" failed
    SOUI::SStringW statusDesc;
    int32_t docTotalNum = 0;    // pages of the document
    int32_t printTotalNum = 0;  // pages printed
};

// Clear this computer's tasks (action 8).
class SocketClearTaskData : public CJsonObject {
public:
    SocketClearTaskData() { SocketClearTaskData::SetProperties(); }
    SocketClearTaskData(const SocketClearTaskData&) = default;
    SocketClearTaskData& operator=(const SocketClearTaskData&) = default;
    ~SocketClearTaskData() override = default;

    void SetProperties() override {
        AddProperty("userId", JSON_FIELD_SSTRING, &userId);
        AddProperty("computerNo", JSON_FIELD_SSTRING, &computerNo);
    }

    SOUI::SStringW userId;
    SOUI::SStringW computerNo;
};

// A leaflet pushed for a printer (action 13).
class SocketPrintLeaflet : public CJsonObject {
public:
    SocketPrintLeaflet() { SocketPrintLeaflet::SetProperties(); }
    SocketPrintLeaflet(const SocketPrintLeaflet&) = default;
    SocketPrintLeaflet& operator=(const SocketPrintLeaflet&) = default;
    ~SocketPrintLeaflet() override = default;

    void SetProperties() override {
        AddProperty("equipmentId", JSON_FIELD_INT64, &equipmentId);
        AddProperty("leafletId", JSON_FIELD_INT64, &leafletId);
    }

    int64_t equipmentId = 0;
    int64_t leafletId = 0;
};
