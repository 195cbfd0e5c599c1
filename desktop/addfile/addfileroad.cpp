/*
 * Takes chosen, dropped or handed-over paths through checks and a modal dialog to the print
 * settings, reaching everything outside through the port's callbacks. AddPaths picks the single or
 * the batch road by the number of paths, and both end in Print. Two scoped flags span these calls:
 * one refuses drops while a road runs, the other carries the HD choice from the button to Print.
 */
#include "desktop/addfile/addfileroad.h"

#include <utility>

namespace {

// Sets a flag for a scope and restores it on every way out.
class FlagScope {
public:
    // The old value is saved before the body overwrites the flag, so nested scopes unwind to the
    // outer value.
    FlagScope(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

}  // namespace

// chooseFiles, refreshPrinters and scanTip may be left empty; the other callbacks are called
// unchecked and must be set.
CAddFileRoad::CAddFileRoad(Port port) : m_port(std::move(port)) {}

void CAddFileRoad::OnBtnAddPrint(bool highDefinition) {
    // Stays set through the file dialog and the whole road, since Print reads it only at the end.
    FlagScope hd(m_highDefinition, highDefinition);
    if (!m_port.chooseFiles) return;
    AddPaths(m_port.chooseFiles());
}

void CAddFileRoad::AddPaths(const std::vector<std::wstring>& paths) {
    switch (RoadOf(paths.size())) {
        case AddRoad::Nothing:
            break;
        case AddRoad::Single:
            AddPrintFile(paths.front(), false, 0);
            break;
        case AddRoad::Batch:
        // Too many paths go the same way because AddPrintFiles itself shows the limit box.
        case AddRoad::TooMany:
            AddPrintFiles(paths);
            break;
    }
}

void CAddFileRoad::AddHandedOver(const std::vector<std::wstring>& paths) {
    if (!paths.empty()) AddPrintFiles(paths);
}

bool CAddFileRoad::HasPrinterOrAsk() {
    if (m_port.printerCount() > 0) return true;
    if (m_port.askAddPrinter()) m_port.addPrinter();
    // The answer is false even after a printer was added, so the user has to start the add again.
    return false;
}

void CAddFileRoad::AddPrintFile(const std::wstring& path, bool poster, int64_t printerId) {
    FlagScope accepting(m_accepting, false);
    if (!m_port.signedIn()) return;
    if (!poster) {
        const FileVerdict verdict = CheckFileToAdd(path, m_port.facts);
        if (verdict != FileVerdict::Pass) {
            // An ignored path has no text and ends the road silently.
            if (const wchar_t* text = ToastTextOf(verdict)) m_port.toast(text, ToastTypeOf(verdict));
            return;
        }
    }
    if (!HasPrinterOrAsk()) return;
    if (!poster) {
        // This check opens the document, so it waits until the cheaper checks and the printer
        // question have passed.
        const FileVerdict encrypted = EncryptionVerdict(path, m_port.facts);
        if (encrypted != FileVerdict::Pass) {
            m_port.toast(ToastTextOf(encrypted), ToastTypeOf(encrypted));
            return;
        }
    }
    std::optional<PrintFileData> file = m_port.runAddTask(path, poster, poster ? printerId : 0);
    // The dialog ends with a document only when it has a print number.
    if (!file || file->printNo.IsEmpty()) return;
    ArrayStruct<PrintFileData> files;
    files.push_back(*file);
    Print(files, {});
}

void CAddFileRoad::AddPrintFiles(const std::vector<std::wstring>& paths) {
    if (paths.size() > kMaxBatchFiles) {
        // The box and nothing else: no batch dialog opens after it.
        m_port.messageBox(kTextTooManyFiles);
        return;
    }
    FlagScope accepting(m_accepting, false);
    // Several dropped or handed-over files need a signed-in user as much as one.
    if (!m_port.signedIn()) return;
    if (!HasPrinterOrAsk()) return;
    std::optional<BatchResult> result = m_port.runBatch(paths);
    // A batch without a single converted document stops here, whatever paths failed.
    if (!result || result->files.empty()) return;
    Print(result->files, std::move(result->failedPaths));
}

void CAddFileRoad::Print(const ArrayStruct<PrintFileData>& files, std::vector<std::wstring> failed) {
    if (m_port.refreshPrinters) m_port.refreshPrinters();
    const bool scan = m_port.openPrintSettings(files, std::move(failed), m_highDefinition);
    if (scan && m_port.scanTip) m_port.scanTip();
}
