/*
 * Fetches the advertisement after a sign-in and decides whether it appears. Schedule arms the
 * timer, Fetch posts the task, and OnAdvert stores the reply, checks the show rule and shows the
 * picture. Whether the advert is on is kept in the image control's own visible flag, apart from
 * the decoded picture: DropPicture frees the picture and leaves the flag, and RestorePicture
 * relies on that flag to decode it again.
 */
#include "desktop/main/mainadvert.h"

#include <memory>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/main/mainpanels.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"
#include "task/adverttask.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace {

// The sign-in's lists go first; the advert follows after this delay.
constexpr SOUI::UINT kAdvertDelayMs = 2000;

}  // namespace

CMainAdvert::CMainAdvert(CZarixWindow& window, std::function<bool()> quitting)
    : m_window(window), m_quitting(std::move(quitting)) {}

void CMainAdvert::ShowControls(bool shown) {
    if (SOUI::SWindow* image = m_window.Ctl(L"img_advertise")) image->SetVisible(shown ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* close = m_window.Ctl(L"btn_advertise_close"))
        close->SetVisible(shown ? TRUE : FALSE, TRUE);
}

void CMainAdvert::Schedule() {
    // Has to come before SetTimer, since Hide kills the same timer. A second sign-in within the
    // delay therefore starts the two seconds afresh.
    Hide();
    m_window.SetTimer(kTimerId, kAdvertDelayMs);
}

void CMainAdvert::Hide() {
    m_window.KillTimer(kTimerId);
    ShowControls(false);
    DropPicture();
}

void CMainAdvert::DropPicture() {
    if (auto* image = m_window.FindChildByName2<SOUI::SImageWnd>(L"img_advertise")) image->ClearImage();
}

void CMainAdvert::RestorePicture() {
    auto* image = m_window.FindChildByName2<SOUI::SImageWnd>(L"img_advertise");
    // FALSE asks for the control's own flag, without its parents. A hidden advert stays away, and
    // a picture still in place is not decoded twice.
    if (!image || !image->IsVisible(FALSE) || image->GetImage()) return;
    // A picture removed from the cache meanwhile takes the advert away.
    if (!ShowPictureIn(image, m_advert.localImagePath)) ShowControls(false);
}

void CMainAdvert::Fetch() {
    // Stops the repeating timer, so one Schedule leads to at most one fetch. The sign-in is tested
    // again because it may have ended during the delay.
    m_window.KillTimer(kTimerId);
    if (!CUserInfo::IsLogin() || m_quitting()) return;
    m_window.Tasks().Post(std::make_unique<CGetAdvertiseTask>(CWindowTasks::Sink()),
                          [this](const TaskResultOf<CGetAdvertiseTask>& r) { OnAdvert(r); });
}

void CMainAdvert::OnAdvert(const TaskResultOf<CGetAdvertiseTask>& result) {
    // A failure carries the list reply, not an advert: nothing to show.
    if (!result.Succeeded()) return;
    if (!result.data || result.data->localImagePath.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "GetAdvertise wstring is null");
        return;
    }
    // Stored before the show rule is checked, so Advert() also returns an advert that was not due.
    m_advert = *result.data;
    const std::string userId = CUserInfo::GetUserInfo().userId;
    if (!IsAdvertDue(m_advert.showType, CUtility::GetAdShowTime(m_advert.id, userId),
                     CUtility::GetTimestampMs()))
        return;
    // A picture that does not decode is neither shown nor counted.
    if (!ShowPictureIn(m_window.Ctl(L"img_advertise"), m_advert.localImagePath)) return;
    ShowControls(true);
    // A window in the tray shows no picture: it is decoded again when the
    // window shows.
    if (!m_window.IsWindowVisible() || m_window.IsIconic()) DropPicture();
    // Reached only once the picture has decoded, and also when the window is in the tray. The time
    // is kept per advert and user, and IsAdvertDue reads it at the next fetch.
    CUtility::SetAdShowTime(m_advert.id, userId);
    CUtility::ReportUsage(L"200021", SOUI::SStringW(Utf8ToWide(userId)));
}

void CMainAdvert::OnClick() {
    CUtility::ReportUsage(L"200022", SOUI::SStringW(Utf8ToWide(CUserInfo::GetUserInfo().userId)));
    // The click is reported first, whatever the link; an empty result from AdvertPageOf means that
    // nothing opens.
    const std::string page = AdvertPageOf(m_advert.hyperLink);
    if (!page.empty()) CLoginUtil::OpenURL(Utf8ToWide(page));
}

bool ShowPictureIn(SOUI::SWindow* control, const std::wstring& path, bool sharp) {
    auto* image = dynamic_cast<SOUI::SImageWnd*>(control);
    SOUI::SRenderFactory* factory = SOUI::GetRenderFactory();
    // A null control fails the cast above and ends here too, so callers may pass the result of a
    // lookup untested.
    if (!image || !factory || path.empty()) return false;
    SOUI::SAutoRefPtr<SOUI::IBitmap> picture;
    picture.Attach(factory->LoadBitmapFromFile(WideToUtf8(path)));
    if (!picture) return false;
    image->SetImage(picture, sharp ? SOUI::kFilterNone : SOUI::kFilterHigh);
    return true;
}
