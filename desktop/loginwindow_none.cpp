// The login window's entries while the program is built without it: no
// window opens; the stored ticket still signs in.
#include "desktop/loginwindow.h"

namespace desktop {

bool ShowLoginWindow(HWND, LoginSucceeded) {
    return false;
}

void CloseLoginWindow() {}

bool IsLoginWindowOpen() {
    return false;
}

}  // namespace desktop
