/*
 * Runs a modal message box built from an XML template. MessageBox stores the texts and the type,
 * copies the template into m_tpl and creates the dialog; WM_INITDIALOG then leads to OnInitDialog,
 * which fills in the named elements and fits the size to them. The button tables tie a type to ids
 * and template text names, and SetUpButtons puts those ids on the buttons so that _HandleEvent can
 * end the dialog with the id of the clicked one. Esc takes another way, through WM_COMMAND in
 * ProcessWindowMessage.
 */
#include "platform/soui/ui/smsgbox.h"

#include "platform/soui/core/slog.h"
#include "platform/soui/ui/scontrols.h"

namespace SOUI {
namespace {

constexpr SMsgBoxButton kOk[] = {{IDOK, L"ok"}};
constexpr SMsgBoxButton kOkCancel[] = {{IDOK, L"ok"}, {IDCANCEL, L"cancel"}};
constexpr SMsgBoxButton kAbortRetryIgnore[] = {
    {IDABORT, L"abort"}, {IDRETRY, L"retry"}, {IDIGNORE, L"ignore"}};
constexpr SMsgBoxButton kYesNoCancel[] = {{IDYES, L"yes"}, {IDNO, L"no"}, {IDCANCEL, L"cancel"}};
constexpr SMsgBoxButton kYesNo[] = {{IDYES, L"yes"}, {IDNO, L"no"}};
constexpr SMsgBoxButton kRetryCancel[] = {{IDRETRY, L"retry"}, {IDCANCEL, L"cancel"}};

// Indexed by a button's position in its set, so a set may hold three buttons at most; a larger one
// would read past the end.
constexpr const wchar_t* kButtonNames[] = {L"button1st", L"button2nd", L"button3rd"};

// The box without a template of the application: plain toolkit controls.
constexpr const char* kPlainTemplate = R"(<SOUI title="" minSize="320,140" trCtx="messagebox" resize="0">
  <buttonText ok="OK" cancel="Cancel" abort="Abort" retry="Retry" ignore="Ignore" yes="Yes" no="No"/>
  <root colorBkgnd="#ffffff" layout="vbox" padding="14dp,10dp,14dp,12dp" interval="10dp">
    <window layout="hbox" width="full" height="24dp">
      <caption name="msgcaption" weight="1" height="full">
        <text name="msgtitle" pos="0,0,-0,-0" font="bold:1" colorText="#333333" valign="middle" dotted="1"/>
      </caption>
      <button name="msgclose" id="8" size="24dp,24dp" text="x" focusable="0"/>
    </window>
    <window layout="hbox" interval="10dp">
      <img name="msgicon" size="28dp,28dp" display="0" show="0"/>
      <text name="msgtext" multiLines="1" maxWidth="400dp" colorText="#333333"/>
    </window>
    <tabctrl name="btnSwitch" width="full" height="30dp" tabHeight="0">
      <page><button name="button1st" pos="-80dp,0,@80dp,@28dp"/></page>
      <page>
        <button name="button1st" pos="-170dp,0,@80dp,@28dp"/>
        <button name="button2nd" pos="-80dp,0,@80dp,@28dp"/>
      </page>
      <page>
        <button name="button1st" pos="-260dp,0,@80dp,@28dp"/>
        <button name="button2nd" pos="-170dp,0,@80dp,@28dp"/>
        <button name="button3rd" pos="-80dp,0,@80dp,@28dp"/>
      </page>
    </tabctrl>
  </root>
</SOUI>)";

// Searches the set itself instead of listing types, so the answer follows the tables: true for
// MB_RETRYCANCEL, false for MB_YESNO.
bool HasCancel(UINT type) {
    const SMsgBoxButton* b = nullptr;
    int n = GetMsgBoxButtons(type, &b);
    for (int i = 0; i < n; ++i)
        if (b[i].id == IDCANCEL) return true;
    return false;
}

}  // namespace

// The mask drops the icon bits, so 0x33 (MB_YESNOCANCEL with MB_ICONWARNING) is looked up as 3 and
// gives three buttons. The array handed out is static; the caller doesn't free it.
int GetMsgBoxButtons(UINT type, const SMsgBoxButton** buttons) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            *buttons = kOkCancel;
            return 2;
        case MB_ABORTRETRYIGNORE:
            *buttons = kAbortRetryIgnore;
            return 3;
        case MB_YESNOCANCEL:
            *buttons = kYesNoCancel;
            return 3;
        case MB_YESNO:
            *buttons = kYesNo;
            return 2;
        case MB_RETRYCANCEL:
            *buttons = kRetryCancel;
            return 2;
        // MB_OK and the unused values 6 to 15 end here, so the count is never 0 and count - 1 is a
        // usable page index.
        default:
            *buttons = kOk;
            return 1;
    }
}

const char* SMessageBoxImpl::PlainTemplate() {
    return kPlainTemplate;
}

intptr_t SMessageBoxImpl::MessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    if (IsWindow()) return -1;  // one box at a time per object
    m_strText = lpText ? lpText : L"";
    // Keeps a null caption apart from an empty one: null leaves the template's title standing,
    // while L"" replaces it with nothing.
    m_bCaption = lpCaption != nullptr;
    m_strCaption = lpCaption ? lpCaption : L"";
    m_uType = uType;
    SApplication* app = SApplication::getSingletonPtr();
    pugi::xml_node tpl = app ? app->GetMsgTemplate() : pugi::xml_node();
    // append_copy adds to what the document holds, so the template of an earlier call must go
    // first. The copy has to last as long as the box, since SetUpButtons reads its buttonText.
    m_tpl.reset();
    if (tpl)
        m_tpl.append_copy(tpl);
    else
        m_tpl.load_string(kPlainTemplate);
    if (!m_tpl.document_element() || !InitFromXml(m_tpl.document_element())) {
        ZLOG(LOG_LEVEL_ERROR, "message box template cannot be used");
        return -1;
    }
    if (!Create(hWnd)) return -1;
    // The window's own name (task lists, window switchers, screen readers)
    // is the title the box shows, not the template's placeholder.
    SStringW shown;
    if (SWindow* title = FindChildByName(L"msgtitle")) shown = title->GetWindowText();
    // Covers a template that has no msgtitle element or leaves its text empty.
    if (shown.IsEmpty()) shown = m_strCaption;
    CSimpleWnd::SetWindowText(shown.c_str());
    return DoModal(hWnd);
}

// Only switches visibility and doesn't tell the icon kinds apart; an override that wants a
// different picture for each kind can read it from uType.
BOOL SMessageBoxImpl::OnSetIcon(UINT uType) {
    SWindow* icon = FindChildByName(L"msgicon");
    if (!icon) return FALSE;
    icon->SetVisible((uType & MB_ICONMASK) != 0, TRUE);
    return TRUE;
}

// An empty answer sends SetUpButtons to the template's text. A text returned by an override is
// shown as it is, without trimming or TranslateButtonText.
SStringW SMessageBoxImpl::GetButtonText(int) const {
    return SStringW();
}

void SMessageBoxImpl::SetUpButtons(UINT uType) {
    const SMsgBoxButton* set = nullptr;
    int n = GetMsgBoxButtons(uType, &set);
    auto* tabs = FindChildByName2<STabCtrl>(L"btnSwitch");
    STabPage* page = nullptr;
    if (tabs) {
        // Pages are numbered from 0 by button count, so MB_YESNO with two buttons uses page 1.
        tabs->SetCurSel(n - 1);
        page = tabs->GetItem(n - 1);
    }
    pugi::xml_node texts = m_tpl.document_element().child("buttonText");
    SWindow* first = nullptr;
    for (int i = 0; i < n && page; ++i) {
        // The search starts at the page, not at the root, because each page has its own button1st
        // and a wider search could find one that isn't showing.
        SWindow* btn = page->FindChildByName(kButtonNames[i]);
        if (!btn) continue;
        // This id is what a click reports in idFrom and so what MessageBox answers.
        btn->SetID(set[i].id);
        SStringW text = GetButtonText(i);
        if (text.IsEmpty()) {
            // The template's text for the button, else its name.
            std::string attr = WideToUtf8(set[i].name);
            pugi::xml_attribute a = texts.attribute(attr.c_str());
            text = a ? SStringW(Utf8ToWide(a.value())) : SStringW(set[i].name);
            text.Trim();
            text = TranslateButtonText(text);
        }
        btn->SetWindowText(text);
        if (!first) first = btn;
    }
    // Enter clicks the first button.
    if (first) GetInput().FocusManager().SetDefaultButton(first);
}

BOOL SMessageBoxImpl::OnInitDialog(HWND, LPARAM) {
    SetUpButtons(m_uType);
    if (SWindow* title = FindChildByName(L"msgtitle")) {
        if (m_bCaption) title->SetWindowText(m_strCaption);
    }
    if (SWindow* text = FindChildByName(L"msgtext")) text->SetWindowText(m_strText);
    OnSetIcon(m_uType);
    // The texts decide the size (within minSize), then the box is centred.
    m_root->UpdateLayout();
    // The size can be worked out only after all texts and the icon are set, because they decide
    // how much room the layout asks for.
    CSize sz = CalcWindowSize();
    SetWindowPos(nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Needs the box at its real size to see what is cut off, and may change the height, so
    // centring comes after it.
    GrowToShowText();
    CenterWindow();
    return TRUE;
}

// Compares the text's full rectangle with the part its ancestors leave visible. If 150 of 200
// pixels show, cut is 50: the top moves up by 25 and the height grows by 50.
void SMessageBoxImpl::GrowToShowText() {
    SWindow* text = FindChildByName(L"msgtext");
    if (!text || !m_root) return;
    m_root->UpdateLayout();
    const CRect whole = text->GetWindowRect();
    CRect shown = whole;
    for (SWindow* p = text->GetParent(); p; p = p->GetParent())
        shown.IntersectRect(shown, p->GetWindowRect());
    const int cut = whole.Height() - shown.Height();
    if (cut <= 0) return;
    CRect rc;
    GetWindowRect(&rc);
    SetWindowPos(nullptr, rc.left, rc.top - cut / 2, rc.Width(), rc.Height() + cut,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    m_root->UpdateLayout();
}

BOOL SMessageBoxImpl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           LRESULT& lResult, DWORD mapId) {
    if (mapId == 0 && uMsg == WM_INITDIALOG) {
        lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
        return TRUE;
    }
    // A control puts its handle in lParam, so 0 leaves only commands that come from no control.
    // The message is answered even if neither branch ends the box, so a yes/no box stays open on
    // Esc.
    if (mapId == 0 && uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) {
        // Esc: cancel when the box has a cancel button, OK for a lone OK.
        if (HasCancel(m_uType))
            EndDialog(IDCANCEL);
        else if ((m_uType & MB_TYPEMASK) == MB_OK || (m_uType & MB_TYPEMASK) > MB_RETRYCANCEL)
            EndDialog(IDOK);
        lResult = 0;
        return TRUE;
    }
    return SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, mapId);
}

// The range 1 to 8 spans the ids of all button sets and the close button's IDCLOSE; commands with
// other ids go on to the base class.
BOOL SMessageBoxImpl::_HandleEvent(EventArgs* evt) {
    if (evt->GetID() == EventCmd::EventID && evt->idFrom >= IDOK && evt->idFrom <= IDCLOSE) {
        EndDialog(evt->idFrom);
        return TRUE;
    }
    return SHostDialog::_HandleEvent(evt);
}

// The box can live on the stack because MessageBox returns only after the modal loop has ended.
intptr_t SMessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    SMessageBoxImpl box;
    return box.MessageBox(hWnd, lpText, lpCaption, uType);
}

}  // namespace SOUI
