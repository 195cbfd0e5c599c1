/*
 * Runs the cloud requests for printers as tasks: a Run asks the server through CallServer, puts
 * the answer in the store, an image file or a reply, and reports to the task's sink. The status
 * loop goes another way: it reads the hosted printers from the local spooler, DecideMessages
 * compares the readings with the stored states and the remembered status words, and Send hands the
 * messages to the installed sender. That sender is one pointer for the process, so it has to be
 * installed before the first pass. The status words are shared through a locked file, so passes
 * from several places build on one history.
 */
#include "task/printertask.h"

#include <atomic>
#include <utility>

#include "common/appcontext.h"
#include "common/utility.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/namedobject/namedobject.h"
#include "platform/soui/core/slog.h"
#include "socket/websocketclient.h"
#include "task/postertask.h"
#include "task/presence.h"
#include "task/sockettask.h"
#include "task/taskreply.h"
#include "usersystem/userinfo.h"

namespace {

constexpr uint32_t kStatusOffline = 0x80;             // PRINTER_STATUS_OFFLINE
constexpr uint32_t kStatusServerOffline = 0x2000000;  // the records' server-offline value

// Not owned. The atomic protects the pointer alone, so the object must outlive any pass that has
// already loaded it, even after another sender is installed.
std::atomic<IDeviceStatusSender*> g_sender{nullptr};

// An answer of an image endpoint that is an image: not empty and not the
// JSON error envelope the service sends in its place.
bool LooksLikeImage(const std::string& body) {
    // The empty test is needed: the first character of an empty string reads as a null character,
    // which is not a brace and would pass. PNG and JPEG data never begin with a brace, so one byte
    // tells the two answers apart.
    return !body.empty() && body[0] != '{';
}

bool WriteQrCodeImage(const _HostPrinterInfo& printer, const std::string& image) {
    const std::wstring path = PrinterQrCodeImagePath(printer);
    return !path.empty() && CUtility::WriteFileData(image, path);
}

void Send(const DeviceMessage& message) {
    // Loaded once, so the test and the call below use the same pointer even if another thread
    // installs a new sender in between.
    IDeviceStatusSender* sender = g_sender.load();
    if (!sender) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "no device status sender: message %d of printer %lld dropped",
             static_cast<int>(message.kind), static_cast<long long>(message.id));
        return;
    }
    if (message.kind == DeviceMessage::Status) {
        sender->SendDeviceStatus(message.id, message.userId, message.status);
    } else {
        sender->SendDeviceUnnormal(message.id, message.userId, message.status, message.description);
    }
}

}  // namespace

// The name follows the record as passed: copies of one printer with different qrCode values lead
// to different files, so whoever reads the image must use the same record as the task that wrote
// it.
std::wstring PrinterQrCodeImagePath(const _HostPrinterInfo& printer) {
    const std::wstring folder = CAppContext::GetInstance().GetQrcodeDir();
    if (folder.empty()) return std::wstring();
    return CServerModule::SafeLocalPath(folder, printer.equipmentSn.str() + printer.qrCode.str());
}

void SetDeviceStatusSender(IDeviceStatusSender* sender) {
    g_sender.store(sender);
}

IDeviceStatusSender* GetDeviceStatusSender() {
    return g_sender.load();
}

bool CWebSocketDeviceStatusSender::SendDeviceStatus(int64_t equipmentId, const SOUI::SStringW& userId,
                                                    const SOUI::SStringW& equipmentStatus) {
    return CWebSocketClient::GetInstance().SendDeviceStatus(equipmentId, userId, equipmentStatus);
}

bool CWebSocketDeviceStatusSender::SendDeviceUnnormal(int64_t equipmentId, const SOUI::SStringW& userId,
                                                      const SOUI::SStringW& equipmentStatus,
                                                      const SOUI::SStringW& description) {
    return CWebSocketClient::GetInstance().SendDeviceUnnormal(equipmentId, userId, equipmentStatus,
                                                              description);
}

CHostPrintersModule& PrinterTaskContext::Printers() const {
    return printers ? *printers : *CHostPrintersModule::GetInstance();
}

CPrinterModule& PrinterTaskContext::Local() const {
    return local ? *local : *CPrinterModule::GetInstance();
}

// ---- CPrinterListTask, CPrinterTimerListTask --------------------------------------

CPrinterListTask::CPrinterListTask(ITaskSink* sink, int typeId, PrinterTaskContext context)
    : CTask(sink, 0), m_context(context) {
    SetType(typeId);
}

bool CPrinterListTask::IsSame(CTask* /*other*/) {
    return true;  // the queue compared the type ids already
}

bool CPrinterListTask::Run() {
    return FetchList();
}

// The order is parse, store, flag, report. A failed call leaves before any of it, so the old list
// and the old host flag stay in force.
bool CPrinterListTask::FetchList() {
    auto r = CallServer([](CServerModule& server, bool& ok, int& status) {
        return server.GetPrintEquipmentList(ok, status);
    });
    if (!r.Succeeded()) return ReportReply(*this, r, ReplyRule::Answered, nullptr);
    ResArrayStruct<_HostPrinterInfo>& reply = r.reply;
    CAppContext& context = CAppContext::GetInstance();
    const bool member = CUserInfo::IsMember();
    const SOUI::SStringW raw = context.GetDeviceUuid(true);
    for (_HostPrinterInfo& printer : reply.data) {
        // Parsed in place before the store copies the list, so the store and the sink both see the
        // parsed options.
        printer.ParsePrinterOptions();
        if (!member && CUtility::IsInvalidUuid(printer.computerNo) && printer.computerNo == raw) {
            // A placeholder is the same on many computers: taking the
            // printer over would let every one of them claim it.
            ZLOG(SOUI::LOG_LEVEL_WARN, "printer %lld names a placeholder computer; left as it is",
                 static_cast<long long>(printer.id));
        }
    }
    // The store takes its copy straight from the reply, which the sink reads
    // below: a list of many printers is held twice, not three times.
    CHostPrintersModule& store = m_context.Printers();
    store.SetPrinters(reply.data);
    // The count reads the store, so SetPrinters has to run first. An empty list leaves the flag as
    // it was; with a non-empty list, a member account clears it even when the store counts local
    // printers.
    if (!reply.data.empty()) context.SetHostPrinterFlag(!member && store.GetLocalPrinterCount() >= 1);
    ReportSuccess(*this, &reply.data);
    return true;
}

CPrinterTimerListTask::CPrinterTimerListTask(ITaskSink* sink, PrinterTaskContext context)
    : CPrinterListTask(sink, TASK_TYPE_PRINTER_TIMER_LIST, context) {}

bool CPrinterTimerListTask::Cancel(bool detach) {
    // The base class is cancelled before the wake. In the other order Run could wake, find
    // IsCancelled still false and start a fetch.
    CTask::Cancel(detach);
    m_wake.Set();
    return true;
}

bool CPrinterTimerListTask::Run() {
    // Ends after the full delay or as soon as Cancel sets the event; the check below tells which,
    // so the wait's own result is not needed.
    m_wake.Wait(kDelayMs);
    if (IsCancelled()) return false;
    return FetchList();
}

// ---- CPrinterInfoTask -------------------------------------------------------------

CPrinterInfoTask::CPrinterInfoTask(ITaskSink* sink, int64_t printerId, PrinterTaskContext context)
    : CTask(sink, 0), m_printerId(printerId), m_context(context) {
    SetType(TASK_TYPE_PRINTER_INFO);
}

bool CPrinterInfoTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.GetPrintEquipment(m_printerId, ok, status);
    });
    if (r.Succeeded()) {
        // Must precede UpdatePrinter, so that the store receives the record with its options
        // parsed.
        r.reply.data.ParsePrinterOptions();
        m_context.Printers().UpdatePrinter(r.reply.data);
    }
    // The fourth argument is what the sink gets on success, the fifth what it gets on failure. The
    // record lives in this Run's local reply, so a sink that needs it later must copy it.
    return ReportReply(*this, r, ReplyRule::Answered, &r.reply.data, nullptr);
}

// ---- update, delete, alarm ----------------------------------------------------------

CUpdatePrinterTask::CUpdatePrinterTask(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_UPDATE_PRINTER);
}

bool CUpdatePrinterTask::Run() {
    _HostPrinterInfo sent = m_printer;  // the REST client may exclude keys on its argument
    ResStruct envelope;
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.UpdatePrintEquipment(sent, ok, status, &envelope);
    });
    // Filled before ReportReply because the sink may ask for RefusalMessage during the notice. A
    // ret of 0, as when no envelope came back, leaves the text empty.
    if (!r.Accepted(ReplyRule::CodeZero) && envelope.ret > 0) m_refusal = envelope.msg;
    return ReportReply(*this, r, ReplyRule::CodeZero, &m_printer);
}

CDeletePrinterTask::CDeletePrinterTask(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_DELETE_PRINTER);
}

// Leaves the host printers store alone: the record stays there until other code removes it or a
// list fetch replaces the list.
bool CDeletePrinterTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.DeletePrintEquipment(m_printer, ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, &m_printer);
}

CSetPrinterAlarmStatusTask::CSetPrinterAlarmStatusTask(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_PRINTER_ALARM_STATUS);
}

bool CSetPrinterAlarmStatusTask::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.SetAlarmStatus(m_printer.id, m_printer.alarmStatus.str(), ok, status);
    });
    return ReportReply(*this, r, ReplyRule::CodeZero, &m_printer);
}

// ---- QR codes -------------------------------------------------------------------------

CPrinterQrCodeTask::CPrinterQrCodeTask(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_PRINTER_QR_CODE);
}

bool CPrinterQrCodeTask::Run() {
    auto image = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.GetQrCode(m_printer, ok, status);
    });
    // Each step runs only if the one before held, so a failed call or an error text never reaches
    // the file and an earlier image stays in place.
    const bool saved =
        image.Succeeded() && LooksLikeImage(image.reply) && WriteQrCodeImage(m_printer, image.reply);
    ReportResult(*this, saved ? TASK_RESULT_OK : TASK_RESULT_FAILED, &m_printer);
    return saved;
}

CPrinterRefeshQrCodeTask::CPrinterRefeshQrCodeTask(ITaskSink* sink, _HostPrinterInfo printer,
                                                   bool printPoster)
    : CTask(sink, 0), m_printer(std::move(printer)), m_printPoster(printPoster) {
    SetType(TASK_TYPE_PRINTER_REFRESH_QR_CODE);
}

// Must agree with SameKey: both go by the printer id alone. A request with a poster and one
// without therefore count as the same when they name the same printer; id 42 gives the key "42"
// for both.
bool CPrinterRefeshQrCodeTask::IsSame(CTask* other) {
    auto* same = dynamic_cast<CPrinterRefeshQrCodeTask*>(other);
    return same && same->m_printer.id == m_printer.id;
}

std::optional<std::string> CPrinterRefeshQrCodeTask::SameKey() const {
    return std::to_string(m_printer.id);
}

bool CPrinterRefeshQrCodeTask::Run() {
    CServerModule server;
    auto r = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return s.RefreshQrCode(m_printer, ok, status);
    });
    ResBaseStruct<bool, JSON_FIELD_BOOL>& renewed = r.reply;
    if (!r.Succeeded()) return ReportReply(*this, r, ReplyRule::Answered, nullptr, &renewed);
    auto fetched = CallServer(
        server, [&](CServerModule& s, bool& ok, int& status) { return s.GetQrCode(m_printer, ok, status); });
    const std::string& image = fetched.reply;
    if (!fetched.Succeeded() || image.empty()) {
        // By now the code has been renewed on the server, and the reply handed over is that
        // successful renewal's. The sink must go by the failure result, not by the reply's code.
        ReportFailure(*this, TASK_RESULT_FAILED, &renewed);
        return false;
    }
    if (!LooksLikeImage(image)) {
        // The service answered with an error text: it is not written as the
        // printer's code.
        ResBaseStruct<bool, JSON_FIELD_BOOL> refused = renewed;
        // Set on a copy, so that the sink can tell this case from a failed download, which carries
        // the renewal's reply unchanged.
        refused.ret = REPLY_NOT_AN_IMAGE;
        refused.msg = "The QR code answer is not an image";
        ReportFailure(*this, TASK_RESULT_FAILED, &refused);
        return false;
    }
    if (!WriteQrCodeImage(m_printer, image)) {
        ReportFailure(*this, TASK_RESULT_FAILED, &renewed);
        return false;
    }
    ReportSuccess(*this, &m_printer);
    // Reached only once the new image is saved and success is reported. The poster task has no
    // sink, so its outcome cannot change this task's result.
    if (m_printPoster && m_printer.computerNo == CAppContext::GetInstance().GetDeviceUuid(false))
        CAsyncTask::GetInstance().PostTask(new CPrintPosterTask(nullptr, m_printer.id), true);
    return true;
}

CPrinterSetQrCodeTaskStatus::CPrinterSetQrCodeTaskStatus(ITaskSink* sink, _HostPrinterInfo printer)
    : CTask(sink, 0), m_printer(std::move(printer)) {
    SetType(TASK_TYPE_PRINTER_SET_QR_CODE_STATUS);
}

// A second switch counts as the same even when it names another printer.
bool CPrinterSetQrCodeTaskStatus::IsSame(CTask* /*other*/) {
    return true;
}

bool CPrinterSetQrCodeTaskStatus::Run() {
    auto r = CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.SetQrCodeStatus(m_printer, ok, status);
    });
    return ReportReply(*this, r, ReplyRule::Answered, &m_printer, &r.reply);
}

// ---- CPrinterStatusTask -------------------------------------------------------------

CPrinterStatusTask::CPrinterStatusTask(ITaskSink* sink, PrinterTaskContext context)
    : CLoopingTask(sink, 0, true), m_context(context) {
    SetType(TASK_TYPE_PRINTER_STATUS);
}

bool CPrinterStatusTask::IsSame(CTask* /*other*/) {
    return true;
}

SOUI::SStringW CPrinterStatusTask::GetPrinterErrorText(uint32_t status) {
    // Each key is a single bit, since the loop below looks up one bit at a time; a combined value
    // as a key would never be found.
    static const std::map<uint32_t, const wchar_t*> kTexts = {
        {8, L"打印机卡纸"},   {16, L"打印机缺纸"},           {64, L"打印机出现纸张问题"},
        {128, L"打印机离线"}, {2048, L"打印机的出纸槽已满"}, {0x20000, L"打印机碳粉不足"},
    };
    std::vector<const wchar_t*> found;
    // Goes from the lowest bit up. 16 gives its own text; 24 (16 + 8) finds two and gives the
    // general text; 136 (128 + 8) collects the jam first, then drops it and returns the offline
    // text. Bits without an entry are skipped, so 0x2000000 alone gives an empty text although
    // DecideMessages counts it as offline.
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t value = 1u << bit;
        if (!(status & value)) continue;
        auto it = kTexts.find(value);
        if (it == kTexts.end()) continue;
        if (value == kStatusOffline) return it->second;
        found.push_back(it->second);
    }
    if (found.empty()) return SOUI::SStringW();
    if (found.size() == 1) return found[0];
    return L"打印机出现纸张问题，可能存在卡纸缺纸等情况";
}

// Works on its arguments alone, so it can run inside the locked file update and again on an empty
// history. lastStatuses must not be null. Entries of printers without a reading are left as they
// are.
std::vector<DeviceMessage> CPrinterStatusTask::DecideMessages(
    const std::vector<PrinterStatusReading>& readings, bool first,
    std::map<int64_t, uint32_t>* lastStatuses) {
    std::vector<DeviceMessage> messages;
    for (const PrinterStatusReading& r : readings) {
        // Offline is a bit of the status word: a printer that is offline and
        // jammed is offline too.
        const bool online = r.readable && (r.spoolerStatus & (kStatusOffline | kStatusServerOffline)) == 0;
        SOUI::SStringW reported = r.storedStatus;
        const wchar_t* now = online ? kEquipmentOnline : kEquipmentOffline;
        const wchar_t* other = online ? kEquipmentOffline : kEquipmentOnline;
        // Compares with the opposite state rather than testing for a difference: a stored text
        // that is neither "online" nor "offline" causes a message only on the first pass. With
        // "online" stored and a word of 128, "offline" is sent. The store is not changed here, so
        // the message repeats on later passes until the store holds the new state.
        if (first || r.storedStatus == other) {
            messages.push_back({DeviceMessage::Status, r.id, r.userId, now, SOUI::SStringW()});
            reported = now;
        }
        auto last = lastStatuses->find(r.id);
        if (last != lastStatuses->end()) {
            const SOUI::SStringW fault = GetPrinterErrorText(r.spoolerStatus);
            // Only a step away from 0 counts: 0 to 16 raises a fault, 16 to 24 raises none, and 16
            // to 0 to 16 raises it again. The fault carries the state just sent above, or the
            // stored one if none was sent.
            if (last->second == 0 && !fault.IsEmpty())
                messages.push_back({DeviceMessage::Fault, r.id, r.userId, reported, fault});
        }
        (*lastStatuses)[r.id] = r.spoolerStatus;  // a printer seen the first time raises nothing
    }
    return messages;
}

void CPrinterStatusTask::ReportPrinterStatus(CHostPrintersModule* store, bool first) {
    // The service runs as the signed-in desktop user (a systemd user
    // service), so the spooler already shows that user's printers: there is
    // no console user's token to take first.
    CHostPrintersModule& printers = store ? *store : m_context.Printers();
    CPrinterModule& local = m_context.Local();
    // A copy, so a list fetch that replaces the store during the pass does not disturb the loop
    // below.
    const std::vector<_HostPrinterInfo> hosted = printers.GetLocalPrinters();
    local.EnumPrinterInfo();
    std::vector<PrinterStatusReading> readings;
    for (const _HostPrinterInfo& printer : hosted) {
        PrinterStatusReading r;
        r.id = printer.id;
        r.userId = std::to_wstring(printer.userId);
        r.storedStatus = printer.equipmentStatus;
        std::unique_ptr<LocalPrinterInfo> info = local.RefreshPrinterInfo(printer.equipmentName);
        r.readable = info && info->info2;
        // A printer that cannot be read is remembered as 128. If its last word was 0, the pass
        // therefore raises the offline fault as well as any change of state.
        r.spoolerStatus = r.readable ? info->info2->Status : kStatusOffline;
        readings.push_back(r);
    }
    const std::string user = GetLoginUserInfo().userId;
    std::vector<DeviceMessage> messages;
    // Read, decide and write back under the file's lock: the other program
    // or the keep-alive pass may run a pass at the same time.
    const bool stored = CAppContext::GetInstance().UpdateDeviceStatuses(
        user, [&](std::map<int64_t, uint32_t>& last) { messages = DecideMessages(readings, first, &last); });
    if (!stored) {
        // No user or no file: decide against an empty history (no fault).
        std::map<int64_t, uint32_t> none;
        // Assigned, not appended: should the callback have run before the update failed, its
        // messages are replaced and none goes out twice.
        messages = DecideMessages(readings, first, &none);
    }
    // Sent only after the locked update has returned, so a slow push connection does not hold up
    // another pass waiting for the file.
    for (const DeviceMessage& message : messages) Send(message);
}

bool CPrinterStatusTask::Run() {
    bool first = true;
    while (WaitNext(kPeriodMs)) {
        // Looked up anew on each turn, so the service takes over at its next turn after the
        // desktop program has gone. The continue leads back to WaitNext, so skipped turns still
        // wait the full period.
        if (CAppContext::GetInstance().IsServiceMode() && platform::NamedObjectExists(kDesktopPresenceObject))
            continue;  // the desktop program reports for this computer
        ReportPrinterStatus(nullptr, first);
        // Cleared only after a pass has really run: a service that has skipped every turn so far
        // still reports all printers on its first own pass.
        first = false;
    }
    return true;
}

void InstallKeepAliveStatusPass() {
    CSocketSyncTask::SetStatusPass([] {
        // Built on the stack for this one call and never queued. It needs no sink, since
        // ReportPrinterStatus only sends device messages. The last status words come from the
        // shared file, so a fault already recorded there is not raised again, although every state
        // is.
        CPrinterStatusTask pass(nullptr);
        pass.ReportPrinterStatus(nullptr, true);
    });
}
