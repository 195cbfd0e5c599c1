// CPrinterModule: the process-wide view of this computer's printers (CUPS
// queues through platform/spooler), the printer id that the cloud knows a
// local printer by, and the texts of printer and job status words.
//
// Virtual printers are left out: a queue whose name is a hidden name, or
// whose port (device URI as the spooler layer names it) is a hidden port or
// uses a hidden device scheme ("file:" print-to-file queues, "cups-pdf:" PDF
// writers; the program's own virtual printer by its port
// "ZARIX_ZarixPrinter:").  Names and ports are compared whole and without
// regard to letter case.
//
// The printer id is the lower-case MD5 hex text of location + driver (the
// queue's make and model) + name, joined with nothing between them.
//
// Threads: every member may be called from any thread.  An enumeration
// builds a new list and publishes it as one immutable snapshot; readers get
// shared pointers to records that never change, so a record handed out stays
// valid (and unchanged) however many enumerations follow.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/records/localprinterentry.h"
#include "platform/soui/core/sstring.h"
#include "platform/spooler/spooler.h"

// One local printer.  Records published by the module are immutable.
struct LocalPrinterInfo {
    SOUI::SStringW name;       // the queue's name
    SOUI::SStringW printerId;  // 32 lower-case hex digits, see above
    // The queue's level-2 record as last read; null when it could not be read.
    std::shared_ptr<const platform::PrinterInfo2> info2;
    std::vector<int32_t> papers;  // paper ids in the queue's order; {9} when it lists none
    int32_t blackWhite = 1;       // always 1
    int32_t color = 0;            // the queue prints in colour
    int32_t singleSide = 1;       // always 1
    int32_t duplex = 0;           // the queue prints on both sides

    // The entry the printer record constructor (_HostPrinterInfo) reads.
    LocalPrinterEntry ToEntry() const;
};

using LocalPrinterPtr = std::shared_ptr<const LocalPrinterInfo>;

class CPrinterModule {
public:
    // The process's module, over CUPS (the server libcups chooses).
    static CPrinterModule* GetInstance();

    // A module over the given spooler (tests; null: CUPS).
    explicit CPrinterModule(std::shared_ptr<platform::ISpooler> spooler = nullptr);
    virtual ~CPrinterModule();
    CPrinterModule(const CPrinterModule&) = delete;
    CPrinterModule& operator=(const CPrinterModule&) = delete;

    // Replaces the spooler (tests).  Takes effect for the next call.
    void SetSpooler(std::shared_ptr<platform::ISpooler> spooler);
    std::shared_ptr<platform::ISpooler> GetSpooler() const;

    // Rebuilds the list from the spooler.  False, with an empty list, when
    // the server cannot be reached or it has no printer at all; true
    // otherwise (also when every printer is hidden).
    bool EnumPrinterInfo();
    int GetPrinterCount() const;
    void ClearPrinters();
    // The list of the last enumeration, in the server's order.
    std::vector<LocalPrinterPtr> GetPrinters() const;
    // The first record of the last enumeration with exactly this name; null
    // for an empty name or none.
    LocalPrinterPtr FindPrinter(const SOUI::SStringW& name) const;
    std::shared_ptr<const platform::PrinterInfo2> GetPrinterInfo2(const SOUI::SStringW& name) const;

    // A fresh record of a printer of the last enumeration with its current
    // level-2 record (info2 null for a printer not in that list).  Papers,
    // flags and id are not filled.  The caller owns the record.
    std::unique_ptr<LocalPrinterInfo> RefreshPrinterInfo(const SOUI::SStringW& name);
    // Reads the queue's current level-2 record into the record (left as it
    // was when the queue cannot be read).
    void GetPrinterInfo2Data(LocalPrinterInfo* printer);

    // False for a hidden name, a missing level-2 record or a hidden port.
    bool IsPrinterVisible(const LocalPrinterInfo* printer) const;
    static bool IsHiddenName(const std::wstring& name);
    static bool IsHiddenPort(const std::wstring& port);

    // Whether the named queue can take a job now; asks the server for that
    // queue directly (also a queue added since the last enumeration).  On
    // false because of a blocking state the error text becomes that state's
    // text; when the queue cannot be read the text is left unchanged.
    bool CanPrint(const SOUI::SStringW& name, SOUI::SStringW& error);
    // Status bits that stop printing (PRINTER_STATUS_ERROR, PAPER_JAM, ...).
    static constexpr uint32_t kBlockingStatusMask = 0x024418DA;

    // The translated texts of the status bits, comma-separated in table
    // order; "ready" for 0.
    static SOUI::SStringW GetPrinterStatus(uint32_t status);
    // The translated texts of the job status bits; "error code %d" when no
    // bit has a text.
    static SOUI::SStringW GetJobStatusError(uint32_t status);
    // GetPrinterStatus of the record's status word; empty without a name or
    // a level-2 record.
    SOUI::SStringW GetPrinterStatusText(const LocalPrinterInfo* printer) const;

    // The queue's current default device mode; null when it cannot be read.
    std::unique_ptr<platform::DevMode> GetPrinterSettingEx(const SOUI::SStringW& name);

    // The capabilities of one printer, read afresh (papers without the A4
    // default).
    std::vector<int32_t> GetPrinterPapers(const LocalPrinterInfo* printer);
    bool IsColorPrinter(const LocalPrinterInfo* printer);
    bool IsDuplexPrinter(const LocalPrinterInfo* printer);

    // The id of a printer: MD5 of location + driver + name.
    static SOUI::SStringW MakePrinterId(const std::wstring& location, const std::wstring& driver,
                                        const std::wstring& name);
    // The record of a queue as the enumeration builds it (no visibility test).
    static LocalPrinterInfo MakePrinterInfo(const platform::LocalPrinter& printer);

private:
    using Snapshot = std::vector<LocalPrinterPtr>;
    std::shared_ptr<const Snapshot> LoadSnapshot() const;

    mutable std::mutex m_lock;  // guards the two pointers below, never held while calling out
    std::shared_ptr<platform::ISpooler> m_spooler;
    std::shared_ptr<const Snapshot> m_printers;
};
