// CWebLoginDlg: the QQ web sign-on window ("LAYOUT:XML_WEB_LOGIN_DLG",
// translation context "weblogin"), run modally by the login window.  Its
// browser control "ie" shows the sign-on service's page; the page hands the
// signed-in user over by calling window.external.setUserInfo(JSON text),
// and may ask for an address to be opened in the user's browser
// (window.external.OpenUrl(address)).
//
// What the page hands over is not trusted as it stands:
//   - setUserInfo counts only while the page shown is the sign-on service's
//     own, over https; the delivered "fid" (the sign-on ticket) is then
//     verified with the sign-on service by the opener, which makes the user
//     the service names current.  The page's "userId", "roleName" and other
//     values are not stored.
//   - OpenUrl opens only https pages on the cloud's own hosts.
//   - The browser loads only https pages; the cookies are Secure.
//
// The dialog ends with kEndDelivered (1) once a user was delivered, with
// kEndClosed (8) on its close button, and with kEndCancel when the main
// window closes.  UI thread only; the browser calls the bridge on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/records/accountrecords.h"
#include "desktop/uicontrol/siectrlex.h"
#include "desktop/window/windowkit.h"

namespace weblogin {

// The page of the QQ web sign-on: the sign-on service's "/login?pageType=qq".
std::wstring PageUrl();

// agent with the install code and the distribution-channel code appended
// (" Zarix (zarix_WUA) ZarixInfo (agent=CHANNEL)"); an empty agent stays
// empty.
std::wstring ExtendUserAgent(const std::wstring& agent, const std::wstring& wua, const std::wstring& channel);

// What a call of the page does.
enum class BridgeAction {
    Nothing,      // LoadLoginSuccess, unknown names
    Deliver,      // user read; the dialog ends with kEndDelivered
    ParseError,   // the text does not read as a user: logged, the dialog stays
    RefusedPage,  // setUserInfo from a page that is not the sign-on service's
    OpenUrl,      // url opened in the user's browser; the dialog stays
    RefusedUrl,   // OpenUrl of an address that is not a cloud https page
};
struct BridgeStep {
    BridgeAction action = BridgeAction::Nothing;
    WebUserInfoStruct user;  // Deliver
    std::wstring url;        // OpenUrl
};
// name and args as the page called them; pageUrl is the address the
// browser shows at the time of the call.
BridgeStep OnScriptCall(const std::wstring& name, const std::vector<std::wstring>& args,
                        const std::string& pageUrl);

// The user may be signed in: ticket and id delivered.
bool CanSignIn(const WebUserInfoStruct& user);

}  // namespace weblogin

class CWebLoginDlg : public CZarixDialog, public IScriptCaller {
public:
    static constexpr int kEndDelivered = 1;
    static constexpr int kEndClosed = 8;

    CWebLoginDlg();
    ~CWebLoginDlg() override;

    // The delivered user (empty until then); read after DoModal.
    const WebUserInfoStruct& GetUser() const { return m_user; }

    void AddFunctionName(int dispId, const SOUI::SStringW& name) override;
    void CallCPlusPlus(int dispId, const std::vector<SOUI::SStringW>& args) override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;
    void OnDestroying() override;

    std::map<int, std::wstring> m_names;  // dispatch id -> function name
    WebUserInfoStruct m_user;
    SIECtrlEx* m_ie = nullptr;
    bool m_ended = false;
};
