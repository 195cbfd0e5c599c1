// The entry of the desktop program: the single instance and the hand-over
// of a second start's arguments, the crash report, the toolkit application
// (log, translator, resources, skins, the program's control classes), the
// main window with its tray icon, the message loop and the teardown.
#pragma once

#include <string>
#include <vector>

namespace SOUI {
class SApplication;
class SNotifyCenter;
}  // namespace SOUI

// The toolkit as the program sets it up, in this order: the log (level from
// "log_level"), the application with the render factory and tooltips, the
// translator manager, the system resources, the program's skin classes, the
// resources with the global definitions, the language pack, the program's
// control classes, the notify centre.  Made on the UI thread; the
// destructor tears it down in reverse order.
class DesktopToolkit {
public:
    // resourceFolder: the folder of resources.idx.
    explicit DesktopToolkit(const std::string& resourceFolder);
    ~DesktopToolkit();
    DesktopToolkit(const DesktopToolkit&) = delete;
    DesktopToolkit& operator=(const DesktopToolkit&) = delete;
    // Whether the resources loaded (without them no window can be made).
    bool Ok() const { return m_ok; }
    // Whether the language pack was installed.
    bool Translated() const { return m_translated; }
    SOUI::SApplication* App() const { return m_app; }

private:
    struct Parts;
    Parts* m_parts;
    SOUI::SApplication* m_app = nullptr;
    SOUI::SNotifyCenter* m_notifyCenter = nullptr;
    bool m_ok = false;
    bool m_translated = false;
};

// Runs the program with its arguments (argv[1] onwards).  Exit code: -1
// when the single-instance object cannot be made, 0 for a second start
// (after the hand-over), else the message loop's result.
int RunDesktopProgram(const std::vector<std::string>& args);

// A second start: hands the arguments to the running program's main
// window.  False when no main window answers.
bool HandOverToRunningProgram(const std::vector<std::string>& args);
