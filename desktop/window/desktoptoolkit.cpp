#include "desktop/window/desktoptoolkit.h"

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/uicontrol/stipctrlex.h"
#include "desktop/uicontrol/surlimg.h"
#include "desktop/uicontrol/uicontrolregister.h"
#include "desktop/window/uimailbox.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/slogfile.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/ui/sskin.h"
#include "platform/soui/ui/stoolkitstart.h"

namespace {

// The hidden window the program's mailbox delivers to.
class CMailboxWnd : public SOUI::CSimpleWnd {
public:
    explicit CMailboxWnd(CUiMailbox& mailbox) : m_mailbox(mailbox) {}
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND, SOUI::UINT uMsg, SOUI::WPARAM, SOUI::LPARAM lParam,
                                    SOUI::LRESULT& lResult, SOUI::DWORD id) override {
        if (id != 0) return FALSE;
        if (uMsg == SOUI::WM_UI_CALL) {
            lResult = SOUI::RunUiCall(lParam);
            return TRUE;
        }
        if (uMsg == WM_UI_POSTED) {
            m_mailbox.RunPosted();
            lResult = 0;
            return TRUE;
        }
        return FALSE;
    }

private:
    CUiMailbox& m_mailbox;
};

// The service's two codes carry the addresses that the build settings name:
// the skins of the resources have no text of their own, and a skin without
// one draws a white square.  One skin serves every scale (it draws the code
// anew at the size it is given), so only the pool's one copy is set.
void GiveServiceCodesTheirAddresses() {
    struct Code {
        const wchar_t* skin;
        const char* setting;
    };
    for (const Code& code :
         {Code{L"skin_qrcode", "miniProgramUrl"}, Code{L"skin_wechat_qrcode", "officialAccountUrl"}}) {
        auto* qr = dynamic_cast<SOUI::SSkinQrCode*>(SOUI::GetSkinByName(code.skin, 100));
        if (!qr) continue;
        if (!qr->SetText(SOUI::SStringW(Utf8ToWide(BuildSettings::Get(code.setting)).c_str())))
            ZLOG(SOUI::LOG_LEVEL_WARN, "the address of %s cannot be drawn as a QR code", code.setting);
    }
}

}  // namespace

struct DesktopToolkit::Parts {
    // Outlives the application, which stops logging through it when it goes.
    std::unique_ptr<SOUI::SFileLogMgr> log;
    std::unique_ptr<SOUI::SToolkitStart> start;
    SOUI::SAutoRefPtr<SOUI::SResProviderFiles> extra;
    std::shared_ptr<CUiMailbox> mailbox = CUiMailbox::Create();
    std::unique_ptr<CMailboxWnd> mailboxWnd;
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
    if (m_ok) GiveServiceCodesTheirAddresses();
    m_notifyCenter = new SOUI::SNotifyCenter;

    m_parts->mailboxWnd = std::make_unique<CMailboxWnd>(*m_parts->mailbox);
    if (SOUI::HWND hWnd = m_parts->mailboxWnd->Create(L"program_mailbox", 0, 0, 0, 0, 0, 0, nullptr))
        m_parts->mailbox->Open(hWnd);
    SUrlImageLoader::Instance().SetDelivery(
        [mailbox = m_parts->mailbox](const std::function<void()>& call) { return mailbox->Send(call); });

    if (!options.extraResourceFolder.empty()) {
        m_parts->extra.Attach(new SOUI::SResProviderFiles);
        const bool extra = m_parts->extra->Init(options.extraResourceFolder);
        if (extra) m_app->AddResProvider(m_parts->extra, nullptr);
        m_ok = m_ok && extra;
    }
}

DesktopToolkit::~DesktopToolkit() {
    // The downloads still running deliver to nobody from here on.
    SUrlImageLoader::Instance().SetDelivery(nullptr);
    m_parts->mailbox->Close();
    if (m_parts->mailboxWnd && m_parts->mailboxWnd->IsWindow()) m_parts->mailboxWnd->DestroyWindow();
    m_parts->mailboxWnd.reset();
    delete m_notifyCenter;
    m_parts->start.reset();
}

const std::shared_ptr<CUiMailbox>& DesktopToolkit::Mailbox() const {
    return m_parts->mailbox;
}
