// Client configuration records: the last form sign-in (LoginAccount), the
// last print options (PrintConfig), the whole of "config.json"
// (ConfigStruct), one stored device status (jsonDeviceStatues) and the local
// options of one printer (PrinterLocalConfig).
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

class LoginAccount : public CJsonObject {
public:
    ZARIX_RECORD(LoginAccount)

    void SetProperties() override {
        AddProperty("account", JSON_FIELD_SSTRING, &account);
        AddProperty("type", JSON_FIELD_INT, &type);
    }

    SOUI::SStringW account;
    int32_t type = -1;  // -1: no form sign-in remembered
};

class PrintConfig : public CJsonObject {
public:
    ZARIX_RECORD(PrintConfig)

    void SetProperties() override {
        AddProperty("paper", JSON_FIELD_INT, &paper);
        AddProperty("duplex", JSON_FIELD_BOOL, &duplex);
        AddProperty("color", JSON_FIELD_BOOL, &color);
        AddProperty("turn", JSON_FIELD_INT, &turn);
    }

    int32_t paper = 9;  // paper id, A4
    bool duplex = false;
    bool color = true;
    int32_t turn = 1;
};

// The contents of "config.json".
class ConfigStruct : public CJsonObject {
public:
    ZARIX_RECORD(ConfigStruct)

    void SetProperties() override {
        AddProperty("loginAccount", JSON_FIELD_OBJECT, &loginAccount);
        AddProperty("printConfig", JSON_FIELD_OBJECT, &printConfig);
    }

    LoginAccount loginAccount;
    PrintConfig printConfig;
};

// One stored device status: a printer's cloud id and its status value.
class jsonDeviceStatues : public CJsonObject {
public:
    ZARIX_RECORD(jsonDeviceStatues)
    jsonDeviceStatues(int64_t id, uint32_t status) : jsonDeviceStatues() {
        equipmentId = id;
        statue = status;
    }

    void SetProperties() override {
        AddProperty("equipmentId", JSON_FIELD_INT64, &equipmentId);
        AddProperty("statue", JSON_FIELD_UINT, &statue);
    }

    int64_t equipmentId = 0;
    uint32_t statue = 0;
};

// The local options of one printer.
class PrinterLocalConfig : public CJsonObject {
public:
    ZARIX_RECORD(PrinterLocalConfig)

    void SetProperties() override { AddProperty("printPoster", JSON_FIELD_BOOL, &printPoster); }

    // Sets one option from its stored text.  "printPoster" becomes true when
    // the value's leading decimal integer (0 when it has none) is not 0, and
    // the answer is true; any other key changes nothing and answers false.
    bool SetValue(const std::string& key, const std::string& value);

    bool printPoster = true;  // print the printer's QR-code poster
};
