/*
 * Lists the computer's print queues, hides the virtual ones and answers questions about printers.
 * EnumPrinterInfo asks the spooler, turns each queue into a record, filters it through
 * IsPrinterVisible and publishes the finished list by swapping one shared pointer; FindPrinter and
 * GetPrinters see nothing newer until the next enumeration. CanPrint, GetPrinterSettingEx and the
 * capability queries ask the spooler afresh instead. Spooler queries run outside the lock, so a
 * slow print server does not hold up readers of the list.
 */
#include "module/printermodule.h"

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "common/md5.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/papersize.h"

namespace {

// Port names whose queues are virtual printers, compared whole without
// regard to case.  On this platform a port is the queue's device URI
// (platform::DeviceUriToPortName); our own virtual printer's port is
// "ZARIX_ZarixPrinter:".
const wchar_t* const kHiddenPorts[] = {
    L"NUL:",
    L"XPSPORT:",
    L"PORTPROMPT:",
    L"SHRFAX:",
    L"TPVM:",
    L"WPSPRINTER:",
    L"DingDingPort",
    L"SEND TO MICROSOFT ONENOTE PORT:",
    L"KINGSOFT VIRTUAL PRINTER PORT",
    L"MICROSOFT DOCUMENT IMAGING WRITER PORT:",
    L"ZARIX_ZarixPrinter:",
};

// Device schemes of queues that write files instead of paper: print to a
// file (and to /dev/null, the "NUL:" port of this platform) and PDF writers.
const wchar_t* const kHiddenSchemes[] = {L"file", L"cups-pdf"};

// Each entry hides just that full name: "OneNote" does not hide "OneNote for Windows 10", so each
// variant needs an entry of its own.
const wchar_t* const kHiddenNames[] = {
    L"Adobe PDF",
    L"Microsoft XPS Document Writer",
    L"Microsoft Print to PDF",
    L"OneNote",
    L"导出为WPS PDF",
    L"Wondershare PDF Expert",
    L"导出为金山PDF",
    L"WPS 虚拟打印机",
    L"发送到WPS高级打印",
    L"虚拟PDF打印机",
    L"钉钉智慧打印机",
    L"迅捷PDF虚拟打印机",
    L"闪电PDF虚拟打印机",
    L"发送至 OneNote 2010",
    L"发送至 OneNote 2013",
    L"发送至 OneNote 2016",
    L"Send To OneNote 2016",
    L"OneNote for Windows 10",
    L"OneNote(Microsoft Software Printer Driver)",
    L"OneNote for Windows 10(Microsoft Software Printer Driver)",
    L"ZWCAD Virtual Eps Plotter 1.0",
};

// One text for a set of status bits. A mask may hold several bits, as 0x2000080 does with
// 0x2000000 and 0x80: either or both add its text once.
struct StatusText {
    uint32_t mask;
    const wchar_t* text;  // source text, beginning with a comma
};

// Printer status bits in the order their texts are listed.
const StatusText kPrinterStatusTexts[] = {
    {0x200, L",Busy"},
    {0x400000, L",The print bay is open"},
    {0x2, L",error condition"},
    {0x8000, L",Initializing"},
    {0x100, L",In active input/output state"},
    {0x20, L",manual feed"},
    {0x40000, L",The cartridge used up"},
    {0x1000, L",Unable to print"},
    {0x2000080, L",Offline"},
    {0x200000, L",Run out of memory"},
    {0x800, L",The output pool is full"},
    {0x80000, L",Unable to print current page"},
    {0x8, L",Printer paper jam"},
    {0x10, L",Short of paper"},
    {0x40, L",Paper problem"},
    {0x1, L",Suspend"},
    {0x4, L",Delete print job"},
    {0x1000000, L",In power saving mode"},
    {0x400, L",Printing"},
    {0x4000, L",A print job is in progress"},
    {0x800000, L",unknown status"},
    {0x20000, L",Ink is insufficient"},
    {0x100000, L",Manual operation is required"},
    {0x2000, L",wait"},
    {0x10000, L",in preparation"},
};

// Job bits have their own meanings: 0x20 is "Offline" here but "manual feed" in the printer table,
// so a status word must go with its own table.
const StatusText kJobStatusTexts[] = {
    {0x2, L",typing error"},
    {0x4, L",Deleting a Task"},
    {0x20, L",Offline"},
    {0x40, L",Short of paper"},
    {0x100, L",The print task was deleted. Procedure"},
    {0x200, L",The printer driver could not print the job"},
    {0x400, L",The printer has an error and requires user intervention"},
};

// Walks the table, not the bits, so the table sets the order of the texts and bits without an
// entry are passed over. Job status 0x22 collects ",typing error,Offline" and loses the first
// comma. The erase takes the first character whatever it is, so a translation must keep its source
// text's leading comma.
SOUI::SStringW JoinTexts(uint32_t status, const StatusText* table, size_t count) {
    std::wstring text;
    for (size_t i = 0; i < count; ++i) {
        if (status & table[i].mask) text += SOUI::TR(table[i].text).str();
    }
    if (!text.empty()) text.erase(0, 1);
    return SOUI::SStringW(text);
}

// The scheme of a device URI ("file" of "file:/dev/null"); empty when the
// port is not a URI.
std::wstring SchemeOf(const std::wstring& port) {
    // Only the text before the first colon counts, and it must begin with a letter: "cups-pdf:/"
    // gives "cups-pdf" and "NUL:" gives "NUL", while "DingDingPort" and "1x:y" give nothing.
    size_t colon = port.find(L':');
    if (colon == std::wstring::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        wchar_t c = port[i];
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                  (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'));
        if (!ok) return {};
    }
    return port.substr(0, colon);
}

}  // namespace

LocalPrinterEntry LocalPrinterInfo::ToEntry() const {
    LocalPrinterEntry entry;
    entry.printerName = name;
    entry.printerId = printerId;
    // Without a level-2 record the entry's info2 keeps its default values. Of a record it takes
    // just the status, the device-mode flag and the device name.
    if (info2) {
        entry.info2.Status = info2->Status;
        entry.info2.hasDevMode = info2->hasDevMode;
        entry.info2.dmDeviceName = info2->pDevMode.dmDeviceName;
    }
    entry.paperIds = papers;
    entry.supportBlackWhite = blackWhite;
    entry.supportColor = color;
    entry.supportSingle = singleSide;
    entry.supportDouble = duplex;
    return entry;
}

CPrinterModule* CPrinterModule::GetInstance() {
    static CPrinterModule* const instance = new CPrinterModule();
    return instance;
}

// m_printers starts as an empty list, not null, and ClearPrinters and EnumPrinterInfo also store a
// list each time, so readers can dereference the snapshot without a test.
CPrinterModule::CPrinterModule(std::shared_ptr<platform::ISpooler> spooler)
    : m_spooler(spooler ? std::move(spooler) : std::make_shared<platform::CupsSpooler>()),
      m_printers(std::make_shared<const Snapshot>()) {}

CPrinterModule::~CPrinterModule() = default;

void CPrinterModule::SetSpooler(std::shared_ptr<platform::ISpooler> spooler) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_spooler = spooler ? std::move(spooler) : std::make_shared<platform::CupsSpooler>();
}

// Returns a shared copy, so a call already running keeps its spooler alive when SetSpooler
// replaces it.
std::shared_ptr<platform::ISpooler> CPrinterModule::GetSpooler() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_spooler;
}

// The copied pointer keeps the whole list alive, so a reader can walk it after the lock is
// released while an enumeration publishes another.
std::shared_ptr<const CPrinterModule::Snapshot> CPrinterModule::LoadSnapshot() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_printers;
}

SOUI::SStringW CPrinterModule::MakePrinterId(const std::wstring& location, const std::wstring& driver,
                                             const std::wstring& name) {
    // The location and driver are part of the hash, so changing either gives the same queue a new
    // id.
    return SOUI::SStringW(Md5HexW(location + driver + name));
}

// blackWhite and singleSide keep their default 1. A queue that lists no paper gets A4, so papers
// is not empty in a record built here.
LocalPrinterInfo CPrinterModule::MakePrinterInfo(const platform::LocalPrinter& printer) {
    LocalPrinterInfo info;
    info.name = printer.info2.pPrinterName;
    info.info2 = std::make_shared<const platform::PrinterInfo2>(printer.info2);
    info.papers = printer.papers.empty() ? std::vector<int32_t>{platform::DMPAPER_A4} : printer.papers;
    info.color = printer.color ? 1 : 0;
    info.duplex = printer.duplex ? 1 : 0;
    info.printerId =
        MakePrinterId(printer.info2.pLocation, printer.info2.pDriverName, printer.info2.pPrinterName);
    return info;
}

bool CPrinterModule::IsHiddenName(const std::wstring& name) {
    return std::any_of(std::begin(kHiddenNames), std::end(kHiddenNames),
                       [&](const wchar_t* hidden) { return EqualsNoCase(name, hidden); });
}

bool CPrinterModule::IsHiddenPort(const std::wstring& port) {
    if (std::any_of(std::begin(kHiddenPorts), std::end(kHiddenPorts),
                    [&](const wchar_t* hidden) { return EqualsNoCase(port, hidden); })) {
        return true;
    }
    const std::wstring scheme = SchemeOf(port);
    return !scheme.empty() &&
           std::any_of(std::begin(kHiddenSchemes), std::end(kHiddenSchemes),
                       [&](const wchar_t* hidden) { return EqualsNoCase(scheme, hidden); });
}

bool CPrinterModule::IsPrinterVisible(const LocalPrinterInfo* printer) const {
    if (!printer || IsHiddenName(printer->name.str()) || !printer->info2) return false;
    return !IsHiddenPort(printer->info2->pPortName);
}

bool CPrinterModule::EnumPrinterInfo() {
    std::shared_ptr<platform::ISpooler> spooler = GetSpooler();
    std::vector<platform::LocalPrinter> queues;
    platform::SpoolerError error = spooler->EnumPrinters(&queues);
    auto fresh = std::make_shared<Snapshot>();
    // A failed query also replaces the old list, so printers found earlier vanish from FindPrinter
    // until an enumeration succeeds.
    if (error != platform::SpoolerError::Ok || queues.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "EnumPrinterInfo: %s, %d printers", platform::SpoolerErrorName(error),
             static_cast<int>(queues.size()));
        std::lock_guard<std::mutex> lock(m_lock);
        m_printers = std::move(fresh);
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "EnumPrinterInfo Begin...");
    for (const platform::LocalPrinter& queue : queues) {
        auto info = std::make_shared<LocalPrinterInfo>(MakePrinterInfo(queue));
        if (!IsPrinterVisible(info.get())) continue;
        ZWLOG(SOUI::LOG_LEVEL_INFO, L"Name: [%s] pLocation=%s pDriverName=%s", info->name.c_str(),
              queue.info2.pLocation.c_str(), queue.info2.pDriverName.c_str());
        fresh->push_back(std::move(info));
    }
    {
        // The list is complete before this swap, so readers see either the old list or the whole
        // new one, not a half-filled one.
        std::lock_guard<std::mutex> lock(m_lock);
        m_printers = std::move(fresh);
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "EnumPrinterInfo End...");
    return true;
}

int CPrinterModule::GetPrinterCount() const {
    return static_cast<int>(LoadSnapshot()->size());
}

void CPrinterModule::ClearPrinters() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_printers = std::make_shared<const Snapshot>();
}

std::vector<LocalPrinterPtr> CPrinterModule::GetPrinters() const {
    return *LoadSnapshot();
}

LocalPrinterPtr CPrinterModule::FindPrinter(const SOUI::SStringW& name) const {
    if (name.IsEmpty()) return nullptr;
    std::shared_ptr<const Snapshot> printers = LoadSnapshot();
    for (const LocalPrinterPtr& p : *printers) {
        if (p->name == name) return p;
    }
    return nullptr;
}

std::shared_ptr<const platform::PrinterInfo2> CPrinterModule::GetPrinterInfo2(
    const SOUI::SStringW& name) const {
    LocalPrinterPtr printer = FindPrinter(name);
    return printer ? printer->info2 : nullptr;
}

void CPrinterModule::GetPrinterInfo2Data(LocalPrinterInfo* printer) {
    if (!printer) return;
    platform::LocalPrinter queue;
    platform::SpoolerError error = GetSpooler()->GetPrinter(printer->name.str(), &queue);
    if (error != platform::SpoolerError::Ok) {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"GetPrinter Failed...%hs [%s]", platform::SpoolerErrorName(error),
              printer->name.c_str());
        return;
    }
    // Puts a new object in place of the old one, which is const and may be shared with other
    // holders; they keep what they had.
    printer->info2 = std::make_shared<const platform::PrinterInfo2>(queue.info2);
}

std::unique_ptr<LocalPrinterInfo> CPrinterModule::RefreshPrinterInfo(const SOUI::SStringW& name) {
    auto record = std::make_unique<LocalPrinterInfo>();
    record->name = name;
    // Being in the last enumeration decides whether the spooler is asked. The record starts
    // without info2, so a failed read leaves it null too; the caller must test info2, not the
    // returned pointer.
    if (FindPrinter(name)) {
        GetPrinterInfo2Data(record.get());
        ZWLOG(SOUI::LOG_LEVEL_INFO, L"Name: [%s", name.c_str());
    } else {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"驱动已被删除，Name: [%s", name.c_str());
    }
    return record;
}

bool CPrinterModule::CanPrint(const SOUI::SStringW& name, SOUI::SStringW& error) {
    // The queue itself, as it stands now: a queue added since the last
    // enumeration can print as well as an old one.  Only its status is
    // asked for: every job asks, just before it goes to the queue.
    uint32_t status = 0;
    const platform::SpoolerError queried = name.IsEmpty()
                                               ? platform::SpoolerError::NotFound
                                               : GetSpooler()->GetPrinterStatus(name.str(), &status);
    if (queried != platform::SpoolerError::Ok) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"GetPrintInfo2 Empty [%s] (%hs)", name.c_str(),
              platform::SpoolerErrorName(queried));
        return false;
    }
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"Printer [%s] status = %d", name.c_str(), static_cast<int>(status));
    // Status 0x410 has 0x10 in the mask, so it blocks; the text is made from the whole word and
    // reads "Short of paper,Printing" before translation. Status 0x400 alone lets the job through.
    if (status & kBlockingStatusMask) {
        error = GetPrinterStatus(status);
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Printer [%s] cannot print: %s", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

SOUI::SStringW CPrinterModule::GetPrinterStatus(uint32_t status) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "GetPrinterStatus status = %d", static_cast<int>(status));
    SOUI::SStringW text = JoinTexts(status, kPrinterStatusTexts, std::size(kPrinterStatusTexts));
    // The table covers the bits up to 0x2000000, so a word with only higher bits set reads "ready"
    // as well.
    return text.IsEmpty() ? SOUI::TR(L"ready") : text;
}

SOUI::SStringW CPrinterModule::GetJobStatusError(uint32_t status) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "Printer Jobstatus = %d", static_cast<int>(status));
    SOUI::SStringW text = JoinTexts(status, kJobStatusTexts, std::size(kJobStatusTexts));
    // Job status 0x10 has no entry and gives "error code 16", in decimal. Even 0 gives "error code
    // 0", so callers cannot use an empty result as the sign of no error.
    if (!text.IsEmpty()) return text;
    SOUI::SStringW format = SOUI::TR(L"error code %d");
    SOUI::SStringW out;
    out.Format(format.c_str(), static_cast<int>(status));
    return out;
}

SOUI::SStringW CPrinterModule::GetPrinterStatusText(const LocalPrinterInfo* printer) const {
    if (!printer || printer->name.IsEmpty() || !printer->info2) return SOUI::SStringW();
    // Uses the status stored in the record, which can be older than the one CanPrint gets from the
    // queue.
    return GetPrinterStatus(printer->info2->Status);
}

std::unique_ptr<platform::DevMode> CPrinterModule::GetPrinterSettingEx(const SOUI::SStringW& name) {
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"GetPrinterSettingEx Begin...[%s]", name.c_str());
    platform::LocalPrinter queue;
    // The order matters: an empty name sends no query, and hasDevMode is read only after the query
    // succeeded. A queue that is read but has no device mode gives null as well.
    if (name.IsEmpty() || GetSpooler()->GetPrinter(name.str(), &queue) != platform::SpoolerError::Ok ||
        !queue.info2.hasDevMode) {
        return nullptr;
    }
    return std::make_unique<platform::DevMode>(queue.info2.pDevMode);
}

// Only the record's name is used; its stored papers are ignored. An empty result can mean a null
// record, a failed query or no paper ids, and the caller cannot tell which.
std::vector<int32_t> CPrinterModule::GetPrinterPapers(const LocalPrinterInfo* printer) {
    platform::LocalPrinter queue;
    if (!printer || GetSpooler()->GetPrinter(printer->name.str(), &queue) != platform::SpoolerError::Ok)
        return {};
    return platform::PaperIdsFromMedia(queue.mediaSupported);
}

// False also stands for a null record or a failed query, so it does not prove that the queue lacks
// colour. IsDuplexPrinter answers in the same way.
bool CPrinterModule::IsColorPrinter(const LocalPrinterInfo* printer) {
    platform::LocalPrinter queue;
    return printer && GetSpooler()->GetPrinter(printer->name.str(), &queue) == platform::SpoolerError::Ok &&
           queue.color;
}

bool CPrinterModule::IsDuplexPrinter(const LocalPrinterInfo* printer) {
    platform::LocalPrinter queue;
    return printer && GetSpooler()->GetPrinter(printer->name.str(), &queue) == platform::SpoolerError::Ok &&
           queue.duplex;
}
