// The operation policy of a CUPS queue: the <Policy> of the scheduler's
// configuration that rules who may submit, hold and cancel the queue's jobs;
// the requests that stop, empty and open a queue; and a probe of what the
// policy does with a job's requests from a client that does not
// authenticate.
//
// A queue is given its policy in the request that creates it
// (PrinterDefinition::opPolicy, together with acceptingJobs and started
// false), so that no request of another client falls between the two; the
// functions below then remove what the queue took before, check the policy
// and open it.  Every function names the server as CupsSpooler does: a host
// name or the path of the server's Unix socket; empty: the server libcups
// chooses for this process.  Each one connects, asks and closes; none
// prompts for a password (a refusal is Forbidden).
#pragma once

#include <string>

#include "platform/spooler/spooler.h"

namespace platform {

// The policy of the scheduler's stock configuration under which creating,
// printing and validating a job need an authenticated user.  On its local
// socket the scheduler takes that user from the client's peer credentials,
// so a job's user is the one who submitted it and a name given instead
// ("lp -U another") is refused as Unauthorized.
inline constexpr const char* kAuthenticatedPolicy = "authenticated";

// How a queue takes its jobs, as the scheduler reports it.
struct QueueAdmission {
    std::string opPolicy;    // printer-op-policy
    bool accepting = false;  // printer-is-accepting-jobs
};

// Reads the queue's policy and whether it accepts jobs.
// NotFound when there is no such queue, ServerUnavailable when nobody answers.
SpoolerError GetQueueAdmission(const std::string& server, const std::wstring& queue,
                               QueueAdmission* admission);

// Makes the queue accept (CUPS-Accept-Jobs) or refuse (CUPS-Reject-Jobs) new
// jobs.  NotFound when there is no such queue, Forbidden when the scheduler
// refuses this user.
SpoolerError SetQueueAccepting(const std::string& server, const std::wstring& queue, bool accepting);

// Cancels every job the queue holds and removes them with their documents
// (Purge-Jobs): nothing it took before stays to be printed.  NotFound when
// there is no such queue, Forbidden when the scheduler refuses this user.
SpoolerError PurgeQueueJobs(const std::string& server, const std::wstring& queue);

// Starts a stopped queue (IPP Resume-Printer), which prints the jobs it
// holds from then on.  NotFound when there is no such queue, Forbidden when
// the scheduler refuses this user.
SpoolerError StartQueue(const std::string& server, const std::wstring& queue);

// What the queue's policy does with the requests that make a job
// (Create-Job, Print-Job, Print-URI) or give one its document
// (Send-Document, Send-URI) when they come from a client that names a user
// and does not authenticate, as anybody may send them.
struct JobAuthentication {
    // The scheduler refused each of them for want of authentication, or
    // serves no such request at all.
    bool authenticates = false;
    // Otherwise the first one it took (its operation name), and what it
    // answered.
    std::string taken;
    std::string answer;
};

// Sends each of those requests to the queue as such a client: no
// Authorization header, and a 401 is not answered with one (libcups would
// answer it with this process's credentials), naming this process's user
// for the requests that make a job and the owner of the job for the ones
// that fill it.  Each request is whole (a document, a job of the queue), so
// the policy is the first thing the scheduler may refuse it for: an answer
// past the policy (a refusal because the queue refuses jobs, a bad request,
// a job made) shows the request was taken.  Only a 401 that asks for a
// scheme the scheduler verifies (Basic, Negotiate) counts as asking who the
// user is: a policy resolving to AuthType None answers 401 too when the
// name given is not one it lets in, and takes the names it lets in.  Not
// told apart: a policy that says AuthType None and names users, on a server
// whose default AuthType is Basic.
//
// The requests that fill a job go to a job of this user's own, created
// held (authenticated as libcups does it, on the local socket by the peer
// credentials) and cancelled after: the queue must accept jobs, and should
// be stopped, so that nothing another client gives it meanwhile prints
// before the caller knows.  A request that makes a job and is taken makes
// one, held, which is cancelled too.  ServerUnavailable, NotFound, or the
// creation's refusal when the probe could not be made (over TCP the
// scheduler lets a user create a job under the stock policy only with a
// password, which is never given); Failed when the scheduler answered
// neither way (a refusal of this host).
SpoolerError ProbeJobAuthentication(const std::string& server, const std::wstring& queue,
                                    JobAuthentication* result);

}  // namespace platform
