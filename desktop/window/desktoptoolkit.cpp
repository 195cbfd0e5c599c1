#include "desktop/window/desktoptoolkit.h"

#include <pugixml.hpp>

#include "desktop/uicontrol/stipctrlex.h"
#include "desktop/uicontrol/uicontrolregister.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/slogfile.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"

struct DesktopToolkit::Parts {
    // Outlives the application, which stops logging through it when it goes.
    std::unique_ptr<SOUI::SFileLogMgr> log;
    SOUI::STranslator language;
    SOUI::SAutoRefPtr<SOUI::SResProviderFiles> resources;
    SOUI::SAutoRefPtr<SOUI::SResProviderFiles> extra;
};

DesktopToolkit::DesktopToolkit(const DesktopToolkitOptions& options) : m_parts(std::make_unique<Parts>()) {
    if (!options.logName.empty()) {
        m_parts->log = std::make_unique<SOUI::SFileLogMgr>(options.logName);
        if (!options.logFolder.empty()) m_parts->log->SetLoggerPath(options.logFolder);
        m_parts->log->SetLoggerLevel(options.logLevel);
        m_parts->log->Start();
    }

    auto* factory = new SOUI::SRenderFactory;
    m_app = new SOUI::SApplication(factory, nullptr, options.windowClass.c_str(), SOUI::SUiObjectRegister());
    factory->Release();
    if (m_parts->log) {
        m_app->SetLogManager(m_parts->log.get());
        ZLOG(SOUI::LOG_LEVEL_INFO, "SetLogManager Success");
    }
    SOUI::SAutoRefPtr<SToolTipFactory> tips;
    tips.Attach(new SToolTipFactory);
    m_app->SetToolTipFactory(tips);

    SOUI::SAutoRefPtr<SOUI::STranslatorMgr> translators;
    translators.Attach(new SOUI::STranslatorMgr);
    m_app->SetTranslator(translators);

    m_parts->resources.Attach(new SOUI::SResProviderFiles);
    if (!m_parts->resources->Init(options.resourceFolder)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "the resources in %s are missing", options.resourceFolder.c_str());
        return;
    }
    m_app->LoadSystemNamedResource(m_parts->resources);
    // The skin classes first: the global definitions use them.
    RegisterUiSkinFactories(m_app);
    m_ok = m_app->AddResProvider(m_parts->resources, L"uidef:xml_init") != FALSE;

    pugi::xml_document pack;
    if (m_app->LoadXmlDocment(pack, L"lang_cn", L"translator") &&
        m_parts->language.LoadFromNode(pack.child("language"))) {
        translators->InstallTranslator(m_parts->language);
        SOUI::SetTranslator(&m_parts->language);
        m_translated = true;
    }
    RegisterUiWindowFactories(m_app);
    m_notifyCenter = new SOUI::SNotifyCenter;

    if (!options.extraResourceFolder.empty()) {
        m_parts->extra.Attach(new SOUI::SResProviderFiles);
        const bool extra = m_parts->extra->Init(options.extraResourceFolder);
        if (extra) m_app->AddResProvider(m_parts->extra, nullptr);
        m_ok = m_ok && extra;
    }
}

DesktopToolkit::~DesktopToolkit() {
    delete m_notifyCenter;
    if (m_translated) SOUI::SetTranslator(nullptr);
    delete m_app;
}
