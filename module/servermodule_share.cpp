// CServerModule: pay orders, leaflets, the enterprise directory, printer
// shares and the advertisement list.
#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

// Covers what goes beyond a user's own printers: pricing and paying for jobs, leaflets, the
// directory of departments and employees, sharing a printer with others, and the advertisement
// list. For payment, CalculatePrice and CreateOrder take the same printer and job numbers, and
// GetOrderInfo and GetPayPageCode then work on an existing order. For sharing, a printer id leads
// to a share, whose code gives access to its details and pictures. Requests without an address are
// not sent, which is how an empty share code is turned away.
ResObjStruct<PayPrintObject> CServerModule::CalculatePrice(int64_t printerId, const TextIdArray& printNos,
                                                           bool& ok, int& status) {
    return Fetch<ResObjStruct<PayPrintObject>>(
        Api(REQUEST_POST, L"/printPayOrder/calculatePrice/", printerId).WithJson(printNos.ToJsonString()), ok,
        status);
}

ResObjStruct<PayPrintOrder> CServerModule::CreateOrder(int64_t printerId, const TextIdArray& printNos,
                                                       bool& ok, int& status) {
    // The printer stands in the path and the jobs in the JSON body, so one order covers several
    // jobs on a single printer.
    return Fetch<ResObjStruct<PayPrintOrder>>(
        Api(REQUEST_POST, L"/printPayOrder/createOrder/", printerId).WithJson(printNos.ToJsonString()), ok,
        status);
}

ResObjStruct<PayPrintOrder> CServerModule::GetOrderInfo(const std::wstring& orderNo, bool& ok, int& status) {
    return Fetch<ResObjStruct<PayPrintOrder>>(ApiWith(REQUEST_GET, L"/printPayOrder/orderInfo/", orderNo), ok,
                                              status);
}

ResObjStruct<PayPageCode> CServerModule::GetPayPageCode(int64_t orderId, bool& ok, int& status) {
    // The order is named by its numeric id here, whereas GetOrderInfo takes the order number as
    // text; the two are not interchangeable.
    return Fetch<ResObjStruct<PayPageCode>>(Api(REQUEST_POST, L"/printPayOrder/payPageCode/", orderId), ok,
                                            status);
}

bool CServerModule::AddPrintLeaflet(const HostAddPrintLeaflet& leaflet, bool& ok, int& status) {
    std::string text;
    // The parsed reply is not kept; text holds the raw answer so that a failure can be logged with
    // what the service said.
    Fetch<ResStruct>(
        Api(REQUEST_POST, L"/printLeaflet/addPrintDocPrintingLeaflet").WithJson(leaflet.ToJsonString()), ok,
        status, Rule::CodeZero, &text);
    if (!ok)
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR, "addPrintLeaflet error response=%s",
             text.c_str());
    return ok;
}

ResArrayStruct<_department> CServerModule::GetDepartmentUsers(bool& ok, int& status) {
    return Fetch<ResArrayStruct<_department>>(Api(REQUEST_GET, L"/cloudOffice/getDepartmentUsers"), ok,
                                              status);
}

ResArrayStruct<_employee_information> CServerModule::GetCompanyUserInfos(bool& ok, int& status) {
    return Fetch<ResArrayStruct<_employee_information>>(Api(REQUEST_GET, L"/cloudOffice/getCompanyUserInfos"),
                                                        ok, status);
}

ResObjStruct<SharePrinterInfo> CServerModule::CreateShare(const _HostPrinterInfo& printer, bool& ok,
                                                          int& status) {
    return Fetch<ResObjStruct<SharePrinterInfo>>(
        Api(REQUEST_POST, L"/printEquipmentShare/createShare/", printer.id), ok, status);
}

ResObjStruct<SharePrinterInfo> CServerModule::GetShare(const std::wstring& shareCode, bool& ok, int& status) {
    Call call;
    // An empty code leaves the call without an address, so no request goes out. The code is
    // encoded because it stands in the query, where a raw & would cut the value short.
    if (!shareCode.empty())
        call = Api(REQUEST_GET, L"/printEquipmentShare/getShare?shareCode=" + UrlEncodeW(shareCode));
    return Fetch<ResObjStruct<SharePrinterInfo>>(call, ok, status);
}

std::string CServerModule::GetShareQrCode(const std::wstring& shareCode, bool& ok, int& status) {
    Call call = ApiWith(REQUEST_GET, L"/printEquipmentShare/getShareQrCode/", shareCode);
    // The query may be added only to an address that exists. Added to an empty one it would give
    // "?download=true", which no longer looks empty and would get past the check that refuses such
    // calls.
    if (!call.url.empty()) call.url += L"?download=true";
    return FetchRaw(call, ok, status);
}

std::string CServerModule::GetShareWxACode(const std::wstring& shareCode, bool& ok, int& status) {
    Call call = ApiWith(REQUEST_GET, L"/printEquipmentShare/getShareWxACode/", shareCode);
    // The same guard as in GetShareQrCode: an empty address has to stay empty to be refused.
    if (!call.url.empty()) call.url += L"?download=true";
    return FetchRaw(call, ok, status);
}

ResArrayStruct<SharePrinterUserInfo> CServerModule::GetBindEquipmentList(const _HostPrinterInfo& printer,
                                                                         bool& ok, int& status) {
    return Fetch<ResArrayStruct<SharePrinterUserInfo>>(
        Api(REQUEST_GET, L"/printEquipmentShareBind/bindEquipmentList/", printer.id), ok, status);
}

ResStruct CServerModule::BindEquipment(const BindSharePrinterInfo& request, bool& ok, int& status) {
    return Fetch<ResStruct>(
        Api(REQUEST_POST, L"/printEquipmentShareBind/bindEquipment").WithJson(request.ToJsonString()), ok,
        status);
}

bool CServerModule::UnbindEquipment(int64_t id, bool& ok, int& status) {
    // This DELETE request names the binding in the path and also carries a form field, unlike
    // DeleteBindEquipment, which sends the id in its body.
    Fetch<ResStruct>(
        Api(REQUEST_DELETE, L"/printEquipmentShareBind/unBindEquipment/", id).WithForm("delete=true"), ok,
        status);
    return ok;
}

bool CServerModule::DeleteBindEquipment(int64_t id, bool& ok, int& status) {
    // The body is a JSON array even for a single id, so id 42 is sent as [42]. The number needs no
    // quoting or escaping.
    Fetch<ResStruct>(Api(REQUEST_DELETE, L"/printEquipmentShareBind/deleteBindEquipment")
                         .WithJson("[" + std::to_string(id) + "]"),
                     ok, status);
    return ok;
}

bool CServerModule::CancelShare(int64_t id, bool& ok, int& status) {
    // The id goes into the path as a number, so the share code used by GetShare does not fit here.
    Fetch<ResStruct>(Api(REQUEST_DELETE, L"/printEquipmentShare/cancelShare/", id), ok, status);
    return ok;
}

ResArrayStruct<AdvertiseInfo> CServerModule::GetAdvertise(bool& ok, int& status) {
    Call call;
    // The address is put together by hand because the host comes from the build settings and not
    // from ApiUrl. The other fields of the call keep their defaults, as Api is not used to fill
    // them.
    call.url = L"https://" + Utf8ToWide(BuildSettings::Get("adsHost")) + L"/advertise/getAdList?type=3";
    return FetchOrLog<ResArrayStruct<AdvertiseInfo>>(call, ok, status, Rule::CodeZero, "GetAdvertise error");
}
