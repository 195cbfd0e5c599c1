#include "setup/wizardthread.h"

#include <system_error>

CWizardThread::~CWizardThread() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool CWizardThread::Start(int mode, int silent, IWizardHost& host, const WizardOptions& options) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread.joinable() || m_ended) return false;
    try {
        m_thread = std::thread(&CWizardThread::ThreadMain, this, mode, silent, &host, options);
    } catch (const std::system_error&) {
        m_ended = true;
        m_finished = true;
        m_changed.notify_all();
        return false;
    }
    return true;
}

void CWizardThread::EndNoLock() {
    m_ended = true;
    for (const std::shared_ptr<Call>& call : m_queue) call->done = true;
    m_queue.clear();
    m_changed.notify_all();
}

void CWizardThread::ThreadMain(int mode, int silent, IWizardHost* host, WizardOptions options) {
    auto wizard = std::make_unique<CSetupWizard>(mode, silent, *host, std::move(options));
    wizard->Attach([this](std::function<void()> work) { return RunOnUiThread(std::move(work)); },
                   [this] {
                       std::lock_guard<std::mutex> lock(m_lock);
                       m_quit = true;
                   });
    wizard->OnInitDialog();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_threadId = std::this_thread::get_id();
        m_wizard = std::move(wizard);
        m_ready = true;
        m_changed.notify_all();
    }
    auto nextTick = std::chrono::steady_clock::now() + kCarouselPeriod;
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        if (m_queue.empty()) {
            m_wake.wait_until(lock, nextTick, [this] { return m_quit || !m_queue.empty(); });
        }
        if (m_quit) break;
        if (std::chrono::steady_clock::now() >= nextTick) {
            nextTick += kCarouselPeriod;
            lock.unlock();
            m_wizard->OnCarouselTimer();
            lock.lock();
            continue;
        }
        if (m_queue.empty()) continue;
        std::shared_ptr<Call> call = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        call->work();
        lock.lock();
        call->ran = true;
        call->done = true;
        m_changed.notify_all();
    }
    EndNoLock();
    lock.unlock();
    // Mark the wizard gone for its progress threads, then let them end
    // before the thread reports finished.
    m_wizard->m_bDestroyed = true;
    lock.lock();
    m_finished = true;
    m_changed.notify_all();
}

bool CWizardThread::WaitReady(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, timeout, [this] { return m_ready || m_ended; });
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
    if (std::this_thread::get_id() == m_threadId) {
        lock.unlock();
        call->work();
        return true;
    }
    m_queue.push_back(call);
    m_wake.notify_all();
    // The wizard thread never waits for a caller, so every queued call is
    // run or refused when the wizard ends; no time limit is needed here.
    m_changed.wait(lock, [&call] { return call->done; });
    return call->ran;
}
