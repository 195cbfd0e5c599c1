/*
 * Turns what the sharing dialogs receive (typed text, button names, task results) into decisions
 * and leaves each effect to callbacks. Typed text becomes a ShareInput, which ShareBindRefusal
 * judges before a request is built from its code. Both presenters start in Loading when Open posts
 * their task, take one result only in that state, and end once through Close. Every callback is
 * tested before it is called, so a Port may be filled in part.
 */
#include "desktop/share/sharerules.h"

#include <optional>
#include <utility>

#include "common/textencoding.h"
#include "desktop/window/dialogrules.h"
#include "desktop/window/windowkit.h"
#include "platform/netkit/url.h"
#include "task/sharetask.h"
#include "usersystem/ssohelpers.h"

std::string ShareLimitHelpPage() {
    return usersystem::ServiceUrl("webHost", "/dayin/help_m4523.html");
}

// ---- share bind -----------------------------------------------------------------------

const RouteTable<ShareBindAction>& ShareBindRoutes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it. The other route tables here work the same way.
    static const RouteTable<ShareBindAction> routes = {
        {kEventCommand, L"btn_close", ShareBindAction::Close},
        {kEventCommand, L"btn_ok", ShareBindAction::Bind},
    };
    return routes;
}

namespace {

constexpr const wchar_t* kCodeKey = L"code=";

// The percent-decoded value of the first query key "code" of a request
// target, or nothing when the query has no such key.
std::optional<std::string> CodeOfTarget(const std::string& target) {
    // For "/s?a=1&code=A%2DB" the query mark is at 2, the first pair "a=1" ends at 6, and the
    // second pair, starting at 7, yields "A-B".
    const size_t query = target.find('?');
    if (query == std::string::npos) return std::nullopt;
    size_t pos = query + 1;
    // pos may equal the size, as after a trailing "&", where substr gives an empty pair. After the
    // last pair end is the size, so pos goes one beyond it and the loop stops.
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(pos, end - pos);
        // The pair has to begin with the key, so "barcode=1" is passed over. Decoding comes after
        // the split, so an encoded "&" inside the value does not cut it short.
        if (pair.rfind("code=", 0) == 0) return UrlDecode(pair.substr(5));
        pos = end + 1;
    }
    return std::nullopt;
}

ShareInput ReadLink(const std::wstring& link, const std::string& webHost) {
    ShareInput out;
    const std::string text = WideToUtf8(Trim(link));
    const std::optional<platform::TUrl> url = platform::ParseUrl(text);
    if (!url || !url->hasAuthority || url->host.empty()) {
        out.kind = ShareInputKind::BadLink;
        return out;
    }
    // Without a configured web host there is nothing to compare with, so every link is refused as
    // foreign.
    if (webHost.empty() || !platform::IsOnHttpsHost(text, webHost)) {
        out.kind = ShareInputKind::ForeignLink;
        return out;
    }
    const std::optional<std::string> code = CodeOfTarget(url->target);
    // A link without the key and a link with an empty value both end up as Empty, so the user gets
    // the same refusal for either.
    out.code = code ? Utf8ToWide(*code) : std::wstring();
    out.kind = out.code.empty() ? ShareInputKind::Empty : ShareInputKind::Code;
    return out;
}

}  // namespace

ShareInput ParseShareInput(const std::wstring& input, const std::string& webHost) {
    const size_t key = input.find(kCodeKey);
    if (input.find(L"://") != std::wstring::npos) return ReadLink(input, webHost);
    // A link pasted without its scheme ("host/share?code=..."): the host is
    // checked all the same.
    if (key != std::wstring::npos && input.substr(0, key).find(L'/') != std::wstring::npos)
        return ReadLink(L"https://" + Trim(input), webHost);
    // What remains is no link. "AB12" has no key and is taken whole; "code=AB12" has the key at 0
    // and gives what follows its five characters. A slash after the key does not make a link:
    // "code=A/B" gives "A/B".
    ShareInput out;
    out.code = key == std::wstring::npos ? input : input.substr(key + 5);
    out.kind = out.code.empty() ? ShareInputKind::Empty : ShareInputKind::Code;
    return out;
}

// The input is judged before the printer name, so when both are wrong the user reads about the
// code or link first.
const wchar_t* ShareBindRefusal(const ShareInput& input, const std::wstring& printerName) {
    switch (input.kind) {
        case ShareInputKind::Empty:
            return L"The share code cannot be empty";
        case ShareInputKind::BadLink:
            return L"The share link is not valid";
        case ShareInputKind::ForeignLink:
            return L"The link is not a share link of this service";
        case ShareInputKind::Code:
            break;
    }
    if (printerName.empty()) return L"The printer name cannot be empty";
    return nullptr;
}

BindSharePrinterInfo ShareBindRequest(const std::wstring& code, const std::wstring& printerName,
                                      bool makeDefault) {
    BindSharePrinterInfo request;
    request.shareCode = code;
    request.bindEquipmentAlias = printerName;
    request.bindDefaultFlag = makeDefault ? L"yes" : L"no";
    return request;
}

// Success ignores the reply. On failure just one of text and source is filled: the reply's message
// is shown as it came, while source still has to be translated.
ShareBindToast ShareBindToastOf(int code, const ResObjStruct<SharePrinterInfo>* reply) {
    ShareBindToast toast;
    if (code == 0) {
        toast.success = true;
        toast.source = L"Bind succeeded!";
        return toast;
    }
    if (reply && !reply->msg.empty()) {
        toast.text = Utf8ToWide(reply->msg);
    } else {
        toast.source = L"Binding failed";
    }
    return toast;
}

// ---- share ----------------------------------------------------------------------------

const RouteTable<ShareAction>& ShareRoutes() {
    static const RouteTable<ShareAction> routes = {
        {kEventCommand, L"btn_close", ShareAction::Close},
        {kEventCommand, L"btn_copy", ShareAction::CopyLink},
        {kEventCommand, L"btn_qrcode", ShareAction::QrCode},
        {kEventCommand, L"btn_weixin", ShareAction::WeChat},
    };
    return routes;
}

CSharePresenter::CSharePresenter(Port port) : m_port(std::move(port)) {}

// Loading is set before the task is posted because OnCreateResult accepts a result in that state
// only. An unset postCreate counts as a refused task.
void CSharePresenter::Open() {
    Show(State::Loading);
    const int id = m_port.postCreate ? m_port.postCreate() : -1;
    if (id < 0) Show(State::Failed);
}

void CSharePresenter::OnCreateResult(int code, const ResObjStruct<SharePrinterInfo>* reply) {
    // Drops a second result, and one that arrives after Close, so neither can bring a panel back
    // in an ended dialog.
    if (m_state != State::Loading) return;
    if (code == 0) {
        if (reply) m_share = reply->data;
        Show(State::Shared);
        if (reply && m_port.showShare) m_port.showShare(m_share);
        return;
    }
    // The limit is recognised by the reply's own ret, not by the task's code, so a failure without
    // a reply goes to Failed.
    if (reply && reply->ret == kReplyShareBindLimit) {
        // The state leaves Loading before explainLimit waits on its box, so a result arriving
        // meanwhile is ignored. If the dialog is closed during that wait, the Close below finds
        // Ended and does nothing.
        Show(State::Limit);
        if (m_port.explainLimit) m_port.explainLimit();
        Close();
        return;
    }
    Show(State::Failed);
}

void CSharePresenter::Close() {
    if (m_state == State::Ended) return;
    // Set before the callbacks, so a Close that comes back in through cancelAll or end returns at
    // once and the dialog ends a single time. Tasks are cancelled before the window is told to
    // end.
    m_state = State::Ended;
    if (m_port.cancelAll) m_port.cancelAll();
    if (m_port.end) m_port.end(kEndCancel);
}

void CSharePresenter::Show(State state) {
    // The state changes even when no panel callback is set, so the presenter's rules hold without
    // a window.
    m_state = state;
    if (!m_port.showPanel) return;
    switch (state) {
        case State::Loading:
            m_port.showPanel(SharePanel::Loading);
            break;
        case State::Shared:
            m_port.showPanel(SharePanel::Share);
            break;
        case State::Failed:
        case State::Limit:
            m_port.showPanel(SharePanel::Error);
            break;
        // Close sets Ended directly and does not come through here; an ended dialog has no panel
        // to show.
        case State::Ended:
            break;
    }
}

std::wstring ShareExpiryLine(const std::wstring& format, const std::wstring& invalidTime) {
    return FillFirst(format, invalidTime);
}

// ---- share pictures -------------------------------------------------------------------

const RouteTable<ShareCodeAction>& ShareQrCodeRoutes() {
    static const RouteTable<ShareCodeAction> routes = {
        {kEventCommand, L"btn_close", ShareCodeAction::Close},
        {kEventCommand, L"btn_copy", ShareCodeAction::Copy},
        {kEventCommand, L"btn_save", ShareCodeAction::Save},
    };
    return routes;
}

const RouteTable<ShareCodeAction>& ShareWeChatRoutes() {
    static const RouteTable<ShareCodeAction> routes = {
        {kEventCommand, L"btn_close", ShareCodeAction::Close},
        {kEventCommand, L"btn_ok", ShareCodeAction::Close},
    };
    return routes;
}

CShareCodePresenter::CShareCodePresenter(SharePrinterInfo share, bool wechat, Port port)
    : m_share(std::move(share)), m_wechat(wechat), m_port(std::move(port)) {}

std::wstring CShareCodePresenter::PicturePath() const {
    return ShareCodeImagePath(m_share, m_wechat);
}

void CShareCodePresenter::Open() {
    m_state = State::Loading;
    if (m_port.showPanel) m_port.showPanel(SharePanel::Loading);
    const int id = m_port.postDownload ? m_port.postDownload() : -1;
    if (id < 0) {
        m_state = State::Failed;
        if (m_port.showPanel) m_port.showPanel(SharePanel::Error);
    }
}

void CShareCodePresenter::OnDownloadResult(int code, const SharePrinterInfo* share) {
    if (m_state != State::Loading) return;
    // The path comes from the share the task reports, whereas PicturePath uses the copy given to
    // the constructor. A null share gives an empty path, which counts as a failure.
    const std::wstring path = share ? ShareCodeImagePath(*share, m_wechat) : std::wstring();
    // All the conditions must hold: a code of 0 is not enough without the file on disk, and an
    // unset exists callback also leads to the error panel.
    const bool there = code == 0 && !path.empty() && m_port.exists && m_port.exists(path);
    m_state = there ? State::Shown : State::Failed;
    if (m_port.showPanel) m_port.showPanel(there ? SharePanel::Share : SharePanel::Error);
    if (there && m_port.showPicture) m_port.showPicture(path);
}

void CShareCodePresenter::Close() {
    if (m_state == State::Ended) return;
    m_state = State::Ended;
    if (m_port.cancelAll) m_port.cancelAll();
    if (m_port.end) m_port.end(kEndCancel);
}

ShareCodeToast CopyToastOf(bool fileExists, bool copied) {
    // The empty toast has a null source, which tells the caller to show nothing.
    if (!fileExists) return {};
    return copied ? ShareCodeToast{L"Copied to clipboard", true}
                  : ShareCodeToast{L"Copy to clipboard failed", false};
}

ShareCodeToast SaveToastOf(bool fileExists, int saveResult) {
    if (!fileExists) return {L"The current express code does not exist and cannot be saved as", false};
    // Has to precede the test for non-zero below, which would report a cancelled save (2) as a
    // success.
    if (saveResult == 2) return {};
    return saveResult != 0 ? ShareCodeToast{L"Save as succeeded", true}
                           : ShareCodeToast{L"Save as failed", false};
}
