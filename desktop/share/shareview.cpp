/*
 * Fills the controls the sharing dialogs have in common and moves picture files to the screen or
 * the clipboard. Both picture paths read the file whole within a size bound and decode it from
 * memory; they differ in what failure does, as the clipboard path answers false and the display
 * path empties the control. Controls are looked up by name and skipped when the layout lacks them.
 */
#include "desktop/share/shareview.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/textencoding.h"
#include "desktop/adapter/adapterbase.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/window/dialogrules.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"

namespace {

// Bounds what a picture file may hold before it is read whole.
constexpr std::streamsize kMaxPictureBytes = 16 * 1024 * 1024;

bool ReadPicture(const std::wstring& path, std::string& bytes) {
    // Opened at its end, so that tellg gives the size. A failed tellg gives -1, which the check
    // below rejects together with empty files.
    std::ifstream in(WideToUtf8(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamsize size = in.tellg();
    if (size <= 0 || size > kMaxPictureBytes) return false;
    in.seekg(0);
    bytes.assign(static_cast<size_t>(size), '\0');
    // A file that became shorter since it was measured makes the read fail, so the padded bytes
    // are not taken for a picture.
    return static_cast<bool>(in.read(bytes.data(), size));
}

// Null when there is no render factory or the bytes do not decode. Callers hand the result to
// Attach, which takes over its reference.
SOUI::IBitmap* DecodePicture(const std::string& bytes) {
    SOUI::SRenderFactory* factory = SOUI::GetRenderFactory();
    return factory ? factory->LoadBitmapFromMemory(bytes) : nullptr;
}

bool IsPngSignature(const std::string& bytes) {
    return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
}

}  // namespace

void FillPrinterHeader(CZarixDialog& dlg, const _HostPrinterInfo& printer) {
    const PrinterHeading heading = PrinterHeadingOf(printer);
    if (SOUI::SWindow* text = dlg.Ctl(L"text")) {
        // A label takes "&" as the mark of an underlined key.
        text->SetWindowText(adapter::DoubleAmpersands(heading.name));
        text->SetToolTipText(heading.name);
    }
    if (SOUI::SWindow* tip = dlg.Ctl(L"tip")) tip->SetWindowText(PrinterSummaryOf(printer));
    if (SOUI::SWindow* icon = dlg.Ctl(L"printer_ico")) icon->SetAttribute(L"skin", heading.iconSkin, FALSE);
}

void ShowSharePanel(CZarixDialog& dlg, SharePanel panel) {
    const struct {
        const wchar_t* name;
        SharePanel panel;
    } panels[] = {{L"share_panel", SharePanel::Share},
                  {L"loading_panel", SharePanel::Loading},
                  {L"error_panel", SharePanel::Error}};
    for (const auto& p : panels)
        if (SOUI::SWindow* w = dlg.Ctl(p.name)) w->SetVisible(p.panel == panel ? TRUE : FALSE, TRUE);
}

bool CopyImageFileToClipboard(const std::wstring& path) {
    std::string bytes;
    if (!ReadPicture(path, bytes)) return false;
    SOUI::SAutoRefPtr<SOUI::IBitmap> bitmap;
    bitmap.Attach(DecodePicture(bytes));
    // Decoding comes first even for a PNG, so a damaged file that merely starts with the signature
    // does not reach the clipboard.
    if (!bitmap) return false;
    SOUI::ISClipboard* clipboard = SOUI::GetWndBackend() ? SOUI::GetWndBackend()->GetClipboard() : nullptr;
    if (!clipboard) return false;
    if (IsPngSignature(bytes)) return clipboard->SetImagePng(bytes);
    // Another format: the clipboard carries PNG, so the decoded picture is
    // written as one through a private temporary file.
    std::error_code error;
    std::string name = (std::filesystem::temp_directory_path(error) / "zarix-clip-XXXXXX").string();
    // Checked before mkstemp: without a temporary folder the name would be relative and the file
    // would land in the working folder.
    if (error) return false;
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    // mkstemp has replaced the X's in name and created the file; only the name is needed from here
    // on, since saving and reading back go by path.
    close(fd);
    std::string png;
    const bool saved = bitmap->SaveToPng(name) && ReadPicture(Utf8ToWide(name), png);
    // Removed whether or not the save worked; the clipboard is given the bytes already read into
    // png.
    unlink(name.c_str());
    return saved && clipboard->SetImagePng(png);
}

void ShowPictureFile(SOUI::SWindow* image, const std::wstring& path) {
    auto* picture = dynamic_cast<SOUI::SImageWnd*>(image);
    if (!picture) return;
    std::string bytes;
    SOUI::SAutoRefPtr<SOUI::IBitmap> bitmap;
    // On failure the bitmap stays null, and setting it clears a picture shown earlier.
    if (ReadPicture(path, bytes)) bitmap.Attach(DecodePicture(bytes));
    // Nearest-pixel scaling keeps a code's modules sharp for a scanner.
    picture->SetImage(bitmap, SOUI::kFilterNone);
    picture->Invalidate();
}

// The toaster keeps a reference, so the dialog must outlive it. Window handle and scale are read
// at each toast, so it can be made before the window exists.
ShareToaster DialogToaster(CZarixDialog& dlg) {
    return
        [&dlg](const SOUI::SStringW& text, int type) { ShowToast(dlg.m_hWnd, text, dlg.GetScale(), type); };
}
