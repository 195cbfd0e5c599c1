/*
 * Decides what the login window accepts, shows and does, without touching a control. The window
 * strips spaces with RemoveSpaces before it asks the two pattern checks, turns failure codes into
 * texts here, and drives its button label with CountDownTick. LoginRoutes maps a pair of event and
 * control name to the action that the window then carries out.
 */
#include "desktop/login/loginchecks.h"

#include <regex>

#include "common/textencoding.h"
#include "usersystem/login.h"

namespace loginchecks {

namespace {

// Both patterns are matched against the whole UTF-8 text.  The phone
// pattern takes the second digit from 3..9 only: a "|" there is no digit of
// a phone number.
bool MatchesWhole(const std::wstring& text, const std::regex& pattern) {
    return std::regex_match(WideToUtf8(text), pattern);
}

const wchar_t kWrongCredentials[] = L"Wrong user name or password";
const wchar_t kServerError[] = L"Server exception, please try again later";

}  // namespace

std::wstring RemoveSpaces(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != L' ') out.push_back(c);
    return out;
}

bool IsPhoneNumber(const std::wstring& text) {
    // Exactly eleven digits, so a country prefix or a space inside fails; 12345678901 fails
    // because its second digit is 2. The pattern is static, so it is compiled once.
    static const std::regex phone("1[3-9][0-9]{9}", std::regex::ECMAScript);
    return MatchesWhole(text, phone);
}

bool IsEmailAddress(const std::wstring& text) {
    static const std::regex email("[a-zA-Z0-9_.-]+@[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9_-]+)+",
                                  std::regex::ECMAScript);
    return MatchesWhole(text, email);
}

FailureText SignInFailureText(int code, const std::wstring& message) {
    FailureText out;
    // These codes have fixed texts, even when the service sent a message of its own; the others go
    // on below the switch.
    switch (code) {
        case 400:
            out.text = kWrongCredentials;
            return out;
        case 1003:
            out.text = kWrongCredentials;
            out.endsCountDown = true;
            return out;
        case 402:
            out.text = L"Login information is invalid, please try again";
            return out;
        case 0:
        case 404:
            out.text = L"Network exception, please try again later";
            return out;
        case 502:
            out.text = kServerError;
            return out;
        case kLoginEnterpriseAccount:
            out.text = L"This account belongs to an enterprise, please log in through Cloud";
            return out;
        default:
            break;
    }
    // For example 503 without a message gives the server text, 403 without one the unknown-error
    // text with 403 in it.
    if (!message.empty()) {
        out.text = message;
        out.translate = false;
    } else if ((code >= 500 && code <= 599) || code == 200 || code == 201 || code == -1) {
        out.text = kServerError;
    } else {
        out.text = L"Unknown error, error code is%d";
        out.formatWithCode = true;
    }
    return out;
}

PhoneCodeFailure PhoneCodeFailureText(int code) {
    PhoneCodeFailure out;
    // The ranges are narrower than for a sign-in: 404 and 506 both end in the unknown-error text
    // here.
    if (code == 401 || (code >= 405 && code <= 409) || (code >= 500 && code <= 505)) {
        out.text = kServerError;
    } else if (code == 1002) {
        out.text = L"The phone number format is incorrect";
    } else if (code == 1003) {
        out.text = L"The phone number has not been registered";
        out.endsCountDown = true;
    } else {
        out.text = L"Unknown error, error code is%d";
        out.formatWithCode = true;
    }
    return out;
}

int RememberedAccountType(bool cloud, bool code) {
    // A personal sign-in is 0 whatever code says. The window reads the number back to choose which
    // field it fills with the remembered account.
    if (!cloud) return 0;
    return code ? 1 : 2;
}

int CountDownTick(int& countDown) {
    // The value before the decrement is shown: 59 answers 59 and leaves 58, 2 answers 2 and leaves
    // 1, and 1 leaves 0 and answers 0, so "1" never appears.
    int shown = countDown;
    --countDown;
    return countDown <= 0 ? 0 : shown;
}

const RouteTable<LoginAction>& LoginRoutes() {
    using A = LoginAction;
    // One control may have several routes, as pwd_edit has for focus and for keys. Where controls
    // share an action, such as the four links, the window tells them apart by name.
    static const RouteTable<LoginAction> routes = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_ok", A::Close},
        {kEventCommand, L"user_agreement", A::OpenLink},
        {kEventCommand, L"privacy_policy", A::OpenLink},
        {kEventCommand, L"btn_forget", A::OpenLink},
        {kEventCommand, L"btn_register", A::OpenLink},
        {kEventCommand, L"userpwd", A::PersonalForm},
        {kEventCommand, L"qq", A::WebSignOn},
        {kEventCommand, L"cloud", A::EnterpriseForm},
        {kEventCommand, L"btn_return", A::ReturnToQrCode},
        {kEventCommand, L"btn_login", A::SignIn},
        {kEventCommand, L"weixin_img", A::FreshQrCode},
        {kEventCommand, L"btn_code", A::RequestCode},
        {kEventCommand, L"btn_refresh", A::RefreshQrCode},
        {kEventSetFocus, L"user_edit", A::HideErrors},
        {kEventSetFocus, L"pwd_edit", A::HideErrors},
        {kEventSetFocus, L"phone_edit", A::HideErrors},
        {kEventSetFocus, L"code_edit", A::HideErrors},
        {kEventStateChanged, L"code_login", A::ModeChecked},
        {kEventStateChanged, L"pwd_login", A::ModeChecked},
        {kEventKeyDown, L"pwd_edit", A::EnterKey},
        {kEventKeyDown, L"code_edit", A::EnterKey},
        {kEventHover, L"radio0", A::DotHover},
        {kEventHover, L"radio1", A::DotHover},
        {kEventHover, L"radio2", A::DotHover},
        {kEventHover, L"radio3", A::DotHover},
        {kEventLeave, L"radio0", A::DotLeave},
        {kEventLeave, L"radio1", A::DotLeave},
        {kEventLeave, L"radio2", A::DotLeave},
        {kEventLeave, L"radio3", A::DotLeave},
        {kEventTabSelChanged, L"tabctrl", A::CarouselTurned},
    };
    return routes;
}

}  // namespace loginchecks
