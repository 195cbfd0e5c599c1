// The toolkit as the setup wizard sets it up on its own thread: the
// application with the render factory, the translator with the Chinese
// language pack, the system resources (the message box) and the wizard's own
// UI definition "uidef:xml_setup_init" (fonts and skins of the toolkit's own
// classes: the setup loads no class of the desktop program).  Made and torn
// down on the wizard thread.
#pragma once

#include <memory>
#include <string>

namespace SOUI {
class SApplication;
}  // namespace SOUI

struct SetupToolkitOptions {
    // The folder of resources.idx; empty: "resources" beside the library
    // (or the program) that holds this code.
    std::string resourceFolder;
};

class CSetupToolkit {
public:
    explicit CSetupToolkit(const SetupToolkitOptions& options);
    ~CSetupToolkit();
    CSetupToolkit(const CSetupToolkit&) = delete;
    CSetupToolkit& operator=(const CSetupToolkit&) = delete;

    // Whether the resources and the UI definition loaded (no window can be
    // made otherwise).
    bool Ok() const { return m_ok; }
    bool Translated() const { return m_translated; }
    SOUI::SApplication* App() const { return m_app; }

    // The folder "resources" beside the file this code was loaded from.
    static std::string DefaultResourceFolder();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    SOUI::SApplication* m_app = nullptr;
    bool m_ok = false;
    bool m_translated = false;
};
