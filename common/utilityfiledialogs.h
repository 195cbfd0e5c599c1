// The program's file dialogs (CUtility::IFileDialogs) as GTK file choosers.
// Header only, so that the dialog layer does not link the core library: the
// desktop program, which links both, installs one at start-up:
//     static GtkUtilityFileDialogs dialogs;
//     CUtility::SetFileDialogs(&dialogs);
#pragma once

#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/dialog/filedialog.h"

class GtkUtilityFileDialogs : public CUtility::IFileDialogs {
public:
    std::vector<std::wstring> Open(SOUI::HWND, const CUtility::FileFilter& filter,
                                   bool multiSelect) override {
        platform::OpenDialogOptions options;
        options.filter = {WideToUtf8(filter.description), WideToUtf8(filter.patterns)};
        options.multiSelect = multiSelect;
        std::vector<std::wstring> result;
        for (const auto& path : platform::RunOpenDialog(options)) result.push_back(Utf8ToWide(path));
        return result;
    }
    std::wstring Save(SOUI::HWND, const std::wstring& defaultName, const CUtility::FileFilter& filter,
                      const std::wstring& defaultExt) override {
        platform::SaveDialogOptions options;
        options.defaultName = WideToUtf8(defaultName);
        options.filter = {WideToUtf8(filter.description), WideToUtf8(filter.patterns)};
        options.defaultExt = WideToUtf8(defaultExt);
        return Utf8ToWide(platform::RunSaveDialog(options));
    }
};
