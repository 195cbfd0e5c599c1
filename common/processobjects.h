// The objects that live for the whole process: the task engine's two thread
// pools and its task id counter, the user and desktop-launch mutexes, the
// printer-status texts, the list of Windows names and the collation that
// orders file lists.
//
// Each is created on first use by its accessor (so none depends on another
// for its construction, whatever the order of start-up) and lives until the
// process ends.  The pools are destroyed at exit, which joins their workers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/threadpool.h"
#include "platform/soui/core/sstring.h"

// The pool for every task type but document conversion, and the pool for
// document conversion; both start without threads.  The task engine sets
// their limits (100 and 5) when it is first used.
ThreadPool& GetGeneralTaskPool();
ThreadPool& GetConversionTaskPool();

// How long a worker of the task pools (and of the pools a task keeps) waits
// for another call before it ends.  A program at rest in the tray then keeps
// no worker of the jobs it ran, nor their stacks and kept connections; work
// that comes in bursts (a batch of jobs, a job's template fetches) finds the
// workers of the burst still there.
constexpr std::chrono::milliseconds kTaskPoolIdleTimeout{10000};

// The task queue gives every added task the next value as its id; 0 before
// the first.
std::atomic<int32_t>& GetTaskIdCounter();

// Held while the current user is read or replaced.
std::mutex& GetUserMutex();
// Held while a host-print task starts the desktop program, so that two tasks
// never start it at once.
std::mutex& GetDesktopLaunchMutex();

// Printer-status bits (the spooler's status flags) and the text reported for
// each; a bit that is not in the map has no text.
const std::map<uint32_t, std::wstring>& GetPrinterStatusTexts();

// The fifteen Windows product names, in the order the system-name lookup
// tries them.
const std::vector<SOUI::SStringW>& GetWindowsNames();

// File-list order: true when a sorts before b in the Chinese (China)
// collation, in which Chinese text sorts by its reading rather than by
// character code.  When the system has no Chinese locale, the order is that
// of the character codes and a line says so in the log, once.
bool ChineseCollateLess(const std::wstring& a, const std::wstring& b);
bool ChineseCollateLess(const SOUI::SStringW& a, const SOUI::SStringW& b);
