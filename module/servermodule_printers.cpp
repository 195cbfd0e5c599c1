// CServerModule: printers, print settings, scope of use and alarm status.
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

namespace {
std::wstring IdText(int64_t id) {
    return std::to_wstring(id);
}
}  // namespace

ResObjStruct<_HostPrinterInfo> CServerModule::AddPrintEquipment(_HostPrinterInfo& printer, bool& ok,
                                                                int& status) {
    ok = false;
    ResObjStruct<_HostPrinterInfo> reply;
    if (!m_isCompany) {
        printer.AddExcludeKey("companyId");
        printer.AddExcludeKey("id");
    }
    const std::string text = Post(ApiUrl(L"/printEquipment/addPrintEquipmentAndOptions"),
                                  printer.ToJsonString(), status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

bool CServerModule::DeletePrintEquipment(const _HostPrinterInfo& printer, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text = Delete(ApiUrl(L"/printEquipment/deletePrintEquipment/" + IdText(printer.id)),
                                    status, "", kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

bool CServerModule::UpdatePrintEquipment(_HostPrinterInfo& printer, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    if (!m_isCompany) printer.AddExcludeKey("companyId");
    const std::string text =
        Put(ApiUrl(L"/printEquipment/updatePrintEquipmentAndOptions/" + IdText(printer.id)),
            printer.ToJsonString(), status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return ok;
}

std::string CServerModule::GetQrCode(const _HostPrinterInfo& printer, bool& ok, int& status) {
    ok = false;
    std::string text = Get(ApiUrl(L"/printEquipment/getQrCode/" + IdText(printer.id)), status);
    if (status != 200 || text.empty()) return std::string();
    ok = true;
    return text;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::SetQrCodeStatus(const _HostPrinterInfo& printer, bool& ok,
                                                                    int& status) {
    ok = false;
    ResBaseStruct<bool, JSON_FIELD_BOOL> reply;
    reply.data = false;
    const std::string body = "qrStatus=" + FormUrlEncode(WideToUtf8(printer.qrStatus.c_str()));
    const std::string text =
        Put(ApiUrl(L"/printEquipment/settingQrCode/" + IdText(printer.id)), body, status, kFormContentType);
    ok = ReplySucceeded(text, status, reply) && reply.data;
    return reply;
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::RefreshQrCode(const _HostPrinterInfo& printer, bool& ok,
                                                                  int& status) {
    ok = false;
    ResBaseStruct<bool, JSON_FIELD_BOOL> reply;
    reply.data = false;
    const std::string text =
        Put(ApiUrl(L"/printEquipment/refreshQrCode/" + IdText(printer.id)), "", status, kFormContentType);
    ok = ReplySucceeded(text, status, reply) && reply.data;
    return reply;
}

ResArrayStruct<_HostPrinterInfo> CServerModule::GetPrintEquipmentList(bool& ok, int& status) {
    ok = false;
    ResArrayStruct<_HostPrinterInfo> reply;
    const std::string text = Get(ApiUrl(L"/printEquipment/findPrintEquipmentList"), status);
    ok = ReplySucceeded(text, status, reply);
    return ok ? reply : ResArrayStruct<_HostPrinterInfo>();
}

ResObjStruct<_HostPrinterInfo> CServerModule::GetPrintEquipment(int64_t printerId, bool& ok, int& status) {
    ok = false;
    ResObjStruct<_HostPrinterInfo> reply;
    const std::string text = Get(ApiUrl(L"/printEquipment/findPrintEquipment/" + IdText(printerId)), status);
    ok = ReplySucceeded(text, status, reply);
    return ok ? reply : ResObjStruct<_HostPrinterInfo>();
}

void CServerModule::ApplyPrintSettingParam(const Printer_Param& param, Print_Support_Option& options) {
    ArrayStruct<option_struct>* target = nullptr;
    if (param.paramKey == L"paperSize")
        target = &options.paperSize;
    else if (param.paramKey == L"singleDoubleSides")
        target = &options.singleDoubleSides;
    else if (param.paramKey == L"colorMode")
        target = &options.colorMode;
    else if (param.paramKey == L"securePrinting")
        target = &options.securePrinting;
    if (!target) return;
    ArrayStruct<option_struct> fresh;
    try {
        if (fresh.FromJson(WideToUtf8(param.paramValue.c_str()))) *target = fresh;
    } catch (const JsonConversionError&) {
        // An unreadable value keeps the options as they were.
    }
}

Print_Support_Option CServerModule::GetPrintSettingList() {
    int status = 0;
    ResArrayStruct<Printer_Param> reply;
    Print_Support_Option options;
    const std::string text = Get(ApiUrl(L"/printSetting/findPrintSettingList"), status);
    if (ReplySucceeded(text, status, reply))
        for (const Printer_Param& param : reply.data) ApplyPrintSettingParam(param, options);
    return options;
}

ArrayStruct<Printer_Option> CServerModule::GetPrintEquipmentOptionsList(const std::wstring& equipmentSn) {
    std::wstring segment;
    if (!EncodePathParam(equipmentSn, segment)) return ArrayStruct<Printer_Option>();
    int status = 0;
    ResArrayStruct<Printer_Option> reply;
    const std::string text = Get(ApiUrl(L"/printEquipment/findPrintEquipmentOptionsList/" + segment), status);
    return ReplySucceeded(text, status, reply) ? reply.data : ArrayStruct<Printer_Option>();
}

IntIdArray CServerModule::GetUseScopeUserList(const _HostPrinterInfo& printer, bool& ok, int& status) {
    ok = false;
    ResObjStruct<IntIdArray> reply;
    const std::string text =
        Get(ApiUrl(L"/printEquipment/useScopeEquipmentUserList/" + IdText(printer.id)), status);
    ok = ReplySucceeded(text, status, reply);
    return reply.data;
}

ResStruct CServerModule::SetUseScope(const _HostPrinterInfo& /*printer*/, device_users_permit permit,
                                     bool& ok, int& status) {
    ResStruct reply;
    const std::string text = Put(ApiUrl(L"/printEquipment/useScopePrintEquipment"), permit.ToJsonString(),
                                 status, kJsonContentType);
    if (ReplySucceeded(text, status, reply)) ok = true;
    return reply;
}

bool CServerModule::SetAlarmStatus(int64_t printerId, const std::wstring& alarmStatus, bool& ok,
                                   int& status) {
    ok = false;
    ResStruct reply;
    const std::string text =
        Put(ApiUrl(L"/printEquipment/settingAlarmStatus/" + IdText(printerId)),
            "alarmStatus=" + FormUrlEncode(WideToUtf8(alarmStatus)), status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "SETALARMSTATUS error equipmentId:%lld,alarmStatus:%s,response:%s",
             static_cast<long long>(printerId), WideToUtf8(alarmStatus).c_str(), text.c_str());
    return ok;
}

ResObjStruct<CommonSetting> CServerModule::GetPrintSetting(bool& ok, int& status) {
    ResObjStruct<CommonSetting> reply;
    const std::string text = Get(ApiUrl(L"/printSetting/getPrintSetting?paramKey=iotServiceAddress"), status);
    if (ReplySucceeded(text, status, reply)) ok = true;
    return reply;
}
