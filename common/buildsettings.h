// Settings of the build: host names of the cloud services, the application
// key and every other built-in key or secret, the extra CA file, and
// connection overrides.  Each has a built-in default; a JSON file can
// replace any of them:
//   - the file named by the environment variable ZARIX_SETTINGS, or else
//   - "ZarixPrinter.settings.json" in the program folder.
// The file is an object of strings, with "connectTo" a list of
// "host:port:address:port" entries that send connections for host:port to
// another address while TLS still verifies the original host name (tests and
// the demo point the programs at the local cloud this way).
// Loaded once per process; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace BuildSettings {

// The value of a key: from the settings file, else the built-in default,
// else empty.  Keys: "ssoHost", "accountHost", "enterpriseHost", "apiHost",
// "adsHost", "updateHost", "webHost", "licenceHost", "privacyHost",
// "pushUrl", "miniProgramUrl" and "officialAccountUrl" (the addresses the
// phone-print and alarm dialogs show as QR codes), "agent" (the channel
// code where the program folder names none), "appKey", "smsSecret",
// "enterpriseQueryKey1", "enterpriseQueryKey2", "caFile", "signingPublicKey" (PEM text of the public
// key that detached ".sig" signatures of our files are checked against),
// "convertDeadlineSeconds" (decimal seconds a conversion by the cloud may
// take, 600 by default), "maxReplyBytes" (decimal bytes of the largest reply
// body the HTTP client keeps; 16777216 by default).
std::string Get(const std::string& key);
// A list value (empty when absent); "connectTo".
std::vector<std::string> GetList(const std::string& key);
// Reads the file again (tests change ZARIX_SETTINGS between cases).
void Reload();

}  // namespace BuildSettings
