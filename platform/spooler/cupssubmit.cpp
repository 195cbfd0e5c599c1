// Handing a job to a CUPS server (CupsSpooler::CreateJob, SubmitDocument,
// PrintDocument): the job's creation and its document, and what is done
// when the server's answer to either never comes.
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsipp.h"
#include "platform/spooler/joboptions.h"
#include "platform/spooler/spoolerstatus.h"

namespace platform {

namespace cupsipp {

namespace {

// Creates a job on the queue with the options, waiting for its document; its
// id, or 0 with *error (ServerUnavailable: no answer came) and *why, the
// server's words read at once (a later request of this thread, such as a look
// on a renewed connection, would replace what libcups keeps of them).  One
// Create-Job request: cupsCreateJob first reads the queue's attributes twice
// (the destination and its capabilities), which costs the server more than
// the job itself and tells nothing the options below need.  The options go
// in both groups, as cupsCreateJob sends them, so that the server sees the
// same job.
int CreateJob(http_t* http, const std::string& queue, const std::string& title, int count,
              cups_option_t* options, SpoolerError* error, std::string* why) {
    *error = SpoolerError::BadRequest;
    const std::string uri = QueueUri(queue);
    // The request goes to the queue's own resource (its name percent-encoded),
    // where the server's policy for the queue applies.
    char scheme[32], user[256], host[256], resource[HTTP_MAX_URI];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof(scheme), user, sizeof(user), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK) {
        *why = "the queue's name makes no valid address";
        return 0;
    }
    ipp_t* request = NewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    if (!title.empty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    cupsEncodeOptions2(request, count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
    IppPtr response = Send(http, request, resource, error);
    *why = *error == SpoolerError::ServerUnavailable ? "no answer to the job's creation"
                                                     : std::string(cupsLastErrorString());
    if (!response || *error != SpoolerError::Ok) return 0;
    ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    if (!id || ippGetInteger(id, 0) <= 0) {
        *error = SpoolerError::Failed;
        *why = "the print server named no job";
    }
    return id ? std::max(0, ippGetInteger(id, 0)) : 0;
}

// How sending a job's document ended.
enum class SendOutcome {
    Sent,          // the server holds the whole document
    ServerFailed,  // the server refused it
    // No answer came, and the whole request had gone out: the server may
    // hold the document, or may still get it (a network that held the
    // request back delivers it after its client gave up on it).
    Unanswered,
    // No answer came, and the request broke off before all of it went out:
    // a server acts only on a request whose body ended, so this one never
    // gives the job a document.
    CutShort,
    SourceFailed,  // our side failed: the file could not be read, or the writer gave up
};

// Sends the document of created job jobId, from the request's writer or its
// file, as the job's only (last) document.
// When our side fails, the request is never finished: the connection is
// shut down in the middle of it, so the server throws away what it received
// rather than print a cut document, and the caller cancels the job on a new
// connection.
SendOutcome SendDocument(http_t* http, const std::string& queue, int jobId, const PrintRequest& request,
                         const std::string& title) {
    int fd = -1;
    if (!request.writeDocument) {
        fd = open(request.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return SendOutcome::SourceFailed;
    }
    bool serverTakes = cupsStartDocument(http, queue.c_str(), jobId, title.c_str(), CUPS_FORMAT_AUTO, 1) ==
                       HTTP_STATUS_CONTINUE;
    bool whole = false;
    if (serverTakes) {
        const DocumentSink send = [&](const char* data, size_t size) {
            serverTakes = cupsWriteRequestData(http, data, size) == HTTP_STATUS_CONTINUE;
            return serverTakes;
        };
        if (request.writeDocument) {
            whole = request.writeDocument(send);
        } else {
            char buffer[65536];
            for (;;) {
                ssize_t n = read(fd, buffer, sizeof(buffer));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    whole = n == 0;
                    break;
                }
                if (!send(buffer, static_cast<size_t>(n))) break;
            }
        }
    }
    if (fd >= 0) close(fd);
    if (serverTakes && !whole) {
        httpShutdown(http);
        return SendOutcome::SourceFailed;
    }
    // The request's body is ended here (the last, empty chunk, which
    // cupsGetResponse would write without telling whether it went): a
    // request that went out whole may reach the server however its answer
    // fares; one that broke off before never does.
    const bool wentWhole = serverTakes && httpWrite2(http, "", 0) >= 0 && httpError(http) == 0;
    // Finishing reads the server's answer (cupsFinishDocument's work, the
    // answer itself kept to tell no answer from a refusal); a refused write
    // above still needs it to release the connection.
    const std::string resource = "/printers/" + queue;
    IppPtr response(cupsGetResponse(http, resource.c_str()));
    if (NoAnswer(response.get())) return wentWhole ? SendOutcome::Unanswered : SendOutcome::CutShort;
    return whole && serverTakes && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE
               ? SendOutcome::Sent
               : SendOutcome::ServerFailed;
}

// A request checked and turned into what CUPS is sent: the queue, the job's
// title and its options.
struct CheckedRequest {
    std::string queue;
    std::string title;
    cups_option_t* options = nullptr;
    int count = 0;

    CheckedRequest() = default;
    CheckedRequest(const CheckedRequest&) = delete;
    CheckedRequest& operator=(const CheckedRequest&) = delete;
    ~CheckedRequest() { cupsFreeOptions(count, options); }
};

// False with result's error and message when the request cannot go to a
// server: no such queue, options refused, a document file that cannot be
// read (when withDocument).
bool CheckRequest(const PrintRequest& request, bool withDocument, CheckedRequest* checked,
                  PrintResult* result) {
    if (!IsValidQueueName(request.printerName)) {
        result->error = SpoolerError::NotFound;
        result->message = "no such printer";
        return false;
    }
    JobOptions options;
    std::string reason;
    if (!BuildJobOptions(request, &options, &reason)) {
        result->error = SpoolerError::BadRequest;
        result->message = reason;
        return false;
    }
    if (withDocument && !request.writeDocument && !IsReadableFile(request.filePath)) {
        result->error = SpoolerError::BadRequest;
        result->message = "the document cannot be read";
        return false;
    }
    checked->queue = SOUI::WideToUtf8(request.printerName);
    checked->title =
        request.documentName.empty() ? BaseName(request.filePath) : SOUI::WideToUtf8(request.documentName);
    for (const auto& [name, value] : options)
        checked->count = cupsAddOption(name.c_str(), value.c_str(), checked->count, &checked->options);
    return true;
}

// A Create-Job whose answer never came may have created the job all the
// same: it would wait for a document that never comes.  Such jobs are ours
// on the queue, of the request's title, holding no document, and not among
// the jobs this process created and still has to send a document to; they
// are cancelled.  (A job another program of this user creates at this very
// moment, with the same title, on the same queue, would look the same.)
void CancelLostCreations(http_t* http, const std::string& server, const CheckedRequest& checked) {
    std::vector<JobState> jobs;
    if (ListJobs(http, checked.queue, &jobs) != SpoolerError::Ok) return;
    for (const JobState& job : jobs) {
        if (job.name != checked.title || !HoldsNoDocument(job) || AwaitsDocument(server, job.id)) continue;
        ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s was created by a request whose answer was lost; cancelled",
             job.id, checked.queue.c_str());
        CancelJobOn(http, job.id);
    }
}

// Creates the checked request's job on the lease: error Ok with its id and,
// when the server tells them, its name and creation time; else the refusal,
// with the queue's own word where libcups does not say why.  A creation that
// got no answer goes out once more on a new connection, after the job it may
// have created is cancelled.
PrintResult CreateJobOn(Lease& http, const std::string& server, const CheckedRequest& checked) {
    PrintResult result;
    SpoolerError error = SpoolerError::Ok;
    std::string why;
    result.jobId =
        CreateJob(http.get(), checked.queue, checked.title, checked.count, checked.options, &error, &why);
    if (result.jobId <= 0 && error == SpoolerError::ServerUnavailable && http.Renew()) {
        CancelLostCreations(http.get(), server, checked);
        result.jobId =
            CreateJob(http.get(), checked.queue, checked.title, checked.count, checked.options, &error, &why);
    }
    if (result.jobId > 0) {
        NoteAwaitingDocument(server, result.jobId);
        // Who the job is, while it waits for its document and cannot end.
        JobState created;
        if (AskTwice(http, [&](http_t* h) { return QueryJob(h, result.jobId, &created); }) ==
            SpoolerError::Ok) {
            result.jobName = created.name;
            result.jobCreated = created.created;
        }
        result.error = SpoolerError::Ok;
        return result;
    }
    result.jobId = 0;
    result.error = error == SpoolerError::Ok ? SpoolerError::Failed : error;
    result.message = why;
    if (error == SpoolerError::ServerUnavailable) {
        http.Discard();
        result.printerStatus = PRINTER_STATUS_SERVER_OFFLINE;
        ZLOG(SOUI::LOG_LEVEL_WARN, "printing on %s: no answer to the job's creation", checked.queue.c_str());
        return result;
    }
    LocalPrinter printer;
    SpoolerError queueError = QueryPrinter(http.get(), checked.queue, &printer, true);
    if (queueError == SpoolerError::NotFound) {
        result.error = SpoolerError::NotFound;
    } else if (queueError == SpoolerError::Ok) {
        result.printerStatus = printer.info2.Status;
        if (!printer.acceptingJobs) result.error = SpoolerError::NotAccepting;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "printing on %s refused: %s", checked.queue.c_str(), result.message.c_str());
    return result;
}

// How the delivery of a job's document ended (DeliverDocument).
enum class Delivery {
    Sent,          // the server holds the whole document (of the job the caller now has)
    ServerFailed,  // the server refused it
    SourceFailed,  // our side failed
    // No answer came, and the server does not answer a look at the job
    // either: it may hold the document or not; the job's end is unknown.
    Away,
    // The job was cancelled, or the server no longer has it, without its
    // document, and no job took its place.
    GivenUp,
};

// The document of the job in *job, sent on the lease.  One that got no answer
// may have arrived or not: the job, looked at on a new connection, tells.
// Whole there, the document counts as sent.  A request that broke off before
// it went out whole never reaches the server, so a job still waiting for it
// gets the document again (once).  Otherwise the job can no longer be
// trusted with the document: a request that went out whole may still reach
// the server late and would become a second document, and a restarted
// server may have lost the document or the job.  That job is cancelled
// (unless the server no longer has it) and, once, a new job takes its place
// and gets the document: *job becomes it, and request.onSubmitted hears of
// it before its document goes.  A caller that named a job created ahead and
// would not hear of another one (no onSubmitted) keeps its job: GivenUp.
// When the new job cannot be created, *refusal tells why.
Delivery DeliverDocument(Lease& http, const std::string& server, const CheckedRequest& checked,
                         const PrintRequest& request, PrintResult* job, PrintResult* refusal) {
    const char* queue = checked.queue.c_str();
    SendOutcome sent = SendDocument(http.get(), checked.queue, job->jobId, request, checked.title);
    bool sentAgain = false;
    bool replaced = false;
    for (;;) {
        switch (sent) {
            case SendOutcome::Sent:
                return Delivery::Sent;
            case SendOutcome::ServerFailed:
                return Delivery::ServerFailed;
            case SendOutcome::SourceFailed:
                return Delivery::SourceFailed;
            case SendOutcome::Unanswered:
            case SendOutcome::CutShort:
                break;
        }
        JobState seen;
        SpoolerError e = SpoolerError::ServerUnavailable;
        if (http.Renew()) e = AskTwice(http, [&](http_t* h) { return QueryJob(h, job->jobId, &seen); });
        if (e != SpoolerError::Ok && e != SpoolerError::NotFound) {
            if (e == SpoolerError::ServerUnavailable) http.Discard();
            return Delivery::Away;
        }
        // A restarted server gives ids out again: another job under the id
        // is not ours, and ours is gone.
        const bool ours = e == SpoolerError::Ok && SameJob(*job, seen);
        if (ours && !HoldsNoDocument(seen)) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: its document arrived though its answer did not",
                 job->jobId, queue);
            return Delivery::Sent;
        }
        if (ours && sent == SendOutcome::CutShort && Contains(seen.reasons, "job-incoming") && !sentAgain) {
            ZLOG(SOUI::LOG_LEVEL_WARN,
                 "job %d on %s: its document broke off on the way and never reached the print server; sent "
                 "again",
                 job->jobId, queue);
            sentAgain = true;
            sent = SendDocument(http.get(), checked.queue, job->jobId, request, checked.title);
            continue;
        }
        const char* why = !ours ? "the print server no longer has the job (it was restarted)"
                          : Contains(seen.reasons, "job-incoming")
                              ? "its document got no answer and may still reach the print server late"
                              : "the print server lost its document (it was restarted)";
        if (ours) {
            const SpoolerError cancel = AskTwice(http, [&](http_t* h) { return CancelJobOn(h, job->jobId); });
            if (cancel != SpoolerError::Ok) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: %s, and it could not be cancelled (%s)", job->jobId,
                     queue, why, SpoolerErrorName(cancel));
                if (cancel == SpoolerError::ServerUnavailable) http.Discard();
                return Delivery::Away;
            }
        }
        NoteDocumentDone(server, job->jobId);
        const bool callerHears = request.onSubmitted || request.createdJobId <= 0;
        if (replaced || !callerHears) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: %s; %s", job->jobId, queue, why,
                 ours ? "cancelled" : "given up");
            return Delivery::GivenUp;
        }
        PrintResult fresh = CreateJobOn(http, server, checked);
        if (fresh.error != SpoolerError::Ok) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: %s; %s, and no job could take its place", job->jobId,
                 queue, why, ours ? "cancelled" : "given up");
            *refusal = fresh;
            return Delivery::GivenUp;
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: %s; %s, job %d takes its place", job->jobId, queue, why,
             ours ? "cancelled" : "given up", fresh.jobId);
        replaced = true;
        sentAgain = false;
        job->jobId = fresh.jobId;
        job->jobName = fresh.jobName;
        job->jobCreated = fresh.jobCreated;
        if (request.onSubmitted) request.onSubmitted(*job);
        sent = SendDocument(http.get(), checked.queue, job->jobId, request, checked.title);
    }
}

PrintResult Unreachable() {
    PrintResult result;
    result.error = SpoolerError::ServerUnavailable;
    result.printerStatus = PRINTER_STATUS_SERVER_OFFLINE;
    result.message = "no print server answers";
    return result;
}

}  // namespace

}  // namespace cupsipp

using namespace cupsipp;

PrintResult CupsSpooler::PrintDocument(const PrintRequest& request, const PrintProgress& progress) {
    PrintResult submitted = SubmitDocument(request);
    if (submitted.error != SpoolerError::Ok) return submitted;
    if (!progress) return FollowJob(request.printerName, submitted, progress);
    // The server holds the whole document: the caller is asked before the
    // first look, so that one that leaves the job at once costs the server
    // no request.  A cancel asked for now goes out after the first look.
    const FollowAnswer first = progress(0);
    if (first == FollowAnswer::Leave) {
        submitted.outcome = JobOutcome::Left;
        return submitted;
    }
    bool cancelFirst = first == FollowAnswer::Cancel;
    return FollowJob(request.printerName, submitted, [&](int pages) {
        if (!cancelFirst) return progress(pages);
        cancelFirst = false;
        return FollowAnswer::Cancel;
    });
}

PrintResult CupsSpooler::CreateJob(const PrintRequest& request) {
    PrintResult result;
    CheckedRequest checked;
    if (!CheckRequest(request, false, &checked, &result)) return result;
    Lease http(host_, port_);
    if (!http) return Unreachable();
    return CreateJobOn(http, ServerKey(host_, port_), checked);
}

PrintResult CupsSpooler::SubmitDocument(const PrintRequest& request) {
    PrintResult result;
    CheckedRequest checked;
    if (!CheckRequest(request, true, &checked, &result)) return result;
    Lease http(host_, port_);
    if (!http) return Unreachable();
    const std::string server = ServerKey(host_, port_);

    // Create the job, tell the caller its id, then send the document: a job
    // whose document never arrives completely never prints.  A job created
    // ahead (CreateJob) only gets its document.
    if (request.createdJobId > 0) {
        result.error = SpoolerError::Ok;
        result.jobId = request.createdJobId;
        result.jobName = request.createdJobName;
        result.jobCreated = request.createdJobTime;
    } else {
        result = CreateJobOn(http, server, checked);
        if (result.error != SpoolerError::Ok) return result;
        if (request.onSubmitted) request.onSubmitted(result);
    }
    PrintResult refusal;
    refusal.error = SpoolerError::Ok;  // none
    const Delivery delivered = DeliverDocument(http, server, checked, request, &result, &refusal);
    NoteDocumentDone(server, result.jobId);
    if (delivered == Delivery::Sent) return result;
    if (delivered == Delivery::Away || delivered == Delivery::GivenUp) {
        if (refusal.error != SpoolerError::Ok && refusal.error != SpoolerError::ServerUnavailable) {
            // The server refused the job that was to take the place of the
            // one given up: nothing of it prints, for the reason it gave.
            return refusal;
        }
        // Away: the server went away holding the job, which it may print
        // once back.  Given up: the job was cancelled without its document.
        // Either way the caller looks at the job again once the server
        // answers (GetJob, FollowJobOf) and finds which.
        PrintResult left = Unreachable();
        left.jobId = result.jobId;
        left.jobName = result.jobName;
        left.jobCreated = result.jobCreated;
        left.outcome = delivered == Delivery::Away ? JobOutcome::Unreachable : JobOutcome::NoDocument;
        left.message = delivered == Delivery::Away
                           ? "the print server did not answer for the job's document and does not answer now"
                           : "the job's document got no answer, and the job was cancelled without it";
        if (delivered == Delivery::Away) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: %s; whether it prints is known once the server is back",
                 left.jobId, checked.queue.c_str(), left.message.c_str());
        }
        return left;
    }
    const std::string why = delivered == Delivery::ServerFailed ? std::string(cupsLastErrorString())
                            : request.writeDocument             ? "the document could not be made"
                                                                : "the document cannot be read";
    if (delivered == Delivery::SourceFailed) http.Renew();
    if (http) CancelJobOn(http.get(), result.jobId);
    ZLOG(SOUI::LOG_LEVEL_WARN, "sending the document of job %d on %s failed: %s", result.jobId,
         checked.queue.c_str(), why.c_str());
    result.error = SpoolerError::Failed;
    result.message = why;
    return result;
}

}  // namespace platform
