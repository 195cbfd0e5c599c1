// The rules of the sharing dialogs, without a window:
//
//   share bind   (CShareBindDlg, sharebinddlg.h)  bind a printer another user shared
//   share        (CShareDlg, sharedlg.h)          share a printer: link, expiry, copy
//   share codes  (CShareQrCodeDlg, CShareWeChatDlg, sharecodedlg.h) the share's pictures
//
// Routes, what a typed share link or code means, the bind request, and the
// states of the share and picture dialogs as presenters that the tests drive
// from tables.  Texts returned as const wchar_t* are untranslated sources
// (the language pack's keys in the context "dlg_share").
//
// Threads: the UI thread only; task results come through the window kit,
// already on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "common/jsonstruct.h"
#include "common/records/serverrecords.h"
#include "common/records/sharerecords.h"
#include "desktop/window/routetable.h"

// The translation context of the four dialogs.
constexpr const wchar_t* kShareTrContext = L"dlg_share";

// The cloud's answer to a share of a printer whose bound users reached the
// account's limit.
constexpr int kReplyShareBindLimit = 60010;

// The maker's help page on upgrading to an enterprise account, on the web
// host of the build settings.
std::string ShareLimitHelpPage();

// ---- share bind -----------------------------------------------------------------------

enum class ShareBindAction { Close, Bind };
const RouteTable<ShareBindAction>& ShareBindRoutes();

// What the share-link box holds.
enum class ShareInputKind {
    Code,         // a share code (bare, or taken from a link of the cloud's web site)
    Empty,        // no code in it
    BadLink,      // a link that is not a readable https address
    ForeignLink,  // a link to another site: its code is not taken
};
struct ShareInput {
    ShareInputKind kind = ShareInputKind::Empty;
    std::wstring code;  // for Code: as it stands (the task trims blanks)
};

// Reads the share-link box.  A link (text with "://", or with "/" before
// "code=") is read with the URL parser and accepted only as https on
// webHost; its code is the percent-decoded value of the query key "code".
// Any other text holding "code=" gives what follows the first "code=", and
// a text without it is a bare code, blanks included.
ShareInput ParseShareInput(const std::wstring& input, const std::string& webHost);

// Why a bind is not sent (a source text), or null when it may be.
const wchar_t* ShareBindRefusal(const ShareInput& input, const std::wstring& printerName);

// The bind request: all seven keys, the two nick-name fields empty (the
// task fills the share's nick name and printer id from the cloud's record).
BindSharePrinterInfo ShareBindRequest(const std::wstring& code, const std::wstring& printerName,
                                      bool makeDefault);

// The toast of a bind's result: success, or the reply's message (UTF-8),
// else a generic failure text when the reply carries none.
struct ShareBindToast {
    bool success = false;
    std::wstring text;        // the reply's message, already wide; empty: use source
    const wchar_t* source{};  // a source text to translate, when text is empty
};
ShareBindToast ShareBindToastOf(int code, const ResObjStruct<SharePrinterInfo>* reply);

// ---- share ----------------------------------------------------------------------------

enum class ShareAction { Close, CopyLink, QrCode, WeChat };
const RouteTable<ShareAction>& ShareRoutes();

// The three panels of the share and picture dialogs; one is shown at a time.
enum class SharePanel { Share = 0, Loading = 1, Error = 2 };

class CSharePresenter {
public:
    enum class State {
        Loading,  // the create-share task runs
        Shared,   // the share is shown
        Failed,   // "fail to load"
        Limit,    // refused with kReplyShareBindLimit: box, help page, end
        Ended,
    };
    // What the presenter asks of its window.
    struct Port {
        // Starts the create-share task; answers its id, or -1 when it was
        // refused.
        std::function<int()> postCreate;
        // Cancels every task of the dialog with its sink detached.
        std::function<void()> cancelAll;
        // Shows one panel.
        std::function<void(SharePanel)> showPanel;
        // Shows the share (link, expiry).
        std::function<void(const SharePrinterInfo&)> showShare;
        // Hides the dialog, shows the limit's message box and waits for it,
        // then opens the help page.
        std::function<void()> explainLimit;
        // Ends the dialog with the code.
        std::function<void(int code)> end;
    };
    explicit CSharePresenter(Port port);

    // The dialog opened: loading, and the create-share task.  A task the
    // queue refuses leaves the dialog on "fail to load", not loading for
    // ever.
    void Open();
    // The create-share task's result (reply may be null).
    void OnCreateResult(int code, const ResObjStruct<SharePrinterInfo>* reply);
    // Close button or the main window closing: cancels, ends with
    // kEndCancel.
    void Close();

    State GetState() const { return m_state; }
    // The share once created; empty before.
    const SharePrinterInfo& Share() const { return m_share; }

private:
    void Show(State state);

    Port m_port;
    State m_state = State::Loading;
    SharePrinterInfo m_share;
};

// The expiry line: format (the translated "Link: valid before %s") with its
// first "%s" replaced by invalidTime as received.
std::wstring ShareExpiryLine(const std::wstring& format, const std::wstring& invalidTime);

// ---- share pictures -------------------------------------------------------------------

enum class ShareCodeAction { Close, Copy, Save };
// The QR dialog copies and saves its picture; the WeChat dialog only shows
// it, and its "btn_ok" closes it.
const RouteTable<ShareCodeAction>& ShareQrCodeRoutes();
const RouteTable<ShareCodeAction>& ShareWeChatRoutes();

class CShareCodePresenter {
public:
    enum class State { Loading, Shown, Failed, Ended };
    struct Port {
        // Starts the download task; answers its id, or -1 when refused.
        std::function<int()> postDownload;
        std::function<void()> cancelAll;
        std::function<void(SharePanel)> showPanel;
        // Loads the picture file into the picture control.
        std::function<void(const std::wstring& path)> showPicture;
        // Whether the file exists.
        std::function<bool(const std::wstring& path)> exists;
        std::function<void(int code)> end;
    };
    // wechat: the mini-program code ("WxCode"), else the QR code ("QrCode").
    CShareCodePresenter(SharePrinterInfo share, bool wechat, Port port);

    void Open();
    // The download's result: the picture of the share is shown when the
    // task succeeded and its file is there, else "fail to load".
    void OnDownloadResult(int code, const SharePrinterInfo* share);
    void Close();

    State GetState() const { return m_state; }
    // Where the picture of this dialog's share lies (see ShareCodeImagePath).
    std::wstring PicturePath() const;
    // The overlay with "Save as" and "Copy" shows while the mouse is over the
    // picture, and only while the picture is shown.
    bool MaskShown(bool pointerOverPicture) const { return m_state == State::Shown && pointerOverPicture; }

private:
    SharePrinterInfo m_share;
    bool m_wechat;
    Port m_port;
    State m_state = State::Loading;
};

// The toast of a copy or a save of a picture: the source text, whether it
// is a success, or null for nothing (copy of a missing file, cancelled save).
struct ShareCodeToast {
    const wchar_t* source = nullptr;
    bool success = false;
};
ShareCodeToast CopyToastOf(bool fileExists, bool copied);
// saveResult: CUtility::SavePngAs's answer (2 cancelled, 0 failed, else
// saved); ignored when the file is missing.
ShareCodeToast SaveToastOf(bool fileExists, int saveResult);
