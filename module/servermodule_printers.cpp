// CServerModule: printers, print settings, scope of use and alarm status.
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

// Adds, changes, removes and lists printers, and reads or sets what belongs to them: QR codes,
// supported options, users in scope and alarm status. Most requests name the printer by its id at
// the end of the path and carry changed values as JSON or form text, and Fetch parses the reply
// and reports through ok and status. The member m_isCompany decides which keys of a printer are
// sent. Supported options arrive as separate parameters, which GetPrintSettingList merges into one
// object through ApplyPrintSettingParam.
ResObjStruct<_HostPrinterInfo> CServerModule::AddPrintEquipment(_HostPrinterInfo& printer, bool& ok,
                                                                int& status) {
    // The keys are excluded on the caller's own object and not on a copy, so the exclusion can
    // outlast this call. It has to happen before ToJsonString below.
    if (!m_isCompany) {
        printer.AddExcludeKey("companyId");
        printer.AddExcludeKey("id");
    }
    return Fetch<ResObjStruct<_HostPrinterInfo>>(
        Api(REQUEST_POST, L"/printEquipment/addPrintEquipmentAndOptions").WithJson(printer.ToJsonString()),
        ok, status);
}

bool CServerModule::DeletePrintEquipment(const _HostPrinterInfo& printer, bool& ok, int& status) {
    Fetch<ResStruct>(Api(REQUEST_DELETE, L"/printEquipment/deletePrintEquipment/", printer.id), ok, status);
    return ok;
}

bool CServerModule::UpdatePrintEquipment(_HostPrinterInfo& printer, bool& ok, int& status, ResStruct* reply) {
    // Unlike AddPrintEquipment this leaves the id key alone; the id also stands in the path and
    // names the printer to change.
    if (!m_isCompany) printer.AddExcludeKey("companyId");
    ResStruct answer =
        Fetch<ResStruct>(Api(REQUEST_PUT, L"/printEquipment/updatePrintEquipmentAndOptions/", printer.id)
                             .WithJson(printer.ToJsonString()),
                         ok, status);
    // The reply is optional: a caller that needs only the result passes null. Nothing reads the
    // local answer afterwards, so it can be moved out.
    if (reply) *reply = std::move(answer);
    return ok;
}

std::string CServerModule::GetQrCode(const _HostPrinterInfo& printer, bool& ok, int& status) {
    // FetchRaw hands back the body as a string, with no parsing into a reply type.
    return FetchRaw(Api(REQUEST_GET, L"/printEquipment/getQrCode/", printer.id), ok, status);
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::SetQrCodeStatus(const _HostPrinterInfo& printer, bool& ok,
                                                                    int& status) {
    // The status is free text and is form-encoded, since a raw & or = in it would break the form
    // apart.
    return Fetch<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_PUT, L"/printEquipment/settingQrCode/", printer.id)
            .WithForm("qrStatus=" + FormUrlEncode(WideToUtf8(printer.qrStatus.c_str()))),
        ok, status, Rule::DataTrue);
}

ResBaseStruct<bool, JSON_FIELD_BOOL> CServerModule::RefreshQrCode(const _HostPrinterInfo& printer, bool& ok,
                                                                  int& status) {
    return Fetch<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_PUT, L"/printEquipment/refreshQrCode/", printer.id), ok, status, Rule::DataTrue);
}

ResArrayStruct<_HostPrinterInfo> CServerModule::GetPrintEquipmentList(bool& ok, int& status) {
    auto reply = Fetch<ResArrayStruct<_HostPrinterInfo>>(
        Api(REQUEST_GET, L"/printEquipment/findPrintEquipmentList"), ok, status);
    // Returned as it is (a conditional expression would copy the list).
    if (!ok) return ResArrayStruct<_HostPrinterInfo>();
    return reply;
}

ResObjStruct<_HostPrinterInfo> CServerModule::GetPrintEquipment(int64_t printerId, bool& ok, int& status) {
    auto reply = Fetch<ResObjStruct<_HostPrinterInfo>>(
        Api(REQUEST_GET, L"/printEquipment/findPrintEquipment/", printerId), ok, status);
    // A failed call yields a fresh empty reply, so nothing that was partly read reaches the
    // caller.
    if (!ok) return ResObjStruct<_HostPrinterInfo>();
    return reply;
}

// Picks the option list that belongs to the key of the parameter and replaces it with the list
// parsed from its value. A paramKey of "colorMode", for example, changes options.colorMode and no
// other list.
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
    // Keys without a matching list are passed over, so further parameters from the service do no
    // harm here.
    if (!target) return;
    // Parsing goes into a local list first; the target changes only after FromJson has succeeded,
    // never halfway through.
    ArrayStruct<option_struct> fresh;
    try {
        if (fresh.FromJson(WideToUtf8(param.paramValue.c_str()))) *target = std::move(fresh);
    } catch (const JsonConversionError&) {
        // An unreadable value keeps the options as they were.
    }
}

Print_Support_Option CServerModule::GetPrintSettingList() {
    int status = 0;
    bool ok = false;
    Print_Support_Option options;
    auto reply = Fetch<ResArrayStruct<Printer_Param>>(Api(REQUEST_GET, L"/printSetting/findPrintSettingList"),
                                                      ok, status);
    // Parameters are applied in the order received, so if a key comes twice the later readable
    // value wins. After a failed call the options keep their default state, and the caller gets no
    // other sign of the failure.
    if (ok)
        for (const Printer_Param& param : reply.data) ApplyPrintSettingParam(param, options);
    return options;
}

ArrayStruct<Printer_Option> CServerModule::GetPrintEquipmentOptionsList(const std::wstring& equipmentSn) {
    int status = 0;
    bool ok = false;
    auto reply = Fetch<ResArrayStruct<Printer_Option>>(
        ApiWith(REQUEST_GET, L"/printEquipment/findPrintEquipmentOptionsList/", equipmentSn), ok, status);
    // The move makes the conditional build its result from the list without copying it. A failed
    // call and a printer without options both give an empty list.
    return ok ? std::move(reply.data) : ArrayStruct<Printer_Option>();
}

IntIdArray CServerModule::GetUseScopeUserList(const _HostPrinterInfo& printer, bool& ok, int& status) {
    return Fetch<ResObjStruct<IntIdArray>>(
               Api(REQUEST_GET, L"/printEquipment/useScopeEquipmentUserList/", printer.id), ok, status)
        .data;
}

ResStruct CServerModule::SetUseScope(const _HostPrinterInfo& /*printer*/, device_users_permit permit,
                                     bool& ok, int& status) {
    // The success flag is only set, never cleared.
    bool read = false;
    auto reply = Fetch<ResStruct>(
        Api(REQUEST_PUT, L"/printEquipment/useScopePrintEquipment").WithJson(permit.ToJsonString()), read,
        status);
    // A caller that passes the same flag through several calls keeps true from an earlier success
    // even if this call fails, so the flag must start as false to show this result alone.
    if (read) ok = true;
    return reply;
}

bool CServerModule::SetAlarmStatus(int64_t printerId, const std::wstring& alarmStatus, bool& ok,
                                   int& status) {
    std::string text;
    Fetch<ResStruct>(Api(REQUEST_PUT, L"/printEquipment/settingAlarmStatus/", printerId)
                         .WithForm("alarmStatus=" + FormUrlEncode(WideToUtf8(alarmStatus))),
                     ok, status, Rule::CodeZero, &text);
    // The requested status is logged along with the reply, so a failed change can be matched to
    // what was asked.
    if (!ok)
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR,
             "SETALARMSTATUS error equipmentId:%lld,alarmStatus:%s,response:%s",
             static_cast<long long>(printerId), WideToUtf8(alarmStatus).c_str(), text.c_str());
    return ok;
}

ResObjStruct<CommonSetting> CServerModule::GetPrintSetting(bool& ok, int& status) {
    // The success flag is only set, never cleared.
    bool read = false;
    auto reply = Fetch<ResObjStruct<CommonSetting>>(
        Api(REQUEST_GET, L"/printSetting/getPrintSetting?paramKey=iotServiceAddress"), read, status);
    // As in SetUseScope, the caller must set the flag to false beforehand to learn the result of
    // this call.
    if (read) ok = true;
    return reply;
}
