#include "setup/setuptoolkit.h"

#include <dlfcn.h>

#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"

struct CSetupToolkit::Parts {
    SOUI::STranslator language;
    SOUI::SAutoRefPtr<SOUI::SResProviderFiles> resources;
};

std::string CSetupToolkit::DefaultResourceFolder() {
    Dl_info info{};
    static const int kAnchor = 0;
    if (::dladdr(&kAnchor, &info) == 0 || !info.dli_fname) return {};
    std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    return file.substr(0, slash) + "/resources";
}

CSetupToolkit::CSetupToolkit(const SetupToolkitOptions& options) : m_parts(std::make_unique<Parts>()) {
    auto* factory = new SOUI::SRenderFactory;
    m_app =
        new SOUI::SApplication(factory, nullptr, L"Zarix_ZarixPrinterSetup_Class", SOUI::SUiObjectRegister());
    factory->Release();

    SOUI::SAutoRefPtr<SOUI::STranslatorMgr> translators;
    translators.Attach(new SOUI::STranslatorMgr);
    m_app->SetTranslator(translators);

    const std::string folder =
        options.resourceFolder.empty() ? DefaultResourceFolder() : options.resourceFolder;
    m_parts->resources.Attach(new SOUI::SResProviderFiles);
    if (folder.empty() || !m_parts->resources->Init(folder)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "setup: the resources in %s are missing", folder.c_str());
        return;
    }
    m_app->LoadSystemNamedResource(m_parts->resources);
    m_ok = m_app->AddResProvider(m_parts->resources, L"uidef:xml_setup_init") != FALSE;

    pugi::xml_document pack;
    if (m_app->LoadXmlDocment(pack, L"lang_cn", L"translator") &&
        m_parts->language.LoadFromNode(pack.child("language"))) {
        translators->InstallTranslator(m_parts->language);
        SOUI::SetTranslator(&m_parts->language);
        m_translated = true;
    }
}

CSetupToolkit::~CSetupToolkit() {
    if (m_translated) SOUI::SetTranslator(nullptr);
    delete m_app;
}
