// The toolkit as the desktop program sets it up, written once for the
// program and for the window tests, in this order: the log (when asked
// for), the application with the render factory and tooltips, the
// translator manager, the system resources, the program's skin classes, the
// resources with the global definitions, the language pack, the program's
// control classes, the notify centre, and last a provider of extra
// resources (the tests' own layouts).  Made on the UI thread; the
// destructor tears it down in reverse order.
//
// It also keeps the program's mailbox (uimailbox.h) for the workers that
// serve no one window: the controls' own downloads (the URL images) reach
// the UI thread through it.
#pragma once

#include <memory>
#include <string>

class CUiMailbox;

namespace SOUI {
class SApplication;
class SNotifyCenter;
}  // namespace SOUI

struct DesktopToolkitOptions {
    // The folder of resources.idx (required).
    std::string resourceFolder;
    // The program's log: its name ("ZarixPrinter"), folder and level.  An
    // empty name keeps the toolkit's log off (the tests).
    std::string logName;
    std::string logFolder;
    int logLevel = 0;
    // The application's window class name.
    std::wstring windowClass = L"ZarixPrinter_Class";
    // A folder with a resources.idx of its own, looked up after the
    // program's resources; empty for none.
    std::string extraResourceFolder;
};

class DesktopToolkit {
public:
    explicit DesktopToolkit(const DesktopToolkitOptions& options);
    ~DesktopToolkit();
    DesktopToolkit(const DesktopToolkit&) = delete;
    DesktopToolkit& operator=(const DesktopToolkit&) = delete;
    // Whether the resources loaded (without them no window can be made),
    // the extra ones included when asked for.
    bool Ok() const { return m_ok; }
    // Whether the language pack was installed.
    bool Translated() const { return m_translated; }
    SOUI::SApplication* App() const { return m_app; }
    // The program's mailbox, open while the toolkit stands.
    const std::shared_ptr<CUiMailbox>& Mailbox() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    SOUI::SApplication* m_app = nullptr;
    SOUI::SNotifyCenter* m_notifyCenter = nullptr;
    bool m_ok = false;
    bool m_translated = false;
};
