// CLibCurlClient: the one HTTP(S) client of the programs.  One object wraps
// one libcurl easy handle and performs one request at a time, synchronously,
// on its caller's thread.  The result of a request is the transfer's
// success (libcurl's code 0); the HTTP status is read separately and never
// judged here.
//
// Security: certificates and host names are always verified (system CA
// store plus the caller's extra CA file); connect-to entries redirect
// connections for tests without weakening verification.  Only https is
// spoken unless the options allow plain http.  Redirects are followed by the
// client itself, each target checked against the original URL's origin
// (scheme, host and port, platform/netkit/url.h):
//   - a hop to another scheme than https (or http where allowed) fails the
//     request (CURLE_UNSUPPORTED_PROTOCOL);
//   - a 307 or 308 that leaves the origin fails it (CURLE_HTTP_RETURNED_ERROR):
//     they would carry the body there; so does a 301 or 302 of a PUT or a
//     DELETE;
//   - a 303, or a 301 or 302 of a GET or POST, goes on as a GET without a
//     body; once a hop has left the origin the credential headers ("token",
//     "appKey", "X-Token", "Authorization", "Cookie") stay off for the rest
//     of the chain, even when a later hop comes back.
// Reply bodies kept in memory are capped (maxReplyBytes), downloaded files
// too (maxDownloadBytes): a larger reply fails the transfer with
// CURLE_FILESIZE_EXCEEDED.  Downloads stream to a temporary file (0600)
// beside the target that replaces the target only after a complete transfer
// with status 200.
//
// Connections are reused: a client takes an idle easy handle of its thread,
// with the connections an earlier client of the thread left open, and gives
// it back (every option reset to its default) when it goes, so a thread's
// GETs and downloads pay the TCP and TLS handshakes once rather than per
// request.  No request goes out twice: libcurl would send a request again,
// unasked, when a kept connection turns out closed before any reply came;
// the client refuses that second attempt and the request fails
// (CURLE_GOT_NOTHING), as it would have on a connection of its own.  POST,
// PUT, DELETE and uploads always open a connection of their own, so that a
// kept connection the server is just closing never fails one of them, and
// close it when they end: a thread that lives long (a pool's worker) keeps
// only the connections of its GETs and downloads, not one more per request
// it sent.  A connection idle for more than 20 s is not used again.
// libcurl reuses a connection only for a request to the same host and port
// through the same connect-to target with the same TLS settings (CA file,
// verification), so a client whose settings differ opens, and verifies, a
// connection of its own.  Clients of the multi interface (useMulti) and those
// that switched cookies on use a handle of their own, closed with them.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CLibCurlClient;

// Progress of an upload or a download; a non-zero answer aborts it.
struct ILibCurlSink {
    virtual ~ILibCurlSink() = default;
    virtual int OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) = 0;
};

// Body of DownloadToMemory: always followed by a zero byte.
struct MemoryBuffer {
    unsigned char* data = nullptr;
    size_t size = 0;
};

enum TransferMode {
    TRANSFER_NONE = 0,
    TRANSFER_UPLOAD = 1,
    TRANSFER_DOWNLOAD_FILE = 2,
    TRANSFER_POST = 3,
    TRANSFER_GET = 4,
    TRANSFER_DELETE = 5,
    TRANSFER_PUT = 6,
    TRANSFER_DOWNLOAD_MEMORY = 7,
};

// How a client connects; the callers fill it from the build settings.
struct HttpClientOptions {
    // Extra CA bundle (PEM) trusted beside the system store; empty: the
    // system store only.  Verification itself cannot be switched off.
    std::string caFile;
    // libcurl CONNECT_TO entries "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"
    // that send a host's connections elsewhere (tests point the cloud hosts
    // at the local cloud); empty: connect where the URL says.
    std::vector<std::string> connectTo;
    // Plain http:// URLs (and redirects to them) are refused unless this is
    // set; only a test whose settings name an http URL sets it.
    bool allowPlainHttp = false;
    // Largest reply body kept in memory, in bytes (the replies of requests
    // and uploads, DownloadToMemory); 16 MiB, as the WebSocket client's
    // messages.  0 refuses every body.
    size_t maxReplyBytes = size_t{16} << 20;
    // Largest file DownloadFile writes, in bytes: 1 GiB, the largest
    // document the component library opens.
    uint64_t maxDownloadBytes = uint64_t{1} << 30;
    // DownloadFile flushes the file to disk before it puts it in place.  A
    // caller whose file is a working copy (fetched again after a crash and
    // removed once used) turns it off: on a busy disk the flush costs 10 ms
    // and more.
    bool flushDownloads = true;
};

class CLibCurlClient {
public:
    explicit CLibCurlClient(const HttpClientOptions& options = {}, bool useMulti = false);
    ~CLibCurlClient();
    CLibCurlClient(const CLibCurlClient&) = delete;
    CLibCurlClient& operator=(const CLibCurlClient&) = delete;

    static std::string BuildUserAgent();
    static bool GlobalInit();
    static void GlobalCleanup();

    bool Get(const std::string& url);
    bool Get(const std::wstring& url);
    bool Post(const std::string& url, const std::string& body);
    bool Post(const std::wstring& url, const std::string& body);
    bool Post(const std::string& url, const char* body, size_t length);
    bool Put(const std::string& url, const std::string& body);
    bool Put(const std::wstring& url, const std::string& body);
    bool Delete(const std::string& url, const std::string& body);
    bool Delete(const std::wstring& url, const std::string& body);
    // Downloads into the file at path (UTF-8 or wide), replacing it only
    // after a complete transfer answered with 200; a failed, refused or
    // aborted download leaves the target as it was.
    bool DownloadFile(const std::string& url, const std::string& path);
    bool DownloadFile(const std::string& url, const std::wstring& path);
    bool DownloadToMemory(const std::string& url);
    // Multipart upload of one file: parts "file", "md5" (32 lower-case hex
    // digits) and, for a cached conversion (".zarixpdf"), "fileName" with the
    // base name (up to its first ".", each "&" written "%26") and ".pdf".
    bool UploadFile(const std::string& url, const std::wstring& path);
    // Parts "itemList[i].file" and "itemList[i].md5" per file.
    bool UploadFiles(const std::string& url, const std::vector<std::wstring>& paths);
    bool MultiGet(const std::wstring& url);

    bool AddHeader(const std::string& name, const std::string& value);
    void ClearHeaders();

    bool SetPort(int port);
    bool SetTimeout(int seconds);
    bool SetConnectTimeout(int seconds);
    bool SetUserAgent(const char* agent);
    bool SetUserAgent(const std::wstring& agent);
    bool SetResumeFrom(int offset);
    bool SetResumeFromLarge(int64_t offset);
    bool SetCookie(const std::string& cookie);
    bool SetCookieFile(const std::string& path);
    int SetMaxRecvSpeed(int64_t bytesPerSecond);
    void SetProgressSink(ILibCurlSink* sink, void* userValue);

    const std::string& GetResponse() const { return m_response; }
    // Hands the response over without copying it; the client's is empty
    // afterwards.
    std::string TakeResponse() { return std::move(m_response); }
    const char* GetResponseText() const { return m_response.c_str(); }
    long GetResponseCode();
    int GetLastCode() const { return m_lastCode; }
    const char* GetErrorText() const { return curl_easy_strerror(static_cast<CURLcode>(m_lastCode)); }
    const MemoryBuffer* GetMemoryBuffer() const { return m_memory; }
    // Ends the transfer under way, of any kind, at libcurl's next progress
    // call (at least once a second, also while connecting), and every later
    // one of this client at once.  Any thread.
    void Abort() { m_abort = 1; }
    bool IsAborted() const { return m_abort != 0; }
    void AbortMulti();
    // Ends every transfer of the process under way, at once even while it
    // waits for a silent server (its connections are shut down), and fails
    // every later one (CURLE_ABORTED_BY_CALLBACK): for the program's quit,
    // so that no task holds it in a transfer.  A download aborted so leaves
    // its target as it was.  Any thread; cannot be undone.
    static void AbortAllTransfers();
    // Whether AbortAllTransfers has run: a transfer that failed since was
    // broken off on purpose.
    static bool AllTransfersAborted();

    ILibCurlSink* m_sink = nullptr;
    void* m_userValue = nullptr;

private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* client);
    static size_t OnRead(char* buffer, size_t size, size_t count, void* client);
    // Called before each attempt to send the request; refuses a second one
    // within one perform (see m_attempts).
    static int OnPrereq(void* client, char* primaryIp, char* localIp, int primaryPort, int localPort);
    static int OnProgress(void* client, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);

    bool SetOption(CURLcode code);
    void EnableProgress();
    // A GET with progress and the long time-outs of downloads.
    void PrepareDownload(TransferMode mode, const std::string& url);
    // Performs the prepared request, following redirects ourselves by the
    // rules above.
    bool Perform();
    // Whether a URL's scheme may be spoken (https, http only when allowed).
    bool SchemeAllowed(const std::string& scheme) const;
    // Whether the body written so far may grow by n bytes; records the
    // refusal for Perform.
    bool MayGrow(uint64_t size, size_t n);
    bool Request(TransferMode mode, const std::string& url, const char* method, const std::string* body);
    bool UploadFiles(const std::string& url, const std::vector<std::wstring>& paths, bool single);
    void ApplyHeaders(bool withCredentials);

    CURL* m_curl = nullptr;
    int m_port = 80;
    int m_downloadFd = -1;
    std::string m_downloadTemp;
    FILE* m_uploadStream = nullptr;
    int m_lastCode = 0;
    int m_multiCode = 0;
    std::string m_response;
    long m_responseCode = -1;
    TransferMode m_mode = TRANSFER_NONE;
    std::vector<std::string> m_headers;
    curl_slist* m_headerList = nullptr;
    curl_slist* m_connectTo = nullptr;
    std::atomic<int> m_abort{0};
    MemoryBuffer* m_memory = nullptr;
    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    bool m_useMulti = false;
    std::string m_url;
    bool m_allowPlainHttp = false;
    size_t m_maxReplyBytes = 0;
    uint64_t m_maxDownloadBytes = 0;
    bool m_flushDownloads = true;
    uint64_t m_downloaded = 0;   // bytes written to the download file
    bool m_tooLarge = false;     // the write callback refused a body over its cap
    bool m_usedCookies = false;  // SetCookie or SetCookieFile switched the cookie engine on
    // Attempts to send the request in the current perform.  libcurl sends a
    // request again, unasked, when a kept connection turns out closed before
    // any reply; the server may have acted on the first, so the second is
    // refused and the request fails, as it would have without the reuse.
    int m_attempts = 0;
};
