// CUPS printer and job states as the status words of spooler.h.
//
// Pure functions over the IPP values; the tables in spoolerstatus.cpp are the
// whole policy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// IPP printer-state values.
inline constexpr int kIppPrinterIdle = 3;
inline constexpr int kIppPrinterProcessing = 4;
inline constexpr int kIppPrinterStopped = 5;

// IPP job-state values.
inline constexpr int kIppJobPending = 3;
inline constexpr int kIppJobHeld = 4;
inline constexpr int kIppJobProcessing = 5;
inline constexpr int kIppJobStopped = 6;
inline constexpr int kIppJobCanceled = 7;
inline constexpr int kIppJobAborted = 8;
inline constexpr int kIppJobCompleted = 9;

// The printer status word of a queue:
//   printer-state stopped        PAUSED (a stopped queue holds its jobs)
//   printer-state processing     PRINTING
//   not accepting jobs           NOT_AVAILABLE
//   each reason (with or without its "-report", "-warning" or "-error"
//   suffix) by the table in the .cpp: media-jam PAPER_JAM, media-empty
//   PAPER_OUT, offline-report OFFLINE, toner-low TONER_LOW, door-open
//   DOOR_OPEN, ...; a reason with the "-error" suffix also sets ERROR.
// An idle queue that accepts jobs and reports no reason gives 0.
uint32_t PrinterStatusFromCups(int printerState, const std::vector<std::string>& reasons, bool acceptingJobs);

// The job status word of a job:
//   held PAUSED, processing PRINTING, stopped ERROR, canceled DELETED,
//   aborted ERROR, completed PRINTED | COMPLETE, pending 0;
//   job-state-reasons add bits by the table in the .cpp (document format
//   errors BLOCKED_DEVQ, printer-stopped OFFLINE, ...).
uint32_t JobStatusFromCups(int jobState, const std::vector<std::string>& reasons);

// True for the job states after which a job does not change any more
// (canceled, aborted, completed) and for stopped, which waits for someone to
// restart the queue.
bool IsFinalJobState(int jobState);

}  // namespace platform
