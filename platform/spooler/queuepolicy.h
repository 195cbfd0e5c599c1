// The operation policy of a CUPS queue: the <Policy> of the scheduler's
// configuration that rules who may submit, hold and cancel the queue's jobs,
// and the requests that open and empty a queue once its policy is right.
//
// A queue is given its policy in the request that creates it
// (PrinterDefinition::opPolicy, together with acceptingJobs false), so that
// no request of another client falls between the two; the functions below
// then check what the policy resolves to, remove what the queue took before,
// and open it.  Every function names the server as CupsSpooler does: a host
// name or the path of the server's Unix socket; empty: the server libcups
// chooses for this process.  Each one connects, asks once and closes; none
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
    std::string opPolicy;  // printer-op-policy
    // Submitting a job needs an authenticated user: what the policy's
    // AuthType resolves to (a policy saying "AuthType Default" on a server
    // whose DefaultAuthType is None does not), as the scheduler states it in
    // uri-authentication-supported.  False when it names no scheme
    // ("requesting-user-name", "none") or says nothing.
    bool authenticates = false;
    bool accepting = false;  // printer-is-accepting-jobs
};

// Reads the queue's policy, what it resolves to and whether it accepts jobs.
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

}  // namespace platform
