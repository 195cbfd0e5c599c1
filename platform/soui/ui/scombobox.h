// Combo boxes: SComboBase, a window that drops a list down in a popup
// (SDropDownWnd) under itself, and SComboBox ("combobox"), whose list is a
// list box.
//
//   <combobox name="paper" dropDown="1" dropHeight="200dp" curSel="0" btnSkin="...">
//     <liststyle wndclass="listbox" itemHeight="24dp" colorItemSelBkgnd="#5760c9"/>
//     <editstyle colorText="#333333"/>
//     <items><item text="A4" data="9"/><item text="Letter" data="1"/></items>
//   </combobox>
//
// dropDown="1" (the default) is a drop list: a press anywhere opens it and
// the combo box shows the selected item's text; dropDown="0" adds an edit
// (attributes from "editstyle") left of the drop button, and only the button
// opens the list.  The list's element ("liststyle", any case) gives its
// attributes; "wndclass" names its class (a program's own list).  The list
// is the combo box's own: while closed it is hidden and in no tree; while
// open it lies in the drop-down window, which the combo box runs modally
// (SPopupWnd's loop): a click on an item selects it (hot tracking) and closes
// the list, the arrows move the selection, Enter closes, Esc and a press
// outside close.  The drop-down opens below the combo box, above it when
// there is more room there, inside the work area of its monitor; it is
// GetListBoxHeight() high.
//
// Closed, the arrows, Home and End and the wheel move the selection; F4 and
// Alt+Down open the list.  Every change raises EventCBSelChange (19000,
// nCurSel); opening raises EventCBDropdown (19001).  SetCurSel changes the
// selection and raises 19000 when it changed.
#pragma once

#include <memory>

#include "platform/soui/ui/slistbox.h"
#include "platform/soui/ui/spopup.h"
#include "platform/soui/ui/sskinref.h"
#include "platform/soui/ui/sviewevents.h"

namespace SOUI {

// The ids of a combo box's list and edit (their events carry them).
constexpr int IDC_CB_LISTBOX = -200;
constexpr int IDC_CB_EDIT = -201;

class SDropDownWnd;
class SRichEdit;

// What a drop-down window asks of the control that opened it.
struct ISDropDownOwner {
    virtual ~ISDropDownOwner() = default;
    virtual SWindow* GetDropDownOwner() = 0;
    // The window exists: the owner puts its content in (the root).
    virtual void OnCreateDropDown(SDropDownWnd* pDropDown) = 0;
    // The window goes: the owner takes its content back.
    virtual void OnDestroyDropDown(SDropDownWnd* pDropDown) = 0;
};

class SDropDownWnd : public SPopupWnd {
public:
    explicit SDropDownWnd(ISDropDownOwner* pOwner) : m_pOwner(pOwner) {}
    // The hidden popup with an empty root, owned by hOwner.
    HWND CreateDropDown(HWND hOwner);
    ISDropDownOwner* GetDropDownOwner() const { return m_pOwner; }
    // Ends the drop-down's loop with a code (IDOK, IDCANCEL).
    void EndDropDown(int code = IDCANCEL) { EndPopup(code); }
    // The size the drop-down shows at (pixels), whatever its content
    // would ask for (a list with margins wants only its margins).
    void SetDropSize(CSize sz) {
        m_hostAttr.width = SLayoutSize(static_cast<float>(sz.cx), SLayoutSize::px);
        m_hostAttr.height = SLayoutSize(static_cast<float>(sz.cy), SLayoutSize::px);
    }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    ISDropDownOwner* m_pOwner;
};

class SComboBase : public SWindow, public ISDropDownOwner {
    SOUI_CLASS_NAME(SComboBase, SWindow, L"combobase")

public:
    SComboBase();
    ~SComboBase() override;

    virtual int GetCurSel() const = 0;
    virtual int GetCount() const = 0;
    // Selects an item (negative: none); TRUE, with OnSelChanged, when the
    // selection changed.
    virtual BOOL SetCurSel(int iSel) = 0;
    virtual SStringW GetLBText(int iItem, BOOL bRawText = FALSE) const = 0;
    // The first item after iFindAfter whose raw text is text (or, with
    // bPartMatch, starts with it); -1 when none.
    int FindString(const SStringW& text, int iFindAfter = -1, BOOL bPartMatch = FALSE);

    // Opens the list and runs its loop until it closes.
    void DropDown();
    // Closes an open list.
    void CloseUp();
    BOOL IsDropdown() const { return m_bDropdown; }
    BOOL IsDroppedDown() const { return m_pDropDownWnd != nullptr; }
    SDropDownWnd* GetDropDownWnd() const { return m_pDropDownWnd.get(); }
    // The drop button's rectangle (window coordinates).
    CRect GetDropBtnRect() const;
    SRichEdit* GetEditCtrl() const { return m_pEdit; }

    // The edit's text, or the selected item's.
    SStringW GetWindowText(BOOL rawText = FALSE) const override;
    void SetWindowText(const SStringW& text) override;
    // Events of the list (id IDC_CB_LISTBOX) while it is open: a selection
    // change updates the combo box, a click closes it.
    BOOL FireEvent(EventArgs& evt) override;
    UINT OnGetDlgCode() const override;
    void OnPaint(IRenderTarget* rt) override;

    // ISDropDownOwner
    SWindow* GetDropDownOwner() override { return this; }
    void OnCreateDropDown(SDropDownWnd* pDropDown) override;
    void OnDestroyDropDown(SDropDownWnd* pDropDown) override;

    SOUI_ATTRS_BEGIN()
    ATTR_BOOL(L"dropDown", m_bDropdown, FALSE)
    ATTR_CUSTOM(L"dropHeight", OnAttrDropHeight)
    ATTR_INT(L"curSel", m_iInitSel, FALSE)
    ATTR_CUSTOM(L"btnSkin", OnAttrBtnSkin)
    SOUI_ATTRS_END()

protected:
    // Builds the list from the element (its "liststyle" and "items").
    virtual BOOL CreateListBox(pugi::xml_node xmlNode) = 0;
    // The drop-down's height in pixels.
    virtual int GetListBoxHeight() = 0;
    // The list window that goes into the drop-down.
    virtual SWindow* GetDropList() = 0;
    // Brings the selection into view in the open list.
    virtual void EnsureSelVisible() {}
    // The selection changed: the edit shows the item's text, then
    // EventCBSelChange.
    virtual void OnSelChanged();

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnScaleChanged(int scale) override;
    void UpdateChildrenPosition() override;
    void SetBtnState(DWORD state);
    // The drop button in its state (disabled, pushed, hover, normal): the
    // button skin, or a chevron without one.
    void DrawDropButton(IRenderTarget* rt);
    HRESULT OnAttrDropHeight(const SStringW& v, BOOL loading);
    HRESULT OnAttrBtnSkin(const SStringW& v, BOOL) { return m_pSkinBtn.Set(v, m_nScale); }

    BOOL m_bDropdown = TRUE;
    SLayoutSize m_nDropHeight{200, SLayoutSize::dp};
    int m_iInitSel = -1;
    SRichEdit* m_pEdit = nullptr;  // a child with dropDown="0"
    std::unique_ptr<SDropDownWnd> m_pDropDownWnd;
    DWORD m_dwBtnState = 0;  // WndState_Hover / WndState_PushDown
    SSkinRef m_pSkinBtn;
};

class SComboBox : public SComboBase {
    SOUI_CLASS_NAME(SComboBox, SComboBase, L"combobox")

public:
    ~SComboBox() override;

    int GetCurSel() const override { return m_pListBox ? m_pListBox->GetCurSel() : -1; }
    int GetCount() const override { return m_pListBox ? m_pListBox->GetCount() : 0; }
    BOOL SetCurSel(int iSel) override;
    SStringW GetLBText(int iItem, BOOL bRawText = FALSE) const override;
    // Adds an item at iPos (-1: last); answers its index.
    int InsertItem(int iPos, const SStringW& text, int iIcon = -1, LPARAM lParam = 0);
    BOOL DeleteString(int iPos);
    void ResetContent();
    LPARAM GetItemData(int iItem) const;
    BOOL SetItemData(int iItem, LPARAM lParam);
    SListBox* GetListBox() const { return m_pListBox; }

protected:
    BOOL CreateListBox(pugi::xml_node xmlNode) override;
    int GetListBoxHeight() override;
    SWindow* GetDropList() override { return m_pListBox; }
    void EnsureSelVisible() override;
    void OnScaleChanged(int scale) override;
    void OnLanguageChanged() override;
    void OnDestroy() override;
    void ReleaseListBox();
    // The list a "liststyle" element's wndclass names (defClass when it
    // names none), set up as this combo box's list (its container, style,
    // "pos" filling the drop-down, hotTrack, owner, id IDC_CB_LISTBOX,
    // scale; hidden); null (and logged) when the class makes no list box or
    // one that is not a requiredClass (null: any list box).  The caller
    // owns the reference.
    SListBox* MakeListBox(pugi::xml_node xmlNode, LPCWSTR defClass, LPCWSTR requiredClass);
    void SetUpListBox(SListBox* list, pugi::xml_node style);

    SListBox* m_pListBox = nullptr;  // one reference
};

}  // namespace SOUI
