// The operation policy of a CUPS queue: the <Policy> of the scheduler's
// configuration that rules who may submit, hold and cancel the queue's jobs.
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

// Sets queue's operation policy (printer-op-policy) to the policy named.
// server: a host name or the path of the server's Unix socket; empty: the
// server libcups chooses for this process.  BadRequest when the scheduler
// has no policy of that name, NotFound when it has no such queue,
// Forbidden when it refuses this user, ServerUnavailable when it does not
// answer.
SpoolerError SetQueueOpPolicy(const std::string& server, const std::wstring& queue,
                              const std::string& policy);

}  // namespace platform
