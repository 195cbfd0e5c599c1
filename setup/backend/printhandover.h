// The virtual printer's CUPS backend ("zarix"): each job printed to the
// queue is handed to the desktop program of the user who printed it, the
// way a second start of the program hands it a file on its command line.
//
// CUPS runs the backend as root (it is installed root-owned, 0700) with
// argv "job-id user title copies options [file]".  The backend
//   1. opens the document (the file argument, else its standard input) while
//      it still may read the spool;
//   2. takes on the job's user for good (groups, gid, uid) and checks that
//      root cannot be regained; a backend not started as root serves only
//      jobs of its own user;
//   3. finds that user's running desktop program, its private folder and
//      in it the program's window socket (below), writes the document into
//      "<folder>/print/job-<id>-<pid>/<title>.pdf" (a new folder 0700, the
//      file 0600 created new, never through a link; named after the job's
//      title, which the program shows, HandOverDocumentName) and sends its
//      path as the window's copy-data
//      hand-over: UTF-8 text with its zero byte.  The hand-over checks the
//      peer's uid on both ends, so the document reaches only a program of
//      that user.
// The backend links none of our shared libraries (CUPS runs it as root and
// they lie in a folder the installing user may write), so it speaks the
// window classes' wire format itself.
// A job that cannot be handed over (unknown user, no running program, not a
// PDF) is cancelled with an ERROR line for the job's log (in Chinese: CUPS
// shows it to the user as the printer's message); the queue stays usable for
// the next job and the next user.
//
// The backend finds the user's program the way the program finds its own
// folder (platform/namedobject/runtimedir.h): for each running process of
// the user whose program file is named "ZarixPrinter", the XDG_RUNTIME_DIR
// of its environment, or /tmp/zarixprinter-<uid> when it has none.  The
// program's folder there must be a real folder (not a link) of the user
// with mode 0700; a folder that is not (another user's below /tmp, say) is
// refused with the reason in the job's log.
// ZARIX_BACKEND_RUNTIME_ROOT, which only the scheduler's own configuration
// can give a backend (SetEnv in cups-files.conf), narrows the search to
// runtime folders below that folder, so that a test's backend reaches only
// the test's programs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zarixbackend {

// Exit codes CUPS reads from a backend.
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendCancel = 5;

struct JobArgs {
    int jobId = 0;
    std::string user;
    std::string title;
    std::string file;  // empty: the document comes on standard input
};

enum class ArgsKind { ListDevices, Job, Invalid };

// Reads the backend's arguments: none after the program name asks for the
// devices; 5 or 6 make a job whose id is a positive decimal number and whose
// user is not empty; anything else is Invalid.
ArgsKind ParseBackendArgs(int argc, const char* const* argv, JobArgs* job);

// The runtime folders of the running processes of uid whose program file
// is named programName, each once, in the order found: the XDG_RUNTIME_DIR
// of the process's environment, or empty when it has none that is absolute
// (the fallback applies).  Run as that user: other users' processes cannot
// be read.
std::vector<std::string> ProgramRuntimeDirs(uid_t uid, const std::string& programName);

// A name for a log line: control characters (a line break among them)
// become "?", so that a name cannot start a line of its own.
std::string PrintableName(const std::string& name);

// True when the first bytes read of a document start a PDF file.
bool LooksLikePdf(const char* head, size_t size);

// The job's own folder in the print folder, made new for each job.
std::string HandOverFolderName(int jobId, pid_t pid);

// Longest document name, in bytes, ".pdf" included.
inline constexpr size_t kMaxDocumentNameBytes = 200;

// The document's name in the job's folder, which the program lists as the
// document: the job's title made a safe file name.  Its last path part;
// control characters, "\\" and bytes that are not UTF-8 become "_", and so
// does a leading "."; cut at the end of a character to kMaxDocumentNameBytes
// with ".pdf", which is added unless the title ends so (in any case).
// "job-<id>.pdf" when nothing of the title is left.
std::string HandOverDocumentName(const std::string& title, int jobId);

// The whole backend; answers its exit code.  Messages for the job's log go
// to standard error as CUPS expects ("ERROR: ...", "INFO: ...").
int RunBackend(int argc, const char* const* argv);

}  // namespace zarixbackend
