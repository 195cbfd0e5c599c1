// The wizard's own thread and the one way other threads reach it.
//
// Work for the wizard is a callable put into an in-process queue; the
// caller waits (bounded) until the wizard thread has run it.  Nothing
// crosses a process or carries a code address: a message from outside can at
// most wake the thread, never name what it runs.  Once the wizard has ended,
// queued and new work is refused at once and the callers' result variables
// keep their initial values.
//
// A wizard that is not silent is shown by a view (IWizardView, made by the
// factory given to Start on the wizard thread): the thread then runs the
// view's message loop instead of its own, queued work wakes that loop with
// a message that carries nothing, and the wizard's dialogs are the view's.
//
// States: created -> Start() -> ready (the wizard exists; WaitReady answers
// true from here on) -> ended (the wizard was destroyed, the thread has
// finished; WaitFinished answers true from here on).  A failed start ends
// the object in "ended" without ever being ready.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "setup/setupwizard.h"

class CWizardThread;

// What shows a wizard that is not silent; made, used and destroyed on the
// wizard thread (Wake excepted).
class IWizardView {
public:
    virtual ~IWizardView() = default;
    // Makes and shows the wizard's window; false when it cannot (the wizard
    // then never becomes ready).  The window runs thread.RunQueuedCalls()
    // when woken.
    virtual bool Open(CSetupWizard& wizard, CWizardThread& thread) = 0;
    // Runs the thread's message loop until stop() answers true (looked at
    // after each message and each wake).
    virtual void Run(const std::function<bool()>& stop) = 0;
    // Any thread: makes the loop run the queued calls and look at stop().
    virtual void Wake() = 0;
    // The window goes (before the view is destroyed).
    virtual void Close() = 0;
    // The wizard's dialogs, as IWizardHost has them.
    virtual bool ShowMessage(const std::wstring& text, bool okCancel) = 0;
    virtual int ShowCloseTip(pid_t pid, bool uninstall, IWizardHost& host) = 0;
    virtual bool BrowseFolder(std::string* folder) = 0;
};

using WizardViewFactory = std::function<std::unique_ptr<IWizardView>()>;

class CWizardThread {
public:
    CWizardThread() = default;
    ~CWizardThread();  // ends the wizard and joins the thread
    CWizardThread(const CWizardThread&) = delete;
    CWizardThread& operator=(const CWizardThread&) = delete;

    // Starts the thread, which makes the wizard on its own stack of calls,
    // initialises it and signals ready.  False when the thread could not be
    // started.  Once only.
    // makeView: the view of a wizard that is not silent (none: the wizard
    // runs unseen and its dialogs are the host's).
    bool Start(int mode, int silent, IWizardHost& host, const WizardOptions& options,
               WizardViewFactory makeView = {});

    // Waits for ready; false when the wizard ended without becoming ready or
    // the time ran out.
    bool WaitReady(std::chrono::milliseconds timeout);
    bool WaitFinished(std::chrono::milliseconds timeout);
    bool IsFinished() const;

    // Runs work on the wizard thread and waits until it has run (or was
    // refused because the wizard ended).  True when it ran.  Called from the
    // wizard thread itself it runs at once.
    bool RunOnUiThread(std::function<void()> work);

    // Runs the work queued so far (the view's wake; wizard thread).
    void RunQueuedCalls();

    // The wizard; null before ready.  It lives as long as this object, so its
    // fields stay readable after the wizard ended.
    CSetupWizard* Wizard() const { return m_wizard.get(); }

    // Period of the banner carousel while it runs.
    static constexpr std::chrono::milliseconds kCarouselPeriod{1300};

private:
    struct Call {
        std::function<void()> work;
        bool done = false;
        bool ran = false;
    };
    void ThreadMain(int mode, int silent, IWizardHost* host, WizardOptions options,
                    WizardViewFactory makeView);
    void EndNoLock();
    // Runs the first queued call; false when the queue was empty.  Takes
    // and gives back the lock.
    bool RunOneCall(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;     // the wizard thread: work or the end
    std::condition_variable m_changed;  // callers: a call done, ready, ended
    std::deque<std::shared_ptr<Call>> m_queue;
    bool m_ready = false;
    bool m_ended = false;     // no more work is taken
    bool m_finished = false;  // the thread has done its last step
    bool m_quit = false;      // the wizard was destroyed
    std::thread::id m_threadId;
    IWizardView* m_view = nullptr;  // while the view's loop may run
    std::unique_ptr<IWizardHost> m_viewedHost;
    std::unique_ptr<CSetupWizard> m_wizard;
    std::thread m_thread;
};
