#include "platform/spooler/queuepolicy.h"

#include <cups/cups.h>

#include <cstring>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsipp.h"

namespace platform {

namespace {

// The queue's request: its URI and this user's name.
ipp_t* QueueRequest(ipp_op_t op, const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Sends request (consumed) to resource on a connection of its own; the
// response when wanted.
SpoolerError Ask(const std::string& server, ipp_t* request, const char* resource, const char* what,
                 const std::string& name, cupsipp::IppPtr* response = nullptr) {
    cupsipp::HttpPtr http = cupsipp::Connect(server, 0);
    if (!http) {
        ippDelete(request);
        return SpoolerError::ServerUnavailable;
    }
    cupsipp::IppPtr answer(cupsDoRequest(http.get(), request, resource));
    SpoolerError error = cupsipp::ErrorFromIpp(cupsLastError());
    if (error == SpoolerError::Ok && !answer) error = SpoolerError::Failed;
    if (error != SpoolerError::Ok && error != SpoolerError::NotFound) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "%s of printer %s failed: %s", what, name.c_str(), cupsLastErrorString());
    }
    if (response) *response = std::move(answer);
    return error;
}

// Whether a uri-authentication-supported value names a way the scheduler
// learns who the user is.  "requesting-user-name" takes the name the client
// gives; "none" asks nothing.
bool IsAuthenticationScheme(const char* value) {
    return value && *value && std::strcmp(value, "requesting-user-name") != 0 &&
           std::strcmp(value, "none") != 0;
}

}  // namespace

SpoolerError GetQueueAdmission(const std::string& server, const std::wstring& queue,
                               QueueAdmission* admission) {
    *admission = {};
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    ipp_t* request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
    static const char* const kWanted[] = {"printer-op-policy", "uri-authentication-supported",
                                          "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    cupsipp::IppPtr response;
    const SpoolerError error = Ask(server, request, "/", "reading the policy", name, &response);
    if (error != SpoolerError::Ok) return error;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-op-policy", IPP_TAG_NAME)) {
        const char* policy = ippGetString(a, 0, nullptr);
        admission->opPolicy = policy ? policy : "";
    }
    // One value per URI the queue has; each must authenticate.
    if (ipp_attribute_t* a =
            ippFindAttribute(response.get(), "uri-authentication-supported", IPP_TAG_KEYWORD)) {
        const int count = ippGetCount(a);
        bool all = count > 0;
        for (int i = 0; i < count; ++i) all = all && IsAuthenticationScheme(ippGetString(a, i, nullptr));
        admission->authenticates = all;
    }
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        admission->accepting = ippGetBoolean(a, 0) != 0;
    return SpoolerError::Ok;
}

SpoolerError SetQueueAccepting(const std::string& server, const std::wstring& queue, bool accepting) {
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    return Ask(server, QueueRequest(accepting ? IPP_OP_CUPS_ACCEPT_JOBS : IPP_OP_CUPS_REJECT_JOBS, name),
               "/admin/", accepting ? "accepting jobs" : "refusing jobs", name);
}

SpoolerError PurgeQueueJobs(const std::string& server, const std::wstring& queue) {
    if (queue.empty()) return SpoolerError::NotFound;
    const std::string name = SOUI::WideToUtf8(queue);
    return Ask(server, QueueRequest(IPP_OP_PURGE_JOBS, name), "/admin/", "purging the jobs", name);
}

}  // namespace platform
