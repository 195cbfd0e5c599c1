#include "platform/spooler/queuepolicy.h"

#include <cups/cups.h>

#include <memory>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

// A request never prompts for a password: the refusal is reported instead.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

SpoolerError ErrorOf(ipp_status_t status) {
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return SpoolerError::Ok;
    switch (status) {
        case IPP_STATUS_ERROR_NOT_FOUND:
            return SpoolerError::NotFound;
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
            return SpoolerError::Forbidden;
        // An unknown policy name is answered "not possible".
        case IPP_STATUS_ERROR_BAD_REQUEST:
        case IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES:
        case IPP_STATUS_ERROR_NOT_POSSIBLE:
            return SpoolerError::BadRequest;
        case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
            return SpoolerError::ServerUnavailable;
        default:
            return SpoolerError::Failed;
    }
}

}  // namespace

SpoolerError SetQueueOpPolicy(const std::string& server, const std::wstring& queue,
                              const std::string& policy) {
    if (queue.empty() || policy.empty()) return SpoolerError::BadRequest;
    cupsSetPasswordCB2(NoPassword, nullptr);
    const std::string host = server.empty() ? std::string(cupsServer()) : server;
    std::unique_ptr<http_t, void (*)(http_t*)> http(
        httpConnect2(host.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr),
        httpClose);
    if (!http) return SpoolerError::ServerUnavailable;

    const std::string name = SOUI::WideToUtf8(queue);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr, policy.c_str());
    ippDelete(cupsDoRequest(http.get(), request, "/admin/"));
    const SpoolerError error = ErrorOf(cupsLastError());
    if (error != SpoolerError::Ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "setting the policy %s of printer %s failed: %s", policy.c_str(),
             name.c_str(), cupsLastErrorString());
    }
    return error;
}

}  // namespace platform
