// The main window's road from documents the user wants printed to the
// print-settings dialog, without a window.  Documents come from the open-
// file dialog, a drop, a command line handed over by another start of the
// program, or a printer's poster; one document goes through AddPrintFile
// (checks, the add-task dialog), two to ten through AddPrintFiles (the
// batch dialog), and both end in OpenPrintSettings with the converted
// documents.  After a print in which the user chose scan printing the
// scan-print notice follows.
//
// Both roads need a signed-in user (a hand-over or a drop of several files
// too) and at least one printer of the account.  Files named by another
// process are never uploaded before the user has seen them in a dialog:
// the add-task dialog shows the file while it converts it, the batch
// dialog lists the files and converts them only on OK.
//
// Threads: the UI thread only; the dialogs the port runs are modal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/records/printjobrecords.h"
#include "desktop/addfile/addfilerules.h"

// What the batch dialog gives back after it ended with kEndOk.
struct BatchResult {
    ArrayStruct<PrintFileData> files;
    std::vector<std::wstring> failedPaths;
};

class CAddFileRoad {
public:
    struct Port {
        std::function<bool()> signedIn;
        std::function<int()> printerCount;  // the account's printers, counted on a copy
        // The open-file dialog: the chosen paths, in its order.
        std::function<std::vector<std::wstring>()> chooseFiles;
        // Toasts and boxes over the main window; texts are sources.
        std::function<void(const wchar_t* text, int toastType)> toast;
        std::function<void(const wchar_t* text)> messageBox;  // OK only
        // The no-printer box; true on "Add to".
        std::function<bool()> askAddPrinter;
        std::function<void()> addPrinter;
        // The add-task dialog; the document when it ended with kEndOk.
        std::function<std::optional<PrintFileData>(const std::wstring& path, bool poster, int64_t printerId)>
            runAddTask;
        // The batch dialog; its result when it ended with kEndOk.
        std::function<std::optional<BatchResult>(const std::vector<std::wstring>& paths)> runBatch;
        // Queues a refresh of the printer list (task type 5).
        std::function<void()> refreshPrinters;
        // Opens the print-settings dialog; answers whether the user chose
        // scan printing there.
        std::function<bool(const ArrayStruct<PrintFileData>& files, std::vector<std::wstring> failedPaths,
                           bool highDefinition)>
            openPrintSettings;
        std::function<void()> scanTip;
        FileFacts facts;
    };

    explicit CAddFileRoad(Port port);

    // The open-file road ("btn_add_print", "btn_drag"); highDefinition for
    // the "HD printing" tile.
    void OnBtnAddPrint(bool highDefinition = false);
    // Paths handed over (a drop, a command line): one to AddPrintFile, more
    // to AddPrintFiles.
    void AddPaths(const std::vector<std::wstring>& paths);
    // Paths another process handed over (a second start's command line):
    // always through the batch dialog, which lists them and converts only
    // after the user pressed OK, so nothing named by another process is
    // uploaded unseen.
    void AddHandedOver(const std::vector<std::wstring>& paths);
    void AddPrintFile(const std::wstring& path, bool poster, int64_t printerId);
    void AddPrintFiles(const std::vector<std::wstring>& paths);

    // The drop targets ask this: false while a road runs.
    bool CanDrop() const { return m_accepting; }
    bool HighDefinition() const { return m_highDefinition; }

private:
    bool HasPrinterOrAsk();
    void Print(const ArrayStruct<PrintFileData>& files, std::vector<std::wstring> failed);

    Port m_port;
    bool m_accepting = true;
    bool m_highDefinition = false;
};
