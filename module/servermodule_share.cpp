// CServerModule: pay orders, leaflets, the enterprise directory, printer
// shares and the advertisement list.
#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

namespace {
std::wstring IdText(int64_t id) {
    return std::to_wstring(id);
}
}  // namespace

ResObjStruct<PayPrintObject> CServerModule::CalculatePrice(int64_t printerId, const TextIdArray& printNos,
                                                           bool& ok, int& status) {
    ok = false;
    ResObjStruct<PayPrintObject> reply;
    const std::string text = Post(ApiUrl(L"/printPayOrder/calculatePrice/" + IdText(printerId)),
                                  printNos.ToJsonString(), status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<PayPrintOrder> CServerModule::CreateOrder(int64_t printerId, const TextIdArray& printNos,
                                                       bool& ok, int& status) {
    ok = false;
    ResObjStruct<PayPrintOrder> reply;
    const std::string text = Post(ApiUrl(L"/printPayOrder/createOrder/" + IdText(printerId)),
                                  printNos.ToJsonString(), status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<PayPrintOrder> CServerModule::GetOrderInfo(const std::wstring& orderNo, bool& ok, int& status) {
    ok = false;
    ResObjStruct<PayPrintOrder> reply;
    std::wstring segment;
    if (!EncodePathParam(orderNo, segment)) return reply;
    const std::string text = Get(ApiUrl(L"/printPayOrder/orderInfo/" + segment), status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

bool CServerModule::AddPrintLeaflet(const HostAddPrintLeaflet& leaflet, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text = Post(ApiUrl(L"/printLeaflet/addPrintDocPrintingLeaflet"), leaflet.ToJsonString(),
                                  status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "addPrintLeaflet error response=%s", text.c_str());
    return ok;
}

ResArrayStruct<_department> CServerModule::GetDepartmentUsers(bool& ok, int& status) {
    ok = false;
    ResArrayStruct<_department> reply;
    const std::string text = Get(ApiUrl(L"/cloudOffice/getDepartmentUsers"), status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResArrayStruct<_employee_information> CServerModule::GetCompanyUserInfos(bool& ok, int& status) {
    ok = false;
    ResArrayStruct<_employee_information> reply;
    const std::string text = Get(ApiUrl(L"/cloudOffice/getCompanyUserInfos"), status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<SharePrinterInfo> CServerModule::CreateShare(const _HostPrinterInfo& printer, bool& ok,
                                                          int& status) {
    ok = false;
    ResObjStruct<SharePrinterInfo> reply;
    const std::string text =
        Post(ApiUrl(L"/printEquipmentShare/createShare/" + IdText(printer.id)), "", status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<SharePrinterInfo> CServerModule::GetShare(const std::wstring& shareCode, bool& ok, int& status) {
    ok = false;
    ResObjStruct<SharePrinterInfo> reply;
    if (shareCode.empty()) return reply;
    const std::string text =
        Get(ApiUrl(L"/printEquipmentShare/getShare?shareCode=" + UrlEncodeW(shareCode)), status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

namespace {

std::string SharePicture(CServerModule& module, const wchar_t* kind, const std::wstring& shareCode, bool& ok,
                         int& status) {
    ok = false;
    std::wstring segment;
    if (!CServerModule::EncodePathParam(shareCode, segment)) return std::string();
    std::string text = module.Get(CServerModule::ApiUrl(std::wstring(L"/printEquipmentShare/") + kind + L"/" +
                                                        segment + L"?download=true"),
                                  status);
    if (status != 200 || text.empty()) return std::string();
    ok = true;
    return text;
}

}  // namespace

std::string CServerModule::GetShareQrCode(const std::wstring& shareCode, bool& ok, int& status) {
    return SharePicture(*this, L"getShareQrCode", shareCode, ok, status);
}

std::string CServerModule::GetShareWxACode(const std::wstring& shareCode, bool& ok, int& status) {
    return SharePicture(*this, L"getShareWxACode", shareCode, ok, status);
}

ResArrayStruct<SharePrinterUserInfo> CServerModule::GetBindEquipmentList(const _HostPrinterInfo& printer,
                                                                         bool& ok, int& status) {
    ok = false;
    ResArrayStruct<SharePrinterUserInfo> reply;
    const std::string text =
        Get(ApiUrl(L"/printEquipmentShareBind/bindEquipmentList/" + IdText(printer.id)), status);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

bool CServerModule::BindEquipment(const BindSharePrinterInfo& request, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text = Post(ApiUrl(L"/printEquipmentShareBind/bindEquipment"), request.ToJsonString(),
                                  status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

bool CServerModule::UnbindEquipment(int64_t id, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text = Delete(ApiUrl(L"/printEquipmentShareBind/unBindEquipment/" + IdText(id)), status,
                                    "delete=true", kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

bool CServerModule::DeleteBindEquipment(int64_t id, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text = Delete(ApiUrl(L"/printEquipmentShareBind/deleteBindEquipment"), status,
                                    "[" + std::to_string(id) + "]", kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

bool CServerModule::CancelShare(int64_t id, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text =
        Delete(ApiUrl(L"/printEquipmentShare/cancelShare/" + IdText(id)), status, "", kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

ResArrayStruct<AdvertiseInfo> CServerModule::GetAdvertise(bool& ok, int& status) {
    ok = false;
    ResArrayStruct<AdvertiseInfo> reply;
    const std::wstring url =
        L"https://" + Utf8ToWide(BuildSettings::Get("adsHost")) + L"/advertise/getAdList?type=3";
    const std::string text = Get(url, status);
    ok = ReplySucceeded(text, status, reply);
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "GetAdvertise error:code=%d,response=%s", status, text.c_str());
    return reply;
}
