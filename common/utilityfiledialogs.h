// The program's file dialogs (CUtility::IFileDialogs) as GTK file choosers.
// Header only, so that the dialog layer does not link the core library: the
// desktop program, which links both, installs one at start-up:
//     static GtkUtilityFileDialogs dialogs;
//     CUtility::SetFileDialogs(&dialogs);
#pragma once

#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/dialog/filedialog.h"
#include "platform/soui/core/stranslator.h"

// What a chooser shows, in the program's language (translation context
// "filedialog"): its title, and the filter as the name of the files with
// their patterns ("文档 (*.pdf;*.doc)"), never a bare pattern list or the
// program's file name in place of a title.
inline platform::DialogFilter ChooserFilter(const CUtility::FileFilter& filter) {
    std::wstring name = filter.description;
    if (!filter.name.empty()) {
        name = SOUI::TR(SOUI::SStringW(filter.name), L"filedialog").str();
        if (!filter.description.empty()) name += L" " + filter.description;
    }
    return {WideToUtf8(name), WideToUtf8(filter.patterns)};
}
inline platform::OpenDialogOptions ChooserOpenOptions(const CUtility::FileFilter& filter, bool multiSelect) {
    platform::OpenDialogOptions options;
    options.title = WideToUtf8(SOUI::TR(multiSelect ? L"Open files" : L"Open file", L"filedialog").str());
    options.filter = ChooserFilter(filter);
    options.multiSelect = multiSelect;
    return options;
}
inline platform::SaveDialogOptions ChooserSaveOptions(const std::wstring& defaultName,
                                                      const CUtility::FileFilter& filter,
                                                      const std::wstring& defaultExt) {
    platform::SaveDialogOptions options;
    options.title = WideToUtf8(SOUI::TR(L"Save as", L"filedialog").str());
    options.defaultName = WideToUtf8(defaultName);
    options.filter = ChooserFilter(filter);
    options.defaultExt = WideToUtf8(defaultExt);
    return options;
}

class GtkUtilityFileDialogs : public CUtility::IFileDialogs {
public:
    std::vector<std::wstring> Open(SOUI::HWND, const CUtility::FileFilter& filter,
                                   bool multiSelect) override {
        const platform::OpenDialogOptions options = ChooserOpenOptions(filter, multiSelect);
        std::vector<std::wstring> result;
        for (const auto& path : platform::RunOpenDialog(options)) result.push_back(Utf8ToWide(path));
        return result;
    }
    std::wstring Save(SOUI::HWND, const std::wstring& defaultName, const CUtility::FileFilter& filter,
                      const std::wstring& defaultExt) override {
        return Utf8ToWide(platform::RunSaveDialog(ChooserSaveOptions(defaultName, filter, defaultExt)));
    }
};
