// Documents made to misbehave, written by the tests byte for byte (Office
// Open XML packages zipped here), and a listener that counts who connects to
// it.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace officetest {

// size bytes of noise (the same each time): no format at all.
std::string NoiseBytes(size_t size);

// A zip archive of the entries (name, bytes), each deflated.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& entries);

// One page, sheet or slide showing "hi" and a picture linked (not embedded)
// from imageUrl.
std::string LinkedImageDocx(const std::string& imageUrl);
std::string LinkedImageXlsx(const std::string& imageUrl);
std::string LinkedImagePptx(const std::string& imageUrl);
// An HTML page whose style sheet and image live under baseUrl.
std::string RemoteHtmlPage(const std::string& baseUrl);

// A word processing document of one line of text followed by paragraphs
// empty paragraphs: a few bytes per thousand paragraphs zipped, a lot of
// memory and time in the office application.
std::string EmptyParagraphsDocx(size_t paragraphs);

// Listens on 127.0.0.1 (an ephemeral port) until destroyed, answers every
// connection with "404 Not Found" and closes it, and counts them.
class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    bool Listening() const { return fd_ >= 0; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // Connections so far, those the system has taken but this listener not
    // yet accepted included.
    int Connections() const;
    // The first line of each request received, for failure messages.
    std::string Requests() const;

private:
    void Serve();
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    int connections_ = 0;  // guarded by lock_
    mutable std::mutex lock_;
    std::string requests_;  // guarded by lock_
    std::thread thread_;
};

}  // namespace officetest
