// CPrinterQrcodeDlg: "Fast printing code" ("LAYOUT:XML_PRINTER_QRCODE",
// translation context "qrcode"): one cloud printer's fast-print code, on
// or off, a new code, whether a poster is printed with each new code, save
// as and copy of the code image, and the poster print through the main
// window.  Always ends with kEndCancel.  The rules are in qrcoderules.h;
// the three code tasks run on the window kit, so no result reaches the
// dialog after its end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/records/printerrecords.h"
#include "common/task/asynctask.h"
#include "desktop/printer/qrcoderules.h"
#include "desktop/window/windowkit.h"
#include "platform/soui/ui/scontrols.h"
#include "task/printertask.h"
#include "task/taskresult.h"

// What the dialog reaches outside itself; a member left empty takes the
// program's own way, tests fill them.
struct QrDialogOutside {
    // Makes the image fetch (TASK_TYPE_PRINTER_QR_CODE) for the printer.
    std::function<TaskPtrOf<CPrinterQrCodeTask>(ITaskSink* sink, const _HostPrinterInfo& printer)> makeFetch;
    // Makes the change of a type (TASK_TYPE_PRINTER_REFRESH_QR_CODE with the
    // poster flag, _SET_QR_CODE_STATUS) for the printer; both report alike.
    std::function<TaskPtrOf<CPrinterSetQrCodeTaskStatus>(int type, ITaskSink* sink,
                                                         const _HostPrinterInfo& printer, bool poster)>
        makeChange;
    // Asks before a new code is made; true on OK.
    std::function<bool(SOUI::HWND owner)> confirmNewCode;
    // Puts the image file on the clipboard.
    std::function<bool(const std::wstring& path)> copyImage;
    // Save as: 1 saved, 0 failed, 2 cancelled.
    std::function<int(const std::wstring& path, const std::wstring& defaultName, SOUI::HWND owner)> saveAs;
    // Has the main window print the printer's poster (once this dialog ends).
    // Required for the poster link; without it the link only closes.
    std::function<void(int64_t printerId)> printPoster;
    // Tells the rest of the program the printer's new on/off state.
    std::function<void(const _HostPrinterInfo& printer)> updatePrinter;
    // Sees every task result after the dialog (the main window's details).
    std::function<void(int type, int code, const _HostPrinterInfo& printer)> forward;
};

// The printer's fast-print code image (its stored picture) copied to the
// clipboard or saved under a chosen name, with the toast over owner that
// says how it went.  The dialog and the main window's printer details both
// offer them; copyImage and saveAs as in QrDialogOutside (null: the
// program's own).
void CopyPrinterQrCodeImage(SOUI::HWND owner, int scale, const _HostPrinterInfo& printer,
                            const std::function<bool(const std::wstring& path)>& copyImage = nullptr);
void SavePrinterQrCodeImage(SOUI::HWND owner, int scale, const _HostPrinterInfo& printer,
                            const std::function<int(const std::wstring& path, const std::wstring& defaultName,
                                                    SOUI::HWND owner)>& saveAs = nullptr);

// The "Save as"/"Copy" overlay of a code picture follows the pointer: while
// area is visible, mask shows when the pointer (at, host coordinates) lies
// inside area, the code is enabled and image holds a picture, and hides
// otherwise.
void FollowQrCodeHover(SOUI::SWindow* area, SOUI::SWindow* mask, SOUI::SImageWnd* image, SOUI::CPoint at,
                       bool enabled);

class CPrinterQrcodeDlg : public CZarixDialog {
public:
    CPrinterQrcodeDlg(_HostPrinterInfo printer, QrDialogOutside outside = {});

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const _HostPrinterInfo& Printer() const { return m_printer; }
    QrLayer Layer() const { return m_layer; }
    bool StoredPrintPoster() const { return m_printPoster; }

private:
    void OnInitDialog() override;
    // The code is shown once the mailbox is open: a missing image starts a
    // task whose result comes through it.
    void OnOpened() override;
    // "Save"/"Copy" over the code under the pointer.
    void OnPointerMoved(SOUI::CPoint at) override;
    void Run(QrAction action);
    // Shows the code of a record: its layer, the image, a fetch when the
    // image is missing.
    void ShowCode(const _HostPrinterInfo& printer);
    void SetLayer(QrLayer layer);
    void UpdateOk();
    void Apply();
    void NewCode();
    void Copy();
    void Save();
    void OnResult(int type, int code, CTask& task);
    void Post(int type, const _HostPrinterInfo& printer, bool poster = false);
    void Toast(const wchar_t* text, const wchar_t* context, int type);
    bool Checked(const wchar_t* name);

    _HostPrinterInfo m_printer;
    QrDialogOutside m_outside;
    std::string m_userId;
    bool m_printPoster = true;
    QrLayer m_layer = QrLayer::NotEnabled;
};

// The main window's entry: runs the dialog modally over owner for the
// printer; printPoster and forward as in QrDialogOutside.
int RunPrinterQrcodeDialog(SOUI::HWND owner, const _HostPrinterInfo& printer,
                           std::function<void(int64_t printerId)> printPoster,
                           std::function<void(int type, int code, const _HostPrinterInfo& printer)> forward);
