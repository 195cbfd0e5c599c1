/*
 * Runs GTK's open, save and folder choosers modally and returns the chosen paths, empty when there
 * is no display or the user cancels. Each Run function builds its chooser, passes it to RunModal,
 * reads the answer while the widget still exists and then destroys it. RunModal keeps the running
 * dialogs in the list behind Running(), through which CancelRunningDialogs ends them from inside
 * their own main loops. The pattern and extension helpers are plain string functions that need no
 * display.
 */
#include "platform/dialog/filedialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cctype>

namespace platform {
namespace {

bool GtkReady() {
    // gtk_init_check is safe to repeat; it fails without a display.
    return gtk_init_check(nullptr, nullptr);
}

void AddFilter(GtkFileChooser* chooser, const DialogFilter& filter) {
    std::vector<std::string> patterns = SplitFilterPatterns(filter.patterns);
    // Without a pattern no filter is added, so the chooser shows files of every kind.
    if (patterns.empty()) return;
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.empty() ? filter.patterns.c_str() : filter.name.c_str());
    for (const auto& p : patterns) gtk_file_filter_add_pattern(f, CaseFoldPattern(p).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the filter
}

// The dialogs running now, innermost last (UI thread only).
std::vector<GtkDialog*>& Running() {
    static std::vector<GtkDialog*> running;
    return running;
}

// Runs the dialog modally; its answer.
int RunModal(GtkWidget* dialog) {
    // Listed before the run, because gtk_dialog_run spins a nested main loop from which
    // CancelRunningDialogs can be called. Nested runs return innermost first, so pop_back removes
    // this dialog's own entry.
    Running().push_back(GTK_DIALOG(dialog));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    Running().pop_back();
    return response;
}

// A button text of GTK's own, in GTK's language ("_Cancel").
const char* GtkText(const char* text) {
    return g_dgettext("gtk30", text);
}

void DestroyDialog(GtkWidget* dialog) {
    gtk_widget_destroy(dialog);
    // Let GTK finish tearing the window down before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Splits at ";" and drops empty pieces: "*.jpg;;*.png" gives "*.jpg" and "*.png", and an empty
// string gives nothing.
std::vector<std::string> SplitFilterPatterns(const std::string& patterns) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        if (end > start) out.push_back(patterns.substr(start, end - start));
        // After the last piece this is size + 1, which ends the loop.
        start = end + 1;
    }
    return out;
}

// GTK matches patterns by case, so each letter becomes a set of both its forms: "*.pdf" turns into
// "*.[pP][dD][fF]", which also finds "A.PDF".
std::string CaseFoldPattern(const std::string& pattern) {
    std::string out;
    // Taken as unsigned char because isalpha is undefined for negative values, which the bytes of
    // UTF-8 text can be where char is signed.
    for (unsigned char c : pattern) {
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Only the part after the last slash is searched for a dot. With "pdf", "/a.b/report" becomes
// "/a.b/report.pdf", while "/a/report.v2" already counts as having an extension and stays.
std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
    if (ext.empty() || path.empty() || path.back() == '/') return path;
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.find('.') == std::string::npos ? path + "." + ext : path;
}

bool CancelRunningDialogs() {
    // Works on a copy, so that a change to Running() during the responses cannot upset the
    // iteration. The innermost dialog is answered first, since an outer gtk_dialog_run cannot
    // return before the one nested in it.
    const std::vector<GtkDialog*> running = Running();
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        gtk_dialog_response(*it, GTK_RESPONSE_CANCEL);
    return !running.empty();
}

std::vector<std::string> RunOpenDialog(const OpenDialogOptions& options) {
    std::vector<std::string> result;
    if (!GtkReady()) return result;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.empty() ? nullptr : options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
        GtkText("_Cancel"), GTK_RESPONSE_CANCEL, GtkText("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiSelect);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    AddFilter(chooser, options.filter);
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* it = files; it; it = it->next) {
            auto* name = static_cast<char*>(it->data);
            // Names without a file behind them are dropped, so an accepted dialog can still give
            // an empty list. Both the strings and the list belong to the caller and are freed
            // here.
            if (name && Exists(name)) result.emplace_back(name);
            g_free(name);
        }
        g_slist_free(files);
    }
    DestroyDialog(dialog);
    return result;
}

std::string RunSaveDialog(const SaveDialogOptions& options) {
    std::string result;
    if (!GtkReady()) return result;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.empty() ? nullptr : options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        GtkText("_Cancel"), GTK_RESPONSE_CANCEL, GtkText("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!options.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, options.defaultName.c_str());
    AddFilter(chooser, options.filter);
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            result = name;
            g_free(name);
            std::string withExt = WithDefaultExtension(result, options.defaultExt);
            // GTK asked about overwriting the name as entered, not the extended one. So "report"
            // becomes "report.pdf" only if no such file exists; otherwise "report" is returned as
            // confirmed, and nobody's "report.pdf" is replaced unasked.
            if (withExt != result && !Exists(withExt)) result = withExt;
        }
    }
    DestroyDialog(dialog);
    return result;
}

bool IsExistingFolder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RunFolderDialog(const FolderDialogOptions& options) {
    std::string result;
    if (!GtkReady()) return result;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.empty() ? nullptr : options.title.c_str(), nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GtkText("_Cancel"), GTK_RESPONSE_CANCEL,
        options.acceptLabel.empty() ? GtkText("_Select") : options.acceptLabel.c_str(), GTK_RESPONSE_ACCEPT,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    // A start folder that is empty or gone is passed over, and GTK chooses where to begin.
    if (IsExistingFolder(options.startFolder))
        gtk_file_chooser_set_current_folder(chooser, options.startFolder.c_str());
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            // Checked again after the dialog, so the result is either empty or a path that was a
            // folder at this moment.
            if (IsExistingFolder(name)) result = name;
            g_free(name);
        }
    }
    DestroyDialog(dialog);
    return result;
}

}  // namespace platform
