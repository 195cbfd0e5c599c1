// The rules of the login window's forms, as pure functions: what the input
// checks accept, which text a refused sign-in or SMS-code request shows, and
// which kind of account a successful sign-in remembers.  Texts are answered
// untranslated (the window translates them in its context "login").
#pragma once

#include <string>

#include "desktop/window/routetable.h"

namespace loginchecks {

// The text with every space (U+0020) removed.
std::wstring RemoveSpaces(const std::wstring& text);

// A mobile number: "1", one of 3..9, nine more digits (the whole text).
bool IsPhoneNumber(const std::wstring& text);
// An e-mail address whose domain has at least one dot part (the whole text).
bool IsEmailAddress(const std::wstring& text);

// What a refused sign-in shows, by the result's code:
//   400, 1003   the wrong-credentials text (1003 also ends the SMS
//               count-down: the code button becomes usable at once);
//   402         the sign-on information is no longer valid;
//   404, 0      the network (service not reached, or no reply at all);
//   502         the server;
//   kLoginEnterpriseAccount
//               the account belongs to an enterprise and signs in through
//               the enterprise form ("Cloud");
//   any other   the service's own message when it sent one; else the server
//               for 5xx, 200, 201 and -1 (an error status, a ticket reply
//               without a ticket, an unusable profile reply); else the
//               unknown-error text with the code (formatWithCode).
// Only the codes that mean wrong credentials say so.
struct FailureText {
    std::wstring text;  // untranslated, or the server's message as it came
    bool translate = true;
    bool formatWithCode = false;  // "%d" in the translated text stands for the code
    bool endsCountDown = false;
};
FailureText SignInFailureText(int code, const std::wstring& message);

// What a refused SMS-code request shows under the code field: text is the
// untranslated format ("%d" stands for the code when formatWithCode);
// endsCountDown for 1003.
struct PhoneCodeFailure {
    std::wstring text;
    bool formatWithCode = false;
    bool endsCountDown = false;
};
PhoneCodeFailure PhoneCodeFailureText(int code);

// The remembered account type after a successful sign-in: 1 enterprise
// phone and SMS code, 2 enterprise account and password, 0 personal.
int RememberedAccountType(bool cloud, bool code);

// One tick of the SMS count-down (every second): answers the number of
// seconds the button shows now, or 0 when the count-down has run out and
// the button is usable again ("get code"); countDown goes down by one.
// From 60 the button shows 59 .. 2, then 0 at the 59th tick.
int CountDownTick(int& countDown);

// What a routed event of the login window does.
enum class LoginAction {
    Close,           // btn_close, btn_ok
    OpenLink,        // the four links
    PersonalForm,    // userpwd
    WebSignOn,       // qq: the web sign-on page
    EnterpriseForm,  // cloud
    ReturnToQrCode,  // btn_return
    SignIn,          // btn_login
    FreshQrCode,     // weixin_img
    RequestCode,     // btn_code
    RefreshQrCode,   // btn_refresh
    HideErrors,      // focus on a form edit
    ModeChecked,     // code_login, pwd_login state change
    EnterKey,        // a key in pwd_edit or code_edit (Enter signs in)
    DotHover,        // radio0-3
    DotLeave,
    CarouselTurned,  // tabctrl page changed
};

// Every route of the login window.
const RouteTable<LoginAction>& LoginRoutes();

}  // namespace loginchecks
