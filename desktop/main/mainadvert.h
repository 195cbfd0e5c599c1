// CMainAdvert: the main window's advertisement: fetched two seconds after a
// sign-in, shown at the foot of the left panel ("img_advertise" with its
// close button "btn_advertise_close") by its show rule (mainpanels.h), and
// opened on a click when its link is a page of the cloud.  Its decoded
// picture (about 0.3 MiB) is kept only while the window shows: the program
// spends most of its life in the tray.
//
// It owns the last advert received and the window's advert timer.  UI
// thread only.
#pragma once

#include <functional>
#include <string>

#include "common/records/advertiseinfo.h"
#include "desktop/window/windowkit.h"
#include "task/adverttask.h"
#include "task/taskresult.h"

// Shows a picture file in an image control ("img"), smoothed when it is
// scaled unless sharp (codes whose modules must stay square); false, with
// the control left as it was, when the file does not decode.
bool ShowPictureIn(SOUI::SWindow* image, const std::wstring& path, bool sharp = false);

class CMainAdvert {
public:
    // The window's timer that fetches the advert.
    static constexpr SOUI::UINT_PTR kTimerId = 1003;

    // window: the main window whose controls show the advert and whose
    // tasks fetch it.  quitting: true once the program quits (nothing is
    // fetched then).
    CMainAdvert(CZarixWindow& window, std::function<bool()> quitting);

    // After a sign-in: hides the advert and fetches it when kTimerId fires.
    void Schedule();
    // At a sign-out, or its close button: the advert hides.
    void Hide();
    // kTimerId: fetches the advert for the signed-in user.
    void Fetch();
    // The window shows, hides or is minimised: the picture is decoded
    // again, or dropped.
    void RestorePicture();
    void DropPicture();
    // "img_advertise": opens the advert's link when it is a cloud page.
    void OnClick();
    // The last advert received.
    const AdvertiseInfo& Advert() const { return m_advert; }

private:
    void OnAdvert(const TaskResultOf<CGetAdvertiseTask>& result);
    void ShowControls(bool shown);

    CZarixWindow& m_window;
    std::function<bool()> m_quitting;
    AdvertiseInfo m_advert;
};
