/*
 * Builds the application and its resources in the constructor and takes them down in the
 * destructor. Missing resources end the constructor early, with an application but Ok() false, so
 * callers must check it. The language pack is optional and does not affect Ok().
 */
#include "platform/soui/ui/stoolkitstart.h"

#include <pugixml.hpp>

#include "platform/soui/core/slog.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {

namespace {
constexpr wchar_t kLanguagePackType[] = L"translator";
constexpr wchar_t kLanguagePackName[] = L"lang_cn";
}  // namespace

bool SToolkitStart::HasLanguagePack(const std::string& resourceFolder) {
    SAutoRefPtr<SResProviderFiles> resources;
    resources.Attach(new SResProviderFiles);
    // The order matters: the index is read by Init before the pack is looked up, and an empty
    // folder gives false without trying.
    return !resourceFolder.empty() && resources->Init(resourceFolder) &&
           resources->HasResource(kLanguagePackType, kLanguagePackName);
}

SToolkitStart::SToolkitStart(const SToolkitStartOptions& options) {
    auto* factory = new SRenderFactory;
    m_app = new SApplication(factory, nullptr, options.windowClass.c_str(), SUiObjectRegister());
    // Gives up the local reference only once the application has been built with the factory.
    factory->Release();
    if (options.onCreated) options.onCreated(m_app);

    SAutoRefPtr<STranslatorMgr> translators;
    translators.Attach(new STranslatorMgr);
    m_app->SetTranslator(translators);

    m_resources.Attach(new SResProviderFiles);
    if (options.resourceFolder.empty() || !m_resources->Init(options.resourceFolder)) {
        ZLOG(LOG_LEVEL_ERROR, "the resources in %s are missing", options.resourceFolder.c_str());
        return;
    }
    m_app->LoadSystemNamedResource(m_resources);
    if (options.beforeDefinitions) options.beforeDefinitions(m_app);
    m_ok = m_app->AddResProvider(m_resources, options.definition.c_str()) != FALSE;

    pugi::xml_document pack;
    if (m_app->LoadXmlDocment(pack, kLanguagePackName, kLanguagePackType) &&
        m_language.LoadFromNode(pack.child("language"))) {
        translators->InstallTranslator(m_language);
        // The translator is passed by address, which is why it is a member and not a local.
        SetTranslator(&m_language);
        m_translated = true;
    }
}

SToolkitStart::~SToolkitStart() {
    // Must come before the members are destroyed, or the global translator would point to a dead
    // m_language.
    if (m_translated) SetTranslator(nullptr);
    delete m_app;
}

}  // namespace SOUI
