// CUtility: usage reports through the usage-report program.
//
// Event texts (fields joined by "|"):
//   101  101|<action>|<agent>|<install id>|<version>|<product>|<user id>|<version>
//   102  102||<agent>|<install id>|<version>|<product>|<user id>|<version>
//   103  103||<agent>|<install id>|<version>|<product>|<t0>|<version>|<t2>|<t3>|<t4>
// <agent> is the channel code ("agent" when empty), <install id> the escaped
// install identifier ("uuid" when empty), <product> "ZarixPrinter", or
// "ZarixPrinterService" in the service.  Every field but the action code,
// the product name and the last field of 103 is trimmed of spaces.
//
// The program gets the text as one argument of an argument array; no shell
// and no quoting are involved, so a text with quotes or spaces stays one
// argument.
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/process/process.h"

using SOUI::SStringW;

namespace {

std::wstring UsageProgramPath() {
    return CUtility::GetProgramDir() + L"/ZarixDriveDS";
}

}  // namespace

SStringW CUtility::GetDeviceUuid() {
    return CAppContext::GetInstance().GetDeviceUuid(false);
}

bool CUtility::FormatUsageEvent(const UsageRecord& record, int event, std::wstring* text) {
    if (!text) return false;
    CAppContext& context = CAppContext::GetInstance();
    const bool service = context.IsServiceMode();
    if (event != 101 && event != 102 && !(event == 103 && !service)) return false;

    const std::wstring version = Trim(context.GetAppVersion(), L" ");
    std::wstring installId = Trim(GetInstallUuid().str(), L" ");
    if (installId.empty()) installId = L"uuid";
    std::wstring agent = Trim(GetAgentCode().str(), L" ");
    if (agent.empty()) agent = L"agent";
    const std::wstring product = service ? L"ZarixPrinterService" : L"ZarixPrinter";

    std::wstring out = std::to_wstring(event) + L"|" + (event == 101 ? record.t1.str() : std::wstring()) +
                       L"|" + agent + L"|" + installId + L"|" + version + L"|" + product + L"|" +
                       Trim(record.t0.str(), L" ") + L"|" + version;
    if (event == 103) {
        out +=
            L"|" + Trim(record.t2.str(), L" ") + L"|" + Trim(record.t3.str(), L" ") + L"|" + record.t4.str();
    }
    *text = out;
    return true;
}

bool CUtility::StartUsageReport(const UsageRecord& record, int event) {
    const std::wstring program = UsageProgramPath();
    if (!IsPathExist(program.c_str())) return false;
    std::wstring text;
    if (!FormatUsageEvent(record, event, &text)) return false;
    // The thread owns copies of both texts; the program is started without
    // waiting for it (it is reaped in the background).
    std::thread([program = NativePath(program), arg = WideToUtf8(text)]() {
        platform::SpawnOptions options;
        options.nullStdio = true;
        platform::StartDetached(program, {arg}, options);
    }).detach();
    return true;
}

bool CUtility::ReportUsage(const SStringW& actionCode, const SStringW& userId) {
    UsageRecord record;
    record.t0 = userId;
    record.t1 = actionCode;
    StartUsageReport(record, 101);
    return true;
}

bool CUtility::ReportSignIn(const SStringW& userId) {
    UsageRecord record;
    record.t0 = userId;
    StartUsageReport(record, 102);
    return true;
}

bool CUtility::ReportUsageExtended(const SStringW& a, const SStringW& b, const SStringW& c) {
    UsageRecord record;
    record.t1 = a;
    record.t2 = b;
    record.t3 = c;
    StartUsageReport(record, 103);
    return true;
}
