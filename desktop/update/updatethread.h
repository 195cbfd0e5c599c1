// CUpdateThread: the network half of the software update, on a thread of
// its own (BaseThread).
//
// Query mode asks the update service whether a newer version exists:
//   GET https://<updateHost>/v1/api/software/upgrade/printer?version=V&channel=C
// (both values percent-encoded, no credentials).  The reply is a
// ResObjStruct<update_info>: code 0 an offer, 8000 no update, anything else
// an error of the service.
//
// Download mode fetches the offered installer into the update folder and
// trusts it only after two checks:
//   - its MD5 equals the offer's "md5" (compared without case; an offer
//     without one is refused), and
//   - its detached signature, published beside it (the download address
//     with ".sig" appended to its path), verifies against the maker's key of
//     the build settings (CUtility::IsSignedByMaker).
// The files are "<update folder>/zarix-setup" and "zarix-setup.sig";
// downloads go to "zarix-setup.tmp" (and ".tmp.sig") first, are renamed
// only once verified and are deleted when they fail a check.  The update
// folder must be a private folder of the user (0700, owned by them, not a
// link); a folder that is not is refused.  An installer already in the
// folder is reused only when it passes both checks for this offer.
//
// Reporting: through IUpdateSink, which the starter supplies.  The result
// of a query and of a download are delivered so that the thread waits until
// they were handled (the reply record lives on the thread meanwhile);
// progress does not wait.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/http/libcurlclient.h"
#include "common/jsonstruct.h"
#include "common/records/updateinfo.h"
#include "desktop/update/basethread.h"

// Reply codes of the update service.
constexpr int kUpdateCodeOffer = 0;
constexpr int kUpdateCodeNoUpdate = 8000;

// Why a download failed (the lParam of WM_UPDATE_DOWNLOADED).
enum UpdateFailure {
    kUpdateFailNetwork = 0,  // no version offered, or three failed attempts
    kUpdateFailVerify = 1,   // missing file, wrong checksum, bad or missing signature
    kUpdateFailRename = 2,   // the verified file could not be put in place
};

// The installer's file name in the update folder.
constexpr const wchar_t* kUpdateInstallerName = L"zarix-setup";

// Where the thread reports.  Called on the update thread.
class IUpdateSink {
public:
    virtual ~IUpdateSink() = default;
    // A query's answer: the reply's code and the reply, or reply null when
    // the query failed or its reply could not be read.  Returns once the
    // answer was handled.
    virtual void OnUpdateResult(const ResObjStruct<update_info>* reply) = 0;
    // Percent of the installer received (0-100); does not wait.
    virtual void OnUpdateProgress(int percent) = 0;
    // A download's end: ok, or the failure kind.  Returns once handled.
    virtual void OnUpdateDownloaded(bool ok, int failure) = 0;
};

struct UpdateThreadOptions {
    // The host of the update service (the build setting "updateHost").
    std::string host;
    // The program's version and the distribution channel, sent as they are
    // (encoded on the way).
    std::string version;
    std::string channel;
    // The private folder of the installer, ending in "/".
    std::wstring updateDir;
    // The file where the date of the last query is kept ("Settings.ini"
    // of the data root's "Setting/", key "UpdateCheck" of section
    // "Settings"); empty: not kept.
    std::wstring settingsIni;
    HttpClientOptions http;
    // Attempts of a download, and the unit of the random pause (0, 1 or 2
    // units) before each repeat.
    int attempts = 3;
    int retryPauseMs = 1000;

    // The program's options: the build settings, the application context's
    // folders and version, the channel code of the install.
    static UpdateThreadOptions ForProgram();
};

// The query's address: "https://" + host + the path, version and channel
// percent-encoded.
std::string BuildUpdateQueryUrl(const std::string& host, const std::string& version,
                                const std::string& channel);
// The signature's address: ".sig" appended to the path of downloadUrl (before
// any query or fragment).
std::string SignatureUrlOf(const std::string& downloadUrl);
// True only when offered is a later version than running: dotted decimal
// numbers compared part by part as numbers, a missing part counting as 0
// ("1.1" is after "1.0.0.9", "1.0" equals "1.0.0.0").  A version that is not
// such numbers (empty, signs, spaces, letters, a part of more than 9
// digits) is never later: an offer that cannot be ordered is refused.
bool IsNewerVersion(const std::string& offered, const std::string& running);
// The folder exists, is no link, belongs to this user and nobody else may
// enter it; a folder of ours with wider rights is narrowed to 0700 first.
bool MakeUpdateFolderPrivate(const std::wstring& folder);
// The installer in folder is there (a regular file of ours, no link) and
// carries the maker's valid signature; with expectedMd5 not empty, its MD5
// must equal it too (without case).
bool IsInstallerTrusted(const std::wstring& folder, const std::wstring& expectedMd5 = std::wstring());

class CUpdateThread : public BaseThread {
public:
    enum Mode { kQuery = 0, kDownload = 1 };

    CUpdateThread(UpdateThreadOptions options, std::shared_ptr<IUpdateSink> sink);
    ~CUpdateThread() override;

    // The check was asked for by the user: failures and every answer are
    // reported.  Read when the answer comes, so a start refused while a
    // query runs still changes how that query reports.
    void SetUserInitiated(bool on) { m_userInitiated = on; }
    void SetAutomatic(bool on) { m_automatic = on; }
    bool IsUserInitiated() const { return m_userInitiated; }
    void SetMode(int mode) { m_mode = mode; }
    // Copied; set before Start.
    void SetOffer(const update_info& offer) { m_offer = offer; }

    // Ends the query or download under way, for good: the transfer is
    // aborted, a download's temporary files are deleted and nothing is
    // reported; a later Start does nothing.  Any thread.
    void Cancel();
    bool IsCancelled() const { return m_cancel.load(); }

protected:
    void run() override;

private:
    class ProgressSink;

    void Query();
    void Download();
    // One attempt: the installer into tmp (with progress), then its
    // signature into tmp + ".sig".  False when either transfer failed
    // (for the signature: got no answer) or was cancelled.
    bool FetchOnce(const std::string& url, const std::wstring& tmp);
    // Runs fetch on a new client published as the current transfer;
    // answers the HTTP status of its answer, 0 when none came or the
    // transfer was cancelled.
    long WithTransfer(const std::function<bool(CLibCurlClient&)>& fetch);
    void RemoveTemporary(const std::wstring& tmp);

    const UpdateThreadOptions m_options;
    const std::shared_ptr<IUpdateSink> m_sink;
    std::atomic<bool> m_userInitiated{false};
    std::atomic<bool> m_automatic{false};
    std::atomic<int> m_mode{kQuery};
    update_info m_offer;
    std::atomic<bool> m_cancel{false};
    CLibCurlClient* m_transfer = nullptr;  // guarded by m_lock
};
