// CServerModule: the client of the cloud REST API.  One member function per
// endpoint, all built on one request routine that adds the credentials,
// sends the request through a fresh CLibCurlClient, renews the print token
// when the service answers with result code 401 (three requests in all) and
// hands the reply text back.
//
// A module is a short-lived object: each task or dialog constructs one on
// its own stack, calls endpoints on its own thread and destroys it.  It
// holds no connection and no cache; the token lives in CPrintToken and the
// signed-in user in CUserInfo.  The enterprise flag is read once, at
// construction.
//
// Credentials: the "token" and "appKey" headers go only to the origin of the
// configured cloud API host ("apiHost": https, that host, its port), by the
// credential-host rule of platform/netkit/url.h.  Any other address (the
// document store, template images, the advertisement service) is fetched
// without them, needs no token and never renews it; addresses that are not
// https are refused.  Every value placed in a path, a query or a form body
// is percent-encoded, and a path parameter holding "/", "?", "\\", ".." or
// the single dot (or an empty one) is refused before any request.
//
// Replies: a body must be one JSON text as a whole (white space around it
// allowed; anything after it, a NUL byte included, fails the call), a
// boolean "data" must be a JSON boolean (or absent), and no body is kept
// beyond the HTTP client's reply cap ("maxReplyBytes").
//
// Every endpoint is one Call (verb, URL, body, content type) judged by one
// Rule; only what is its own (path, body, log line) stands in the endpoint.
//
// HTTP status arguments are written only when a transfer completes; callers
// set them (usually to 0) beforehand.  Success flags are cleared on entry
// except by the downloads, which only ever set them.
#pragma once

#include <cstdint>
#include <map>
#include <source_location>
#include <string>
#include <vector>

#include "common/http/libcurlclient.h"
#include "common/jsonstruct.h"
#include "common/records/advertiseinfo.h"
#include "common/records/enterpriserecords.h"
#include "common/records/payrecords.h"
#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/records/serverrecords.h"
#include "common/records/sharerecords.h"
#include "common/records/templaterecords.h"
#include "platform/soui/core/sstring.h"

enum RequestVerb {
    REQUEST_GET = 0,
    REQUEST_POST = 1,
    REQUEST_DELETE = 2,
    REQUEST_PUT = 3,
};

// Content types of the requests.
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded;charset=utf-8";
inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";
inline constexpr const char* kMultipartContentType = "multipart/form-data";

// Template kinds of the page-number calls.
enum PageNumKind {
    PAGE_NUM_KIND_NUMBER = 0,
    PAGE_NUM_KIND_HEADER = 1,
    PAGE_NUM_KIND_FOOTER = 2,
};

using TextIdArray = ArrayStruct<CJsonBaseObj<SOUI::SStringW, JSON_FIELD_SSTRING>>;
using IntIdArray = ArrayStruct<CJsonBaseObj<int32_t, JSON_FIELD_INT>>;

class CServerModule : public ILibCurlSink {
public:
    CServerModule();
    ~CServerModule() override = default;
    CServerModule(const CServerModule&) = delete;
    CServerModule& operator=(const CServerModule&) = delete;

    // Forwards to the progress sink; 0 (go on) without one.
    int OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) override;
    void SetCurlSink(ILibCurlSink* sink) { m_sink = sink; }
    bool IsCompany() const { return m_isCompany; }
    // The largest file a download of this module writes, in bytes: the
    // transfer stops there and fails (0: the HTTP client's own limit).
    void SetMaxDownloadBytes(uint64_t bytes) { m_maxDownloadBytes = bytes; }
    // Whether downloads are flushed to disk before they are put in place
    // (HttpClientOptions::flushDownloads); on unless a caller downloads a
    // working copy.
    void SetFlushDownloads(bool flush) { m_flushDownloads = flush; }
    // Whether the last call's transfer was broken off on purpose (the
    // program's quit, a cancel through the progress sink): its failure says
    // nothing about the cloud, and is not logged as an error.
    bool WasAborted() const { return m_aborted; }

    // ---- request routines --------------------------------------------------
    // The reply text; empty when nothing was sent (no token, a refused URL,
    // an unknown verb), the transfer failed, the status was not 200, or the
    // reply said 401 three times.
    std::string SendRequest(const std::wstring& url, int verb, const std::string& body, int& status,
                            const std::string& contentType);
    std::string Get(const std::wstring& url, int& status);
    std::string Post(const std::wstring& url, const std::string& body, int& status,
                     const std::string& contentType);
    std::string Put(const std::wstring& url, const std::string& body, int& status,
                    const std::string& contentType);
    std::string Delete(const std::wstring& url, int& status, const std::string& body,
                       const std::string& contentType);
    // The file at path receives the bytes, replacing it only after a complete
    // transfer answered with 200.
    std::string DownloadFile(const std::wstring& url, const std::wstring& path, int& status);
    std::string UploadFile(const std::wstring& url, const std::wstring& path, int& status);
    std::string UploadFiles(const std::wstring& url, const std::vector<std::wstring>& paths, int& status);

    // "https://" + the cloud API host + path.
    static std::wstring ApiUrl(const std::wstring& path);
    // A path segment percent-encoded (every byte but letters, digits and
    // "-_.!*'(),", so "/" becomes "%2F"); false for an empty text, "." and
    // "..", the dot segments that would change the path.
    static bool EncodePathParam(const std::wstring& value, std::wstring& out);
    // The form body of a record: its query text with every key and value
    // percent-encoded, in the record's order.  A nested record follows its
    // key as the service expects ("setting=" glued to its first pair).
    // nested: the form of a nested record by its key (itself made by FormOf).
    template <class T>
    static std::string FormOf(const T& record, const std::map<std::string, std::string>& nested = {});
    // A safe local path for a file named by the service or a URL: the base
    // name only (no folders, no "." or ".."), inside folder; a name that
    // leaves nothing usable becomes the MD5 of the name.
    static std::wstring SafeLocalPath(const std::wstring& folder, const std::wstring& name);

    // ---- printers, settings, scope of use ------------------------------------
    // Personal accounts: "companyId" and "id" are excluded from the caller's
    // record, and stay excluded.
    ResObjStruct<_HostPrinterInfo> AddPrintEquipment(_HostPrinterInfo& printer, bool& ok, int& status);
    bool DeletePrintEquipment(const _HostPrinterInfo& printer, bool& ok, int& status);
    // Personal accounts: "companyId" is excluded from the caller's record.
    // reply, when given, receives the answer's envelope (its code and the
    // service's own message of a refusal).
    bool UpdatePrintEquipment(_HostPrinterInfo& printer, bool& ok, int& status, ResStruct* reply = nullptr);
    std::string GetQrCode(const _HostPrinterInfo& printer, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> SetQrCodeStatus(const _HostPrinterInfo& printer, bool& ok,
                                                         int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> RefreshQrCode(const _HostPrinterInfo& printer, bool& ok,
                                                       int& status);
    ResArrayStruct<_HostPrinterInfo> GetPrintEquipmentList(bool& ok, int& status);
    ResObjStruct<_HostPrinterInfo> GetPrintEquipment(int64_t printerId, bool& ok, int& status);
    Print_Support_Option GetPrintSettingList();
    static void ApplyPrintSettingParam(const Printer_Param& param, Print_Support_Option& options);
    ArrayStruct<Printer_Option> GetPrintEquipmentOptionsList(const std::wstring& equipmentSn);
    IntIdArray GetUseScopeUserList(const _HostPrinterInfo& printer, bool& ok, int& status);
    // The success flag is only set, never cleared.
    ResStruct SetUseScope(const _HostPrinterInfo& printer, device_users_permit permit, bool& ok, int& status);
    bool SetAlarmStatus(int64_t printerId, const std::wstring& alarmStatus, bool& ok, int& status);
    ResObjStruct<CommonSetting> GetPrintSetting(bool& ok, int& status);

    // ---- documents -------------------------------------------------------------
    ResObjStruct<PrintFileData> UploadConvert(const std::wstring& path, bool& ok, int& status);
    ResArrayStruct<PrintFileData> BatchUploadConvert(const std::vector<std::wstring>& paths, bool& ok,
                                                     int& status);
    ResObjStruct<PrintFileData> CreateQrCodePoster(int64_t printerId, bool& ok, int& status);
    ResObjStruct<PrintFileData> GetPrintDocConvert(const std::wstring& docId, bool& ok, int& status);
    ResArrayStruct<PrintFileData> BatchGetPrintDocConvert(const TextIdArray& docIds, bool& ok, int& status);
    bool CancelPrintDocConvert(const std::wstring& docId, bool& ok, int& status);
    ResObjStruct<DownloadFileData> GetDownloadPreviewFile(const std::wstring& docId, bool& ok, int& status);
    void DownloadPreviewFile(const std::wstring& url, const std::wstring& path, bool& ok, int& status);
    void DownloadPoster(int64_t printerId, const std::wstring& path, bool& ok, int& status);
    ResObjStruct<_UploadFileInfo> UploadImageWaterFile(const std::wstring& path, bool& ok, int& status);
    void DownloadImageWater(const std::wstring& url, const std::wstring& path, bool& ok, int& status);

    // ---- print jobs --------------------------------------------------------------
    ArrayStruct<_PrintInfo> GetPrintDocPrintingList(bool& ok, int& status);
    // The jobs waiting for the printers of this computer: the computer
    // number is the application context's device identifier (nothing is
    // sent, and the call fails with status 0, when it cannot be read).
    ArrayStruct<_PrintInfo> GetHostPrintDocPrintingList(bool& ok, int& status);
    // The same for a given computer number (a test's own computer); nothing
    // is sent for an empty one.
    ArrayStruct<_PrintInfo> GetHostPrintDocPrintingList(const std::wstring& computerNo, bool& ok,
                                                        int& status);
    ResObjStruct<_PrintInfo> SetPrintSetting(const _PrintInfo& job, bool& ok, int& status);
    ResArrayStruct<_PrintInfo> BatchSetPrintSetting(ArrayStruct<_PrintInfo> jobs, bool& ok, int& status);
    // These report success once a reply was read, whatever its code.
    ResStruct PrintDoc(const std::wstring& printNo, bool& ok, int& status);
    ResStruct RePrintDoc(const std::wstring& printNo, bool& ok, int& status);
    ResStruct CancelPrintDoc(const std::wstring& printNo, bool& ok, int& status);
    ResStruct BatchCancelPrintDoc(const TextIdArray& printNos, bool& ok, int& status);
    ResStruct TopPrintDoc(const std::wstring& printNo, bool& ok, int& status);
    ResStruct BatchPrintDoc(const TextIdArray& printNos, bool& ok, int& status);
    ResObjStruct<PrintStatus> UpdatePrintStatus(const std::wstring& printNo);
    // The same, telling whether a reply was read (ok); the reply's code then
    // says whether the cloud knows the job (0, with its "status") or not
    // (kJobUnknownCode).  A print number that is not a safe path segment
    // sends nothing (ok false).
    ResObjStruct<PrintStatus> UpdatePrintStatus(const std::wstring& printNo, bool& ok, int& status);
    // The reply code of a call naming a job the cloud does not have.
    static constexpr int kJobUnknownCode = 50005;
    // The reply's verdict (signed-in user on the printer's white list); the
    // flag tells a refusal from a failed call.
    bool CheckWhiteList(int64_t printerId, bool& ok, int& status);

    // ---- pay orders and leaflets ---------------------------------------------------
    ResObjStruct<PayPrintObject> CalculatePrice(int64_t printerId, const TextIdArray& printNos, bool& ok,
                                                int& status);
    ResObjStruct<PayPrintOrder> CreateOrder(int64_t printerId, const TextIdArray& printNos, bool& ok,
                                            int& status);
    ResObjStruct<PayPrintOrder> GetOrderInfo(const std::wstring& orderNo, bool& ok, int& status);
    // A one-time code for the payment page of the signed-in payer's order
    // (orderId above 0); the reply's code says whether one was issued.
    ResObjStruct<PayPageCode> GetPayPageCode(int64_t orderId, bool& ok, int& status);
    bool AddPrintLeaflet(const HostAddPrintLeaflet& leaflet, bool& ok, int& status);

    // ---- enterprise directory and shares -------------------------------------------
    ResArrayStruct<_department> GetDepartmentUsers(bool& ok, int& status);
    ResArrayStruct<_employee_information> GetCompanyUserInfos(bool& ok, int& status);
    ResObjStruct<SharePrinterInfo> CreateShare(const _HostPrinterInfo& printer, bool& ok, int& status);
    ResObjStruct<SharePrinterInfo> GetShare(const std::wstring& shareCode, bool& ok, int& status);
    std::string GetShareQrCode(const std::wstring& shareCode, bool& ok, int& status);
    std::string GetShareWxACode(const std::wstring& shareCode, bool& ok, int& status);
    ResArrayStruct<SharePrinterUserInfo> GetBindEquipmentList(const _HostPrinterInfo& printer, bool& ok,
                                                              int& status);
    // The reply's envelope (its code and message tell why a bind was refused).
    ResStruct BindEquipment(const BindSharePrinterInfo& request, bool& ok, int& status);
    bool UnbindEquipment(int64_t id, bool& ok, int& status);
    bool DeleteBindEquipment(int64_t id, bool& ok, int& status);
    bool CancelShare(int64_t id, bool& ok, int& status);

    // ---- templates -------------------------------------------------------------------
    ResArrayStruct<_HostMarginTemplateInfo> GetHostMarginTemplateList(bool& ok, int& status);
    ResObjStruct<_HostMarginTemplateInfo> GetMarginTemplateById(int64_t id, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> DeleteMarginTemplate(int64_t id, bool& ok, int& status);
    ResStruct UpdateMarginTemplate(_HostMarginTemplateInfo tpl, bool& ok, int& status);
    ResStruct AddMarginTemplate(_HostMarginTemplateInfo tpl, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> CheckMarginTemplateName(const _HostMarginTemplateInfo& tpl, bool& ok,
                                                                 int& status);
    ResArrayStruct<_HostWaterMarkInfo> GetHostWaterMarklateList(const std::wstring& kind, bool& ok,
                                                                int& status);
    ResObjStruct<_HostWaterMarkInfo> GetWaterMarkById(int64_t id, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> DeleteWaterMark(int64_t id, bool& ok, int& status);
    ResStruct UpdateWaterMark(_HostWaterMarkInfo tpl, bool& ok, int& status);
    ResStruct AddWaterMark(_HostWaterMarkInfo tpl, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> CheckWaterMarkName(const _HostWaterMarkInfo& tpl, bool& ok,
                                                            int& status);
    ResArrayStruct<_HostPageNumInfo> GetHostPageNumIList(int kind, bool& ok, int& status);
    ResObjStruct<_HostPageNumInfo> GetPageNumById(int64_t id, int kind, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> DeletePageNum(int64_t id, int kind, bool& ok, int& status);
    ResStruct AddPageNum(_HostPageNumInfo tpl, int kind, bool& ok, int& status);
    ResStruct UpdatePageNum(_HostPageNumInfo tpl, int kind, bool& ok, int& status);
    ResBaseStruct<bool, JSON_FIELD_BOOL> CheckPageNum(const _HostPageNumInfo& tpl, int kind, bool& ok,
                                                      int& status);

    // ---- advertisements (the advertisement host, no credentials) ------------------------
    ResArrayStruct<AdvertiseInfo> GetAdvertise(bool& ok, int& status);

private:
    // When a read reply counts as success: its result code is 0 (the rule of
    // most endpoints), it was read at all (the caller judges the code), or
    // the code is 0 and its boolean "data" is true.
    enum class Rule { CodeZero, Read, DataTrue };

    // One request of an endpoint.  A call without a URL was refused before
    // sending: a path parameter that is not safe, an unknown template kind.
    struct Call {
        int verb = REQUEST_GET;
        std::wstring url;
        std::string body;
        const char* contentType = kFormContentType;

        Call&& WithForm(std::string text) && {
            body = std::move(text);
            contentType = kFormContentType;
            return std::move(*this);
        }
        Call&& WithJson(std::string text) && {
            body = std::move(text);
            contentType = kJsonContentType;
            return std::move(*this);
        }
    };
    // The API host's path, with a path parameter: a decimal id, or a text
    // made one percent-encoded segment (an empty text or a dot segment is
    // refused, see EncodePathParam).
    static Call Api(int verb, const std::wstring& path);
    static Call Api(int verb, const std::wstring& path, int64_t id);
    static Call ApiWith(int verb, const std::wstring& path, const std::wstring& segment);

    // Sends the call (nothing for a refused one) and judges the reply into
    // reply; text receives the reply text for the endpoint's log line.
    bool Exchange(const Call& call, ResStruct& reply, Rule rule, int& status, std::string* text = nullptr);
    static bool Judge(const std::string& text, int status, ResStruct& reply, Rule rule);
    template <class Reply>
    Reply Fetch(const Call& call, bool& ok, int& status, Rule rule = Rule::CodeZero,
                std::string* text = nullptr) {
        Reply reply;
        ok = Exchange(call, reply, rule, status, text);
        return reply;
    }
    // Fetch, and when the call failed the endpoint's error line
    // "<what>:code=<status>,response=<reply text>" (without "<what>:" when
    // what is empty), ending ",type=<kind>" for a template kind (kind >= 0).
    // The line is logged as the endpoint's own: its function, file and line.
    template <class Reply>
    Reply FetchOrLog(const Call& call, bool& ok, int& status, Rule rule, const char* what, int kind = -1,
                     std::source_location where = std::source_location::current()) {
        std::string text;
        Reply reply = Fetch<Reply>(call, ok, status, rule, &text);
        if (!ok) LogFailedReply(what, kind, status, text, where, m_aborted);
        return reply;
    }
    // An aborted call's line is information, not an error.
    static void LogFailedReply(const char* what, int kind, int status, const std::string& text,
                               const std::source_location& where, bool aborted);
    // A raw reply (an image's bytes): status 200 and a non-empty body.
    std::string FetchRaw(const Call& call, bool& ok, int& status);
    // A download into path: status 200 and a file there afterwards.
    bool DownloadTo(const std::wstring& url, const std::wstring& path, int& status);

    enum class Transfer { Request, Download, Upload, UploadMany };
    std::string Run(Transfer kind, const std::wstring& url, int verb, const std::string& body, int& status,
                    const std::string& contentType, const std::wstring& path,
                    const std::vector<std::wstring>* paths);

    ILibCurlSink* m_sink = nullptr;
    bool m_isCompany = false;
    uint64_t m_maxDownloadBytes = 0;
    bool m_flushDownloads = true;
    bool m_aborted = false;  // of the last call (Run)
};

// Reads a reply into its record: status 200, a non-empty text that is one
// JSON text as a whole and reads into the record (a value that cannot be
// converted counts as unreadable); a boolean reply's "data" must be a JSON
// boolean or absent.
bool ReadServerReply(const std::string& text, int status, CJsonObject& record);

// Rule of most endpoints: the reply was read and its result code is 0.
inline bool ReplySucceeded(const std::string& text, int status, ResStruct& reply) {
    return ReadServerReply(text, status, reply) && reply.ret == 0;
}

// ---- form bodies -----------------------------------------------------------

namespace servermodule_detail {
std::string EncodePairs(const std::string& query,
                        const std::vector<std::pair<std::string, std::string>>& pairs,
                        const std::map<std::string, std::string>& nested);
}

template <class T>
std::string CServerModule::FormOf(const T& record, const std::map<std::string, std::string>& nested) {
    // The raw query text gives the order; each member's own text (a copy of
    // the record with every other key excluded) gives its exact value, so values that
    // hold "&" or "=" are told apart from the separators.
    const Json::Value json = record.ToJsonValue();
    std::vector<std::pair<std::string, std::string>> pairs;
    if (json.isObject()) {
        for (const auto& key : json.getMemberNames()) {
            T one = record;
            for (const auto& other : json.getMemberNames())
                if (other != key) one.AddExcludeKey(other);
            std::string text = one.ToQueryString();
            const std::string prefix = key + "=";
            if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
            pairs.emplace_back(key, text);
        }
    }
    return servermodule_detail::EncodePairs(record.ToQueryString(), pairs, nested);
}
