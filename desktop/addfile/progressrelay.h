// The sink of the conversion tasks that the add-file dialogs start: the
// results go on to the window kit's sink (typed, on the UI thread, dropped
// once the window is gone), and the progress, which the kit does not carry,
// is posted to the window's mailbox for the task's registered handler.
//
// A task keeps a plain pointer to its sink, so the relay is never freed.
// Entries are made before a task is posted and removed with its result or
// when the window forgets the task; progress of a task without an entry is
// dropped.  Threads: any (pool threads report, the UI thread registers).
#pragma once

#include <functional>
#include <memory>

#include "common/task/asynctask.h"
#include "desktop/window/uimailbox.h"

class CProgressRelay {
public:
    // The sink to make the tasks with.
    static ITaskSink* Sink();
    // Progress of task (percent) goes to onProgress through mailbox.
    static void Watch(CTask* task, std::shared_ptr<CUiMailbox> mailbox,
                      std::function<void(CTask*, double)> onProgress);
    static void Forget(CTask* task);
};
