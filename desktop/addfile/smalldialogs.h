// The two small dialogs of the printing road:
//
//   CScanTipDlg   the notice after a print with scan printing
//                 ("LAYOUT:XML_SCAN", context "scan_print"): the job waits
//                 until the user scans the printer's code; OK, the close
//                 button and the main window's close end it with kEndCancel.
//   CPasswordDlg  the permission password of a protected PDF
//                 ("LAYOUT:XML_PASSWORD", texts in Chinese as they stand):
//                 kEndOk once the document component accepted the password,
//                 kEndCancel on Cancel or close.  When the component cannot
//                 make the check it fails closed: the dialog says so and
//                 stays open.
#pragma once

#include <functional>
#include <string>

#include "desktop/window/routetable.h"
#include "desktop/window/windowkit.h"

enum class ScanTipAction { Close };
const RouteTable<ScanTipAction>& ScanTipRoutes();

class CScanTipDlg : public CZarixDialog {
public:
    CScanTipDlg();
    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
};

// Runs the notice over owner (the main window), so that a window manager
// puts it on top of the window it was opened from.
void RunScanTip(SOUI::HWND owner);

enum class PasswordAction { Close, Check };
const RouteTable<PasswordAction>& PasswordRoutes();

// What a password comes to.  The component answers LoadDocument with the
// password: 0 opened, 3 still locked (a wrong password), 11 opened but the
// owner does not allow printing with it (the permission check failed);
// -3 (the component is missing) and any other failure mean no check could
// be made.
enum class PasswordVerdict { Accepted, Wrong, Unchecked };
PasswordVerdict PasswordVerdictOf(const std::wstring& password, int loadResult);

class CPasswordDlg : public CZarixDialog {
public:
    // Opens path with a password; answers LoadDocument's result (tests give
    // their own, the program the document component).
    using Opener = std::function<int(const std::wstring& path, const std::wstring& password)>;

    explicit CPasswordDlg(std::wstring path, Opener open = nullptr);
    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;
    // Not ended by the main window's close: the dialog answers only its
    // own buttons.
    void OnMainWindowClose() override {}
    void CheckPassword();

    std::wstring m_path;
    Opener m_open;
};
