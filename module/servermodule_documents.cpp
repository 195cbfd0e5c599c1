// CServerModule: uploads for conversion, conversion state, download
// addresses and downloads, QR-code posters, the common upload and template
// images.
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"

// Sends documents and images to the service for conversion, asks for the state of a conversion,
// and saves previews, posters and images to local paths. Uploads go through UploadFile or
// UploadFiles and then Judge, which sets ok from the reply text and status; plain requests go
// through Fetch. A preview takes two calls in order: GetDownloadPreviewFile gets the address, then
// DownloadPreviewFile stores its content. The methods that only save a file set ok on success and
// leave it alone on failure, so their callers must start with false.
ResObjStruct<PrintFileData> CServerModule::UploadConvert(const std::wstring& path, bool& ok, int& status) {
    ResObjStruct<PrintFileData> reply;
    const std::string text = UploadFile(ApiUrl(L"/printDocConvert/uploadConvert"), path, status);
    ok = Judge(text, status, reply, Rule::CodeZero);
    return reply;
}

ResArrayStruct<PrintFileData> CServerModule::BatchUploadConvert(const std::vector<std::wstring>& paths,
                                                                bool& ok, int& status) {
    ResArrayStruct<PrintFileData> reply;
    // All paths share one reply text, so ok and status speak for the batch as a whole and not for
    // a single file.
    const std::string text = UploadFiles(ApiUrl(L"/printDocConvert/batchUploadConvert"), paths, status);
    ok = Judge(text, status, reply, Rule::CodeZero);
    return reply;
}

ResObjStruct<PrintFileData> CServerModule::CreateQrCodePoster(int64_t printerId, bool& ok, int& status) {
    // The id travels as form text, so printer 42 gives equipmentId=42; digits need no URL
    // encoding.
    return Fetch<ResObjStruct<PrintFileData>>(Api(REQUEST_POST, L"/printDocConvert/equipmentQrCodePoster")
                                                  .WithForm("equipmentId=" + std::to_string(printerId)),
                                              ok, status);
}

ResObjStruct<PrintFileData> CServerModule::GetPrintDocConvert(const std::wstring& docId, bool& ok,
                                                              int& status) {
    return Fetch<ResObjStruct<PrintFileData>>(
        ApiWith(REQUEST_GET, L"/printDocConvert/getPrintDocConvert/", docId), ok, status);
}

ResArrayStruct<PrintFileData> CServerModule::BatchGetPrintDocConvert(const TextIdArray& docIds, bool& ok,
                                                                     int& status) {
    // The ids go in a JSON body and not in the path, which lets one request ask about many
    // documents.
    return Fetch<ResArrayStruct<PrintFileData>>(
        Api(REQUEST_POST, L"/printDocConvert/batchGetPrintDocConvert").WithJson(docIds.ToJsonString()), ok,
        status);
}

bool CServerModule::CancelPrintDocConvert(const std::wstring& docId, bool& ok, int& status) {
    // The reply itself is dropped; the caller learns the result from ok, which is also the return
    // value.
    Fetch<ResStruct>(ApiWith(REQUEST_DELETE, L"/printDocConvert/cancelPrintDocConvert/", docId), ok, status);
    return ok;
}

ResObjStruct<DownloadFileData> CServerModule::GetDownloadPreviewFile(const std::wstring& docId, bool& ok,
                                                                     int& status) {
    const std::string id = WideToUtf8(docId);
    ZLOG(SOUI::LOG_LEVEL_INFO, "start download url file %s", id.c_str());
    auto reply = Fetch<ResObjStruct<DownloadFileData>>(
        ApiWith(REQUEST_GET, L"/printDocConvert/getDownloadURL/", docId), ok, status);
    // An aborted call is logged as information and another failure as a warning, so the two can be
    // told apart in the log.
    if (ok)
        ZLOG(SOUI::LOG_LEVEL_INFO, "download file url %s success,url =%s", id.c_str(),
             WideToUtf8(reply.data.downloadURL.c_str()).c_str());
    else
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_WARN, "download file url %s fail",
             id.c_str());
    return reply;
}

void CServerModule::DownloadPreviewFile(const std::wstring& url, const std::wstring& path, bool& ok,
                                        int& status) {
    const std::string address = WideToUtf8(url);
    ZLOG(SOUI::LOG_LEVEL_INFO, "start download file %s", address.c_str());
    // The address is used as given, without ApiUrl, so the caller must pass a complete one.
    if (DownloadTo(url, path, status)) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "start download filepath %s", WideToUtf8(path).c_str());
        ok = true;
    } else {
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_WARN,
             "start download filepath url=%s fail", address.c_str());
    }
}

void CServerModule::DownloadPoster(int64_t printerId, const std::wstring& path, bool& ok, int& status) {
    // Printer 42 gives the path /printEquipment/getQrCodePoster/42.
    const std::wstring url = ApiUrl(L"/printEquipment/getQrCodePoster/" + std::to_wstring(printerId));
    if (DownloadTo(url, path, status)) {
        // The text made by WideToUtf8 is a temporary that lives until the end of this statement,
        // so its pointer must not be kept.
        ZLOG(SOUI::LOG_LEVEL_INFO, "start DownloadPoster filepath %s", WideToUtf8(path).c_str());
        ok = true;
    } else {
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_WARN,
             "start DownloadPoster filepath url=%s fail", WideToUtf8(url).c_str());
    }
}

ResObjStruct<_UploadFileInfo> CServerModule::UploadImageWaterFile(const std::wstring& path, bool& ok,
                                                                  int& status) {
    ResObjStruct<_UploadFileInfo> reply;
    const std::string text = UploadFile(ApiUrl(L"/common/upload"), path, status);
    ok = Judge(text, status, reply, Rule::CodeZero);
    // The raw text is logged because it still shows what came back when Judge turned the reply
    // down.
    if (!ok)
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR,
             "URL_POST_UPLOADFILE error:code=%d,response=%s", status, text.c_str());
    return reply;
}

void CServerModule::DownloadImageWater(const std::wstring& url, const std::wstring& path, bool& ok,
                                       int& status) {
    if (DownloadTo(url, path, status)) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "start DownloadImage filepath %s", WideToUtf8(path).c_str());
        ok = true;
    } else {
        ZLOG(WasAborted() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR,
             "start DownloadImage filepath url=%s fail", WideToUtf8(url).c_str());
    }
}
