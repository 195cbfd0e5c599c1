// CServerModule: print jobs (lists, settings, print orders, reprint,
// cancel, move to top, status) and the white-list check.
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

namespace {

// A reply that was read, whatever its code: the caller judges the code.
bool ReplyRead(const std::string& text, int status, ResStruct& reply) {
    return ReadServerReply(text, status, reply);
}

}  // namespace

ArrayStruct<_PrintInfo> CServerModule::GetPrintDocPrintingList(bool& ok, int& status) {
    ok = false;
    ResArrayStruct<_PrintInfo> reply;
    const std::string text = Get(ApiUrl(L"/printDocPrinting/findPrintDocPrintingList"), status);
    ok = ReplySucceeded(text, status, reply);
    return reply.data;
}

ArrayStruct<_PrintInfo> CServerModule::GetHostPrintDocPrintingList(const std::wstring& computerNo, bool& ok,
                                                                   int& status) {
    ok = false;
    ResArrayStruct<_PrintInfo> reply;
    // Without a computer number the service would answer with the user's own
    // jobs, which this computer must not print.
    if (computerNo.empty()) return reply.data;
    const std::string text = Get(
        ApiUrl(L"/printDocPrinting/findPrintDocPrintingList?computerNo=" + UrlEncodeW(computerNo)), status);
    ok = ReplySucceeded(text, status, reply);
    return reply.data;
}

ResObjStruct<_PrintInfo> CServerModule::SetPrintSetting(const _PrintInfo& job, bool& ok, int& status) {
    ok = false;
    ResObjStruct<_PrintInfo> reply;
    const std::string body = FormOf(job, {{"setting", FormOf(job.setting)}});
    const std::string text = Post(ApiUrl(L"/printDocPrinting/setting"), body, status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResArrayStruct<_PrintInfo> CServerModule::BatchSetPrintSetting(ArrayStruct<_PrintInfo> jobs, bool& ok,
                                                               int& status) {
    ok = false;
    ResArrayStruct<_PrintInfo> reply;
    // Template ids below 1 mean "none" and are left out; the job's own print
    // number is not repeated in its setting.
    for (_PrintInfo& job : jobs) {
        _AdvancePrintInfoSet& s = job.setting;
        if (s.marginId <= 0) s.AddExcludeKey("marginId");
        if (s.watermarkId <= 0) s.AddExcludeKey("watermarkId");
        if (s.pageNumId <= 0) s.AddExcludeKey("pageNumId");
        if (s.pageHeaderId <= 0) s.AddExcludeKey("pageHeaderId");
        if (s.pageFooterId <= 0) s.AddExcludeKey("pageFooterId");
        s.AddExcludeKey("printNo");
    }
    const std::string text =
        Post(ApiUrl(L"/printDocPrinting/batchSetting"), jobs.ToJsonString(), status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResStruct CServerModule::PrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    std::wstring segment;
    if (!EncodePathParam(printNo, segment)) return reply;
    const std::string text =
        Post(ApiUrl(L"/printDocPrinting/print/" + segment), "", status, kFormContentType);
    ok = ReplyRead(text, status, reply);
    return reply;
}

ResStruct CServerModule::RePrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    std::wstring segment;
    std::string text;
    if (EncodePathParam(printNo, segment))
        text = Put(ApiUrl(L"/printDocPrinting/reprint/" + segment), "", status, kFormContentType);
    ok = ReplyRead(text, status, reply);
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "URL_REPRINT_DOC error,response:%s", text.c_str());
    return reply;
}

ResStruct CServerModule::CancelPrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    std::wstring segment;
    if (!EncodePathParam(printNo, segment)) return reply;
    const std::string text =
        Put(ApiUrl(L"/printDocPrinting/cancelPrint/" + segment), "", status, kFormContentType);
    ok = ReplyRead(text, status, reply);
    return reply;
}

ResStruct CServerModule::BatchCancelPrintDoc(const TextIdArray& printNos, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text = Post(ApiUrl(L"/printDocPrinting/batchCancelPrint"), printNos.ToJsonString(),
                                  status, kJsonContentType);
    ok = ReplyRead(text, status, reply);
    return reply;
}

ResStruct CServerModule::TopPrintDoc(const std::wstring& printNo, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    std::wstring segment;
    if (!EncodePathParam(printNo, segment)) return reply;
    const std::string text =
        Put(ApiUrl(L"/printDocPrinting/topSort/" + segment), "", status, kFormContentType);
    ok = ReplyRead(text, status, reply);
    return reply;
}

ResStruct CServerModule::BatchPrintDoc(const TextIdArray& printNos, bool& ok, int& status) {
    ok = false;
    ResStruct reply;
    const std::string text =
        Post(ApiUrl(L"/printDocPrinting/batchPrint"), printNos.ToJsonString(), status, kJsonContentType);
    ok = ReplySucceeded(text, status, reply);
    return reply;
}

ResObjStruct<PrintStatus> CServerModule::UpdatePrintStatus(const std::wstring& printNo) {
    ResObjStruct<PrintStatus> reply;
    std::wstring segment;
    if (!EncodePathParam(printNo, segment)) return reply;
    int status = 0;
    const std::string text =
        Post(ApiUrl(L"/printDocPrinting/updatePrintStatus/" + segment), "", status, kFormContentType);
    ReadServerReply(text, status, reply);
    return reply;
}

bool CServerModule::CheckWhiteList(int64_t printerId, bool& ok, int& status) {
    ok = false;
    ResBaseStruct<bool, JSON_FIELD_BOOL> reply;
    reply.data = false;
    const std::string text = Post(ApiUrl(L"/printDocPrinting/checkWhiteList/" + std::to_wstring(printerId)),
                                  "", status, kFormContentType);
    ok = ReplySucceeded(text, status, reply);
    if (!ok)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CheckWhiteList error equipmentId:%lld,response:%s",
             static_cast<long long>(printerId), text.c_str());
    return ok && reply.data;
}
