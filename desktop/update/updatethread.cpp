/*
 * Asks the service for an update and downloads the offered installer, on a worker thread that
 * reports to a sink. One run does one job by mode: a query turns the reply into a result, while a
 * download fetches the installer and its signature under temporary names, checks both and then
 * moves them into place. Transfers go through WithTransfer, which publishes the running client
 * under m_lock so that Cancel can abort it from another thread. The version, folder, digest and
 * signature helpers carry the acceptance rules.
 */
#include "desktop/update/updatethread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/fileops.h"
#include "common/inifile.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/soui/core/slog.h"
#include "usersystem/ssohelpers.h"

namespace {

constexpr const char* kQueryPath = "/v1/api/software/upgrade/printer";

std::string Native(const std::wstring& path) {
    return WideToUtf8(path);
}

bool IsOwnRegularFile(const std::wstring& path) {
    struct stat st {};
    // lstat does not follow a link, so a link fails the regular-file test even when it points to a
    // proper file.
    return ::lstat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Compares hex digests without regard to case. An empty first digest matches nothing, not even
// another empty one, so a missing value cannot pass as equal.
bool SameDigest(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

// "%04d-%02d-%02d" of today in the computer's time zone.
std::wstring Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return Utf8ToWide(text);
}

// The parts of a dotted decimal version, or nothing when it is not one.
std::optional<std::vector<unsigned long>> VersionParts(const std::string& version) {
    std::vector<unsigned long> parts;
    size_t start = 0;
    for (;;) {
        // When no dot is left, find answers npos, and min turns that into the end of the string.
        const size_t end = std::min(version.find('.', start), version.size());
        const size_t length = end - start;
        // An empty part, as in "1..2" or "1.", makes the whole version unreadable. Nine digits at
        // most keep the value at 999999999 or below, which fits a 32-bit unsigned long.
        if (length == 0 || length > 9) return std::nullopt;
        unsigned long value = 0;
        for (size_t i = start; i < end; ++i) {
            if (version[i] < '0' || version[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(version[i] - '0');
        }
        parts.push_back(value);
        // The end of the string closes the last part: "1.10.2" gives 1, 10 and 2.
        if (end == version.size()) return parts;
        start = end + 1;
    }
}

int RandomPauseUnits() {
    // One engine for each thread, so no lock is needed. The answer is 0, 1 or 2.
    thread_local std::minstd_rand engine{std::random_device{}()};
    return static_cast<int>(engine() % 3);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

std::string BuildUpdateQueryUrl(const std::string& host, const std::string& version,
                                const std::string& channel) {
    // Version and channel are encoded, so that a "&" or a space in them cannot alter the query.
    return "https://" + host + kQueryPath + "?version=" + UrlEncode(version) +
           "&channel=" + UrlEncode(channel);
}

std::string SignatureUrlOf(const std::string& downloadUrl) {
    // The suffix belongs to the path and so goes before a query or fragment: "setup.run?id=5"
    // becomes "setup.run.sig?id=5".
    const size_t end = downloadUrl.find_first_of("?#");
    if (end == std::string::npos) return downloadUrl + ".sig";
    return downloadUrl.substr(0, end) + ".sig" + downloadUrl.substr(end);
}

// Compares part by part as numbers, so "1.10" comes after "1.9". Missing parts count as 0, which
// makes "2.0" equal to "2" and not newer. A version that cannot be read on either side answers
// false, and the callers then refuse the offer.
bool IsNewerVersion(const std::string& offered, const std::string& running) {
    const auto a = VersionParts(offered);
    const auto b = VersionParts(running);
    if (!a || !b) return false;
    for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const unsigned long x = i < a->size() ? (*a)[i] : 0;
        const unsigned long y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool MakeUpdateFolderPrivate(const std::wstring& folder) {
    if (folder.empty()) return false;
    // Trailing slashes are cut off below, because lstat would follow a link whose name ends in
    // one. The root "/" keeps its slash.
    std::string path = Native(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // 077 covers the rights of the group and of others: mode 0755 leaves 055 and is changed to
    // 0700, while 0700 needs no chmod.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// The file type and owner are tested before its contents are read. An empty expectedMd5 skips the
// digest comparison and leaves the decision to the signature; Download refuses an offer without a
// digest before it calls this.
bool IsInstallerTrusted(const std::wstring& folder, const std::wstring& expectedMd5) {
    const std::wstring path = folder + kUpdateInstallerName;
    if (!IsOwnRegularFile(path)) return false;
    if (!expectedMd5.empty() && !SameDigest(FileMd5(path), expectedMd5)) return false;
    return CUtility::IsSignedByMaker(path);
}

UpdateThreadOptions UpdateThreadOptions::ForProgram() {
    CAppContext& context = CAppContext::GetInstance();
    UpdateThreadOptions options;
    options.host = BuildSettings::Get("updateHost");
    options.version = WideToUtf8(context.GetAppVersion());
    options.channel = WideToUtf8(CUtility::GetAgentCode().str());
    options.updateDir = context.GetUpdateDir();
    const std::wstring settings = context.GetSettingDir();
    // Without a settings folder the path stays empty, and Query then skips the date entry.
    if (!settings.empty()) options.settingsIni = settings + L"Settings.ini";
    options.http = usersystem::CloudHttpOptions();
    return options;
}

// ---- the thread ---------------------------------------------------------------------------

class CUpdateThread::ProgressSink : public ILibCurlSink {
public:
    explicit ProgressSink(IUpdateSink& sink) : m_sink(sink) {}
    int OnTransferProgress(CLibCurlClient*, void*, double total, double now) override {
        // Without a known total there is no percentage to work out, so nothing is reported.
        if (total <= 0) return 0;
        const int percent = static_cast<int>(now / total * 100.0);
        // Reports a change of the whole percentage, not each progress call. The fraction is cut
        // off, so 999 of 1000 bytes is 99, and the start value of -1 lets 0 through.
        if (percent != m_last) {
            m_last = percent;
            m_sink.OnUpdateProgress(percent);
        }
        return 0;
    }

private:
    IUpdateSink& m_sink;
    int m_last = -1;
};

CUpdateThread::CUpdateThread(UpdateThreadOptions options, std::shared_ptr<IUpdateSink> sink)
    : m_options(std::move(options)), m_sink(std::move(sink)) {}

CUpdateThread::~CUpdateThread() = default;

void CUpdateThread::Cancel() {
    // WithTransfer clears m_transfer under this same lock before its client is destroyed, so the
    // client is alive while Abort runs.
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancel = true;
    if (m_transfer) m_transfer->Abort();
}

void CUpdateThread::run() {
    // A run cancelled before it began ends without a report.
    if (!m_sink || m_cancel) return;
    if (m_mode == kQuery) {
        Query();
    } else if (m_mode == kDownload) {
        Download();
    }
}

void CUpdateThread::Query() {
    ZLOG(SOUI::LOG_LEVEL_INFO, "Begin Get Update Info ");
    if (!m_options.settingsIni.empty()) {
        // Only kept; nothing limits the checks by it.
        CIniFile::WriteString(m_options.settingsIni, L"Settings", L"UpdateCheck", Today());
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "CUpdateThread CheckUpdate");
    const std::string url = BuildUpdateQueryUrl(m_options.host, m_options.version, m_options.channel);
    std::string body;
    std::string failure;
    const long status = WithTransfer([&](CLibCurlClient& client) {
        const bool got = client.Get(url);
        // Error text and body are copied out here, because the client is gone when WithTransfer
        // returns.
        failure = client.GetErrorText();
        body = client.TakeResponse();
        return got;
    });
    // Tested before the status, since a cancelled transfer gives 0 and would otherwise be reported
    // as a network failure.
    if (m_cancel) return;
    if (status != 200) {
        // A failed check that the user did not start stays silent.
        if (m_userInitiated) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "Get Update Info fail %s", failure.c_str());
            m_sink->OnUpdateResult(nullptr);
        }
        return;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "Get Update Info success");
    if (body.empty()) return;
    ResObjStruct<update_info> reply;
    if (!reply.FromJson(body)) {
        if (m_userInitiated) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "Get Update Info fail %s", "reply not readable");
            m_sink->OnUpdateResult(nullptr);
        }
        return;
    }
    // An offer of the running version or an older one (a replayed or forged
    // answer, validly signed or not) is no update: nothing is shown or
    // fetched.
    if (reply.ret == kUpdateCodeOffer &&
        !IsNewerVersion(WideToUtf8(reply.data.version.str()), m_options.version)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "update offer of version %s not after %s: refused",
             WideToUtf8(reply.data.version.str()).c_str(), m_options.version.c_str());
        // Rewriting the code lets the refused offer take the ordinary path: a user who asked gets
        // the up-to-date answer, and an automatic check reports nothing. An offer of 2.0.0 to a
        // running 2.0.0 ends here.
        reply.ret = kUpdateCodeNoUpdate;
    }
    // The pointer leads to a local reply, so it is valid only during the call.
    if (m_userInitiated || reply.ret == kUpdateCodeOffer) m_sink->OnUpdateResult(&reply);
}

// Runs one transfer on a client of its own and answers its HTTP status, or 0 when it failed or was
// cancelled. The callers get their data through what fetch captures.
long CUpdateThread::WithTransfer(const std::function<bool(CLibCurlClient&)>& fetch) {
    CLibCurlClient client(m_options.http);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The test and the publishing share one locked section. A Cancel is therefore either seen
        // here or finds the client and aborts it.
        if (m_cancel) return 0;
        m_transfer = &client;
    }
    // The lock is not held during the transfer, or Cancel would have to wait for its end.
    const bool fetched = fetch(client);
    // The status of the answer; 0 when none came, or when a 200 answer's
    // body could not be kept.
    long status = client.GetLastCode() == CURLE_OK ? client.GetResponseCode() : 0;
    if (!fetched && status == 200) status = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    m_transfer = nullptr;
    // A cancel that came late still wins over a finished transfer.
    return m_cancel ? 0 : status;
}

bool CUpdateThread::FetchOnce(const std::string& url, const std::wstring& tmp) {
    ProgressSink progress(*m_sink);
    const long installer = WithTransfer([&](CLibCurlClient& client) {
        client.SetProgressSink(&progress, this);
        return client.DownloadFile(url, tmp);
    });
    // The signature is not asked for until the installer has arrived.
    if (installer != 200) return false;
    // A signature the service does not have (a definite answer other than
    // 200) is not repeated: the check of the file refuses it.  A transfer
    // without an answer is.
    const long signature = WithTransfer(
        [&](CLibCurlClient& client) { return client.DownloadFile(SignatureUrlOf(url), tmp + L".sig"); });
    // True ends the attempts. A 404 for the signature gives true and leaves the refusal to the
    // signature check, while 0 gives false, and both files are fetched again.
    return signature >= 200;
}

void CUpdateThread::RemoveTemporary(const std::wstring& tmp) {
    DeletePath(tmp.c_str());
    DeletePath((tmp + L".sig").c_str());
}

void CUpdateThread::Download() {
    ZLOG(SOUI::LOG_LEVEL_INFO, "download update Begin");
    const std::string version = WideToUtf8(m_offer.version.str());
    const std::wstring md5 = m_offer.md5.str();
    // Without a version there is nothing to compare, so the run ends before it touches the folder.
    if (version.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "download update version =%s,md5 = %s", version.c_str(),
             WideToUtf8(md5).c_str());
        m_sink->OnUpdateDownloaded(false, kUpdateFailNetwork);
        return;
    }
    // Repeats the rule that Query applies, because a download is a run of its own that works on
    // the offer stored in m_offer.
    if (!IsNewerVersion(version, m_options.version)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "download update refused: version %s not after %s", version.c_str(),
             m_options.version.c_str());
        m_sink->OnUpdateDownloaded(false, kUpdateFailVerify);
        return;
    }
    // Without a checksum nothing ties the file to this offer.
    if (md5.empty() || !MakeUpdateFolderPrivate(m_options.updateDir)) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "download update refused: no checksum offered or no private update folder");
        m_sink->OnUpdateDownloaded(false, kUpdateFailVerify);
        return;
    }
    const std::wstring target = m_options.updateDir + kUpdateInstallerName;
    const std::wstring tmp = target + L".tmp";
    // An installer left by an earlier download is used again when it matches this offer's digest
    // and its signature verifies, so nothing is fetched.
    if (IsInstallerTrusted(m_options.updateDir, md5)) {
        ZWLOG(SOUI::LOG_LEVEL_INFO, L"download has file downloaded filepath=%s", target.c_str());
        m_sink->OnUpdateDownloaded(true, 0);
        return;
    }

    const std::string url = WideToUtf8(m_offer.downloadUrl.str());
    bool fetched = false;
    for (int attempt = 0; attempt < m_options.attempts; ++attempt) {
        ZWLOG(SOUI::LOG_LEVEL_INFO, L"start download time = %d,path =%s", attempt, tmp.c_str());
        // The first attempt starts at once. With retryPauseMs at 1000, a later one waits 0, 1000
        // or 2000 ms.
        if (attempt > 0 && m_options.retryPauseMs > 0) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(m_options.retryPauseMs * RandomPauseUnits()));
        }
        // Clears both names, so that an earlier attempt's signature cannot end up beside a new
        // installer.
        RemoveTemporary(tmp);
        fetched = FetchOnce(url, tmp);
        // Tested before the outcome: a cancelled download removes its files and reports nothing,
        // even when the transfer was complete.
        if (m_cancel) {
            RemoveTemporary(tmp);
            return;
        }
        if (fetched) break;
    }
    // Also reached when attempts is 0 or less, as the loop then does not run.
    if (!fetched) {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"download update file error updatePath=%s", target.c_str());
        RemoveTemporary(tmp);
        m_sink->OnUpdateDownloaded(false, kUpdateFailNetwork);
        return;
    }
    if (!IsOwnRegularFile(tmp)) {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"download update end ,file not find path=%s", tmp.c_str());
        m_sink->OnUpdateDownloaded(false, kUpdateFailVerify);
        return;
    }
    const std::wstring got = FileMd5(tmp);
    // The digest ties the file to this offer, and the signature check after it ties the file to
    // the maker. Both work on the temporary file, so a refusal leaves an installer already in
    // place untouched.
    if (!SameDigest(got, md5)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "download update md5 error info.md5=%s,file.md5=%s",
             WideToUtf8(md5).c_str(), WideToUtf8(got).c_str());
        RemoveTemporary(tmp);
        m_sink->OnUpdateDownloaded(false, kUpdateFailVerify);
        return;
    }
    if (!CUtility::IsSignedByMaker(tmp)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "download update signature missing or wrong");
        RemoveTemporary(tmp);
        m_sink->OnUpdateDownloaded(false, kUpdateFailVerify);
        return;
    }
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"download update file successe updatePath =%s,md5=%s", tmp.c_str(),
          got.c_str());
    // The old pair goes first, so that the old installer is not left beside the new signature.
    DeletePath(target.c_str());
    DeletePath((target + L".sig").c_str());
    // The signature is moved before the installer, so the new installer does not appear under its
    // final name without it. The chain stops at the first failure, and success is reported after
    // the owner alone has rights to the file, execution included.
    const bool placed = ::rename(Native(tmp + L".sig").c_str(), Native(target + L".sig").c_str()) == 0 &&
                        ::rename(Native(tmp).c_str(), Native(target).c_str()) == 0 &&
                        ::chmod(Native(target).c_str(), 0700) == 0;
    if (!placed) {
        RemoveTemporary(tmp);
        m_sink->OnUpdateDownloaded(false, kUpdateFailRename);
        return;
    }
    m_sink->OnUpdateDownloaded(true, 0);
}
