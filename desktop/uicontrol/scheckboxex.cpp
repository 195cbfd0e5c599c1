/*
 * Draws and drives custom check boxes and radios. On WM_PAINT they draw their own skins and then
 * let SWindow::OnPaint add the text under a TextOnly guard. The two check boxes also handle the
 * button release and the space key themselves, while the radios leave input to SRadioBox.
 * SCheckBoxEx keeps m_nCheckState beside the window's check bit, so both have to be changed
 * together.
 */
#include "desktop/uicontrol/scheckboxex.h"

#include "platform/soui/core/sstrutil.h"

using namespace SOUI;

// Anything other than 0 or false, in whatever case, counts as true, even an empty text.
bool ParseFlag(const SStringW& v) {
    return !(v == L"0" || v.CompareNoCase(L"false") == 0);
}

bool ParseSizePair(const SStringW& v, SLayoutSize out[2]) {
    std::vector<SStringW> parts;
    if (SplitString(v, L',', parts) != 2) return false;
    // Parsed into locals first, so out keeps its old values unless both parts are valid.
    SLayoutSize a, b;
    if (!a.parse(parts[0]) || !b.parse(parts[1])) return false;
    out[0] = a;
    out[1] = b;
    return true;
}

namespace {
// Runs the base's painting of the text only (no background).
struct TextOnly {
    bool& flag;
    bool old;
    // With the flag set, the base takes the background as already painted and does not cover what
    // was just drawn. The destructor restores the old value on every way out.
    explicit TextOnly(bool& f) : flag(f), old(f) { flag = true; }
    ~TextOnly() { flag = old; }
};
}  // namespace

// ---- SCheckBoxEx ----

void SCheckBoxEx::SetCheckState(int state) {
    switch (state) {
        case Checked:
            m_nCheckState = Checked;
            ModifyState(WndState_Check, 0, TRUE);
            break;
        case Unchecked:
            m_nCheckState = Unchecked;
            ModifyState(0, WndState_Check, TRUE);
            break;
        case PartlyChecked:
            ModifyState(0, WndState_Check, TRUE);
            m_nCheckState = PartlyChecked;
            // Coming from Unchecked, the check bit is already clear and ModifyState changes
            // nothing, so the new frame needs its own repaint.
            Invalidate();
            break;
        default:
            break;
    }
}

// The skin holds nine frames, three per check state in the order normal, hover, pressed. Hovering
// over a partly checked box gives 1 + 6 = 7. The check bit counts like a press, so a checked box
// gives 2 + 3 = 5 with or without hover.
int SCheckBoxEx::CheckFrame() const {
    DWORD st = GetState();
    int frame = (st & (WndState_PushDown | WndState_Check)) ? 2 : (st & WndState_Hover) ? 1 : 0;
    if (m_nCheckState == Checked) frame += 3;
    if (m_nCheckState == PartlyChecked) frame += 6;
    return frame;
}

void SCheckBoxEx::Toggle() {
    // A partly checked box has no check bit, so toggling it leads to Checked.
    if (IsChecked()) {
        m_nCheckState = Unchecked;
        ModifyState(0, WndState_Check, TRUE);
    } else {
        m_nCheckState = Checked;
        ModifyState(WndState_Check, 0, TRUE);
    }
    // Fired here and not in SetCheckState, so listeners can tell the user's change from one made
    // by code.
    EventCheckBoxManualCheck evt(this);
    evt.bChecked = IsChecked() != FALSE;
    FireEvent(evt);
}

void SCheckBoxEx::Paint(IRenderTarget* rt) {
    if (m_crBg != CR_INVALID) rt->FillSolidRect(m_rcWindow, m_crBg);
    if (SSkinObj* skin = GetBoxSkin()) skin->Draw(rt, GetCheckRect(), CheckFrame());
    TextOnly guard(m_bBkgndErased);
    SWindow::OnPaint(rt);
}

BOOL SCheckBoxEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_PAINT:
            Paint(reinterpret_cast<IRenderTarget*>(wParam));
            lResult = 0;
            return TRUE;
        case WM_LBUTTONUP: {
            CPoint pt = PointFromLParam(lParam);
            // A click counts only when the press began on this box and ends inside it. The test
            // comes before SWindow::OnLButtonUp because that call ends the press. SWindow's
            // handler is called directly so that SCheckBox's own click handling does not run on
            // top of Toggle.
            if ((GetState() & WndState_PushDown) && GetWindowRect().PtInRect(pt) && !IsDisabled(TRUE))
                Toggle();
            SWindow::OnLButtonUp(static_cast<UINT>(wParam), pt);
            lResult = 0;
            return TRUE;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && !IsDisabled(TRUE)) {
                Toggle();
                // A key press has no button release to raise the command, so it is fired here.
                FireCommand();
            }
            // Other keys end here too; the base class gets no WM_KEYDOWN.
            lResult = 0;
            return TRUE;
        default:
            return SCheckBox::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

// ---- SPrinterCheckBox ----

HRESULT SPrinterCheckBox::OnAttrShowCheck(const SStringW& v, BOOL) {
    m_bShowCheck = ParseFlag(v);
    return S_OK;
}

HRESULT SPrinterCheckBox::OnAttrCanCheck(const SStringW& v, BOOL) {
    m_bCanCheck = ParseFlag(v);
    return S_OK;
}

HRESULT SPrinterCheckBox::OnAttrCheckSkin(const SStringW& v, BOOL) {
    // The name is kept because OnScaleChanged has to fetch the skin again for the new scale.
    m_strCheckSkin = v;
    m_checkSkin = FetchSkin(v);
    return S_OK;
}

HRESULT SPrinterCheckBox::OnAttrCheckPosX(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    m_checkPosX = s;
    return S_FALSE;
}

void SPrinterCheckBox::OnScaleChanged(int scale) {
    SCheckBox::OnScaleChanged(scale);
    if (!m_strCheckSkin.IsEmpty()) m_checkSkin = FetchSkin(m_strCheckSkin);
}

CSize SPrinterCheckBox::GetDesiredSize(int wParent, int hParent) {
    // Goes past SCheckBox's measuring, since this control does not draw the standard box.
    return SWindow::GetDesiredSize(wParent, hParent);
}

void SPrinterCheckBox::Paint(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    if (SSkinObj* skin = GetSkin()) {
        // Drawn twice: the card's translucent edge is stronger that way.
        skin->Draw(rt, rc, _GetDrawState());
        skin->Draw(rt, rc, _GetDrawState());
    }
    if (m_bShowCheck && m_checkSkin) {
        CSize sz = m_checkSkin->GetSkinSize();
        int x = rc.left + m_checkPosX.toPixelSize(GetScale());
        // Centres the mark vertically: with top 10, height 40 and a mark 16 high, y is 10 + (40 -
        // 16) / 2 = 22.
        int y = rc.top + (rc.Height() - sz.cy) / 2;
        m_checkSkin->Draw(rt, CRect(x, y, x + sz.cx, y + sz.cy), _GetDrawState());
    }
    TextOnly guard(m_bBkgndErased);
    SWindow::OnPaint(rt);
}

BOOL SPrinterCheckBox::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_PAINT:
            Paint(reinterpret_cast<IRenderTarget*>(wParam));
            lResult = 0;
            return TRUE;
        case WM_LBUTTONUP: {
            CPoint pt = PointFromLParam(lParam);
            if (m_bCanCheck && (GetState() & WndState_PushDown) && GetWindowRect().PtInRect(pt) &&
                !IsDisabled(TRUE))
                ModifyState(IsChecked() ? 0 : WndState_Check, IsChecked() ? WndState_Check : 0, TRUE);
            SWindow::OnLButtonUp(static_cast<UINT>(wParam), pt);
            lResult = 0;
            return TRUE;
        }
        case WM_KEYDOWN:
            // Unlike a click, the space key does nothing at all when m_bCanCheck is off.
            if (m_bCanCheck && wParam == VK_SPACE && !IsDisabled(TRUE)) {
                ModifyState(IsChecked() ? 0 : WndState_Check, IsChecked() ? WndState_Check : 0, TRUE);
                FireCommand();
            }
            lResult = 0;
            return TRUE;
        case WM_MOUSEHOVER:
            SWindow::OnMouseHover(static_cast<UINT>(wParam), PointFromLParam(lParam));
            lResult = 0;
            return TRUE;
        default:
            return SCheckBox::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

// ---- SRadioBox2 ----

HRESULT SRadioBox2::OnAttrIconSkin(const SStringW& v, BOOL) {
    m_strIconSkin = v;
    m_iconSkin = FetchSkin(v);
    return S_OK;
}

HRESULT SRadioBox2::OnAttrIconPos(const SStringW& v, BOOL) {
    // An invalid pair is reported and leaves the previous position in place.
    return ParseSizePair(v, m_iconPos) ? S_OK : E_INVALIDARG;
}

HRESULT SRadioBox2::OnAttrTextOffset(const SStringW& v, BOOL) {
    return ParseSizePair(v, m_textOffset) ? S_OK : E_INVALIDARG;
}

void SRadioBox2::OnScaleChanged(int scale) {
    SRadioBox::OnScaleChanged(scale);
    if (!m_strIconSkin.IsEmpty()) m_iconSkin = FetchSkin(m_strIconSkin);
}

CSize SRadioBox2::GetDesiredSize(int wParent, int hParent) {
    // A background skin fixes the size; the parent's measures matter only without one.
    if (SSkinObj* skin = GetSkin()) return skin->GetSkinSize();
    return SWindow::GetDesiredSize(wParent, hParent);
}

CRect SRadioBox2::GetTextRect() const {
    CRect rc = SWindow::GetTextRect();
    // Only the left and top edges move, so a positive offset also shrinks the text area: 20 pixels
    // on a 100 pixel wide area leave 80.
    rc.left += m_textOffset[0].toPixelSize(GetScale());
    rc.top += m_textOffset[1].toPixelSize(GetScale());
    return rc;
}

int SRadioBox2::BackgroundFrame() const {
    DWORD st = GetState();
    // Tested before hover, so a checked radio keeps its frame under the mouse.
    if (st & (WndState_Check | WndState_PushDown)) return 2;
    if (st & WndState_Hover) return 1;
    return 0;
}

void SRadioBox2::Paint(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    if (SSkinObj* skin = GetSkin()) skin->Draw(rt, rc, BackgroundFrame());
    if (m_iconSkin) {
        CSize sz = m_iconSkin->GetSkinSize();
        int x = rc.left + m_iconPos[0].toPixelSize(GetScale());
        int y = rc.top + m_iconPos[1].toPixelSize(GetScale());
        m_iconSkin->Draw(rt, CRect(x, y, x + sz.cx, y + sz.cy), _GetDrawState());
    }
    TextOnly guard(m_bBkgndErased);
    SWindow::OnPaint(rt);
}

BOOL SRadioBox2::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_PAINT) {
        Paint(reinterpret_cast<IRenderTarget*>(wParam));
        lResult = 0;
        return TRUE;
    }
    return SRadioBox::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

// ---- SRadioEx ----

void SRadioEx::OnStateChanged(DWORD oldState, DWORD newState) {
    SRadioBox2::OnStateChanged(oldState, newState);
    DWORD st = GetState();
    const DWORD kCopied = WndState_Hover | WndState_PushDown | WndState_Check;
    // State 0 goes on, because the children's copied bits then have to be cleared. A state made up
    // only of other bits leaves the children as they are.
    if (st != 0 && !(st & kCopied)) return;
    // Each direct child gains the copied bits this radio has and loses those it lacks: with hover
    // and check set, both are added and push-down is removed.
    for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
        c->ModifyState(st & kCopied, ~st & kCopied, TRUE);
}
