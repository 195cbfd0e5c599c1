// The main window's advertisement: fetched two seconds after a sign-in,
// shown at the foot of the left panel by its show rule (desktop/main/
// mainpanels.h), and opened on a click when its link is a page of the cloud.
// Its decoded picture (about 0.3 MiB) is kept only while the window shows:
// the program spends most of its life in the tray.
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/main/maindlg.h"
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

void ShowAdvertControls(SOUI::SWindow* image, SOUI::SWindow* close, bool shown) {
    if (image) image->SetVisible(shown ? TRUE : FALSE, TRUE);
    if (close) close->SetVisible(shown ? TRUE : FALSE, TRUE);
}

}  // namespace

void CMainDlg::ScheduleAdvert() {
    HideAdvert();
    SetTimer(kAdvertTimerId, kAdvertDelayMs);
}

void CMainDlg::HideAdvert() {
    KillTimer(kAdvertTimerId);
    ShowAdvertControls(Find(L"img_advertise"), Find(L"btn_advertise_close"), false);
    DropAdvertPicture();
}

void CMainDlg::DropAdvertPicture() {
    if (auto* image = FindChildByName2<SOUI::SImageWnd>(L"img_advertise")) image->ClearImage();
}

void CMainDlg::RestoreAdvertPicture() {
    auto* image = FindChildByName2<SOUI::SImageWnd>(L"img_advertise");
    if (!image || !image->IsVisible(FALSE) || image->GetImage()) return;
    // A picture removed from the cache meanwhile takes the advert away.
    if (!ShowPictureFile(L"img_advertise", m_advert.localImagePath))
        ShowAdvertControls(image, Find(L"btn_advertise_close"), false);
}

void CMainDlg::FetchAdvert() {
    KillTimer(kAdvertTimerId);
    if (!CUserInfo::IsLogin()) return;
    Post(new CGetAdvertiseTask(CWindowTasks::Sink()),
         [this](const TaskResultOf<CGetAdvertiseTask>& r) { OnAdvert(r); });
}

void CMainDlg::OnAdvert(const TaskResultOf<CGetAdvertiseTask>& result) {
    if (!result.Succeeded()) return;
    if (!result.data || result.data->localImagePath.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "GetAdvertise wstring is null");
        return;
    }
    m_advert = *result.data;
    const std::string userId = CUserInfo::GetUserInfo().userId;
    if (!IsAdvertDue(m_advert.showType, CUtility::GetAdShowTime(m_advert.id, userId),
                     CUtility::GetTimestampMs()))
        return;
    // A picture that does not decode is neither shown nor counted.
    if (!ShowPictureFile(L"img_advertise", m_advert.localImagePath)) return;
    ShowAdvertControls(Find(L"img_advertise"), Find(L"btn_advertise_close"), true);
    // A window in the tray shows no picture: it is decoded again when the
    // window shows.
    if (!IsWindowVisible() || IsIconic()) DropAdvertPicture();
    CUtility::SetAdShowTime(m_advert.id, userId);
    CUtility::ReportUsage(L"200021", SOUI::SStringW(Utf8ToWide(userId)));
}

void CMainDlg::OnAdvertClick() {
    CUtility::ReportUsage(L"200022", SOUI::SStringW(Utf8ToWide(CUserInfo::GetUserInfo().userId)));
    const std::string page = AdvertPageOf(m_advert.hyperLink);
    if (!page.empty()) CLoginUtil::OpenURL(Utf8ToWide(page));
}

bool CMainDlg::ShowPictureFile(const wchar_t* control, const std::wstring& path, bool sharp) {
    auto* image = FindChildByName2<SOUI::SImageWnd>(control);
    SOUI::SRenderFactory* factory = SOUI::GetRenderFactory();
    if (!image || !factory || path.empty()) return false;
    SOUI::SAutoRefPtr<SOUI::IBitmap> picture;
    picture.Attach(factory->LoadBitmapFromFile(WideToUtf8(path)));
    if (!picture) return false;
    image->SetImage(picture, sharp ? SOUI::kFilterNone : SOUI::kFilterHigh);
    return true;
}
