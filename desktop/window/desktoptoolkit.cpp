#include "desktop/window/desktoptoolkit.h"

#include "desktop/uicontrol/stipctrlex.h"
#include "desktop/uicontrol/uicontrolregister.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/slogfile.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/ui/stoolkitstart.h"

struct DesktopToolkit::Parts {
    // Outlives the application, which stops logging through it when it goes.
    std::unique_ptr<SOUI::SFileLogMgr> log;
    std::unique_ptr<SOUI::SToolkitStart> start;
    SOUI::SAutoRefPtr<SOUI::SResProviderFiles> extra;
};

DesktopToolkit::DesktopToolkit(const DesktopToolkitOptions& options) : m_parts(std::make_unique<Parts>()) {
    if (!options.logName.empty()) {
        m_parts->log = std::make_unique<SOUI::SFileLogMgr>(options.logName);
        if (!options.logFolder.empty()) m_parts->log->SetLoggerPath(options.logFolder);
        m_parts->log->SetLoggerLevel(options.logLevel);
        m_parts->log->Start();
    }

    SOUI::SToolkitStartOptions start;
    start.resourceFolder = options.resourceFolder;
    start.windowClass = options.windowClass;
    start.definition = L"uidef:xml_init";
    start.onCreated = [this](SOUI::SApplication* app) {
        if (m_parts->log) {
            app->SetLogManager(m_parts->log.get());
            ZLOG(SOUI::LOG_LEVEL_INFO, "SetLogManager Success");
        }
        SOUI::SAutoRefPtr<SToolTipFactory> tips;
        tips.Attach(new SToolTipFactory);
        app->SetToolTipFactory(tips);
    };
    // The skin classes first: the global definitions use them.
    start.beforeDefinitions = [](SOUI::SApplication* app) { RegisterUiSkinFactories(app); };
    m_parts->start = std::make_unique<SOUI::SToolkitStart>(start);
    m_app = m_parts->start->App();
    m_translated = m_parts->start->Translated();
    m_ok = m_parts->start->Ok();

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
    m_parts->start.reset();
}
