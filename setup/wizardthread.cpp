/*
 * Runs a setup wizard on a thread of its own and lets other threads have work done there. Start
 * launches ThreadMain, which builds the optional view and the wizard, publishes them as ready,
 * then loops until m_quit is set. RunOnUiThread queues a call and blocks until that loop has run
 * it or the ending wizard has refused it. m_lock guards the flags, the queue and the view pointer;
 * m_wake rouses the loop without a view, and m_changed tells waiting callers about progress.
 */
#include "setup/wizardthread.h"

#include <system_error>

namespace {

// The host of a wizard with a view: the checks stay the installer's host's,
// the dialogs are the view's.
class CViewedHost : public IWizardHost {
public:
    CViewedHost(IWizardHost& host, IWizardView& view) : m_host(host), m_view(view) {}
    bool IsSetupOlderThanInstalled() override { return m_host.IsSetupOlderThanInstalled(); }
    bool HasEnoughDiskSpace(const std::string& folder) override { return m_host.HasEnoughDiskSpace(folder); }
    pid_t FindMainProgram(const std::wstring& imageName) override {
        return m_host.FindMainProgram(imageName);
    }
    void AskProgramToQuit() override { m_host.AskProgramToQuit(); }
    bool CloseService() override { return m_host.CloseService(); }
    bool ShowMessage(const std::wstring& text, bool okCancel) override {
        return m_view.ShowMessage(text, okCancel);
    }
    int ShowCloseTip(pid_t pid, bool uninstall) override {
        // The view also gets the inner host, so its prompt can reach the process functions without
        // passing through this wrapper.
        return m_view.ShowCloseTip(pid, uninstall, m_host);
    }
    void ForceCloseProgram(pid_t pid) override { m_host.ForceCloseProgram(pid); }
    bool BrowseFolder(std::string* folder) override { return m_view.BrowseFolder(folder); }
    void OpenUrl(const std::string& url) override { m_host.OpenUrl(url); }

private:
    IWizardHost& m_host;
    IWizardView& m_view;
};

}  // namespace

CWizardThread::~CWizardThread() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
        // Woken under the lock: ThreadMain clears m_view under the same lock before it destroys
        // the view, so the pointer is still good here.
        if (m_view) m_view->Wake();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool CWizardThread::Start(int mode, int silent, IWizardHost& host, const WizardOptions& options,
                          WizardViewFactory makeView) {
    std::lock_guard<std::mutex> lock(m_lock);
    // One start per object: the thread stays joinable until the destructor joins it, even after
    // the wizard has finished.
    if (m_thread.joinable() || m_ended) return false;
    try {
        m_thread =
            std::thread(&CWizardThread::ThreadMain, this, mode, silent, &host, options, std::move(makeView));
    } catch (const std::system_error&) {
        // With no thread to set them later, both flags are set here, so WaitReady and WaitFinished
        // return at once.
        m_ended = true;
        m_finished = true;
        m_changed.notify_all();
        return false;
    }
    return true;
}

void CWizardThread::EndNoLock() {
    m_ended = true;
    // Needs m_lock held. The calls become done but not ran, which makes their RunOnUiThread return
    // false.
    for (const std::shared_ptr<Call>& call : m_queue) call->done = true;
    m_queue.clear();
    m_changed.notify_all();
}

bool CWizardThread::RunOneCall(std::unique_lock<std::mutex>& lock) {
    if (m_queue.empty()) return false;
    std::shared_ptr<Call> call = m_queue.front();
    m_queue.pop_front();
    // The work runs unlocked because it may itself call RunOnUiThread, which takes m_lock.
    lock.unlock();
    call->work();
    lock.lock();
    call->ran = true;
    call->done = true;
    m_changed.notify_all();
    return true;
}

void CWizardThread::RunQueuedCalls() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit && RunOneCall(lock)) {
    }
}

void CWizardThread::ThreadMain(int mode, int silent, IWizardHost* host, WizardOptions options,
                               WizardViewFactory makeView) {
    std::unique_ptr<IWizardView> view;
    if (silent != 1 && makeView) {
        view = makeView();
        if (!view) {
            std::lock_guard<std::mutex> lock(m_lock);
            EndNoLock();
            m_finished = true;
            return;
        }
        m_viewedHost = std::make_unique<CViewedHost>(*host, *view);
        host = m_viewedHost.get();
    }
    auto wizard = std::make_unique<CSetupWizard>(mode, silent, *host, std::move(options));
    wizard->Attach([this](std::function<void()> work) { return RunOnUiThread(std::move(work)); },
                   [this] {
                       std::lock_guard<std::mutex> lock(m_lock);
                       // This callback locks m_lock, so the wizard must not call it while holding
                       // that lock.
                       m_quit = true;
                       if (m_view) m_view->Wake();
                   });
    wizard->OnInitDialog();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_threadId = std::this_thread::get_id();
    }
    if (view && !view->Open(*wizard, *this)) {
        view.reset();
        std::lock_guard<std::mutex> lock(m_lock);
        m_wizard = std::move(wizard);
        EndNoLock();
        m_finished = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wizard = std::move(wizard);
        m_view = view.get();
        m_ready = true;
        m_changed.notify_all();
    }
    if (view) {
        view->Run([this] {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_quit;
        });
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Cleared before Close and reset, so no other thread can wake a view that is going
            // away.
            m_view = nullptr;
            m_quit = true;
            EndNoLock();
        }
        view->Close();
        view.reset();
    } else {
        auto nextTick = std::chrono::steady_clock::now() + kCarouselPeriod;
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_quit) {
            if (m_queue.empty()) {
                m_wake.wait_until(lock, nextTick, [this] { return m_quit || !m_queue.empty(); });
            }
            if (m_quit) break;
            if (std::chrono::steady_clock::now() >= nextTick) {
                // Advances from the old deadline, not from now, so missed ticks are made up. With
                // period P and a call lasting until 3.5P, the ticks due at P, 2P and 3P run back
                // to back, then the queue goes on.
                nextTick += kCarouselPeriod;
                lock.unlock();
                m_wizard->OnCarouselTimer();
                lock.lock();
                continue;
            }
            // One call per pass, so a long queue cannot hold back the timer.
            RunOneCall(lock);
        }
        EndNoLock();
    }
    // Mark the wizard gone for its progress threads, then report finished.
    m_wizard->m_bDestroyed = true;
    std::lock_guard<std::mutex> lock(m_lock);
    m_finished = true;
    m_changed.notify_all();
}

bool CWizardThread::WaitReady(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, timeout, [this] { return m_ready || m_ended; });
    // Stays true for a wizard that was ready and has since ended.
    return m_ready;
}

bool CWizardThread::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [this] { return m_finished; });
}

bool CWizardThread::IsFinished() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_finished;
}

bool CWizardThread::RunOnUiThread(std::function<void()> work) {
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_ready || m_ended || m_quit) return false;
    // Work from the wizard thread itself runs at once; queued, it would wait for a loop that its
    // own caller is blocking.
    if (std::this_thread::get_id() == m_threadId) {
        lock.unlock();
        call->work();
        return true;
    }
    m_queue.push_back(call);
    if (m_view) m_view->Wake();
    m_wake.notify_all();
    // The wizard thread never waits for a caller, so every queued call is
    // run or refused when the wizard ends; no time limit is needed here.
    m_changed.wait(lock, [&call] { return call->done; });
    return call->ran;
}
