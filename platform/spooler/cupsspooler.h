// The spooler over a CUPS server, through libcups.
//
// Each operation uses a connection of its own while it runs, so one
// CupsSpooler may serve several threads: one that an earlier operation left
// open (the process keeps up to four idle per server, each for at most 30 s,
// so that the server is not made to accept a connection per request), or a
// new one.  A question (and a cancel) that gets no answer at all, as on a
// connection the server dropped, goes out once more on a new connection
// before the server counts as unavailable.  Requests never prompt for a
// password: a server that wants one answers Forbidden.
#pragma once

#include <chrono>
#include <string>

#include "platform/spooler/spooler.h"

namespace platform {

// How following a job rides out a print server that goes away while it holds
// the job (stopped, or restarted by its service manager): a server stopped
// cleanly keeps its jobs and prints them once it is back, so the job is
// looked for again, after firstRetry, each wait twice the one before up to
// maxRetry, until the server has been away for awayLimit in a row.
struct ServerAwayOptions {
    std::chrono::milliseconds firstRetry{100};
    std::chrono::milliseconds maxRetry{5000};
    std::chrono::milliseconds awayLimit{60000};
};

class CupsSpooler : public ISpooler {
public:
    // server: a host name, "host:port" or the path of the server's Unix
    // socket.  Empty: the server libcups chooses for this process (CUPS_SERVER,
    // client.conf, else the local scheduler).
    explicit CupsSpooler(std::string server = {}, ServerAwayOptions away = {});

    // On ServerUnavailable and NotFound the record holds the name and the
    // status word PRINTER_STATUS_SERVER_OFFLINE or 0 respectively.
    SpoolerError EnumPrinters(std::vector<LocalPrinter>* printers) override;
    SpoolerError GetPrinter(const std::wstring& name, LocalPrinter* printer) override;
    // Asks the server only for the printer's state, its reasons and whether
    // it accepts jobs.
    SpoolerError GetPrinterStatus(const std::wstring& name, uint32_t* status) override;
    // Jobs are followed by looking at their state (followpace.h): a job
    // that ends is seen ended within 100 ms, or within a quarter of its time
    // once it has taken 400 ms; on a queue whose recent jobs took about as
    // long, the first look comes about when they ended, so that following a
    // job costs one or two requests whatever its length.  The progress
    // callback is asked after every look and every 25 ms between them (before
    // the first look only once the follow is 100 ms old), so that a cancel or
    // a leave does not wait for the next look.  A job that
    // ends stopped (its queue stopped, or it waits on a stopped queue) is
    // cancelled, so that it cannot print later unnoticed after the caller has
    // reported it failed.  Following ends as Lost at once when the server
    // does not know the job, when it holds another job under the id (another
    // name or creation time than the job had), and when it refuses the
    // cancel that the progress callback asked for while the job has not
    // ended.  A server that does not answer is waited for as
    // ServerAwayOptions says, the progress callback still asked between the
    // tries (a cancel it asks for meanwhile is sent once the server is back);
    // one that stays away ends the follow as Unreachable.  A look or a cancel
    // that gets no answer (the server dropped the connection, or died with
    // the request) goes out once more on a new connection before the server
    // counts as away; a look that got no answer says nothing of the job.  A
    // job that waits without any document (JobInfo::withoutDocument) ends
    // the follow as NoDocument.  A job held with its document though nobody
    // asked for a hold (a server killed as it took the job's document holds
    // it so once started again, for a quarter of an hour) is released and
    // followed on.  Once the document
    // is sent, progress is asked first with 0 pages before the job is looked
    // at: a Leave then costs the server no request.
    PrintResult PrintDocument(const PrintRequest& request, const PrintProgress& progress) override;
    SpoolerError AddPrinter(const PrinterDefinition& printer) override;

    // PrintDocument in two steps, for callers that queue several documents
    // before they wait for them.  SubmitDocument hands the document to the
    // server and returns at once (error Ok, the job id and the job's name and
    // creation time, or the refusal); FollowJob follows a job of that printer
    // as PrintDocument does, comparing what the server holds under the id
    // with the identity that SubmitDocument returned.  The form with a bare
    // id takes the identity from its first look at the job.
    // The job is created first and the document sent after
    // request.onSubmitted; a document that cannot be sent completely cancels
    // the job.
    // A request with a createdJobId sends the document to that job.
    // A document that gets no answer may have arrived or not: the job, looked
    // at on a new connection, tells.  Whole there, the document counts as
    // sent.  Still awaited, it is sent once more to the same job only when
    // its request broke off before it went out whole (a server acts on no
    // such request); a request that went out whole may still reach the server
    // late and become the job's second document, so that job is cancelled and
    // a new one (of which onSubmitted hears) gets the document.  So too for a
    // job that a restart of the server lost, or lost the document of.  A
    // caller that named a job created ahead and has no onSubmitted gets no
    // new job.  When that ends without the document sent, the result is
    // ServerUnavailable with PRINTER_STATUS_SERVER_OFFLINE and the job's id:
    // Unreachable when the server does not answer (it went away with the job,
    // whose end is unknown), NoDocument when the job was cancelled without
    // its document; a refusal of the new job is the result as it would be for
    // a first one.
    PrintResult SubmitDocument(const PrintRequest& request);
    // One Create-Job request, then the job's name and creation time (one
    // Get-Job-Attributes request).  A Create-Job that gets no answer may
    // have created the job all the same: such a job of ours (this user's,
    // on the queue, of the same name, without any document, not one this
    // process created and still has to send a document to) is cancelled and
    // the job created once more on a new connection.
    PrintResult CreateJob(const PrintRequest& request) override;
    PrintResult FollowJob(const std::wstring& printerName, const PrintResult& submitted,
                          const PrintProgress& progress);
    PrintResult FollowJob(const std::wstring& printerName, int jobId, const PrintProgress& progress) override;
    PrintResult FollowJobOf(const std::wstring& printerName, int jobId, const std::string& name,
                            int64_t created, const PrintProgress& progress) override;
    SpoolerError DeletePrinter(const std::wstring& name) override;
    // incoming: the job is held for its document ("job-incoming");
    // withoutDocument: also a job that number-of-documents shows without one.
    SpoolerError GetJob(int jobId, JobInfo* job) override;
    SpoolerError CancelJob(int jobId) override;
    SpoolerError GetIncomingJobs(const std::wstring& printerName, const std::string& name,
                                 std::vector<int>* jobIds) override;

    // The server this spooler talks to, as the constructor takes it (with
    // the port it named), or as libcups names its own choice.
    std::string ServerName() const;

private:
    std::string host_;  // empty: libcups's choice
    int port_ = 0;
    ServerAwayOptions away_;
};

}  // namespace platform
