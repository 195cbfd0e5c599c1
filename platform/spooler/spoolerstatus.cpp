/*
 * Turns the printer and job states that CUPS reports over IPP into status words made of bits. Each
 * of the two conversion functions starts from the numeric state, then ORs in one table bit per
 * recognised reason keyword, so the order of reasons and repeated ones make no difference. Printer
 * reasons lose their severity suffix before the lookup, while job reasons are looked up whole. Job
 * words get a last pass that clears in-progress bits once the state counts as final. No state is
 * kept between calls.
 */
#include "platform/spooler/spoolerstatus.h"

#include <string_view>

#include "platform/spooler/spooler.h"

namespace platform {

namespace {

// One table row. A printer row whose keyword ended in a severity suffix could never match, because
// the suffix is cut off before the lookup; job rows must hold the complete keyword.
struct ReasonBit {
    std::string_view reason;  // without severity suffix
    uint32_t bit;
};

// printer-state-reasons keywords (RFC 8011, PWG 5100.9 and the CUPS ones)
// and the printer status bit each one stands for.
constexpr ReasonBit kPrinterReasons[] = {
    {"paused", PRINTER_STATUS_PAUSED},
    {"moving-to-paused", PRINTER_STATUS_PAUSED},
    {"media-jam", PRINTER_STATUS_PAPER_JAM},
    {"input-tray-feed-error", PRINTER_STATUS_PAPER_JAM},
    {"media-empty", PRINTER_STATUS_PAPER_OUT},
    {"media-needed", PRINTER_STATUS_PAPER_OUT},
    {"input-tray-missing", PRINTER_STATUS_PAPER_PROBLEM},
    {"media-path-media-empty", PRINTER_STATUS_PAPER_PROBLEM},
    {"offline", PRINTER_STATUS_OFFLINE},
    {"shutdown", PRINTER_STATUS_OFFLINE},
    {"timed-out", PRINTER_STATUS_OFFLINE},
    {"output-area-full", PRINTER_STATUS_OUTPUT_BIN_FULL},
    {"output-tray-missing", PRINTER_STATUS_OUTPUT_BIN_FULL},
    {"toner-low", PRINTER_STATUS_TONER_LOW},
    {"marker-supply-low", PRINTER_STATUS_TONER_LOW},
    {"developer-low", PRINTER_STATUS_TONER_LOW},
    {"toner-empty", PRINTER_STATUS_NO_TONER},
    {"marker-supply-empty", PRINTER_STATUS_NO_TONER},
    {"developer-empty", PRINTER_STATUS_NO_TONER},
    {"door-open", PRINTER_STATUS_DOOR_OPEN},
    {"cover-open", PRINTER_STATUS_DOOR_OPEN},
    {"interlock-open", PRINTER_STATUS_DOOR_OPEN},
    {"spool-area-full", PRINTER_STATUS_OUT_OF_MEMORY},
    {"connecting-to-device", PRINTER_STATUS_WAITING},
    {"cups-waiting-for-job-completed", PRINTER_STATUS_WAITING},
    {"warming-up", PRINTER_STATUS_WARMING_UP},
    {"power-save", PRINTER_STATUS_POWER_SAVE},
    {"sleep", PRINTER_STATUS_POWER_SAVE},
    {"stopped-partly", PRINTER_STATUS_USER_INTERVENTION},
    {"cups-missing-filter", PRINTER_STATUS_NOT_AVAILABLE},
    {"cups-insecure-filter", PRINTER_STATUS_NOT_AVAILABLE},
    {"cups-remote-pending", PRINTER_STATUS_WAITING},
};

// job-state-reasons keywords and the job status bit each one stands for.
constexpr ReasonBit kJobReasons[] = {
    {"job-incoming", JOB_STATUS_SPOOLING},
    {"job-data-insufficient", JOB_STATUS_SPOOLING},
    {"job-hold-until-specified", JOB_STATUS_PAUSED},
    {"job-canceled-by-user", JOB_STATUS_DELETED},
    {"job-canceled-by-operator", JOB_STATUS_DELETED},
    {"job-canceled-at-device", JOB_STATUS_DELETED},
    {"processing-to-stop-point", JOB_STATUS_DELETING},
    {"aborted-by-system", JOB_STATUS_ERROR},
    {"job-completed-with-errors", JOB_STATUS_ERROR},
    {"document-format-error", JOB_STATUS_BLOCKED_DEVQ},
    {"unsupported-document-format", JOB_STATUS_BLOCKED_DEVQ},
    {"unsupported-compression", JOB_STATUS_BLOCKED_DEVQ},
    {"compression-error", JOB_STATUS_BLOCKED_DEVQ},
    {"printer-stopped", JOB_STATUS_OFFLINE},
    {"printer-stopped-partly", JOB_STATUS_OFFLINE},
    {"resources-are-not-ready", JOB_STATUS_USER_INTERVENTION},
    {"job-printing", JOB_STATUS_PRINTING},
    {"job-restartable", JOB_STATUS_RESTART},
};

// Splits off a severity suffix: "media-jam-error" gives "media-jam" and true
// in *isError.  CUPS's own "offline-report" so reads as "offline".
std::string_view StripSeverity(std::string_view reason, bool* isError) {
    *isError = false;
    // At most one suffix is removed: "media-jam-error-report" would give "media-jam-error" with
    // *isError false.
    for (std::string_view suffix : {"-report", "-warning", "-error"}) {
        // The strict size test keeps the subtraction from wrapping on short input and leaves a
        // reason that is nothing but a suffix whole.
        if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix) {
            *isError = suffix == "-error";
            // The result is a view into the caller's characters, so it must not outlive them.
            return reason.substr(0, reason.size() - suffix.size());
        }
    }
    return reason;
}

// Taking the array by reference keeps its length, so one linear search serves both tables whatever
// their size.
template <size_t N>
uint32_t BitFor(const ReasonBit (&table)[N], std::string_view reason) {
    for (const ReasonBit& row : table) {
        if (row.reason == reason) return row.bit;
    }
    // An unknown keyword yields no bits, which makes ORing the result harmless.
    return 0;
}

}  // namespace

uint32_t PrinterStatusFromCups(int printerState, const std::vector<std::string>& reasons,
                               bool acceptingJobs) {
    uint32_t status = 0;
    if (printerState == kIppPrinterStopped) status |= PRINTER_STATUS_PAUSED;
    if (printerState == kIppPrinterProcessing) status |= PRINTER_STATUS_PRINTING;
    if (!acceptingJobs) status |= PRINTER_STATUS_NOT_AVAILABLE;
    for (const std::string& reason : reasons) {
        if (reason == "none") continue;
        bool isError = false;
        // With state 4, an accepting queue and "media-jam-error", base is "media-jam" and the word
        // becomes PRINTING | PAPER_JAM | ERROR.
        std::string_view base = StripSeverity(reason, &isError);
        status |= BitFor(kPrinterReasons, base);
        // Set even when the table does not know the keyword, so an unfamiliar error still shows.
        if (isError) status |= PRINTER_STATUS_ERROR;
    }
    return status;
}

uint32_t JobStatusFromCups(int jobState, const std::vector<std::string>& reasons) {
    uint32_t status = 0;
    switch (jobState) {
        case kIppJobHeld:
            status |= JOB_STATUS_PAUSED;
            break;
        case kIppJobProcessing:
            status |= JOB_STATUS_PRINTING;
            break;
        case kIppJobStopped:
        case kIppJobAborted:
            status |= JOB_STATUS_ERROR;
            break;
        case kIppJobCanceled:
            status |= JOB_STATUS_DELETED;
            break;
        case kIppJobCompleted:
            status |= JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
            break;
        // Pending and unknown states add nothing here, but their reasons still count below.
        default:
            break;
    }
    // No suffix stripping here: "document-format-error" would shrink to "document-format" and miss
    // its row.
    for (const std::string& reason : reasons) status |= BitFor(kJobReasons, reason);
    // A finished job is no longer being printed, spooled or deleted, whatever
    // reasons linger from the time it was.
    if (IsFinalJobState(jobState))
        status &= ~(JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING | JOB_STATUS_DELETING);
    // For example, a canceled job still listing "processing-to-stop-point" collects DELETED |
    // DELETING and returns DELETED alone.
    return status;
}

bool IsFinalJobState(int jobState) {
    // Relies on the numeric order of the states: 6 to 9 are final, and so is any larger value.
    return jobState >= kIppJobStopped;
}

}  // namespace platform
