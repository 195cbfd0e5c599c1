// What the files of CHostPrintTask share (hostprinttask.cpp takes the jobs,
// hostprintprepare.cpp downloads and stamps them, hostprintsubmit.cpp hands
// them to the spooler, hostprintleaflet.cpp prints a printer's leaflet,
// hostprintfollow.cpp follows them to their end and hostprintsettle.cpp
// settles the journal): the texts of a failed job, the print parameters'
// log line and the loop's clock.  Only those files include it.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/soui/core/sstring.h"
#include "platform/soui/core/stranslator.h"

struct DocPrintParam;
struct _PrintInfo;

namespace hostprint {

inline SOUI::SStringW Tr(const wchar_t* text) {
    return SOUI::TR(text);
}

// "Printing failed:" followed by the reason.
inline SOUI::SStringW FailedText(const SOUI::SStringW& reason) {
    SOUI::SStringW text = Tr(L"Printing failed:");
    text += reason;
    return text;
}

inline SOUI::SStringW FormatCode(const wchar_t* source, int code) {
    SOUI::SStringW text;
    text.Format(Tr(source).c_str(), code);
    return text;
}

inline int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The print parameters as the log shows them, with the job's own range and
// direction texts.
void LogPrintParams(const DocPrintParam& param, const _PrintInfo& job);

// A journal entry that waits for the cloud or the spooler is settled again
// at most this often.
constexpr int64_t kSettleRetryMs = 2000;

}  // namespace hostprint
