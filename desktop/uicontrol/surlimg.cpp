/*
 * Draws pictures stretched to a control and fetches web pictures on worker threads. OnAttrUrl
 * shows a cached file at once when it decodes; otherwise it hands a ticket to Request, which
 * starts a thread or joins the running job for that URL. Run fetches, decodes and stores the
 * picture, then calls OnDownloaded through the delivery function, which waits for the UI thread.
 * The loader's m_lock guards the job map, thread list, counter and shutdown flag, and is never
 * held during a delivery. Tickets are made, cleared and checked on the UI thread, so a control can
 * vanish while its download runs.
 */
#include "desktop/uicontrol/surlimg.h"

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/appcontext.h"
#include "common/bufferfuncs.h"
#include "common/http/libcurlclient.h"
#include "common/utility.h"
#include "platform/fsutil/fsutil.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/ssimplewnd.h"
#include "usersystem/ssohelpers.h"

using namespace SOUI;

// ---- SScaleImageWnd ----

HRESULT SScaleImageWnd::OnAttrCorner(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    // Assigned after a successful parse, so a bad value leaves the previous corner in force.
    m_corner = s;
    return S_FALSE;
}

// Compares the two width-to-height ratios and trims the side with room to spare, half at each end.
// A 50x50 picture in a 200x100 rectangle gives a = 1, d = (200 - 100) / 2 = 50, and so a centred
// 100x100. Halving drops an odd pixel: 101x50 gives d = 25 and a width of 51. An empty picture or
// a rectangle without height returns rc unchanged, which also avoids dividing by zero.
CRect SScaleImageWnd::AspectRect(const CRect& rc, CSize pic) {
    CRect out = rc;
    if (pic.cx <= 0 || pic.cy <= 0 || rc.Height() <= 0) return out;
    float a = static_cast<float>(pic.cx) / static_cast<float>(pic.cy);
    int w = rc.Width(), h = rc.Height();
    if (static_cast<float>(w) / static_cast<float>(h) > a) {
        int d = (w - static_cast<int>(static_cast<float>(h) * a)) / 2;
        out.DeflateRect(d, 0);
    } else {
        int d = (h - static_cast<int>(static_cast<float>(w) / a)) / 2;
        out.DeflateRect(0, d);
    }
    return out;
}

void SScaleImageWnd::OnPaint(IRenderTarget* rt) {
    CRect rc = GetWindowRect();
    if (rc.IsRectEmpty()) return;
    SSkinObj* skin = GetSkin();
    if (m_bKeepAspect) {
        CSize pic = m_image ? m_image->Size() : (skin ? skin->GetSkinSize() : CSize());
        if (pic.cx <= 0 || pic.cy <= 0) return;
        rc = AspectRect(rc, pic);
    }
    if (m_image) {
        // Tile modes 1 and 2 go through DrawBitmapEx and ignore the corner; mode 0 takes the cairo
        // path below, and other values draw nothing.
        if (m_nTile == 1 || m_nTile == 2) {
            UINT mode = MakeExpandMode(m_nTile == 1 ? EM_NULL : EM_TILE, m_filter);
            rt->DrawBitmapEx(rc, m_image, CRect(CPoint(), m_image->Size()), mode, 255);
            return;
        }
        if (m_nTile != 0) return;
        cairo_t* cr = rt->GetDC();
        if (!cr) return;
        cairo_save(cr);
        int corner = m_corner.toPixelSize(GetScale());
        // The clip is set before the translate and scale, so the circle is measured in window
        // pixels and stays round however the picture is stretched. A corner of 40 gives a radius
        // of 20 centred 20 pixels in from the top left.
        if (corner >= 1) {
            double r = corner / 2.0;
            cairo_arc(cr, rc.left + r, rc.top + r, r, 0, 2 * 3.14159265358979323846);
            cairo_clip(cr);
        }
        cairo_translate(cr, rc.left, rc.top);
        cairo_scale(cr, static_cast<double>(rc.Width()) / m_image->Width(),
                    static_cast<double>(rc.Height()) / m_image->Height());
        cairo_set_source_surface(cr, m_image->GetSurface(), 0, 0);
        // The filter belongs to the current source pattern, so it has to follow
        // cairo_set_source_surface, which installs a new one.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_paint(cr);
        cairo_restore(cr);
        rt->ReleaseDC(cr);
        return;
    }
    if (skin) skin->Draw(rt, rc, m_nIcon);
}

// ---- the loader ----

struct SUrlImageLoader::Job {
    std::wstring url;
    std::string path;
    std::vector<std::shared_ptr<SUrlImgTicket>> tickets;
    CLibCurlClient* client = nullptr;  // while it transfers (under m_lock)
    bool done = false;
};

SUrlImageLoader& SUrlImageLoader::Instance() {
    static SUrlImageLoader loader;
    return loader;
}

namespace {

bool IsHttpsUrl(const std::wstring& url) {
    return url.size() > 8 && (url.compare(0, 8, L"https://") == 0 || url.compare(0, 8, L"HTTPS://") == 0);
}

// Downloads into memory (at most the cap); false for anything but a
// complete 200 reply.
bool Fetch(CLibCurlClient& client, const std::string& url, std::string& out) {
    if (!client.DownloadToMemory(url) || client.GetResponseCode() != 200) return false;
    const MemoryBuffer* mem = client.GetMemoryBuffer();
    if (!mem || !mem->data) return false;
    out.assign(reinterpret_cast<const char*>(mem->data), mem->size);
    return true;
}

}  // namespace

void SUrlImageLoader::SetDelivery(Delivery delivery) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_delivery = std::move(delivery);
}

void SUrlImageLoader::Request(const SStringW& url, const std::string& path,
                              std::shared_ptr<SUrlImgTicket> ticket) {
    std::vector<std::thread> finished;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown) return;
    for (auto t = m_threads.begin(); t != m_threads.end();) {
        if (t->first->done) {
            finished.push_back(std::move(t->second));
            t = m_threads.erase(t);
        } else {
            ++t;
        }
    }
    // Joining under m_lock cannot deadlock: done is set in the last locked section of Run, after
    // the delivery, so these threads need neither this lock nor the UI thread any more.
    for (auto& t : finished) t.join();
    auto it = m_jobs.find(url.str());
    if (it != m_jobs.end()) {
        // A joining request adds its ticket alone; the job keeps the path given by the request
        // that started it.
        it->second->tickets.push_back(std::move(ticket));
        return;
    }
    auto job = std::make_shared<Job>();
    job->url = url.str();
    job->path = path;
    job->tickets.push_back(std::move(ticket));
    m_jobs[job->url] = job;
    ++m_running;
    // The new thread blocks on m_lock inside Run until this function returns, so the job is in
    // both containers before it can finish. The lambda's copy of the pointer keeps the job alive
    // after it leaves m_jobs.
    m_threads.emplace_back(job, std::thread([this, job] { Run(job); }));
}

void SUrlImageLoader::Run(std::shared_ptr<Job> job) {
    std::string url = WideToUtf8(job->url);
    ZLOG(LOG_LEVEL_WARN, "URLDownloadToFile url = %s", url.c_str());
    ZWLOG(LOG_LEVEL_WARN, L"URLDownloadToFile path = %s", Utf8ToWide(job->path).c_str());
    HttpClientOptions options = usersystem::CloudHttpOptions();
    options.maxReplyBytes = static_cast<size_t>(kMaxBytes);
    options.maxDownloadBytes = kMaxBytes;
    SAutoRefPtr<IBitmap> bmp;
    {
        CLibCurlClient client(options);
        client.SetConnectTimeout(10);
        client.SetTimeout(60);
        {
            // Publishing the client and testing m_shutdown under one lock closes the gap with a
            // shutdown: either the shutdown finds the client and aborts it, or this thread sees
            // the flag and aborts itself.
            std::lock_guard<std::mutex> guard(m_lock);
            job->client = m_shutdown ? nullptr : &client;
            if (m_shutdown) client.Abort();
        }
        std::string data;
        // The address as given, percent-encoded where it needs it, then as
        // it stands.
        std::string escaped = WideToUtf8(CUtility::EscapeUrl(SStringW(job->url)).str());
        bool ok = Fetch(client, escaped, data) ||
                  (!client.IsAborted() && escaped != url && Fetch(client, url, data));
        {
            // Withdrawn before the client goes out of scope, so a shutdown cannot call Abort on a
            // destroyed object.
            std::lock_guard<std::mutex> guard(m_lock);
            job->client = nullptr;
        }
        SRenderFactory* factory = GetRenderFactory();
        if (ok && factory) bmp.Attach(factory->LoadBitmapFromMemory(data));
        // Only a complete picture that decodes is kept.
        if (bmp && !platform::WriteFileAtomically(job->path, data, 0600)) {
            ZLOG(LOG_LEVEL_WARN, "URLDownloadToFile cannot keep the picture");
        }
    }
    if (bmp)
        ZWLOG(LOG_LEVEL_WARN, L"URLDownloadToFile success %s", Utf8ToWide(job->path).c_str());
    else
        ZWLOG(LOG_LEVEL_ERROR, L"URLDownloadToFile fail %s", Utf8ToWide(job->path).c_str());
    std::vector<std::shared_ptr<SUrlImgTicket>> tickets;
    Delivery deliver;
    {
        // Taking the tickets and erasing the job in one step means no ticket is lost: a request
        // for this URL either joined before the swap or starts a new job. The delivery then runs
        // unlocked, because the UI thread may need m_lock while this thread waits for it.
        std::lock_guard<std::mutex> guard(m_lock);
        tickets.swap(job->tickets);
        m_jobs.erase(job->url);
        deliver = m_delivery;
    }
    IBitmap* result = bmp;
    // On the UI thread, to each control that still lives; the thread waits.
    if (deliver)
        deliver([&] {
            for (const auto& ticket : tickets)
                if (ticket->control) ticket->control->OnDownloaded(*ticket, result);
        });
    std::lock_guard<std::mutex> guard(m_lock);
    // Set after the delivery has returned; a thread marked earlier could be joined by the UI
    // thread while still waiting for that same thread.
    job->done = true;
    --m_running;
}

size_t SUrlImageLoader::Pending() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Counts from Request until after the delivery, so it can be above zero when m_jobs is already
    // empty.
    return m_running;
}

bool SUrlImageLoader::WaitIdle(int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Pending() > 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        SMessageLoop::GetCurrent()->PumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

SUrlImageLoader::~SUrlImageLoader() {
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_shutdown = true;
        m_delivery = nullptr;
        for (auto& entry : m_jobs)
            if (entry.second->client) entry.second->client->Abort();
        threads.swap(m_threads);
    }
    // Joined outside the lock, since each Run still has to take m_lock to finish.
    for (auto& t : threads)
        if (t.second.joinable()) t.second.join();
}

void SUrlImageLoader::Shutdown() {
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_shutdown = true;
        for (auto& entry : m_jobs)
            if (entry.second->client) entry.second->client->Abort();
    }
    // The threads may be handing a result to this thread: its messages are
    // served while they end.
    while (Pending() > 0) {
        SMessageLoop::GetCurrent()->PumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        if (t.second.joinable()) t.second.join();
    std::lock_guard<std::mutex> guard(m_lock);
    // Requests made during the shutdown were dropped; from here the loader accepts them again.
    m_shutdown = false;
}

// ---- SUrlImg ----

SUrlImg::SUrlImg() = default;

SUrlImg::~SUrlImg() {
    Forget();
}

// Clears the control in the ticket that the job shares, so the delivery skips it. The download
// itself goes on and can still fill the cache. A second call finds no ticket and does nothing.
void SUrlImg::Forget() {
    if (m_ticket) m_ticket->control = nullptr;
    m_ticket.reset();
}

void SUrlImg::OnDestroy() {
    Forget();
    SScaleImageWnd::OnDestroy();
}

HRESULT SUrlImg::OnAttrUrlAttr(const SStringW& v, BOOL) {
    // Read before OnAttrUrl replaces m_strUrl, so the result reflects the state before this value.
    bool wasEmpty = m_strUrl.IsEmpty();
    OnAttrUrl(v);
    return wasEmpty ? S_OK : S_FALSE;
}

std::string SUrlImg::CachePath(const SStringW& url) {
    std::wstring folder = CAppContext::GetInstance().GetIconDir();
    std::string name;
    // Room for 32 hex digits and the terminating zero. The name is appended to the folder without
    // a separator, so the folder has to end in one.
    char md5[33] = {};
    std::string utf8 = WideToUtf8(url.str());
    if (Md5HexToBuffer(utf8.c_str(), md5, sizeof(md5)) == 0) name = md5;
    return (folder.empty() ? std::string("./") : WideToUtf8(folder)) + name;
}

bool SUrlImg::OnAttrUrl(const SStringW& url) {
    SAutoLock lock(m_lock);
    // The old request is dropped and the image cleared before any early return, so an empty or
    // refused URL falls back to the skin instead of keeping the previous picture.
    Forget();
    ++m_generation;
    ClearImage();
    if (url.IsEmpty()) return false;
    m_strUrl = url;
    if (!IsHttpsUrl(url.str())) {
        ZLOG(LOG_LEVEL_WARN, "picture address refused: only https is fetched");
        return true;
    }
    std::string path = CachePath(url);
    struct stat st {};
    // The regular-file test also keeps the unlink below away from a directory at that path.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        SAutoRefPtr<IBitmap> bmp;
        if (SRenderFactory* f = GetRenderFactory()) bmp.Attach(f->LoadBitmapFromFile(path));
        if (bmp) {
            SetImage(bmp);
            return true;
        }
        // A file that does not decode is not a picture: fetched again.
        unlink(path.c_str());
    }
    m_ticket = std::make_shared<SUrlImgTicket>();
    m_ticket->control = this;
    m_ticket->generation = m_generation;
    SUrlImageLoader::Instance().Request(url, path, m_ticket);
    return true;
}

void SUrlImg::OnDownloaded(const SUrlImgTicket& ticket, IBitmap* bmp) {
    // A ticket of generation 4 arriving once the control is at 5 is ignored. A null bitmap means
    // the download failed and brings the skin back.
    if (ticket.control != this || ticket.generation != m_generation) return;
    if (bmp)
        SetImage(bmp);
    else
        ClearImage();
}
