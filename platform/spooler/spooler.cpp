#include "platform/spooler/spooler.h"

#include <cctype>
#include <optional>

#include "platform/netkit/url.h"
#include "platform/soui/core/sconv.h"

namespace platform {

PrintResult ISpooler::CreateJob(const PrintRequest& request) {
    (void)request;
    PrintResult result;
    result.error = SpoolerError::Failed;
    result.message = "this spooler creates a job only with its document";
    return result;
}

const char* SpoolerErrorName(SpoolerError error) {
    switch (error) {
        case SpoolerError::Ok:
            return "ok";
        case SpoolerError::ServerUnavailable:
            return "server unavailable";
        case SpoolerError::NotFound:
            return "not found";
        case SpoolerError::NotAccepting:
            return "not accepting jobs";
        case SpoolerError::Forbidden:
            return "forbidden";
        case SpoolerError::BadRequest:
            return "bad request";
        case SpoolerError::Failed:
            return "failed";
    }
    return "failed";
}

const char* JobOutcomeName(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::NotSubmitted:
            return "not submitted";
        case JobOutcome::Completed:
            return "completed";
        case JobOutcome::Canceled:
            return "canceled";
        case JobOutcome::Aborted:
            return "aborted";
        case JobOutcome::Stopped:
            return "stopped";
        case JobOutcome::Lost:
            return "lost";
        case JobOutcome::Left:
            return "left with the server";
        case JobOutcome::Unreachable:
            return "unknown, the server is away";
        case JobOutcome::NoDocument:
            return "held without its document";
    }
    return "lost";
}

Sides SidesFromDuplex(int dmDuplex) {
    switch (dmDuplex) {
        case DMDUP_SIMPLEX:
            return Sides::OneSided;
        case DMDUP_VERTICAL:
            return Sides::TwoSidedLongEdge;
        case DMDUP_HORIZONTAL:
            return Sides::TwoSidedShortEdge;
        default:
            return Sides::Default;
    }
}

bool IsValidQueueName(const std::wstring& name) {
    std::string utf8 = SOUI::WideToUtf8(name);
    // The CUPS limit for a queue name (IPP name(127)).
    if (utf8.empty() || utf8.size() > 127) return false;
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c == 0x7f) return false;
        switch (c) {
            case '/':
            case '\\':
            case '?':
            case '\'':
            case '"':
            case '#':
            case '@':
                return false;
            default:
                break;
        }
    }
    return true;
}

namespace {

// True when text reads as a URI ("ipp://host/q", "usb://HP/x", "hp:/usb/x"):
// a scheme and something after its colon.
bool IsDeviceUri(const std::string& text) {
    return ParseUrl(text).has_value();
}

bool IsPlainPortByte(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
}

// A device URI may carry a password ("smb://user:secret@host/queue"); the
// port name that callers show and log keeps the user and drops the secret.
std::string WithoutPassword(const std::string& uri) {
    std::optional<TUrl> parts = ParseUrl(uri);
    if (!parts || parts->userInfoOffset == std::string::npos) return uri;
    const size_t colon = parts->userInfo.find(':');
    if (colon == std::string::npos) return uri;
    return uri.substr(0, parts->userInfoOffset + colon) +
           uri.substr(parts->userInfoOffset + parts->userInfo.size());
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PortNameToDeviceUri(const std::wstring& port) {
    std::string utf8 = SOUI::WideToUtf8(port);
    if (utf8.empty() || IsDeviceUri(utf8)) return utf8;
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = std::string(kZarixBackendScheme) + ":/";
    for (unsigned char c : utf8) {
        if (IsPlainPortByte(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::wstring DeviceUriToPortName(const std::string& uri) {
    const std::string prefix = std::string(kZarixBackendScheme) + ":/";
    if (uri.size() <= prefix.size() || uri.compare(0, prefix.size(), prefix) != 0) {
        return SOUI::Utf8ToWide(WithoutPassword(uri));
    }
    std::string port;
    for (size_t i = prefix.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 && HexValue(uri[i + 2]) >= 0) {
            port += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
            i += 2;
        } else {
            port += uri[i];
        }
    }
    return SOUI::Utf8ToWide(port);
}

}  // namespace platform
