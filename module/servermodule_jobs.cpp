// CServerModule: print jobs (lists, settings, print orders, reprint,
// cancel, move to top, status) and the white-list check.
#include "common/appcontext.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

// Reads and changes the print jobs held by the service: lists them, stores their settings, and
// orders printing, reprinting, cancelling and moving to the top. The methods build a call with Api
// or ApiWith, run it through Fetch and hand back the parsed reply, with ok and status passed
// through for the caller. What ok means depends on the rule given to Fetch: under Rule::Read it
// only shows that a reply was read, so the caller must look at the code in the reply as well.
ArrayStruct<_PrintInfo> CServerModule::GetPrintDocPrintingList(bool& ok, int& status) {
    return Fetch<ResArrayStruct<_PrintInfo>>(Api(REQUEST_GET, L"/printDocPrinting/findPrintDocPrintingList"),
                                             ok, status)
        .data;
}

// Looks up the id of this computer and passes it to the overload below, which also deals with an
// empty id.
ArrayStruct<_PrintInfo> CServerModule::GetHostPrintDocPrintingList(bool& ok, int& status) {
    return GetHostPrintDocPrintingList(
        CAppContext::GetInstance().DeviceUuidToSend("the job list of this computer").str(), ok, status);
}

ArrayStruct<_PrintInfo> CServerModule::GetHostPrintDocPrintingList(const std::wstring& computerNo, bool& ok,
                                                                   int& status) {
    // Without a computer number the service would answer with the user's own
    // jobs, which this computer must not print.
    Call call;
    if (!computerNo.empty())
        call = Api(REQUEST_GET,
                   L"/printDocPrinting/findPrintDocPrintingList?computerNo=" + UrlEncodeW(computerNo));
    // With an empty computer number the call has no address and is refused. The caller must check
    // ok before taking an empty list to mean that there are no jobs.
    return Fetch<ResArrayStruct<_PrintInfo>>(call, ok, status).data;
}

ResObjStruct<_PrintInfo> CServerModule::SetPrintSetting(const _PrintInfo& job, bool& ok, int& status) {
    // The setting is first turned into form text of its own, then handed to the outer FormOf as
    // the value of the key "setting".
    return Fetch<ResObjStruct<_PrintInfo>>(Api(REQUEST_POST, L"/printDocPrinting/setting")
                                               .WithForm(FormOf(job, {{"setting", FormOf(job.setting)}})),
                                           ok, status);
}

// The jobs are taken by value so that the keys excluded below mark this copy and not the caller's
// jobs.
ResArrayStruct<_PrintInfo> CServerModule::BatchSetPrintSetting(ArrayStruct<_PrintInfo> jobs, bool& ok,
                                                               int& status) {
    // Template ids below 1 mean "none" and are left out; the job's own print
    // number is not repeated in its setting.
    for (_PrintInfo& job : jobs) {
        // This must be a reference: exclusions set on a copy would be lost before ToJsonString
        // runs.
        _AdvancePrintInfoSet& s = job.setting;
        if (s.marginId <= 0) s.AddExcludeKey("marginId");
        if (s.watermarkId <= 0) s.AddExcludeKey("watermarkId");
        if (s.pageNumId <= 0) s.AddExcludeKey("pageNumId");
        if (s.pageHeaderId <= 0) s.AddExcludeKey("pageHeaderId");
        if (s.pageFooterId <= 0) s.AddExcludeKey("pageFooterId");
        s.AddExcludeKey("printNo");
    }
    return Fetch<ResArrayStruct<_PrintInfo>>(
        Api(REQUEST_POST, L"/printDocPrinting/batchSetting").WithJson(jobs.ToJsonString()), ok, status);
}

// PrintDoc, RePrintDoc, CancelPrintDoc, BatchCancelPrintDoc and TopPrintDoc
// succeed once a reply was read, whatever its code.

ResStruct CServerModule::PrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    return Fetch<ResStruct>(ApiWith(REQUEST_POST, L"/printDocPrinting/print/", printNo), ok, status,
                            Rule::Read);
}

ResStruct CServerModule::RePrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    std::string text;
    auto reply = Fetch<ResStruct>(ApiWith(REQUEST_PUT, L"/printDocPrinting/reprint/", printNo), ok, status,
                                  Rule::Read, &text);
    // Under Rule::Read a refusal that the service sends as a readable reply with its own code does
    // not reach this log; only a reply that could not be read does.
    if (!ok)
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR, "URL_REPRINT_DOC error,response:%s",
             text.c_str());
    return reply;
}

ResStruct CServerModule::CancelPrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    return Fetch<ResStruct>(ApiWith(REQUEST_PUT, L"/printDocPrinting/cancelPrint/", printNo), ok, status,
                            Rule::Read);
}

ResStruct CServerModule::BatchCancelPrintDoc(const TextIdArray& printNos, bool& ok, int& status) {
    return Fetch<ResStruct>(
        Api(REQUEST_POST, L"/printDocPrinting/batchCancelPrint").WithJson(printNos.ToJsonString()), ok,
        status, Rule::Read);
}

ResStruct CServerModule::TopPrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    return Fetch<ResStruct>(ApiWith(REQUEST_PUT, L"/printDocPrinting/topSort/", printNo), ok, status,
                            Rule::Read);
}

ResStruct CServerModule::BatchPrintDoc(const TextIdArray& printNos, bool& ok, int& status) {
    // No rule is passed, so Fetch applies its default one. This call is therefore not among those
    // above that succeed whatever the code of the reply.
    return Fetch<ResStruct>(
        Api(REQUEST_POST, L"/printDocPrinting/batchPrint").WithJson(printNos.ToJsonString()), ok, status);
}

ResObjStruct<PrintStatus> CServerModule::UpdatePrintStatus(const std::wstring& printNo) {
    bool ok = false;
    int status = 0;
    // Both ok and status are dropped here, which leaves callers of this overload only the reply to
    // judge by.
    return UpdatePrintStatus(printNo, ok, status);
}

ResObjStruct<PrintStatus> CServerModule::UpdatePrintStatus(const std::wstring& printNo, bool& ok,
                                                           int& status) {
    return Fetch<ResObjStruct<PrintStatus>>(
        ApiWith(REQUEST_POST, L"/printDocPrinting/updatePrintStatus/", printNo), ok, status, Rule::Read);
}

bool CServerModule::CheckWhiteList(int64_t printerId, bool& ok, int& status) {
    std::string text;
    auto reply = Fetch<ResBaseStruct<bool, JSON_FIELD_BOOL>>(
        Api(REQUEST_POST, L"/printDocPrinting/checkWhiteList/", printerId), ok, status, Rule::CodeZero,
        &text);
    // The type behind int64_t differs between platforms, so the cast is needed to match %lld in
    // the variable arguments of the log call.
    if (!ok)
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR,
             "CheckWhiteList error equipmentId:%lld,response:%s", static_cast<long long>(printerId),
             text.c_str());
    // False stands for a failed call as well as for a negative answer, and only ok tells them
    // apart. The data is not looked at when the call failed.
    return ok && reply.data;
}
