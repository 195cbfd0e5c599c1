// The usage log that ZarixDriveDS keeps: one line per usage event,
// "<local time YYYY-mm-dd HH:MM:SS>\t<event text>", in
// "<data folder>/Zarix Software/ZarixPrinter/Log/usage.log" (folders 0700,
// file 0600).  A log past 1 MiB is moved to "usage.log.1" first.  Writers
// hold the lock file "usage.log.lock" beside it while they rotate and append.
#pragma once

#include <ctime>
#include <string>

// The log file's path for the current user; empty without a data folder.
std::string UsageLogPath();

// The line written for one event: an enclosing pair of double quotes is
// removed (callers may quote the one argument), control characters become
// spaces so that an event stays one line, and the text is cut to 4096 bytes.
std::string UsageLogLine(const std::string& event, std::time_t when);

// Appends the events, each as one line; false when the log cannot be written.
bool AppendUsageEvents(int count, char** events);
