// CMainAddFiles: the main window's road of documents to print: the add
// buttons, drops on the window, the documents of starts and hand-overs and
// printer posters, through the rules of CAddFileRoad (desktop/addfile/
// addfileroad.h) to the print-settings dialog, modal over the window.
//
// It owns the road (made on first use), the starter of paid orders and the
// documents of starts and hand-overs waiting for a signed-in user.  UI
// thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/addfile/addfileroad.h"
#include "desktop/addfile/droptarget.h"
#include "desktop/window/windowkit.h"

class PaidPrintStarter;

// What the road needs of the main window besides the window itself.
struct MainAddFilesPort {
    std::function<void(const SOUI::SStringW& text, int type)> toast;
    std::function<void()> addPrinter;       // the "Add device" road
    std::function<void()> refreshPrinters;  // the printer list again
    std::function<void()> refreshJobs;      // the print queue again
};

class CMainAddFiles : public IFileDropHandler {
public:
    CMainAddFiles(CZarixWindow& window, MainAddFilesPort port);
    ~CMainAddFiles() override;
    CMainAddFiles(const CMainAddFiles&) = delete;
    CMainAddFiles& operator=(const CMainAddFiles&) = delete;

    // "btn_drag", "empty_panel" and "mclv_print_list" take files from now.
    void RegisterDrops();
    // The open-file road; highDefinition for the "HD printing" tile.
    void AddByChoosing(bool highDefinition = false);
    // A printer's poster from the fast-print code's dialog.
    void PrintPoster(int64_t printerId);
    // The documents of a start or a hand-over wait for the printing road
    // (oldest first); Print sends them down it once a user is signed in.
    void Queue(std::vector<std::wstring> files);
    void PrintQueued();
    std::vector<std::vector<std::wstring>> Queued() const { return {m_queued.begin(), m_queued.end()}; }

    // IFileDropHandler
    bool CanDrop() override;
    void OnDropFiles(const std::vector<std::wstring>& names, SOUI::SWindow* target) override;

private:
    CAddFileRoad& Road();
    // Where the road ends: the print-settings dialog with the converted
    // documents and the paths that failed to convert.  Answers whether the
    // user chose scan printing there (then the scan-print notice follows).
    bool OpenPrintSettings(const ArrayStruct<PrintFileData>& files, std::vector<std::wstring> failedPaths,
                           bool highDefinition);

    CZarixWindow& m_window;
    MainAddFilesPort m_port;
    std::unique_ptr<CAddFileRoad> m_road;
    // Prints paid orders after the pay dialog has ended (its failures are
    // shown here); made on first use.
    std::unique_ptr<PaidPrintStarter> m_paidPrint;
    std::deque<std::vector<std::wstring>> m_queued;
    bool m_printing = false;  // PrintQueued runs (a dialog's loop may call it again)
};
