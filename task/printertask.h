// The printer tasks: the account's printer list into the host printers
// store, one printer's refresh, update, delete and alarm switch, its QR code
// (fetch, renew, switch), and the status loop that reports the state and
// the faults of the printers this computer hosts to the push service.
//
// Each Run builds its own CServerModule and reports with the types its class
// declares (common/task/taskreports.h): 0 success, 1 failure; the data is
// valid only during the call.  Where a task's record is what the sink or a
// later IsSame needs, the task offers it through an accessor (the sink gets
// the task pointer with every notice).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/records/printerrecords.h"
#include "common/task/asynctask.h"
#include "platform/soui/core/sstring.h"

class CHostPrintersModule;
class CPrinterModule;

enum PrinterTaskType {
    TASK_TYPE_PRINTER_LIST = 5,  // or 6: the creator's choice
    TASK_TYPE_PRINTER_LIST_OTHER = 6,
    TASK_TYPE_PRINTER_INFO = 7,
    TASK_TYPE_PRINTER_TIMER_LIST = 8,
    TASK_TYPE_UPDATE_PRINTER = 9,
    TASK_TYPE_DELETE_PRINTER = 10,
    TASK_TYPE_PRINTER_STATUS = 11,
    TASK_TYPE_PRINTER_QR_CODE = 12,
    TASK_TYPE_PRINTER_REFRESH_QR_CODE = 13,
    TASK_TYPE_PRINTER_SET_QR_CODE_STATUS = 14,
    TASK_TYPE_PRINTER_ALARM_STATUS = 45,
};

// The cloud's printer states.
inline constexpr const wchar_t* kEquipmentOnline = L"online";
inline constexpr const wchar_t* kEquipmentOffline = L"offline";

// Where the QR-code image of a printer lies: the QR-code folder and
// "<equipmentSn><qrCode>", as a safe base name inside that folder.  Empty
// without a data folder.
std::wstring PrinterQrCodeImagePath(const _HostPrinterInfo& printer);

// How the status loop tells the push service about a printer (the push
// client's device messages: action 3 a state, action 10 a fault).  The
// program installs one over its push client at start (see
// CWebSocketDeviceStatusSender); tests install a recording one.
class IDeviceStatusSender {
public:
    virtual ~IDeviceStatusSender() = default;
    virtual bool SendDeviceStatus(int64_t equipmentId, const SOUI::SStringW& userId,
                                  const SOUI::SStringW& equipmentStatus) = 0;
    virtual bool SendDeviceUnnormal(int64_t equipmentId, const SOUI::SStringW& userId,
                                    const SOUI::SStringW& equipmentStatus,
                                    const SOUI::SStringW& description) = 0;
};

// Installs the process's sender (null: none; messages are then dropped and
// logged).  The caller keeps ownership.
void SetDeviceStatusSender(IDeviceStatusSender* sender);
IDeviceStatusSender* GetDeviceStatusSender();

// The sender over the process's push client (CWebSocketClient).
class CWebSocketDeviceStatusSender : public IDeviceStatusSender {
public:
    bool SendDeviceStatus(int64_t equipmentId, const SOUI::SStringW& userId,
                          const SOUI::SStringW& equipmentStatus) override;
    bool SendDeviceUnnormal(int64_t equipmentId, const SOUI::SStringW& userId,
                            const SOUI::SStringW& equipmentStatus,
                            const SOUI::SStringW& description) override;
};

// Where the printer tasks find their stores and the local printers (tests
// put their own in; null members: the process's).
struct PrinterTaskContext {
    CHostPrintersModule* printers = nullptr;
    CPrinterModule* local = nullptr;
    CHostPrintersModule& Printers() const;
    CPrinterModule& Local() const;
};

// Fetches the account's printers into the store (replacing it as a whole)
// and sets the application context's host flag.  0 with a pointer to the
// ArrayStruct<_HostPrinterInfo>; 1 with no data (the store stays as it
// was).  A printer whose "computerNo" is a placeholder identifier is kept
// as the cloud lists it: placeholders are shared by many computers, so none
// of them may claim it.  One per type id at a time.
class CPrinterListTask : public CTask, public TaskReports<ArrayStruct<_HostPrinterInfo>> {
public:
    CPrinterListTask(ITaskSink* sink, int typeId, PrinterTaskContext context = {});
    bool IsSame(CTask* other) override;
    bool Run() override;

protected:
    // The fetch itself, shared with the timed list.
    bool FetchList();

    PrinterTaskContext m_context;
};

// Waits one minute, then runs the list fetch (no result when cancelled
// first).  One at a time.
class CPrinterTimerListTask : public CPrinterListTask {
public:
    explicit CPrinterTimerListTask(ITaskSink* sink, PrinterTaskContext context = {});
    bool Run() override;
    bool Cancel(bool detach) override;

    static constexpr int kDelayMs = 60000;

private:
    CTaskEvent m_wake{true, false};
};

// Refreshes one printer: 0 with a pointer to its new _HostPrinterInfo (also
// written over the store's record of the same serial); 1 with no data.
class CPrinterInfoTask : public CTask, public TaskReports<_HostPrinterInfo> {
public:
    CPrinterInfoTask(ITaskSink* sink, int64_t printerId, PrinterTaskContext context = {});
    bool Run() override;

private:
    int64_t m_printerId;
    PrinterTaskContext m_context;
};

// Writes one printer to the cloud: update, delete, or its alarm switch
// ("alarmStatus").  0 or 1 with a pointer to the task's record.
class CUpdatePrinterTask : public CTask, public TaskReports<_HostPrinterInfo> {
public:
    CUpdatePrinterTask(ITaskSink* sink, _HostPrinterInfo printer);
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }
    // After a refusal: the service's own message (UTF-8), empty when it gave
    // none or did not answer.  Set before the result is reported.
    const std::string& RefusalMessage() const { return m_refusal; }

private:
    _HostPrinterInfo m_printer;
    std::string m_refusal;
};

class CDeletePrinterTask : public CTask, public TaskReports<_HostPrinterInfo> {
public:
    CDeletePrinterTask(ITaskSink* sink, _HostPrinterInfo printer);
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
};

class CSetPrinterAlarmStatusTask : public CTask, public TaskReports<_HostPrinterInfo> {
public:
    CSetPrinterAlarmStatusTask(ITaskSink* sink, _HostPrinterInfo printer);
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
};

// Fetches the printer's QR-code image into PrinterQrCodeImagePath (replacing
// an older one only once the new one is whole).  0 or 1 with a pointer to
// the task's record; an empty answer, a failed call or an answer that is not
// an image (JSON, for instance) writes nothing and fails.
class CPrinterQrCodeTask : public CTask, public TaskReports<_HostPrinterInfo> {
public:
    CPrinterQrCodeTask(ITaskSink* sink, _HostPrinterInfo printer);
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
};

// Renews the printer's QR code, then fetches the image as CPrinterQrCodeTask
// does (the image file keeps the name of the record as passed).  0 with a
// pointer to the task's record; 1 with a pointer to the renewal's reply
// (ResBaseStruct<bool>; code REPLY_NOT_AN_IMAGE when the image answer was
// not an image).  With printPoster, a printer hosted by this computer then
// prints its new poster (a CPrintPosterTask).  One per printer id at a time.
class CPrinterRefeshQrCodeTask : public CTask,
                                 public TaskReports<_HostPrinterInfo, ResBaseStruct<bool, JSON_FIELD_BOOL>> {
public:
    CPrinterRefeshQrCodeTask(ITaskSink* sink, _HostPrinterInfo printer, bool printPoster);
    bool IsSame(CTask* other) override;
    std::optional<std::string> SameKey() const override;
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
    bool m_printPoster;
};

// Switches the printer's QR code on or off ("qrStatus"): 0 with a pointer to
// the task's record, 1 with a pointer to the reply (ResBaseStruct<bool>).
// One at a time.
class CPrinterSetQrCodeTaskStatus
    : public CTask,
      public TaskReports<_HostPrinterInfo, ResBaseStruct<bool, JSON_FIELD_BOOL>> {
public:
    CPrinterSetQrCodeTaskStatus(ITaskSink* sink, _HostPrinterInfo printer);
    bool IsSame(CTask* other) override;
    bool Run() override;
    const _HostPrinterInfo& Printer() const { return m_printer; }

private:
    _HostPrinterInfo m_printer;
};

// What one status pass found about one hosted printer.
struct PrinterStatusReading {
    int64_t id = 0;
    SOUI::SStringW userId;        // the printer's "userId" as decimal text
    SOUI::SStringW storedStatus;  // "equipmentStatus" as the store has it
    bool readable = false;        // the local printer's record could be read
    uint32_t spoolerStatus = 0;   // its status word (128 offline when unreadable)
};

// A device message of a pass.
struct DeviceMessage {
    enum Kind { Status = 3, Fault = 10 } kind = Status;
    int64_t id = 0;
    SOUI::SStringW userId;
    SOUI::SStringW status;       // "online" or "offline"
    SOUI::SStringW description;  // the fault text (faults only)
};

// Reports, every minute from its start until cancelled, the state of each
// printer this computer hosts ("online"/"offline") when it differs from the
// cloud's (every printer on the first pass), and a fault once when a
// printer's status word goes from 0 to one with a known fault bit.  The last
// status words are kept per signed-in user in "DeviceStatue/Statues.ini",
// read, changed and written back in one locked step per pass, so a pass of
// the other program (or the keep-alive task) in between loses nothing.  In
// the service no pass runs while the desktop program runs (it reports for
// this computer then).  It sends no result.  One at a time.
class CPrinterStatusTask : public CLoopingTask, public TaskReports<NoData> {
public:
    explicit CPrinterStatusTask(ITaskSink* sink, PrinterTaskContext context = {});
    bool IsSame(CTask* other) override;
    bool Run() override;

    // One status pass over the store's printers hosted here: the local
    // printers are enumerated afresh, messages go through the installed
    // sender.  first: report every printer's state.
    void ReportPrinterStatus(CHostPrintersModule* store, bool first);

    // The messages of one pass, given its readings and the last status words
    // (which it updates): the pure decision of the pass.
    static std::vector<DeviceMessage> DecideMessages(const std::vector<PrinterStatusReading>& readings,
                                                     bool first, std::map<int64_t, uint32_t>* lastStatuses);
    // The fault text of a status word: empty for none; "offline" wins over
    // every other fault; several faults read as one text.
    static SOUI::SStringW GetPrinterErrorText(uint32_t status);

    static constexpr int kPeriodMs = 60000;

private:
    PrinterTaskContext m_context;
};

// Installs the pass that the keep-alive task runs when the other program
// stops: one pass over the process's stores that reports every printer.
void InstallKeepAliveStatusPass();
