#include "common/http/libcurlclient.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>

#include "common/textencoding.h"
#include "platform/fsutil/fsutil.h"
#include "platform/netkit/netstream.h"
#include "platform/netkit/url.h"

#ifndef ZARIX_FILE_VERSION
#define ZARIX_FILE_VERSION "1.0.0.0"
#endif

namespace {

constexpr int kMaxRedirects = 10;
// The longest a kept connection may have been idle to be used again, in s.
constexpr long kMaxIdleConnectionSeconds = 20;

bool IsCredentialHeader(const std::string& name) {
    for (const char* credential :
         {"token", "appKey", "X-Token", "Authorization", "Cookie", "Proxy-Authorization"})
        if (strcasecmp(name.c_str(), credential) == 0) return true;
    return false;
}

// MD5 of a file's content as 32 lower-case hex digits, read in blocks;
// empty when the file cannot be read.
std::string FileMd5Hex(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> buf(1 << 16);
    while (ok) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) == 1;
    }
    close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return std::string();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// The idle easy handles of one thread.  Each handle keeps its own
// connection cache (and TLS sessions) across curl_easy_reset, so the next
// client of the thread reuses its open connections.  Handles never move
// between threads while idle, and libcurl's rule that one connection cache
// serves one thread at a time holds without locks.  The thread's end closes
// them.
struct IdleHandles {
    // A thread's nested clients need two at most.  Each handle keeps up to
    // libcurl's default of 5 connections, so an idle worker thread holds at
    // most 10 sockets; one unused for 118 s (libcurl's default age) is
    // closed when its handle is next used.
    static constexpr size_t kMaxIdle = 2;
    std::vector<CURL*> handles;
    ~IdleHandles() {
        for (CURL* handle : handles) curl_easy_cleanup(handle);
    }
};
thread_local IdleHandles t_idle;

// The sockets of every connection of the process, kept or in use, so that
// AbortAllTransfers can wake a transfer that waits on a silent server: a
// socket shut down reads as closed at once, where libcurl would see the
// abort flag only at its next progress call, up to a second later.  Never
// destroyed: threads close their kept connections while the process ends.
struct OpenSockets {
    std::mutex mutex;
    std::unordered_set<curl_socket_t> fds;
    // Set under mutex, read without it by the transfers.
    std::atomic<bool> aborted{false};
};
OpenSockets& Sockets() {
    static OpenSockets* const sockets = new OpenSockets;
    return *sockets;
}

// libcurl's socket(), recorded; none once every transfer is aborted.
curl_socket_t OnOpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    OpenSockets& sockets = Sockets();
    std::lock_guard<std::mutex> lock(sockets.mutex);
    if (sockets.aborted) return CURL_SOCKET_BAD;
    const curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD) sockets.fds.insert(fd);
    return fd;
}

// Closes under the lock, so that AbortAllTransfers never shuts down a
// number the system has already given to another file.
int OnCloseSocket(void*, curl_socket_t fd) {
    OpenSockets& sockets = Sockets();
    std::lock_guard<std::mutex> lock(sockets.mutex);
    sockets.fds.erase(fd);
    return close(fd);
}

bool AllAborted() {
    return Sockets().aborted.load();
}

// An idle handle of this thread with its connections, else a new one.
CURL* TakeHandle() {
    if (t_idle.handles.empty()) return curl_easy_init();
    CURL* handle = t_idle.handles.back();
    t_idle.handles.pop_back();
    return handle;
}

// Gives a handle back to this thread with every option at its default
// (nothing of its last client stays set), keeping its connections.
void ReleaseHandle(CURL* handle) {
    curl_easy_reset(handle);
    if (t_idle.handles.size() < IdleHandles::kMaxIdle) {
        t_idle.handles.push_back(handle);
    } else {
        curl_easy_cleanup(handle);
    }
}

}  // namespace

CLibCurlClient::CLibCurlClient(const HttpClientOptions& options, bool useMulti)
    : m_useMulti(useMulti),
      m_allowPlainHttp(options.allowPlainHttp),
      m_maxReplyBytes(options.maxReplyBytes),
      m_maxDownloadBytes(options.maxDownloadBytes),
      m_flushDownloads(options.flushDownloads) {
    // A handle of a multi transfer lives in its multi handle's cache; only
    // the synchronous ones come from (and go back to) the thread's handles.
    m_curl = useMulti ? curl_easy_init() : TakeHandle();
    if (useMulti) m_multi = curl_multi_init();
    if (!m_curl) return;
    curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, &CLibCurlClient::OnRead);
    curl_easy_setopt(m_curl, CURLOPT_READDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CLibCurlClient::OnWrite);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_PREREQFUNCTION, &CLibCurlClient::OnPrereq);
    curl_easy_setopt(m_curl, CURLOPT_PREREQDATA, this);
    // A connection keeps the close function it was opened with, also in a
    // handle given back to its thread.
    curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(m_curl, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
    // Kept connections idle longer than servers commonly keep them are not
    // used again (a new one is opened), so that a reused connection is
    // rarely one the server is closing just then.
    curl_easy_setopt(m_curl, CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSeconds);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, 20L);
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, BuildUserAgent().c_str());
    // Always verified; the system store stays in use beside the extra file.
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) {
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, options.caFile.c_str());
    } else if (const std::string folder = platform::HashedSystemCertFolder(); !folder.empty()) {
        // libcurl would parse its whole bundle file into each handle's
        // store and keep it there for a day (its CA cache), about 0.1 MiB
        // per handle that each worker thread keeps; looked up in the hashed
        // folder, a certificate is read only when a chain needs it.
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(m_curl, CURLOPT_CAPATH, folder.c_str());
    }
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, m_allowPlainHttp ? "http,https" : "https");
    // Redirects are followed by Perform, which checks each target.
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    curl_slist* connectTo = nullptr;
    for (const auto& entry : options.connectTo) connectTo = curl_slist_append(connectTo, entry.c_str());
    if (connectTo) {
        curl_easy_setopt(m_curl, CURLOPT_CONNECT_TO, connectTo);
        m_connectTo = connectTo;
    }
}

CLibCurlClient::~CLibCurlClient() {
    if (m_multi && m_curl) curl_multi_remove_handle(m_multi, m_curl);
    // A handle whose cookie engine was switched on keeps the cookies through
    // a reset: it is closed rather than handed to another client.
    if (m_curl && (m_useMulti || m_usedCookies))
        curl_easy_cleanup(m_curl);
    else if (m_curl)
        ReleaseHandle(m_curl);
    if (m_headerList) curl_slist_free_all(m_headerList);
    if (m_connectTo) curl_slist_free_all(m_connectTo);
    if (m_downloadFd >= 0) close(m_downloadFd);
    if (!m_downloadTemp.empty()) unlink(m_downloadTemp.c_str());
    if (m_uploadStream) fclose(m_uploadStream);
    if (m_memory) {
        free(m_memory->data);
        delete m_memory;
    }
    if (m_multi) curl_multi_cleanup(m_multi);
}

std::string CLibCurlClient::BuildUserAgent() {
    return std::string(
               "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/58.0.3029.110 "
               "Safari/537.36 SE 2.X MetaSr 1.0 ZarixPrinter ") +
           ZARIX_FILE_VERSION;
}

void CLibCurlClient::AbortAllTransfers() {
    OpenSockets& sockets = Sockets();
    std::lock_guard<std::mutex> lock(sockets.mutex);
    sockets.aborted = true;
    for (curl_socket_t fd : sockets.fds) shutdown(fd, SHUT_RDWR);
}

bool CLibCurlClient::AllTransfersAborted() {
    return AllAborted();
}

bool CLibCurlClient::GlobalInit() {
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}
void CLibCurlClient::GlobalCleanup() {
    curl_global_cleanup();
}

bool CLibCurlClient::SetOption(CURLcode code) {
    m_lastCode = code;
    return code == CURLE_OK;
}

void CLibCurlClient::ApplyHeaders(bool withCredentials) {
    if (m_headerList) curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    for (const auto& h : m_headers) {
        std::string name = h.substr(0, h.find(':'));
        if (!withCredentials && IsCredentialHeader(name)) continue;
        m_headerList = curl_slist_append(m_headerList, h.c_str());
    }
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headerList);
}

bool CLibCurlClient::AddHeader(const std::string& name, const std::string& value) {
    if (!m_curl) return false;
    m_headers.push_back(name + ": " + value);
    ApplyHeaders(true);
    return SetOption(CURLE_OK);
}

void CLibCurlClient::ClearHeaders() {
    m_headers.clear();
    if (m_headerList) curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    if (m_curl) curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
}

void CLibCurlClient::EnableProgress() {
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CLibCurlClient::OnProgress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
}

bool CLibCurlClient::SchemeAllowed(const std::string& scheme) const {
    return scheme == "https" || (scheme == "http" && m_allowPlainHttp);
}

bool CLibCurlClient::MayGrow(uint64_t size, size_t n) {
    const uint64_t cap = m_mode == TRANSFER_DOWNLOAD_FILE ? m_maxDownloadBytes : m_maxReplyBytes;
    if (size + n <= cap) return true;
    m_tooLarge = true;
    return false;
}

bool CLibCurlClient::Perform() {
    const std::optional<platform::TUrl> origin = platform::ParseUrl(m_url);
    if (!origin || !origin->hasAuthority || !SchemeAllowed(origin->scheme)) {
        m_lastCode = CURLE_UNSUPPORTED_PROTOCOL;
        return false;
    }
    // A reply whose announced length is over the cap is refused before its
    // body arrives; one that grows over it while arriving, by OnWrite.
    curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(
                         m_mode == TRANSFER_DOWNLOAD_FILE ? m_maxDownloadBytes : m_maxReplyBytes,
                         static_cast<uint64_t>(std::numeric_limits<curl_off_t>::max()))));
    m_tooLarge = false;
    if (AllAborted()) {
        m_lastCode = CURLE_ABORTED_BY_CALLBACK;
        return false;
    }
    // Credential headers only over https, and only while no hop has left the
    // original origin.
    const bool secure = origin->scheme == "https";
    bool onOrigin = true;
    bool bodyDropped = false;
    ApplyHeaders(secure);
    for (int hop = 0;; ++hop) {
        m_attempts = 0;
        CURLcode rc = curl_easy_perform(m_curl);
        // libcurl's own second attempt after a kept connection closed before
        // any reply was stopped by OnPrereq: the request fails as it would
        // have on a connection of its own.
        if (m_attempts > 1) rc = CURLE_GOT_NOTHING;
        m_lastCode = rc;
        if (m_tooLarge) m_lastCode = CURLE_FILESIZE_EXCEEDED;
        if (rc != CURLE_OK) return false;
        long status = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(m_curl, CURLINFO_REDIRECT_URL, &location);
        if (status < 300 || status > 399 || !location) return true;
        if (hop >= kMaxRedirects) {
            m_lastCode = CURLE_TOO_MANY_REDIRECTS;
            return false;
        }
        const std::string next = location;
        const std::optional<platform::TUrl> target = platform::ParseUrl(next);
        if (!target || !target->hasAuthority || !SchemeAllowed(target->scheme)) {
            m_lastCode = CURLE_UNSUPPORTED_PROTOCOL;
            return false;
        }
        const bool hasBody = !bodyDropped && m_mode != TRANSFER_GET && m_mode != TRANSFER_DOWNLOAD_FILE &&
                             m_mode != TRANSFER_DOWNLOAD_MEMORY;
        const bool postLike = m_mode == TRANSFER_POST || m_mode == TRANSFER_UPLOAD;
        // As browsers do: 303, and 301/302 after a POST, continue with GET.
        const bool toGet = status == 303 || ((status == 301 || status == 302) && postLike);
        const bool sameOrigin = platform::SameOrigin(*origin, *target);
        if (!sameOrigin && (status == 307 || status == 308 || (hasBody && !toGet))) {
            // The request would go on with its method and body to another
            // origin: refused.
            m_lastCode = CURLE_HTTP_RETURNED_ERROR;
            return false;
        }
        // Credentials only while every hop stays on the original origin.
        onOrigin = onOrigin && sameOrigin;
        ApplyHeaders(secure && onOrigin);
        curl_easy_setopt(m_curl, CURLOPT_URL, next.c_str());
        if (toGet && hasBody) {
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
            bodyDropped = true;
        }
        // Drop the body of the redirect reply.
        if (m_mode == TRANSFER_DOWNLOAD_FILE && m_downloadFd >= 0) {
            if (ftruncate(m_downloadFd, 0) != 0 || lseek(m_downloadFd, 0, SEEK_SET) != 0) {
                m_lastCode = CURLE_WRITE_ERROR;
                return false;
            }
            m_downloaded = 0;
        } else if (m_mode == TRANSFER_DOWNLOAD_MEMORY && m_memory) {
            m_memory->size = 0;
            m_memory->data[0] = 0;
        } else {
            m_response.clear();
        }
    }
}

bool CLibCurlClient::Request(TransferMode mode, const std::string& url, const char* method,
                             const std::string* body) {
    if (!m_curl) return false;
    m_mode = mode;
    m_response.clear();
    m_url = url;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, nullptr);
    // The progress call is where an Abort from another thread takes effect.
    EnableProgress();
    // A request that is not safe to send twice goes out on a connection of
    // its own, which is closed after it: kept, it would be used again by
    // GETs only, and each such request would leave one more idle TLS
    // connection with the thread's handle.
    const long ownConnection = mode == TRANSFER_GET ? 0L : 1L;
    curl_easy_setopt(m_curl, CURLOPT_FRESH_CONNECT, ownConnection);
    curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, ownConnection);
    if (mode == TRANSFER_GET) {
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body->data());
    }
    return Perform();
}

bool CLibCurlClient::Get(const std::string& url) {
    return Request(TRANSFER_GET, url, nullptr, nullptr);
}
bool CLibCurlClient::Get(const std::wstring& url) {
    return Get(WideToUtf8(url));
}
bool CLibCurlClient::Post(const std::string& url, const std::string& body) {
    return Request(TRANSFER_POST, url, nullptr, &body);
}
bool CLibCurlClient::Post(const std::wstring& url, const std::string& body) {
    return Post(WideToUtf8(url), body);
}
bool CLibCurlClient::Post(const std::string& url, const char* body, size_t length) {
    std::string b(body ? body : "", body ? length : 0);
    return Post(url, b);
}
bool CLibCurlClient::Put(const std::string& url, const std::string& body) {
    return Request(TRANSFER_PUT, url, "PUT", &body);
}
bool CLibCurlClient::Put(const std::wstring& url, const std::string& body) {
    return Put(WideToUtf8(url), body);
}
bool CLibCurlClient::Delete(const std::string& url, const std::string& body) {
    return Request(TRANSFER_DELETE, url, "DELETE", &body);
}
bool CLibCurlClient::Delete(const std::wstring& url, const std::string& body) {
    return Delete(WideToUtf8(url), body);
}

void CLibCurlClient::PrepareDownload(TransferMode mode, const std::string& url) {
    m_mode = mode;
    m_url = url;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 0L);
    EnableProgress();
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 300L);
}

bool CLibCurlClient::DownloadFile(const std::string& url, const std::wstring& path) {
    return DownloadFile(url, WideToUtf8(path));
}

bool CLibCurlClient::DownloadFile(const std::string& url, const std::string& path) {
    if (!m_curl || path.empty()) return false;
    // The body goes to a private temporary file in the target's folder, so
    // that the final rename is atomic and a failure leaves the target alone.
    if (m_downloadFd >= 0) close(m_downloadFd);
    if (!m_downloadTemp.empty()) unlink(m_downloadTemp.c_str());
    // Named with this process's id, so that the next start removes it when
    // the process is killed during the transfer.
    m_downloadTemp.clear();
    m_downloadFd = platform::MakeTempBeside(path, &m_downloadTemp);
    if (m_downloadFd < 0) {
        m_downloadTemp.clear();
        return false;
    }
    PrepareDownload(TRANSFER_DOWNLOAD_FILE, url);
    m_downloaded = 0;
    bool ok = Perform() && GetResponseCode() == 200;
    if (ok && m_flushDownloads) ok = fsync(m_downloadFd) == 0;
    close(m_downloadFd);
    m_downloadFd = -1;
    if (ok) {
        // The file keeps the 0600 of its temporary: a downloaded document is
        // the user's data like every other file of it.
        ok = rename(m_downloadTemp.c_str(), path.c_str()) == 0;
        if (!ok) m_lastCode = CURLE_WRITE_ERROR;
    }
    if (!ok) unlink(m_downloadTemp.c_str());
    m_downloadTemp.clear();
    return ok;
}

bool CLibCurlClient::DownloadToMemory(const std::string& url) {
    if (!m_curl) return false;
    if (m_memory) {
        free(m_memory->data);
        delete m_memory;
    }
    m_memory = new MemoryBuffer();
    m_memory->data = static_cast<unsigned char*>(calloc(1, 1));
    PrepareDownload(TRANSFER_DOWNLOAD_MEMORY, url);
    return Perform();
}

bool CLibCurlClient::UploadFile(const std::string& url, const std::wstring& path) {
    return UploadFiles(url, {path}, /*single=*/true);
}

bool CLibCurlClient::UploadFiles(const std::string& url, const std::vector<std::wstring>& paths) {
    return UploadFiles(url, paths, false);
}

bool CLibCurlClient::UploadFiles(const std::string& url, const std::vector<std::wstring>& paths,
                                 bool single) {
    if (!m_curl) return false;
    m_mode = TRANSFER_UPLOAD;
    m_url = url;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(m_curl), curl_mime_free);
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string file = WideToUtf8(paths[i]);
        std::string md5 = FileMd5Hex(file);
        if (md5.empty()) {
            m_lastCode = CURLE_READ_ERROR;
            return false;
        }
        std::string filePart = single ? "file" : "itemList[" + std::to_string(i) + "].file";
        std::string md5Part = single ? "md5" : "itemList[" + std::to_string(i) + "].md5";
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, filePart.c_str());
        if (curl_mime_filedata(part, file.c_str()) != CURLE_OK) {
            m_lastCode = CURLE_READ_ERROR;
            return false;
        }
        part = curl_mime_addpart(mime.get());
        curl_mime_name(part, md5Part.c_str());
        curl_mime_data(part, md5.data(), md5.size());
        if (single) {
            // A cached conversion keeps the document's own name for the
            // server: the base name (up to its first ".") with ".pdf".
            std::string name = file.substr(file.find_last_of('/') + 1);
            std::string ext =
                name.find('.') == std::string::npos ? "" : name.substr(name.find_last_of('.') + 1);
            if (strcasecmp(ext.c_str(), "zarixpdf") == 0) {
                // The service reads "&" in this name as "%26".
                std::string base;
                for (char c : name.substr(0, name.find('.')))
                    base += c == '&' ? std::string("%26") : std::string(1, c);
                base += ".pdf";
                part = curl_mime_addpart(mime.get());
                curl_mime_name(part, "fileName");
                curl_mime_data(part, base.data(), base.size());
            }
        }
    }
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, mime.get());
    // An upload, as a POST, on a connection of its own that is not kept.
    curl_easy_setopt(m_curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
    EnableProgress();
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 600L);
    bool ok = Perform();
    curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, nullptr);
    return ok;
}

bool CLibCurlClient::MultiGet(const std::wstring& url) {
    if (!m_curl || !m_multi) return false;
    m_mode = TRANSFER_GET;
    m_response.clear();
    m_url = WideToUtf8(url);
    const std::optional<platform::TUrl> target = platform::ParseUrl(m_url);
    if (!target || !target->hasAuthority || !SchemeAllowed(target->scheme)) {
        m_lastCode = CURLE_UNSUPPORTED_PROTOCOL;
        return false;
    }
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxReplyBytes));
    m_tooLarge = false;
    ApplyHeaders(target->scheme == "https");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_abort) curl_multi_add_handle(m_multi, m_curl);
    }
    for (;;) {
        int fds = 0;
        m_multiCode = curl_multi_poll(m_multi, nullptr, 0, 30000, &fds);
        if (m_multiCode != CURLM_OK) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abort) {
            m_lastCode = CURLE_ABORTED_BY_CALLBACK;
            return true;
        }
        int running = 0;
        m_multiCode = curl_multi_perform(m_multi, &running);
        if (m_multiCode != CURLM_OK) return false;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_curl) m_lastCode = msg->data.result;
            }
            curl_multi_remove_handle(m_multi, m_curl);
            return true;
        }
    }
}

void CLibCurlClient::AbortMulti() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abort = 1;
    if (m_multi && m_curl) curl_multi_remove_handle(m_multi, m_curl);
    if (m_multi) curl_multi_wakeup(m_multi);
}

long CLibCurlClient::GetResponseCode() {
    long code = 0;
    if (m_curl) curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    m_responseCode = code;
    return code;
}

bool CLibCurlClient::SetPort(int port) {
    if (port == m_port) return true;
    m_port = port;
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_PORT, static_cast<long>(port)));
}

bool CLibCurlClient::SetTimeout(int seconds) {
    if (seconds < 0) return false;
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, static_cast<long>(seconds)));
}

bool CLibCurlClient::SetConnectTimeout(int seconds) {
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds)));
}

bool CLibCurlClient::SetUserAgent(const char* agent) {
    if (!agent || !*agent) return false;
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_USERAGENT, agent));
}

bool CLibCurlClient::SetUserAgent(const std::wstring& agent) {
    return SetUserAgent(WideToUtf8(agent).c_str());
}

bool CLibCurlClient::SetResumeFrom(int offset) {
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM, static_cast<long>(offset)));
}

bool CLibCurlClient::SetResumeFromLarge(int64_t offset) {
    if (offset < 0) return false;
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset)));
}

bool CLibCurlClient::SetCookie(const std::string& cookie) {
    m_usedCookies = true;
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_COOKIE, cookie.c_str()));
}

bool CLibCurlClient::SetCookieFile(const std::string& path) {
    m_usedCookies = true;
    return SetOption(curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, path.c_str()));
}

int CLibCurlClient::SetMaxRecvSpeed(int64_t bytesPerSecond) {
    m_lastCode =
        curl_easy_setopt(m_curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(bytesPerSecond));
    return m_lastCode;
}

void CLibCurlClient::SetProgressSink(ILibCurlSink* sink, void* userValue) {
    m_sink = sink;
    m_userValue = userValue;
}

size_t CLibCurlClient::OnWrite(char* data, size_t size, size_t count, void* p) {
    auto* self = static_cast<CLibCurlClient*>(p);
    size_t n = size * count;
    switch (self->m_mode) {
        case TRANSFER_DOWNLOAD_FILE: {
            if (self->m_downloadFd < 0 || !self->MayGrow(self->m_downloaded, n)) return 0;
            self->m_downloaded += n;
            size_t done = 0;
            while (done < n) {
                ssize_t w = write(self->m_downloadFd, data + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return 0;
                done += static_cast<size_t>(w);
            }
            return n;
        }
        case TRANSFER_DOWNLOAD_MEMORY: {
            MemoryBuffer* m = self->m_memory;
            if (!m || !self->MayGrow(m->size, n)) return 0;
            auto* grown = static_cast<unsigned char*>(realloc(m->data, m->size + n + 1));
            if (!grown) return 0;
            m->data = grown;
            memcpy(m->data + m->size, data, n);
            m->size += n;
            m->data[m->size] = 0;
            return n;
        }
        case TRANSFER_UPLOAD:
        case TRANSFER_POST:
        case TRANSFER_GET:
        case TRANSFER_DELETE:
        case TRANSFER_PUT:
            if (!self->MayGrow(self->m_response.size(), n)) return 0;
            if (self->m_response.empty()) {
                // Room for the whole announced body at once, so that a large
                // reply is not copied as it grows.
                curl_off_t length = -1;
                curl_easy_getinfo(self->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                if (length > 0 && static_cast<uint64_t>(length) <= self->m_maxReplyBytes)
                    self->m_response.reserve(static_cast<size_t>(length));
            }
            self->m_response.append(data, n);
            return n;
        default:
            return 0;
    }
}

size_t CLibCurlClient::OnRead(char* buffer, size_t size, size_t count, void* p) {
    auto* self = static_cast<CLibCurlClient*>(p);
    if (self->m_mode != TRANSFER_UPLOAD || !self->m_uploadStream) return 0;
    return fread(buffer, size, count, self->m_uploadStream);
}

int CLibCurlClient::OnPrereq(void* p, char*, char*, int, int) {
    auto* self = static_cast<CLibCurlClient*>(p);
    return ++self->m_attempts > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

int CLibCurlClient::OnProgress(void* p, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                               curl_off_t ulNow) {
    auto* self = static_cast<CLibCurlClient*>(p);
    if (self->m_abort || AllAborted()) return -2;
    // The sink hears of files and uploads only, not of a request's reply.
    const bool reported = self->m_mode == TRANSFER_UPLOAD || self->m_mode == TRANSFER_DOWNLOAD_FILE ||
                          self->m_mode == TRANSFER_DOWNLOAD_MEMORY;
    if (!self->m_sink || !reported) return 0;
    if (self->m_mode == TRANSFER_UPLOAD)
        return self->m_sink->OnTransferProgress(self, self->m_userValue, static_cast<double>(ulTotal),
                                                static_cast<double>(ulNow));
    return self->m_sink->OnTransferProgress(self, self->m_userValue, static_cast<double>(dlTotal),
                                            static_cast<double>(dlNow));
}
