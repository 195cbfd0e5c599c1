// A second process for the window tests: holds a named object and a window
// class until it is killed or asked to close.
//   windowholder <object name> <class name> <title>
// A copy-data message is answered with the payload's length; a close message
// ends the process with the close code as its exit status.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/ipc/windowclass.h"
#include "platform/namedobject/namedobject.h"
#include "platform/soui/core/sconv.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto object = platform::NamedObject::Create(SOUI::Utf8ToWide(argv[1]));
    if (!object) return 3;
    std::mutex lock;
    std::condition_variable cv;
    bool closing = false;
    int closeCode = 0;
    auto host = platform::WindowClassHost::Register(SOUI::Utf8ToWide(argv[2]), SOUI::Utf8ToWide(argv[3]),
                                                    [&](const platform::WindowMessage& m) -> int64_t {
                                                        if (m.message == platform::kMsgHandOver)
                                                            return static_cast<int64_t>(m.data.size());
                                                        if (m.message == platform::kMsgClose) {
                                                            std::lock_guard<std::mutex> g(lock);
                                                            closing = true;
                                                            closeCode = static_cast<int>(m.wParam & 0xFF);
                                                            cv.notify_all();
                                                        }
                                                        return 0;
                                                    });
    if (!host) return 4;
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return closing; });
    return closeCode;
}
