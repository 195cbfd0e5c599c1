/*
 * Asks a CUPS server over IPP about its queues and jobs, and adds or deletes queues and cancels
 * jobs. A CupsSpooler method first checks the queue name or job id, then gets a connection and
 * hands it to a request: NewRequest starts the message, Send gives it away and turns the outcome
 * into a SpoolerError, and the answer's attributes are walked into a LocalPrinter or JobState.
 * Questions and cancels run through AskTwice on a Lease; changes to a queue are sent once on a
 * connection of their own. The constructor settles host, port and retry waits, which the other
 * methods read. Following a job is passed on to FollowCupsJob.
 */
#include "platform/spooler/cupsspooler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsipp.h"
#include "platform/spooler/joboptions.h"
#include "platform/spooler/papersize.h"
#include "platform/spooler/spoolerstatus.h"

namespace platform {

namespace cupsipp {

// Never prompt: a service has no terminal, and a prompt would block the
// calling thread.  The server's refusal is reported as Forbidden.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    // libcups takes null as "give up": it ends the request with
    // IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED, which ErrorFromIpp maps to Forbidden.
    return nullptr;
}

SpoolerError ErrorFromIpp(ipp_status_t status) {
    // The comparison relies on the numeric order of IPP statuses: the successful ones come first
    // and this is the last of them, so an answer such as "ok, some attributes ignored" counts as
    // Ok too. Redirections and errors have higher values and go to the switch.
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return SpoolerError::Ok;
    switch (status) {
        case IPP_STATUS_ERROR_NOT_FOUND:
            return SpoolerError::NotFound;
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
            return SpoolerError::NotAccepting;
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
            return SpoolerError::Forbidden;
        case IPP_STATUS_ERROR_BAD_REQUEST:
        case IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES:
        case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
        case IPP_STATUS_ERROR_CONFLICTING:
            return SpoolerError::BadRequest;
        // AskTwice repeats a request on this error, so a server that answers with this status is
        // asked a second time, just like one that dropped the connection.
        case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
            return SpoolerError::ServerUnavailable;
        default:
            return SpoolerError::Failed;
    }
}

std::string QueueUri(const std::string& nameUtf8) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     nameUtf8.c_str());
    return uri;
}

std::string JobUri(int jobId) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/jobs/%d",
                     jobId);
    return uri;
}

ipp_t* NewRequest(ipp_op_t op) {
    // ippNewRequest puts the charset and language in front, as IPP demands of every request;
    // callers add their operation attributes after the user name. The caller owns the result until
    // it passes it to Send, which frees it even when the request fails, so a request can be sent
    // only once.
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The error is settled in three steps, and the later ones overrule the earlier: the status libcups
// holds for this thread, then a missing response, then no answer at all. No other libcups request
// may run on this thread in between, or the status would be that one's. A refusal can come with a
// response, so a non-null result alone does not mean success.
IppPtr Send(http_t* http, ipp_t* request, const char* resource, SpoolerError* error, const char* file) {
    IppPtr response(file ? cupsDoFileRequest(http, request, resource, file)
                         : cupsDoRequest(http, request, resource));
    *error = ErrorFromIpp(cupsLastError());
    // Keeps callers from seeing Ok together with a null response.
    if (!response && *error == SpoolerError::Ok) *error = SpoolerError::Failed;
    if (NoAnswer(response.get())) *error = SpoolerError::ServerUnavailable;
    return response;
}

// Sent as requested-attributes by EnumPrinters and by a full QueryPrinter. ReadPrinter has one
// branch per name, so a new field needs both an entry here and a branch there; a name missing here
// leaves its field at the default without any error.
const char* const kPrinterAttributes[] = {
    "printer-name",
    "printer-location",
    "printer-info",
    "printer-make-and-model",
    "device-uri",
    "printer-state",
    "printer-state-reasons",
    "printer-is-accepting-jobs",
    "printer-is-shared",
    "printer-type",
    "queued-job-count",
    "media-supported",
    "media-default",
    "color-supported",
    "print-color-mode-supported",
    "print-color-mode-default",
    "sides-supported",
    "sides-default",
    "copies-default",
    "orientation-requested-default",
};

// The first value only, converted from UTF-8; an attribute without a string value gives an empty
// text.
std::wstring Text(ipp_attribute_t* attr) {
    const char* s = ippGetString(attr, 0, nullptr);
    return s ? SOUI::Utf8ToWide(s) : std::wstring();
}

std::vector<std::string> Strings(ipp_attribute_t* attr) {
    std::vector<std::string> out;
    // ippGetCount answers 0 for a null attribute, so that gives an empty list. Values that are not
    // strings are left out, and the result can be shorter than the attribute's count.
    for (int i = 0, n = ippGetCount(attr); i < n; ++i) {
        if (const char* s = ippGetString(attr, i, nullptr)) out.emplace_back(s);
    }
    return out;
}

// Compares whole values, case included: "auto-color" in the list does not count as "color".
bool Contains(const std::vector<std::string>& list, const char* value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Reads the attributes of one printer, from attr to the end of its group.
// Returns the first attribute after the group (null at the end).
ipp_attribute_t* ReadPrinter(ipp_t* response, ipp_attribute_t* attr, LocalPrinter* out) {
    // The attributes may come in any order, so raw values are gathered first and whatever depends
    // on several of them is worked out after the loop. *out is written only at the end, by a move.
    LocalPrinter p;
    PrinterInfo2& info = p.info2;
    int printerType = 0;
    bool shared = false;
    bool colorSupported = false;
    std::vector<std::string> colorModes;
    std::vector<std::string> sides;
    std::string mediaDefault;
    std::string colorDefault;
    std::string sidesDefault;
    int copiesDefault = 0;
    int orientationDefault = 0;
    std::string deviceUri;

    // ippNextAttribute moves a cursor kept inside the response, so attr must be the attribute that
    // cursor stands on when the function is called. The separator between two printers belongs to
    // no printer group and ends the loop.
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (!name) continue;
        std::string_view n = name;
        if (n == "printer-name") {
            info.pPrinterName = Text(attr);
        } else if (n == "printer-location") {
            info.pLocation = Text(attr);
        } else if (n == "printer-info") {
            info.pComment = Text(attr);
        } else if (n == "printer-make-and-model") {
            info.pDriverName = Text(attr);
        } else if (n == "device-uri") {
            const char* s = ippGetString(attr, 0, nullptr);
            deviceUri = s ? s : "";
        } else if (n == "printer-state") {
            p.cupsState = ippGetInteger(attr, 0);
        } else if (n == "printer-state-reasons") {
            p.stateReasons = Strings(attr);
        } else if (n == "printer-is-accepting-jobs") {
            p.acceptingJobs = ippGetBoolean(attr, 0) != 0;
        } else if (n == "printer-is-shared") {
            shared = ippGetBoolean(attr, 0) != 0;
        } else if (n == "printer-type") {
            printerType = ippGetInteger(attr, 0);
        } else if (n == "queued-job-count") {
            // Without the lower bound, a negative count would turn into a huge one in the unsigned
            // field: -1 would become 4294967295.
            info.cJobs = static_cast<uint32_t>(std::max(0, ippGetInteger(attr, 0)));
        } else if (n == "media-supported") {
            p.mediaSupported = Strings(attr);
        } else if (n == "media-default") {
            if (const char* s = ippGetString(attr, 0, nullptr)) mediaDefault = s;
        } else if (n == "color-supported") {
            colorSupported = ippGetBoolean(attr, 0) != 0;
        } else if (n == "print-color-mode-supported") {
            colorModes = Strings(attr);
        } else if (n == "print-color-mode-default") {
            if (const char* s = ippGetString(attr, 0, nullptr)) colorDefault = s;
        } else if (n == "sides-supported") {
            sides = Strings(attr);
        } else if (n == "sides-default") {
            if (const char* s = ippGetString(attr, 0, nullptr)) sidesDefault = s;
        } else if (n == "copies-default") {
            copiesDefault = ippGetInteger(attr, 0);
        } else if (n == "orientation-requested-default") {
            // A queue may have no default orientation and send a no-value tag instead of an enum.
            // The 0 then stays, which ends up as portrait below.
            if (ippGetValueTag(attr) == IPP_TAG_ENUM) orientationDefault = ippGetInteger(attr, 0);
        }
    }

    // From here on values are derived, for a status-only answer too. That one carries just the
    // three values that Status needs, and the rest is worked out from the defaults above, so it
    // says nothing about the queue; GetPrinterStatus therefore reads Status alone.
    info.pPortName = DeviceUriToPortName(deviceUri);
    info.Status = PrinterStatusFromCups(p.cupsState, p.stateReasons, p.acceptingJobs);
    // CUPS packs several facts about a queue into printer-type as bits. The remote bit chooses
    // between network and local, and the default bit is tested further down, independently of it.
    info.Attributes =
        (printerType & CUPS_PRINTER_REMOTE) ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL;
    if (shared) {
        info.Attributes |= PRINTER_ATTRIBUTE_SHARED;
        // CUPS has no separate share name: a shared queue is reached by its own name.
        info.pShareName = info.pPrinterName;
    }
    if (printerType & CUPS_PRINTER_DEFAULT) info.Attributes |= PRINTER_ATTRIBUTE_DEFAULT;

    p.papers = PrinterPaperIds(p.mediaSupported);
    // Either attribute is enough, so a queue that sends only one of the two is still recognised as
    // a colour printer.
    p.color = colorSupported || Contains(colorModes, "color");
    p.duplex = Contains(sides, "two-sided-long-edge") || Contains(sides, "two-sided-short-edge");

    DevMode& dm = info.pDevMode;
    info.hasDevMode = true;
    dm.dmDeviceName = info.pPrinterName;
    dm.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_DUPLEX;
    // 4 and 5 are IPP's landscape and reverse-landscape. Portrait (3), reverse-portrait (6) and an
    // absent default (0) all give portrait.
    dm.dmOrientation =
        (orientationDefault == 4 || orientationDefault == 5) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // An absent default (0) becomes 1 copy, and 12000 would become 9999, which also keeps the
    // value inside int16_t.
    dm.dmCopies = static_cast<int16_t>(std::clamp(copiesDefault, 1, 9999));
    // Only an explicit monochrome default turns colour off: a colour printer whose default is
    // "auto", or that names none, is reported as colour.
    dm.dmColor = (p.color && colorDefault != "monochrome" && colorDefault != "process-monochrome")
                     ? DMCOLOR_COLOR
                     : DMCOLOR_MONOCHROME;
    // Turning over the long edge is the vertical duplex of DEVMODE, over the short edge the
    // horizontal one. A missing or other value means one-sided.
    dm.dmDuplex = sidesDefault == "two-sided-long-edge"    ? DMDUP_VERTICAL
                  : sidesDefault == "two-sided-short-edge" ? DMDUP_HORIZONTAL
                                                           : DMDUP_SIMPLEX;
    dm.dmPaperSize = static_cast<int16_t>(PaperIdFromMedia(mediaDefault));
    // 0 means that no paper id was found for the default medium. The flag is then left out, so
    // that a reader of dmFields does not take 0 for a paper size.
    if (dm.dmPaperSize != 0) dm.dmFields |= DM_PAPERSIZE;

    *out = std::move(p);
    // Hands back the separator or null, so EnumPrinters can go on from this point to the next
    // printer.
    return attr;
}

// Reads a job's state.  The server's refusal (NotFound for a job it does not
// know) is returned as such, whether or not it came with a response.
SpoolerError QueryJob(http_t* http, int jobId, JobState* job) {
    static const char* const kJobAttributes[] = {"job-state",
                                                 "job-state-reasons",
                                                 "job-impressions-completed",
                                                 "job-media-sheets-completed",
                                                 "job-printer-state-message",
                                                 "job-name",
                                                 "time-at-creation",
                                                 "number-of-documents",
                                                 "job-hold-until"};
    ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    // The URI is a temporary that lives until the end of this statement; that is enough because
    // ippAddString copies the text into the request.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(jobId).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
    SpoolerError error = SpoolerError::Ok;
    IppPtr response = Send(http, request, "/", &error);
    // On failure *job keeps what it held before, so callers have to look at the error first. After
    // this point the record starts from its defaults, and an attribute the server left out keeps
    // the "not said" value of its field.
    if (!response || error != SpoolerError::Ok) return error;
    *job = JobState();
    job->id = jobId;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM)) {
        job->state = ippGetInteger(a, 0);
    }
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD)) {
        job->reasons = Strings(a);
    }
    // Devices differ in which counter they keep up, so the larger one is taken: 6 impressions on 3
    // sheets give 6, and a job with only a sheet count of 3 gives 3. With neither, the count is 0.
    int pages = 0;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-impressions-completed", IPP_TAG_INTEGER)) {
        pages = std::max(pages, ippGetInteger(a, 0));
    }
    if (ipp_attribute_t* a =
            ippFindAttribute(response.get(), "job-media-sheets-completed", IPP_TAG_INTEGER)) {
        pages = std::max(pages, ippGetInteger(a, 0));
    }
    job->pages = pages;
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT)) {
        const char* s = ippGetString(a, 0, nullptr);
        job->message = s ? s : "";
    }
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-name", IPP_TAG_NAME)) {
        const char* s = ippGetString(a, 0, nullptr);
        job->name = s ? s : "";
    }
    // Searching by integer type passes over a time sent as no-value, and created stays 0, which
    // SameJob treats as unknown.
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "time-at-creation", IPP_TAG_INTEGER)) {
        job->created = ippGetInteger(a, 0);
    }
    // Left at -1 when absent, because 0 has a meaning of its own: the server holds no document for
    // the job.
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "number-of-documents", IPP_TAG_INTEGER)) {
        job->documents = ippGetInteger(a, 0);
    }
    // IPP_TAG_ZERO matches any value type. job-hold-until may be a keyword or a name, and a search
    // for just one of them would miss the other.
    if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-hold-until", IPP_TAG_ZERO)) {
        const char* s = ippGetString(a, 0, nullptr);
        job->holdUntil = s ? s : "";
    }
    // A job without a state is no job we can follow.
    return job->state > 0 ? SpoolerError::Ok : SpoolerError::Failed;
}

// Whether the job the server shows under an id is the job of that identity
// (a restarted server gives ids out again).  What either side does not know
// is not compared.
bool SameJob(const PrintResult& expected, const JobState& seen) {
    // Time is compared first because names repeat easily. If job 12 was created at 1000 and the
    // server now shows a job 12 created at 5000, they differ even under the same name. With the
    // time unknown on one side the name decides, and with both unknown the answer is true.
    if (expected.jobCreated != 0 && seen.created != 0 && expected.jobCreated != seen.created) return false;
    return expected.jobName.empty() || seen.name.empty() || expected.jobName == seen.name;
}

// Only the status matters here, so the response is freed as soon as Send returns it. An Ok means
// that the server accepted the operation, not that the job has already changed its state.
SpoolerError JobRequestOn(http_t* http, ipp_op_t op, int jobId) {
    ipp_t* request = NewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(jobId).c_str());
    SpoolerError error = SpoolerError::Ok;
    Send(http, request, "/jobs/", &error);
    return error;
}

SpoolerError CancelJobOn(http_t* http, int jobId) {
    return JobRequestOn(http, IPP_OP_CANCEL_JOB, jobId);
}

// What a printer's status word (PrinterInfo2::Status) is made of: a small
// answer, where the whole record lists every medium of the queue.
const char* const kPrinterStatusAttributes[] = {
    "printer-state",
    "printer-state-reasons",
    "printer-is-accepting-jobs",
};

// Reads one printer: the whole record, or with statusOnly only what its
// status word is made of (the state, the reasons, whether it accepts jobs;
// the record's other fields stay empty).
SpoolerError QueryPrinter(http_t* http, const std::string& nameUtf8, LocalPrinter* printer, bool statusOnly) {
    // Once there is a response, the printer group in it decides the result rather than the status
    // in error. *printer is written only when that group is found.
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(nameUtf8).c_str());
    if (statusOnly) {
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kPrinterStatusAttributes)), nullptr,
                      kPrinterStatusAttributes);
    } else {
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
    }
    SpoolerError error = SpoolerError::Ok;
    IppPtr response = Send(http, request, "/", &error);
    if (!response) return error;
    // The answer begins with its operation attributes (charset, language, status message), which
    // have to be passed over before ReadPrinter can start on the printer group.
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    while (attr && ippGetGroupTag(attr) != IPP_TAG_PRINTER) attr = ippNextAttribute(response.get());
    if (!attr) return SpoolerError::NotFound;
    ReadPrinter(response.get(), attr, printer);
    return SpoolerError::Ok;
}

// The printer-state of a queue; 0 when it cannot be read.
int QueryPrinterState(http_t* http, const std::string& nameUtf8) {
    // Asks for this one value, which makes for a small answer. 0 can stand for "not read" because
    // IPP's printer states start at 3 (idle); the caller does not learn why the reading failed.
    static const char* const kState[] = {"printer-state"};
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(nameUtf8).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kState);
    SpoolerError error = SpoolerError::Ok;
    IppPtr response = Send(http, request, "/", &error);
    if (!response) return 0;
    ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    return a ? ippGetInteger(a, 0) : 0;
}

// Opening the file tests the permissions this process really has, which the mode bits alone would
// not tell. A directory can be opened for reading too, hence the check for a regular file. The
// descriptor is closed on both outcomes, and O_CLOEXEC keeps it out of a program started
// meanwhile.
bool IsReadableFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok;
}

// "/etc/ppd/a.ppd" gives "a.ppd", a name without a slash comes back whole, and a path ending in a
// slash gives an empty string.
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace cupsipp

using namespace cupsipp;

CupsSpooler::CupsSpooler(std::string server, ServerAwayOptions away) : away_(away) {
    // A wait of nothing would ask a server that is away in a busy loop.
    away_.firstRetry = std::max(away_.firstRetry, std::chrono::milliseconds(1));
    // Must follow the correction of firstRetry, since it is measured against the corrected value:
    // 0 and 0 become 1 ms and 1 ms, and a first wait of 500 ms with a maximum of 100 ms gives 500
    // ms for both.
    away_.maxRetry = std::max(away_.maxRetry, away_.firstRetry);
    away_.awayLimit = std::max(away_.awayLimit, std::chrono::milliseconds(0));
    SplitServerName(server, &host_, &port_);
}

// Without a host of its own the object answers with libcups's current server, so the result can
// change when that setting does. A local socket's path leaves through the second return, because
// SplitServerName gives it port 0.
std::string CupsSpooler::ServerName() const {
    if (host_.empty()) return cupsServer();
    if (port_ <= 0) return host_;
    // The form SplitServerName reads back: an IPv6 address in brackets.
    const bool v6 = host_.find(':') != std::string::npos;
    // Address ::1 with port 631 gives "[::1]:631". Without the brackets, SplitServerName would see
    // several colons and take "::1:631" for one address without a port.
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

namespace cupsipp {

// Cuts off a port only where it is unmistakable, and otherwise leaves the name whole.
// "print1:8631" gives "print1" and 8631; "[fe80::1]:631" gives "fe80::1" and 631; "fe80::1" has
// more than one colon and stays an address with port 0.
void SplitServerName(const std::string& server, std::string* host, int* port) {
    *port = 0;
    if (server.empty() || server[0] == '/') {
        *host = server;
        return;
    }
    std::string name = server;
    // "host:port", but not an IPv6 address without brackets.
    const size_t colon = name.rfind(':');
    // A bracketed name has a port only if the last colon comes right after the closing bracket; in
    // "[fe80::1]" the last colon lies inside, so nothing is cut. The test for colon > 0 keeps
    // name[colon - 1] within the string.
    const bool bracketed = name[0] == '[';
    if (colon != std::string::npos && colon > 0 &&
        (bracketed ? name[colon - 1] == ']' : name.find(':') == colon)) {
        int number = 0;
        const char* begin = name.data() + colon + 1;
        const char* end = name.data() + name.size();
        auto [ptr, ec] = std::from_chars(begin, end, number);
        // The digits must reach the end of the name and lie within 1 to 65535. "print1:ipp" and
        // "print1:70000" fail this and remain host names with their colon, with port 0.
        if (ec == std::errc() && ptr == end && number > 0 && number < 65536) {
            *port = number;
            name.resize(colon);
        }
    }
    // Comes after the port is cut, since only then is the closing bracket the last character. "[]"
    // is left alone rather than turned into an empty host, which would mean libcups's choice.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    *host = std::move(name);
}

HttpPtr Connect(const std::string& server, int port) {
    // libcups keeps this callback per thread, so it is set at every connect on the thread that
    // connects, not once for the process.
    cupsSetPasswordCB2(NoPassword, nullptr);
    std::string name;
    int named = 0;
    SplitServerName(server.empty() ? std::string(cupsServer()) : server, &name, &named);
    // The caller's port wins over one in the name, and that over libcups's default: "print1:8631"
    // with port 0 connects to 8631, with port 9000 to 9000.
    int p = port > 0 ? port : named > 0 ? named : ippPort();
    // 30 s to connect; a local socket answers at once, a remote server that
    // does not answer within that time counts as unavailable.
    return HttpPtr(httpConnect2(name.c_str(), p, nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
}

}  // namespace cupsipp

SpoolerError CupsSpooler::EnumPrinters(std::vector<LocalPrinter>* printers) {
    // Cleared before anything can fail, so an error leaves an empty list and not the printers of
    // an earlier call.
    printers->clear();
    Lease http(host_, port_);
    IppPtr response;
    SpoolerError error = AskTwice(http, [&](http_t* h) {
        // The request is built inside the callable because Send uses it up; a second try needs a
        // fresh one. The response lives outside, and the second try replaces it.
        ipp_t* request = NewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
        SpoolerError e = SpoolerError::Ok;
        response = Send(h, request, "/", &e);
        return e;
    });
    // CUPS answers client-error-not-found when it has no printer at all.
    if (error == SpoolerError::NotFound) return SpoolerError::Ok;
    if (error == SpoolerError::ServerUnavailable) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "no print server answers at %s", ServerName().c_str());
        return error;
    }
    if (!response) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "listing printers failed: %s", cupsLastErrorString());
        return error;
    }
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    while (attr) {
        // Passes over the operation attributes at the front and the separators between printers.
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
            attr = ippNextAttribute(response.get());
            continue;
        }
        LocalPrinter printer;
        // ReadPrinter has already moved on past this printer, so attr must not be advanced again
        // here; doing so would lose the next printer's first attribute.
        attr = ReadPrinter(response.get(), attr, &printer);
        if (!printer.info2.pPrinterName.empty()) printers->push_back(std::move(printer));
    }
    return SpoolerError::Ok;
}

// A server that does not answer gives both an error and a usable status word,
// PRINTER_STATUS_SERVER_OFFLINE. After any other error *status is 0, so the error has to be
// checked before 0 is read as "ready".
SpoolerError CupsSpooler::GetPrinterStatus(const std::wstring& name, uint32_t* status) {
    *status = 0;
    if (!IsValidQueueName(name)) return SpoolerError::NotFound;
    Lease http(host_, port_);
    LocalPrinter printer;
    const SpoolerError error =
        AskTwice(http, [&](http_t* h) { return QueryPrinter(h, SOUI::WideToUtf8(name), &printer, true); });
    if (error == SpoolerError::Ok) *status = printer.info2.Status;
    if (error == SpoolerError::ServerUnavailable) *status = PRINTER_STATUS_SERVER_OFFLINE;
    return error;
}

SpoolerError CupsSpooler::GetPrinter(const std::wstring& name, LocalPrinter* printer) {
    *printer = LocalPrinter();
    // The name is filled in before the checks, so that even a refused or failed call returns a
    // record saying which queue was asked for.
    printer->info2.pPrinterName = name;
    if (!IsValidQueueName(name)) return SpoolerError::NotFound;
    Lease http(host_, port_);
    SpoolerError error =
        AskTwice(http, [&](http_t* h) { return QueryPrinter(h, SOUI::WideToUtf8(name), printer); });
    // After a failure the record holds the name alone, plus the offline status when no server
    // answered. On success the name is the one the server reported.
    if (error != SpoolerError::Ok) {
        *printer = LocalPrinter();
        printer->info2.pPrinterName = name;
        if (error == SpoolerError::ServerUnavailable) printer->info2.Status = PRINTER_STATUS_SERVER_OFFLINE;
    }
    return error;
}

PrintResult CupsSpooler::FollowJob(const std::wstring& printerName, int jobId,
                                   const PrintProgress& progress) {
    // Name and creation time stay unknown here, and SameJob does not compare what is unknown:
    // after a server restart, another job under the same id could not be told apart. FollowJobOf
    // is the way to pass them on.
    PrintResult submitted;
    submitted.jobId = jobId;
    return FollowJob(printerName, submitted, progress);
}

PrintResult CupsSpooler::FollowJobOf(const std::wstring& printerName, int jobId, const std::string& name,
                                     int64_t created, const PrintProgress& progress) {
    PrintResult submitted;
    submitted.jobId = jobId;
    submitted.jobName = name;
    submitted.jobCreated = created;
    return FollowJob(printerName, submitted, progress);
}

PrintResult CupsSpooler::FollowJob(const std::wstring& printerName, const PrintResult& submitted,
                                   const PrintProgress& progress) {
    // Copies only the job's identity. An error or state that the submission left in its result
    // must not show up in the result of following it.
    PrintResult start;
    start.jobId = submitted.jobId;
    start.jobName = submitted.jobName;
    start.jobCreated = submitted.jobCreated;
    // Refused before any connection is made: valid job ids are above 0, and a submission that
    // failed may have none.
    if (start.jobId <= 0 || !IsValidQueueName(printerName)) {
        start.error = SpoolerError::NotFound;
        return start;
    }
    return FollowCupsJob(host_, port_, away_, SOUI::WideToUtf8(printerName), start, progress);
}

SpoolerError CupsSpooler::GetJob(int jobId, JobInfo* info) {
    *info = JobInfo();
    if (jobId <= 0) return SpoolerError::NotFound;
    Lease http(host_, port_);
    JobState job;
    SpoolerError error = AskTwice(http, [&](http_t* h) { return QueryJob(h, jobId, &job); });
    if (error != SpoolerError::Ok) return error;
    info->state = job.state;
    info->pagesCompleted = job.pages;
    info->name = job.name;
    info->created = job.created;
    // incoming is set only together with withoutDocument and is the narrower of the two: a waiting
    // job without a document and with the reason job-incoming has both, while one without that
    // reason has only withoutDocument.
    info->withoutDocument = HoldsNoDocument(job);
    info->incoming = info->withoutDocument && Contains(job.reasons, "job-incoming");
    return SpoolerError::Ok;
}

namespace cupsipp {

SpoolerError ListJobs(http_t* http, const std::string& queue, std::vector<JobState>* jobs) {
    // Emptied on each call, so that a repeat by AskTwice does not add to what a first try
    // collected.
    jobs->clear();
    // Hold, pages and printer message are not asked for, so those fields keep their defaults in
    // the listed jobs. An empty holdUntil from here does not mean "no hold"; QueryJob is needed to
    // find out.
    static const char* const kAttributes[] = {
        "job-id", "job-name", "job-state", "job-state-reasons", "time-at-creation", "number-of-documents"};
    ipp_t* request = NewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    // "My" refers to the requesting-user-name that NewRequest put into the request, so jobs of
    // other users are left out.
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
    SpoolerError error = SpoolerError::Ok;
    IppPtr response = Send(http, request, "/", &error);
    if (!response || error != SpoolerError::Ok) return error;
    // One group of attributes per job, separated by a separator tag.
    JobState job;
    // Stores the job gathered so far and starts the next from defaults, so that nothing carries
    // over, such as a document count the next job does not send. Without an id nothing is stored,
    // which makes a flush with no job harmless.
    auto flush = [&] {
        if (job.id > 0) jobs->push_back(job);
        job = JobState();
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
        const char* attrName = ippGetName(a);
        if (!attrName) {  // the separator between two jobs
            flush();
            continue;
        }
        // The operation attributes at the front have names too and would otherwise be read as part
        // of the first job.
        if (ippGetGroupTag(a) != IPP_TAG_JOB) continue;
        const std::string attr = attrName;
        if (attr == "job-id") {
            job.id = ippGetInteger(a, 0);
        } else if (attr == "job-name") {
            const char* s = ippGetString(a, 0, nullptr);
            job.name = s ? s : "";
        } else if (attr == "job-state") {
            job.state = ippGetInteger(a, 0);
        } else if (attr == "job-state-reasons") {
            job.reasons = Strings(a);
        } else if (attr == "time-at-creation" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            job.created = ippGetInteger(a, 0);
        } else if (attr == "number-of-documents") {
            job.documents = ippGetInteger(a, 0);
        }
    }
    // No separator follows the last job. For jobs 7 and 9, the separator stores 7 and this call
    // stores 9; with no jobs at all the id is still 0 and the list stays empty.
    flush();
    return SpoolerError::Ok;
}

}  // namespace cupsipp

SpoolerError CupsSpooler::GetIncomingJobs(const std::wstring& printerName, const std::string& name,
                                          std::vector<int>* jobIds) {
    jobIds->clear();
    if (!IsValidQueueName(printerName)) return SpoolerError::NotFound;
    Lease http(host_, port_);
    std::vector<JobState> jobs;
    const SpoolerError error =
        AskTwice(http, [&](http_t* h) { return ListJobs(h, SOUI::WideToUtf8(printerName), &jobs); });
    if (error != SpoolerError::Ok) return error;
    for (const JobState& job : jobs) {
        // The name must match exactly. Several jobs may share it, so more than one id can come
        // back, in the order the server listed them.
        if (job.name == name && HoldsNoDocument(job)) jobIds->push_back(job.id);
    }
    return SpoolerError::Ok;
}

SpoolerError CupsSpooler::CancelJob(int jobId) {
    if (jobId <= 0) return SpoolerError::NotFound;
    // A job cancelled is given no document any more.
    NoteDocumentDone(ServerKey(host_, port_), jobId);
    Lease http(host_, port_);
    // If the first answer is lost, the result is that of the second request, so a job that the
    // first one did cancel can come back as a refusal.
    return AskTwice(http, [&](http_t* h) { return CancelJobOn(h, jobId); });
}

SpoolerError CupsSpooler::AddPrinter(const PrinterDefinition& printer) {
    if (!IsValidQueueName(printer.name)) return SpoolerError::BadRequest;
    // Name, PPD file and port are checked before connecting, so a bad definition is BadRequest
    // even when no server is running.
    if (!printer.ppdPath.empty() && !IsReadableFile(printer.ppdPath)) return SpoolerError::BadRequest;
    std::string deviceUri = PortNameToDeviceUri(printer.port);
    if (deviceUri.empty()) return SpoolerError::BadRequest;
    // Sent once on a new connection, without AskTwice, which is reserved for requests that may
    // arrive twice. ServerUnavailable after a broken answer therefore leaves open whether the
    // server made the change.
    HttpPtr http = Connect(host_, port_);
    if (!http) return SpoolerError::ServerUnavailable;

    const std::string queue = SOUI::WideToUtf8(printer.name);
    // One operation serves both cases: it creates the queue, or modifies the one that already has
    // this name.
    ipp_t* request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(queue).c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.c_str());
    // Location and description are sent even when they are empty in the definition, so modifying a
    // queue overwrites its old ones; an empty comment is replaced by the queue's name. The
    // operation policy below is sent only when one is given.
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr,
                 SOUI::WideToUtf8(printer.location).c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
                 SOUI::WideToUtf8(printer.comment.empty() ? printer.name : printer.comment).c_str());
    // A queue modified stopped stays so (the scheduler stops the job it was
    // printing), and one modified idle starts the jobs it holds at once.
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state",
                  printer.started ? IPP_PSTATE_IDLE : IPP_PSTATE_STOPPED);
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", printer.acceptingJobs ? 1 : 0);
    // The scheduler applies the whole request before it serves another
    // client: the queue never takes a job under its earlier policy.
    if (!printer.opPolicy.empty())
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr,
                     printer.opPolicy.c_str());
    SpoolerError error = SpoolerError::Ok;
    // With a PPD path the file travels as the body of the same request; with null only the
    // attributes are sent.
    IppPtr response = Send(http.get(), request, "/admin/", &error,
                           printer.ppdPath.empty() ? nullptr : printer.ppdPath.c_str());
    if (error != SpoolerError::Ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "adding printer %s failed: %s", queue.c_str(), cupsLastErrorString());
    }
    return error;
}

SpoolerError CupsSpooler::DeletePrinter(const std::wstring& name) {
    if (!IsValidQueueName(name)) return SpoolerError::NotFound;
    HttpPtr http = Connect(host_, port_);
    if (!http) return SpoolerError::ServerUnavailable;
    const std::string queue = SOUI::WideToUtf8(name);
    ipp_t* request = NewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(queue).c_str());
    SpoolerError error = SpoolerError::Ok;
    // As in AddPrinter, the request goes out once, and a lost answer gives ServerUnavailable
    // although the queue may be gone.
    Send(http.get(), request, "/admin/", &error);
    // Deleting a queue that does not exist is still returned as NotFound but not logged, since the
    // queue is absent either way.
    if (error != SpoolerError::Ok && error != SpoolerError::NotFound) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "deleting printer %s failed: %s", queue.c_str(), cupsLastErrorString());
    }
    return error;
}

}  // namespace platform
