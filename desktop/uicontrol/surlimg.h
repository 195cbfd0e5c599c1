// Image controls on the toolkit's image window:
//   SScaleImageWnd ("scaleImg"): draws its bitmap stretched with the best
//     filter, clipped to a circle of diameter "corner" at its top left when
//     corner is at least one pixel (QR codes, account pictures).
//   SUrlImg ("imgex"): its "Url" attribute names a picture on the web; a
//     cached copy shows at once, else it is downloaded on a thread of its
//     own and shown when it arrives.  Until then the control's skin (a
//     default picture) shows.
//
// Downloads: on threads of the loader, delivered to the UI thread through
// the delivery the program gives the loader (the program's mailbox, set by
// the window kit's DesktopToolkit); without one a download is not shown.
// https only (other URLs show nothing), at most 5 MiB, no credentials sent; a picture is decoded before it is
// used or cached, and only a complete, decodable picture is kept in the cache folder ("Icon" of the user's
// data folder, named by the MD5 of the URL).  Controls that ask for the same URL at the same time share one
// download.  Each "Url" value is a new request of its control: a completion for an older value, or for a
// control that is gone, changes nothing.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/soui/core/slock.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/ui/scontrols.h"

class SScaleImageWnd : public SOUI::SImageWnd {
    SOUI_CLASS_NAME(SScaleImageWnd, SOUI::SImageWnd, L"scaleImg")

public:
    void OnPaint(SOUI::IRenderTarget* rt) override;
    // The drawing rectangle for a picture of size pic in rc with
    // keepAspect (shrunk evenly on the long side).
    static SOUI::CRect AspectRect(const SOUI::CRect& rc, SOUI::CSize pic);

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"corner", OnAttrCorner)
    SOUI_ATTRS_END()

protected:
    SOUI::HRESULT OnAttrCorner(const SOUI::SStringW& v, SOUI::BOOL);
    SOUI::SLayoutSize m_corner{0, SOUI::SLayoutSize::px};
};

class SUrlImg;

// Where a finished download goes: the control (while it lives) and the
// request it was made for.
struct SUrlImgTicket {
    SUrlImg* control = nullptr;  // cleared when the control goes (UI thread)
    uint64_t generation = 0;
};

// The downloads of all URL images (one per URL at a time).
class SUrlImageLoader {
public:
    static constexpr uint64_t kMaxBytes = uint64_t{5} << 20;

    static SUrlImageLoader& Instance();
    // At the program's end, also one that never called Shutdown: downloads
    // still running are aborted and every thread is joined (a thread left
    // joinable would end the program abnormally); nothing is delivered.
    ~SUrlImageLoader();
    // How a finished download reaches the UI thread: runs the call there and
    // answers whether it ran (a waiting send).  Null: downloads finish
    // without being shown.  Set on the UI thread.
    using Delivery = std::function<bool(const std::function<void()>& call)>;
    void SetDelivery(Delivery delivery);
    // Starts the download of url into path, or joins the one running for
    // that url; ticket is told on the calling (UI) thread when it ends.
    void Request(const SOUI::SStringW& url, const std::string& path, std::shared_ptr<SUrlImgTicket> ticket);
    // Downloads not yet delivered to their controls.
    size_t Pending();
    // Aborts running downloads and waits for their threads, serving the
    // calling thread's messages meanwhile (call it on the UI thread before
    // its windows go, at shutdown).
    void Shutdown();
    // Waits (serving messages) until no download runs; false after
    // timeoutMs.
    bool WaitIdle(int timeoutMs);

private:
    struct Job;
    void Run(std::shared_ptr<Job> job);

    std::mutex m_lock;
    std::map<std::wstring, std::shared_ptr<Job>> m_jobs;  // by URL
    // The threads with their jobs; finished ones are joined at the next request.
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> m_threads;
    bool m_shutdown = false;
    size_t m_running = 0;  // downloads not yet delivered
    Delivery m_delivery;   // under m_lock
};

class SUrlImg : public SScaleImageWnd {
    SOUI_CLASS_NAME(SUrlImg, SScaleImageWnd, L"imgex")

public:
    SUrlImg();
    // Answers whether a URL was given.
    bool OnAttrUrl(const SOUI::SStringW& url);
    const SOUI::SStringW& GetUrl() const { return m_strUrl; }
    // The cache file of a URL (its folder made when missing).
    static std::string CachePath(const SOUI::SStringW& url);
    // A finished download (UI thread): shows the picture when the ticket is
    // still this control's current request.
    void OnDownloaded(const SUrlImgTicket& ticket, SOUI::IBitmap* bmp);

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"Url", OnAttrUrlAttr)
    SOUI_ATTRS_END()

protected:
    ~SUrlImg() override;
    void OnDestroy() override;
    SOUI::HRESULT OnAttrUrlAttr(const SOUI::SStringW& v, SOUI::BOOL);
    void Forget();

    SOUI::SStringW m_strUrl;
    SOUI::SCriticalSection m_lock;
    std::shared_ptr<SUrlImgTicket> m_ticket;
    uint64_t m_generation = 0;
};
