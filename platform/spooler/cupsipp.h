// The requests that the spooler layer makes of a CUPS server, shared by its
// files: cupsspooler.cpp (queues, submitting, single questions),
// cupsfollow.cpp (following a job to its end) and queuepolicy.cpp (a
// queue's operation policy).  Not for callers outside the layer.
#pragma once

#include <cups/cups.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/spooler/cupsspooler.h"

namespace platform::cupsipp {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// One look at a job.
struct JobState {
    int id = 0;
    int state = 0;
    std::vector<std::string> reasons;
    int pages = 0;
    std::string message;
    std::string name;     // job-name
    int64_t created = 0;  // time-at-creation; 0 when the server did not say
    // number-of-documents: those the server holds for the job (0 again once
    // it has printed them); -1 when the server did not say.
    int documents = -1;
    std::string holdUntil;  // job-hold-until; empty when the server did not say
};

// A job that waits (pending or held) without any document: one whose
// document has not come yet (job-incoming), or one whose document the
// server lost (a server restarted before it had the whole document holds
// the job until it gives up on it).  It never prints as it stands.
bool HoldsNoDocument(const JobState& job);

// A job held with its document though nobody asked for a hold: no
// job-hold-until but "no-hold", no reason given, not waiting for more
// documents.  CUPS shows a job so when it was killed after it took the job's
// last document and before it noted that the job may print: started again,
// it holds the job as its creation left it, until the hold it gives a job
// that waits for its documents ends (a quarter of an hour).  Such a job has
// not printed; releasing it prints it.
bool HeldUnasked(const JobState& job);

// The password callback of every request: none is ever asked for (a
// service has no terminal, and a prompt would block the calling thread).
const char* NoPassword(const char* prompt, http_t* http, const char* method, const char* resource,
                       void* data);

// server as CupsSpooler takes it and ServerName gives it back: a local
// socket's path, a host name, an address, "host:port" or "[v6 address]:port"
// into the host (brackets gone) and the port (0 when it names none).
void SplitServerName(const std::string& server, std::string* host, int* port);

// A connection to the server (empty: libcups's choice; a port it names is
// taken unless port is above 0; otherwise the default port); null when none
// answers within 30 s.  Never prompts for a password.
HttpPtr Connect(const std::string& server, int port);

// A connection to the server for the requests of one operation: one that
// an earlier operation left open (the process keeps a few per server, so
// that the server is not made to accept a connection per request), or a new
// one.  Never prompts for a password, whichever it is.  It goes back to the kept ones when the lease ends,
// unless its last request broke off (no answer, a document cut short) or Discard() was called.  One thread at
// a time uses a lease.
class Lease {
public:
    Lease(const std::string& host, int port);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    http_t* get() const { return http_.get(); }
    explicit operator bool() const { return http_ != nullptr; }
    // Closes the connection and connects anew; false when no server
    // answers (then get() is null).
    bool Renew();
    // The connection is closed rather than kept when the lease ends.
    void Discard();

private:
    std::string host_;
    int port_ = 0;
    HttpPtr http_;
};

// Runs request (a callable taking the http_t and answering a SpoolerError)
// on the lease; when it gets no answer (ServerUnavailable: a connection the
// server dropped, perhaps a kept one it had closed meanwhile), once more on
// a new connection.  A lease without a connection (no server answered its
// connect) answers ServerUnavailable at once.  Only for requests that may
// reach the server twice: questions, and cancels (a second cancel of a job
// the first one reached is refused, it cancels nothing more).
template <class Request>
SpoolerError AskTwice(Lease& lease, const Request& request) {
    if (!lease) return SpoolerError::ServerUnavailable;
    SpoolerError e = request(lease.get());
    if (e == SpoolerError::ServerUnavailable && lease.Renew()) e = request(lease.get());
    if (e == SpoolerError::ServerUnavailable) lease.Discard();
    return e;
}

// The jobs this process created and has not yet given their whole document
// (a job created ahead, or one between its creation and its document): a
// job of ours that waits for its document is not taken for the remains of a
// creation whose answer was lost.  server: ServerKey().
std::string ServerKey(const std::string& host, int port);
void NoteAwaitingDocument(const std::string& server, int jobId);
void NoteDocumentDone(const std::string& server, int jobId);
bool AwaitsDocument(const std::string& server, int jobId);

// The spooler's error for an IPP status (Ok for every successful one).
SpoolerError ErrorFromIpp(ipp_status_t status);

// Whether a request whose response is response got no answer at all: the
// connection ended or failed before a response came (a server that died or
// dropped the connection), as opposed to a server that refused it.  Reads
// cupsLastError() of this thread.
bool NoAnswer(const ipp_t* response);

// The URIs of a queue and of a job, as requests name them.
std::string QueueUri(const std::string& nameUtf8);
std::string JobUri(int jobId);
// A request of op from this process's user.
ipp_t* NewRequest(ipp_op_t op);
// Sends request (consumed) and returns the response, or null with the
// status in *error: ServerUnavailable when no answer came at all (NoAnswer).
IppPtr Send(http_t* http, ipp_t* request, const char* resource, SpoolerError* error,
            const char* file = nullptr);
// The values of a keyword or text attribute.
std::vector<std::string> Strings(ipp_attribute_t* attr);
bool IsReadableFile(const std::string& path);
std::string BaseName(const std::string& path);

// The jobs of this process's user on the queue that have not ended, with
// their id, name, state, reasons, creation time and documents.
SpoolerError ListJobs(http_t* http, const std::string& queue, std::vector<JobState>* jobs);

// Reads a job's state.  The server's refusal (NotFound for a job it does not
// know) is returned as such, whether or not it came with a response.
SpoolerError QueryJob(http_t* http, int jobId, JobState* job);

// Whether the job the server shows under an id is the job of that identity
// (a restarted server gives ids out again).  What either side does not know
// is not compared.
bool SameJob(const PrintResult& expected, const JobState& seen);

// An operation on one job that names nothing but the job (Cancel-Job,
// Release-Job, ...): the server's answer as an error.
SpoolerError JobRequestOn(http_t* http, ipp_op_t op, int jobId);
SpoolerError CancelJobOn(http_t* http, int jobId);

// Reads one printer: the whole record, or with statusOnly only what its
// status word is made of (the state, the reasons, whether it accepts jobs;
// the record's other fields stay empty).
SpoolerError QueryPrinter(http_t* http, const std::string& nameUtf8, LocalPrinter* printer,
                          bool statusOnly = false);

// The printer-state of a queue; 0 when it cannot be read.
int QueryPrinterState(http_t* http, const std::string& nameUtf8);

bool Contains(const std::vector<std::string>& list, const char* value);

// Follows the job start names (its id, and the name and creation time it
// had, when known) on queue, as CupsSpooler::FollowJob describes.
PrintResult FollowCupsJob(const std::string& host, int port, const ServerAwayOptions& away,
                          const std::string& queue, const PrintResult& start, const PrintProgress& progress);

}  // namespace platform::cupsipp
