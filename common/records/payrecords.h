// Pay-per-print records: one priced file (PayPrintInfo), the price reply
// with its files and total (PayPrintObject) and a pay order (PayPrintOrder).
// Prices travel as text.
#pragma once

#include <cstdint>
#include <string>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

class PayPrintInfo : public CJsonObject {
public:
    ZARIX_RECORD(PayPrintInfo)

    void SetProperties() override {
        AddProperty("printNo", JSON_FIELD_SSTRING, &printNo);
        AddProperty("fileName", JSON_FIELD_SSTRING, &fileName);
        AddProperty("paperSize", JSON_FIELD_SSTRING, &paperSize);
        AddProperty("printingCopies", JSON_FIELD_INT, &printingCopies);
        AddProperty("singleDoubleSides", JSON_FIELD_SSTRING, &singleDoubleSides);
        AddProperty("colorMode", JSON_FIELD_SSTRING, &colorMode);
        AddProperty("printPages", JSON_FIELD_INT, &printPages);
        AddProperty("priceListId", JSON_FIELD_INT, &priceListId);
        AddProperty("priceListItemId", JSON_FIELD_INT, &priceListItemId);
        AddProperty("unitPrice", JSON_FIELD_SSTRING, &unitPrice);
        AddProperty("printPrice", JSON_FIELD_SSTRING, &printPrice);
        AddProperty("errorDesc", JSON_FIELD_SSTRING, &errorDesc);
        AddProperty("printTotalNum", JSON_FIELD_INT, &printTotalNum);
    }

    SOUI::SStringW printNo;
    SOUI::SStringW fileName;
    SOUI::SStringW paperSize;  // "A3", "A4" or "A5"
    int32_t printingCopies = 0;
    SOUI::SStringW singleDoubleSides;  // "single" or "double"
    SOUI::SStringW colorMode;          // "0" black and white, "1" colour
    int32_t printPages = 0;
    // The price list applied; 32 bits here although the printer record
    // holds its price list id in 64 bits.
    int32_t priceListId = 0;
    int32_t priceListItemId = 0;
    SOUI::SStringW unitPrice;   // price per page
    SOUI::SStringW printPrice;  // price of this file
    SOUI::SStringW errorDesc;   // why the file could not be priced
    int32_t printTotalNum = 0;  // printed pages in all
};

class PayPrintObject : public CJsonObject {
public:
    ZARIX_RECORD(PayPrintObject)

    void SetProperties() override {
        AddProperty("itemList", JSON_FIELD_ARRAY, &itemList);
        AddProperty("payPrice", JSON_FIELD_SSTRING, &payPrice);
    }

    // Reading appends to the files already held.
    ArrayStruct<PayPrintInfo> itemList;
    SOUI::SStringW payPrice;  // total price
    // Not JSON: the printer the price is for, filled by the price task for
    // the pay dialog.
    SOUI::SStringW printerName;
    int64_t printerId = 0;
};

// Payment states of an order.
enum PayOrderStatus : int {
    PAY_ORDER_WAITING = 1,  // waiting for payment
    PAY_ORDER_PAID = 2,
};

class PayPrintOrder : public CJsonObject {
public:
    ZARIX_RECORD(PayPrintOrder)

    void SetProperties() override {
        AddProperty("createTime", JSON_FIELD_SSTRING, &createTime);
        AddProperty("updateTime", JSON_FIELD_SSTRING, &updateTime);
        AddProperty("id", JSON_FIELD_INT64, &id);
        AddProperty("orderNo", JSON_FIELD_SSTRING, &orderNo);
        AddProperty("vipOrderNo", JSON_FIELD_SSTRING, &vipOrderNo);
        AddProperty("orderPayStatus", JSON_FIELD_INT, &orderPayStatus);
        AddProperty("orderPayTime", JSON_FIELD_SSTRING, &orderPayTime);
        AddProperty("orderPrice", JSON_FIELD_SSTRING, &orderPrice);
        AddProperty("orderPayType", JSON_FIELD_SSTRING, &orderPayType);
        AddProperty("payerUserId", JSON_FIELD_SSTRING, &payerUserId);
        AddProperty("equipmentId", JSON_FIELD_SSTRING, &equipmentId);
        AddProperty("equipmentAlias", JSON_FIELD_SSTRING, &equipmentAlias);
        AddProperty("payeeUserId", JSON_FIELD_SSTRING, &payeeUserId);
        AddProperty("orderDesc", JSON_FIELD_SSTRING, &orderDesc);
    }

    SOUI::SStringW createTime;
    SOUI::SStringW updateTime;
    int64_t id = 0;
    SOUI::SStringW orderNo;  // a charged job refers to its order by this
    SOUI::SStringW vipOrderNo;
    int32_t orderPayStatus = 0;  // PayOrderStatus
    SOUI::SStringW orderPayTime;
    SOUI::SStringW orderPrice;
    SOUI::SStringW orderPayType;
    SOUI::SStringW payerUserId;  // a text here
    SOUI::SStringW equipmentId;  // a text here, unlike the job's 64-bit id
    SOUI::SStringW equipmentAlias;
    SOUI::SStringW payeeUserId;  // the printer's owner
    SOUI::SStringW orderDesc;
};

// A one-time code for the payment page of an order: the page's address
// carries it in place of the user's token; the page takes it once, for that
// order only, within expiresIn seconds.  A service that issues no codes has
// the page take the payer's print token instead: CPayPageCodeTask then
// answers with printToken set and code empty.
class PayPageCode : public CJsonObject {
public:
    ZARIX_RECORD(PayPageCode)

    void SetProperties() override {
        AddProperty("code", JSON_FIELD_STRING, &code);
        AddProperty("expiresIn", JSON_FIELD_INT, &expiresIn);
    }

    std::string code;
    int32_t expiresIn = 0;
    // Outside the JSON mapping: the payer's print token, for a service
    // without page codes.  A secret: never logged, never stored.
    std::string printToken;
};
