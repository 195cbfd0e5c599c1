// Records of the sign-on service's replies: tokens, service tickets,
// ticket-granting tickets, the ticket extension and the SMS-code request.
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"

// "data" of the account-service and cloud API token replies.
class TokenDataStruct : public CJsonObject {
public:
    ZARIX_RECORD(TokenDataStruct)
    void SetProperties() override {
        AddProperty("token", JSON_FIELD_STRING, &token);
        AddProperty("expireTime", JSON_FIELD_STRING, &expireTime);
    }
    std::string token;
    std::string expireTime;  // seconds of validity, decimal text
};

// Reply of the browser sign-on token request.
class STInfo : public CJsonObject {
public:
    ZARIX_RECORD(STInfo)
    void SetProperties() override {
        AddProperty("ret", JSON_FIELD_INT, &ret);
        AddProperty("obj", JSON_FIELD_STRING, &obj);
    }
    int32_t ret = 0;
    std::string obj;
};

// "data" of the WeChat ticket exchange.
class TGTInfo : public CJsonObject {
public:
    ZARIX_RECORD(TGTInfo)
    void SetProperties() override { AddProperty("TGT", JSON_FIELD_STRING, &TGT); }
    std::string TGT;
};

// Reply of the ticket extension; "obj" is the extension time in
// milliseconds since 1970, as text.  ret starts at -1 so that a reply
// without a result code is told apart from a refusal.
class ResProlongTgt : public CJsonObject {
public:
    ZARIX_RECORD(ResProlongTgt)
    void SetProperties() override {
        AddProperty("ret", JSON_FIELD_INT, &ret);
        AddProperty("msg", JSON_FIELD_STRING, &msg);
        AddProperty("obj", JSON_FIELD_STRING, &obj);
    }
    int32_t ret = -1;
    std::string msg;
    std::string obj;
};

// Fields of the SMS-code request.
class CloudCodeInfo : public CJsonObject {
public:
    ZARIX_RECORD(CloudCodeInfo)
    void SetProperties() override {
        AddProperty("timestamp", JSON_FIELD_INT64, &timestamp);
        AddProperty("sign", JSON_FIELD_STRING, &sign);
        AddProperty("tel", JSON_FIELD_WSTRING, &tel);
    }
    int64_t timestamp = 0;  // milliseconds since 1970
    std::string sign;       // MD5 of phone number, timestamp and secret
    std::wstring tel;
};
