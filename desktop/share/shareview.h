// What the sharing dialogs' views have in common: the printer header (the
// printer's dialogs show it too), the
// one visible panel of three, and putting a picture file on the clipboard.
#pragma once

#include <functional>
#include <string>

#include "common/records/printerrecords.h"
#include "desktop/share/sharerules.h"
#include "desktop/window/windowkit.h"

// The printer's header of a dialog (the sharing dialogs, the printer's
// scope and QR code dialogs): "text" (alias or name as typed, also the
// tooltip), "tip" (the capability line) and, where the layout has it, the
// skin of "printer_ico".
void FillPrinterHeader(CZarixDialog& dlg, const _HostPrinterInfo& printer);

// Shows "share_panel", "loading_panel" or "error_panel" and hides the other
// two.
void ShowSharePanel(CZarixDialog& dlg, SharePanel panel);

// Puts the picture in the file on the clipboard as a PNG image: false when
// the file cannot be read or decoded, or the clipboard refuses it.
bool CopyImageFileToClipboard(const std::wstring& path);

// The picture file decoded into the image control, scaled by nearest
// pixel; the control is emptied when the file does not decode.
void ShowPictureFile(SOUI::SWindow* image, const std::wstring& path);

// How a sharing dialog shows a toast (text already translated, ToastType);
// the program's is ShowToast over the dialog at its scale, tests watch.
using ShareToaster = std::function<void(const SOUI::SStringW& text, int type)>;
ShareToaster DialogToaster(CZarixDialog& dlg);
