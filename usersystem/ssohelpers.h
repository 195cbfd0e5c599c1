// Small helpers shared by the sign-on code: the service addresses, reply
// parsing that never throws, the clock in milliseconds, and the background
// threads of the user system (joined at shutdown).  Values put into URLs and
// form bodies go through UrlEncode and FormUrlEncode (common/textencoding.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CJsonObject;
struct HttpClientOptions;

namespace usersystem {

// "https://" + the host of a service setting ("ssoHost", "accountHost",
// "enterpriseHost", "apiHost").
std::string ServiceUrl(const char* hostKey, const std::string& pathAndQuery);

// How every client of the cloud services connects: the "caFile",
// "connectTo" and "maxReplyBytes" build settings (https only).
HttpClientOptions CloudHttpOptions();

// Fills record from a reply body that must be one JSON text as a whole
// (anything after it, a NUL byte included, is refused).  False when it is
// not a JSON object or a member cannot be converted: a malformed reply never
// throws out of here, so that threads outside the task queue cannot be ended
// by one.
bool ParseReply(CJsonObject& record, const std::string& body);

// Milliseconds since 1970 (UTC).
int64_t NowMs();

// libcurl results that mean the service could not be reached: host not
// resolved (6), no connection (7), receive error (56).
bool IsUnreachable(int curlCode);

// Background threads of the user system (refresh after the automatic
// sign-on, sign-outs).  Each runs its function once; JoinAll waits for all of
// them, so that none outlives the objects it uses at exit.
void StartBackgroundThread(std::function<void()> body);
void JoinBackgroundThreads();
// Builds the registry now: an object that joins the threads in its
// destructor calls this first, so that the registry outlives it at exit.
void PrepareBackgroundThreads();

}  // namespace usersystem
