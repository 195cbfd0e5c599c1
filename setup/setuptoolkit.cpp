/*
 * Starts the SOUI toolkit for the setup with its resource folder and window definition, and copies
 * the outcome into members once.
 */
#include "setup/setuptoolkit.h"

#include <dlfcn.h>

#include "platform/soui/ui/stoolkitstart.h"

struct CSetupToolkit::Parts {
    std::unique_ptr<SOUI::SToolkitStart> start;
};

std::string CSetupToolkit::DefaultResourceFolder() {
    Dl_info info{};
    static const int kAnchor = 0;
    // dladdr finds the module that holds kAnchor, so a library gets the folder beside itself, not
    // beside the program that loaded it: /a/b.so gives /a/resources.
    if (::dladdr(&kAnchor, &info) == 0 || !info.dli_fname) return {};
    std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    return file.substr(0, slash) + "/resources";
}

CSetupToolkit::CSetupToolkit(const SetupToolkitOptions& options) : m_parts(std::make_unique<Parts>()) {
    SOUI::SToolkitStartOptions start;
    start.resourceFolder = options.resourceFolder.empty() ? DefaultResourceFolder() : options.resourceFolder;
    start.windowClass = L"Zarix_ZarixPrinterSetup_Class";
    start.definition = L"uidef:xml_setup_init";
    m_parts->start = std::make_unique<SOUI::SToolkitStart>(start);
    m_app = m_parts->start->App();
    m_ok = m_parts->start->Ok();
    m_translated = m_parts->start->Translated();
}

// Defined here because unique_ptr needs the complete Parts to delete it.
CSetupToolkit::~CSetupToolkit() = default;
