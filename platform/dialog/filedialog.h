// Open and save dialogs for files and the folder chooser: GTK 3 file
// choosers, run modally on the calling thread, which must be the thread of
// the program's GTK main loop.
//
// Without a display (GTK cannot be initialised) every dialog answers as if
// the user had cancelled.  The owner window is not known to GTK here, so the
// dialogs are not marked transient for it; they are modal for the program.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One filter entry: a name shown to the user and file-name patterns in the
// "*.pdf;*.doc;" form of the program's filter texts.
struct DialogFilter {
    std::string name;
    std::string patterns;
};

// The patterns of a filter text, split at ";" with empty pieces dropped
// ("*.png;*.jpg;" gives "*.png", "*.jpg").
std::vector<std::string> SplitFilterPatterns(const std::string& patterns);
// A pattern made to match without regard to the case of ASCII letters, as
// file names of documents from other systems often are spelled
// ("*.pdf" gives "*.[pP][dD][fF]").
std::string CaseFoldPattern(const std::string& pattern);

struct OpenDialogOptions {
    std::string title;
    DialogFilter filter;
    bool multiSelect = false;
};

// The chosen existing files (absolute paths, in the dialog's order); empty
// when cancelled.
std::vector<std::string> RunOpenDialog(const OpenDialogOptions& options);

struct SaveDialogOptions {
    std::string title;
    std::string defaultName;  // proposed file name
    DialogFilter filter;
    std::string defaultExt;  // added to a chosen name without extension ("png")
};

// The chosen path; empty when cancelled.  Overwriting an existing file is
// confirmed by the user first.  The default extension is added only when
// that names no existing file (which the user has not confirmed).
std::string RunSaveDialog(const SaveDialogOptions& options);

// The path with the default extension added when its file name has none.
std::string WithDefaultExtension(const std::string& path, const std::string& ext);

struct FolderDialogOptions {
    std::string title;
    std::string startFolder;  // shown first when it is an existing folder
    std::string acceptLabel;  // the choosing button's text; empty: GTK's own
};

// The chosen existing folder (an absolute path); empty when cancelled.  The
// user may make a new folder inside the dialog.
std::string RunFolderDialog(const FolderDialogOptions& options);

// Whether path names an existing folder (following links, as the dialog
// does).
bool IsExistingFolder(const std::string& path);

// Answers every dialog running on this thread as cancelled (the program is
// quitting under it); each Run*Dialog returns as soon as the caller's
// handler lets GTK's loop run again.  Whether one was running.  On the
// thread of the GTK main loop.
bool CancelRunningDialogs();

}  // namespace platform
