/*
 * Adds the printers ticked in a scan list to the account, from the list's check boxes to the toast
 * for each reply. StartAddWorker sends the requests one after another on its own thread and hands
 * each reply back through the mailbox, where HandleAddReply can record it and choose the text. The
 * calls to the outside go through PrinterAddOutside, which WithAddDefaults must have completed
 * first, since its members are used without a null check.
 */
#include "desktop/printer/printeradd.h"

#include <sys/stat.h>

#include <thread>
#include <utility>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/printer/addsuccessdlg.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/swnd.h"
#include "task/postertask.h"
#include "usersystem/userinfo.h"

namespace {

// A directory with the marker's name does not count; a link to a regular file does, because stat
// follows links.
bool FileExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Fills only the members left empty, so a caller can replace a single one and keep the real rest.
PrinterAddOutside WithAddDefaults(PrinterAddOutside o) {
    if (!o.printers) o.printers = CPrinterModule::GetInstance();
    if (!o.hostPrinters) o.hostPrinters = CHostPrintersModule::GetInstance();
    if (!o.addPrinter)
        o.addPrinter = [](_HostPrinterInfo& printer, bool& ok, int& status) {
            // A new server module for each call, so the worker thread shares none with other code.
            CServerModule server;
            return server.AddPrintEquipment(printer, ok, status);
        };
    if (!o.printPoster)
        o.printPoster = [](int64_t printerId) {
            // Fire and forget: no sink, the outcome is only logged.
            CAsyncTask::GetInstance().PostTask(std::make_unique<CPrintPosterTask>(nullptr, printerId), true);
        };
    if (!o.posterOff)
        o.posterOff = [] { return FileExists(CUtility::GetProgramDir() + L"/" + kNoPosterMarker); };
    if (!o.runSuccess)
        o.runSuccess = [](SOUI::HWND parent, int count, const std::wstring& serial, bool& share) {
            CAddSuccessDlg success(count, SOUI::SStringW(serial.c_str()));
            const int code = static_cast<int>(success.DoModal(parent));
            // Has to follow DoModal, since the choice is made while the dialog runs.
            share = success.Share();
            return code;
        };
    return o;
}

bool FillScanList(SOUI::SWindow* list, const std::vector<ScanItem>& items) {
    if (!list) return false;
    // The old items go first, so a new scan replaces the list instead of adding to it.
    list->DestroyAllChildren();
    bool all = true;
    for (const ScanItem& item : items) {
        if (!list->CreateChildren(SOUI::SStringW(ScanItemMarkup(item).c_str()))) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "scan: an item could not be made");
            all = false;
        }
    }
    list->RequestRelayout();
    list->Invalidate();
    return all;
}

std::vector<SOUI::SWindow*> ScanItemBoxes(SOUI::SWindow* list) {
    std::vector<SOUI::SWindow*> boxes;
    // The null test sits in the loop condition, so a missing list gives no boxes and the callers
    // need no check of their own.
    for (int i = 0; list && i < list->GetChildrenCount(); ++i) {
        SOUI::SWindow* child = list->GetChild(i);
        if (child && child->GetName() == L"printer_item") boxes.push_back(child);
    }
    return boxes;
}

std::vector<std::wstring> CheckedScanNames(SOUI::SWindow* list, const std::vector<ScanItem>& items) {
    // The real names, by item position: a name's "&" is doubled only in
    // what the item shows.
    std::vector<std::wstring> names;
    const std::vector<SOUI::SWindow*> boxes = ScanItemBoxes(list);
    // Box i belongs to item i, so items must be the same vector, in the same order, that the list
    // was filled from.
    for (size_t i = 0; i < boxes.size() && i < items.size(); ++i)
        if (boxes[i]->IsChecked()) names.push_back(items[i].name);
    return names;
}

std::wstring ScanAddButtonText(SOUI::SWindow* list, const std::function<std::wstring(const wchar_t*)>& tr) {
    const std::vector<SOUI::SWindow*> boxes = ScanItemBoxes(list);
    int checked = 0;
    for (SOUI::SWindow* box : boxes) checked += box->IsChecked() ? 1 : 0;
    return AddButtonText(tr(L"OK to add(%d/%d)"), tr(L"OK to add"), checked, static_cast<int>(boxes.size()));
}

// The account and computer number are read before the thread starts, and the needed members of
// outside are copied, because the detached thread can outlive this call and its arguments.
void StartAddWorker(
    const std::shared_ptr<CUiMailbox>& mailbox, std::vector<std::wstring> names,
    const PrinterAddOutside& outside,
    std::function<void(const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply, bool ok)>
        onReply,
    std::function<void()> onFinished) {
    int64_t companyId = 0;
    if (CUserInfo::IsLogin()) companyId = CUserInfo::GetUserInfo().companyId;
    const SOUI::SStringW computerNo = CAppContext::GetInstance().DeviceUuidToSend("adding printers");
    std::thread([mailbox, names = std::move(names), add = outside.addPrinter, printers = outside.printers,
                 companyId, computerNo, onReply = std::move(onReply), onFinished = std::move(onFinished)] {
        if (computerNo.IsEmpty()) {
            // The cloud knows a printer by its computer: without this
            // computer's identifier nothing is sent, and the user hears why
            // once (a request without a computer is the reply's sign).
            if (!mailbox->Send([&] { onReply(_HostPrinterInfo(), ResObjStruct<_HostPrinterInfo>(), false); }))
                return;
            mailbox->Send([&] { onFinished(); });
            return;
        }
        for (const std::wstring& name : names) {
            const LocalPrinterPtr local = printers->FindPrinter(SOUI::SStringW(name.c_str()));
            // A printer that has disappeared since the scan is skipped without a reply, so onReply
            // may run fewer times than there are names.
            if (!local) continue;
            _HostPrinterInfo request(local->ToEntry(), companyId, computerNo);
            bool ok = false;
            int status = 0;
            const ResObjStruct<_HostPrinterInfo> reply = add(request, ok, status);
            // The lambda refers to locals of this loop, so Send must be done with it when it
            // returns. A false answer ends the worker at once, and onFinished is then not called.
            if (!mailbox->Send([&] { onReply(request, reply, ok); })) return;
        }
        mailbox->Send([&] { onFinished(); });
    }).detach();
}

AddReplyToast HandleAddReply(AddRunState& run, const PrinterAddOutside& outside,
                             const _HostPrinterInfo& request, const ResObjStruct<_HostPrinterInfo>& reply,
                             bool ok) {
    // Tested before TakeAddReply, so the worker's empty request for a missing computer number
    // never reaches the run's state.
    if (request.computerNo.IsEmpty()) return {CAppContext::kDeviceUuidMissingText, 0};
    const AddResultEffect effect = TakeAddReply(run, request, reply, ok);
    switch (effect.outcome) {
        case AddOutcome::AlreadyAdded:
            return {L"This device has been added!", effect.code};
        case AddOutcome::Failed:
            // The "%d" stays in the text because it is translated first; FillAddToast puts the
            // code in afterwards.
            return {L"Failed to add device,error code is %d", effect.code};
        case AddOutcome::Added:
            break;
    }
    // Only a printer that was really added gets here: it joins the host printers, then its poster
    // is printed unless that is switched off. The empty toast returned means there is nothing to
    // tell.
    outside.hostPrinters->AddPrinter(effect.record);
    if (!outside.posterOff()) outside.printPoster(effect.record.id);
    return {};
}

std::wstring FillAddToast(const std::wstring& translated, int code) {
    std::wstring shown = translated;
    // Only the first "%d" is replaced, and a text without one comes back unchanged. Code 5 turns
    // the failure text into "Failed to add device,error code is 5".
    const size_t at = shown.find(L"%d");
    if (at != std::wstring::npos) shown.replace(at, 2, std::to_wstring(code));
    return shown;
}
