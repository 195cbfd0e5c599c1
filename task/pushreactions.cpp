/*
 * Turns each push message into at most one reaction and carries it out on the host, the host-print
 * controller and the batch records. DecidePushMessage checks action, code and payload type without
 * side effects; OnMessage relies on that verdict when it dereferences the job. Sign-in reactions
 * are limited through the times kept in m_signIns, which no lock guards here, so calls to
 * OnMessage must not overlap.
 */
#include "task/pushreactions.h"

#include "common/records/printjobrecords.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "platform/soui/core/slog.h"
#include "socket/socketrecords.h"
#include "task/hostprintcontroller.h"
#include "task/jobcache.h"

PushReaction DecidePushMessage(int action, const SocketInfo* info) {
    if (!info || info->code != 0) return PushReaction::None;
    switch (action) {
        case SOCKET_ACTION_LOGIN:
        case SOCKET_ACTION_DEVICE_STATUS: {
            // The cast gives null for a record of another type, so a mismatched payload is ignored
            // instead of misread.
            const auto* reply = dynamic_cast<const SocketBoolReply*>(info);
            if (!reply || !reply->data) return PushReaction::None;
            return action == SOCKET_ACTION_LOGIN ? PushReaction::StartHostPrinting
                                                 : PushReaction::RefreshPrinters;
        }
        case SOCKET_ACTION_NEW_JOB:
        case SOCKET_ACTION_JOB_CHANGED:
        case SOCKET_ACTION_JOB_CANCEL:
        case SOCKET_ACTION_JOB_STATUS: {
            const auto* job = dynamic_cast<const SocketDataInfo<_PrintInfo>*>(info);
            // The job handlers rely on this: cancelling and deleting the cache file both go by the
            // print number.
            if (!job || job->data.printNo.IsEmpty()) return PushReaction::None;
            if (action == SOCKET_ACTION_NEW_JOB) return PushReaction::NewJob;
            if (action == SOCKET_ACTION_JOB_CHANGED) return PushReaction::JobChanged;
            if (action == SOCKET_ACTION_JOB_CANCEL) return PushReaction::CancelJob;
            return PushReaction::JobStatus;
        }
        // Code 0 is enough here; the payload is not looked at.
        case SOCKET_ACTION_LEAFLET:
            return PushReaction::RefreshPrinters;
        default:
            return PushReaction::None;
    }
}

// "1" is not final, so the cached document stays while the job prints.
bool IsFinalJobStatus(const SOUI::SStringW& status) {
    return status == L"2" || status == L"3" || status == L"4";
}

// Null parts fall back to the process's modules and a steady clock, except hostPrint: the caller
// must supply it, since new and cancelled jobs use it unchecked.
CPushReactions::CPushReactions(IPushReactionHost& host, PushReactionParts parts)
    : m_host(host), m_parts(parts) {
    if (!m_parts.printers) m_parts.printers = CHostPrintersModule::GetInstance();
    if (!m_parts.batches) m_parts.batches = CConductPrintModule::GetInstance();
    if (!m_parts.clock) m_parts.clock = [] { return std::chrono::steady_clock::now(); };
    // A limit of 0 would refuse every sign-in, and host printing would never start from here.
    if (m_parts.signInLimit == 0) m_parts.signInLimit = 1;
}

// A sliding window over the accepted sign-ins, oldest first. With a limit of 2 in 1000 ms,
// sign-ins at 0 and 400 pass and one at 900 is refused; at 1000 the first has expired, so the next
// passes. Refused ones are not stored, so a flood cannot prolong its own block.
bool CPushReactions::MaySignInReact() {
    const auto now = m_parts.clock();
    const auto window = std::chrono::milliseconds(m_parts.signInWindowMs);
    while (!m_signIns.empty() && now - m_signIns.front() >= window) m_signIns.pop_front();
    if (m_signIns.size() >= m_parts.signInLimit) return false;
    m_signIns.push_back(now);
    return true;
}

PushReaction CPushReactions::OnMessage(int action, const SocketInfo* info) {
    const PushReaction reaction = DecidePushMessage(action, info);
    // Null for messages without a job; only the four job reactions use it, and they are chosen
    // only after the same cast succeeded.
    const auto* job = dynamic_cast<const SocketDataInfo<_PrintInfo>*>(info);
    switch (reaction) {
        case PushReaction::None:
            break;
        case PushReaction::StartHostPrinting:
            if (!MaySignInReact()) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "push sign-in reply beyond %u in %u ms: no reaction",
                     m_parts.signInLimit, m_parts.signInWindowMs);
                break;
            }
            m_host.StartHostPrinting();
            m_host.RefreshPrinters();
            break;
        case PushReaction::RefreshPrinters:
            m_host.RefreshPrinters();
            break;
        case PushReaction::NewJob:
            OnNewJob(job->data);
            break;
        case PushReaction::JobChanged:
            // The row shows the change at once; the list fetched next brings
            // the order and numbering.
            m_host.ShowJobChanged(job->data);
            m_host.RefreshJobs();
            break;
        case PushReaction::CancelJob:
            OnJobCancelled(job->data);
            break;
        case PushReaction::JobStatus:
            OnJobStatus(job->data);
            break;
    }
    // This is the reaction decided, returned even when the sign-in limit kept it from being
    // carried out.
    return reaction;
}

void CPushReactions::OnNewJob(const _PrintInfo& job) {
    const _HostPrinterInfo printer = m_parts.printers->FindPrinterById(job.equipmentId);
    // The batch is recorded before the job list brings the job to its
    // host-print task, which prints the leaflet by that record.
    if (printer.printLeaflet.id > 0) m_parts.batches->AddConductPrintInfo(job, printer.printLeaflet.position);
    // The printer's task asks for the document's address beside the list.
    m_parts.hostPrint->AnnounceJob(job);
    // Comes after the batch record and the announcement, so both exist before the list can deliver
    // the job.
    m_host.RefreshJobs();
    // A printer bound meanwhile: its list result starts its host-print task.
    if (printer.equipmentSn.IsEmpty()) m_host.RefreshPrinters();
}

// The printing side is told first, so the cached file is not removed under a job that has not yet
// been told to stop.
void CPushReactions::OnJobCancelled(const _PrintInfo& job) {
    m_parts.hostPrint->CancelJob(job.printNo);
    // No list is fetched after a cancel: the job goes from the view here.
    m_host.ShowJobGone(job);
    DeleteJobCacheFile(job.printNo);
    const _HostPrinterInfo printer = m_parts.printers->FindPrinterById(job.equipmentId);
    // Mirrors OnNewJob, which records a batch only for a printer with a leaflet; other cancelled
    // jobs have no count to update.
    if (!printer.equipmentSn.IsEmpty() && printer.printLeaflet.id > 0)
        m_parts.batches->CountPrintResult(job.batchNo, job.printNo, CONDUCT_CANCELLED);
}

void CPushReactions::OnJobStatus(const _PrintInfo& job) {
    // Other states leave the file in place, as the job may still need it; the list is fetched
    // either way.
    if (IsFinalJobStatus(job.status)) DeleteJobCacheFile(job.printNo);
    m_host.RefreshJobs();
}
