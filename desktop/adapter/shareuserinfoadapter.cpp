/*
 * Binds a list of users, followed by an invite tile, to the tiles of a view and turns clicks on
 * them into owner events. SetData and AddItem change the list and raise the count; the view then
 * reads it through getCount and getView. getView stores the row in each button's user data, and
 * the click handlers read that row back, so a click carries the row of the tile's last bind.
 */
#include "desktop/adapter/shareuserinfoadapter.h"

#include "desktop/uicontrol/surlimg.h"

using namespace SOUI;

void CShareUserInfoAdapter::SetData(const std::vector<SharePrinterUserInfo>& users) {
    SAutoLock lock(m_lock);
    m_users = users;
    // The placeholder is a default record told apart by its id alone, so an empty user list still
    // gives one tile.
    SharePrinterUserInfo invite;
    invite.id = kInviteId;
    m_users.push_back(invite);
    ChangedAndCount();
}

bool CShareUserInfoAdapter::AddItem(const SharePrinterUserInfo& user) {
    SAutoLock lock(m_lock);
    // The placeholder stays the last tile.
    auto at = !m_users.empty() && m_users.back().id == kInviteId ? m_users.end() - 1 : m_users.end();
    // With three users and the placeholder at index 3, the new user takes index 3 and the
    // placeholder moves to 4.
    m_users.insert(at, user);
    ChangedAndCount();
    return true;
}

SharePrinterUserInfo CShareUserInfoAdapter::GetItem(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_users.size()) return SharePrinterUserInfo();
    return m_users[static_cast<size_t>(index)];
}

void CShareUserInfoAdapter::SetManageMode(bool manage) {
    if (manage == m_bManage) return;
    m_bManage = manage;
    // The number of tiles stays the same, so no count is raised here.
    notifyDataSetInvalidated();
}

void CShareUserInfoAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const SharePrinterUserInfo u = m_users[static_cast<size_t>(position)];
    SUrlImg* photo = pItem->FindChildByName2<SUrlImg>(L"photo_img");
    SWindow* name = pItem->FindChildByName(L"name");
    SWindow* del = pItem->FindChildByName(L"btn_user_delete");
    SWindow* add = pItem->FindChildByName(L"btn_photo_add");
    const ULONG_PTR row = static_cast<ULONG_PTR>(position);

    if (del) del->SetVisible(m_bManage, FALSE);
    SStringW nick = adapter::DoubleAmpersands(u.bindNickName);
    adapter::SetTextAndTip(name, nick, nick);
    if (photo) {
        photo->SetUserData(row);
        // Alpha and text colour go back to their normal values on every bind, because a reused
        // panel may still carry the dimmed look set below.
        photo->SetAttribute(L"alpha", L"255", FALSE);
    }
    if (del) del->SetUserData(row);
    if (name) name->SetAttribute(L"colorText", L"#666666", FALSE);

    if (u.id == kInviteId) {
        if (add) {
            add->SetVisible(TRUE, FALSE);
            add->SetUserData(row);
            add->GetEventSet()->subscribeEvent(EventCmd::EventID, &CShareUserInfoAdapter::OnAddClick, this);
        }
        if (name) name->SetVisible(FALSE, FALSE);
        if (photo) photo->SetVisible(FALSE, FALSE);
        // Undoes the visibility set above, which in manage mode would put a delete button on the
        // invite tile.
        if (del) del->SetVisible(FALSE, FALSE);
    } else {
        if (add) add->SetVisible(FALSE, FALSE);
        if (name) name->SetVisible(TRUE, FALSE);
        if (photo) {
            photo->SetVisible(TRUE, FALSE);
            photo->SetAttribute(L"url", u.bindAvatar, FALSE);
        }
        if (u.bindStatus == L"1") {
            if (photo) photo->SetAttribute(L"alpha", L"127", FALSE);
            if (name) name->SetAttribute(L"colorText", L"#bbbbbb", FALSE);
        }
    }
    if (del)
        del->GetEventSet()->subscribeEvent(EventCmd::EventID, &CShareUserInfoAdapter::OnDeleteClick, this);
}

bool CShareUserInfoAdapter::OnAddClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    // Only the row that is last now counts as the invite tile. With four tiles row 3 passes, and a
    // button bound before the list grew raises nothing.
    if (sender && getCount() > 0 && sender->GetUserData() == static_cast<ULONG_PTR>(getCount() - 1)) {
        EventMCItemSubBtnClick evt(m_pOwner);
        evt.nCode = SHARE_USER_BTN_INVITE;
        evt.nRow = -1;
        FireThroughOwner(evt);
    }
    return true;
}

bool CShareUserInfoAdapter::OnDeleteClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    if (sender) {
        EventMCItemSubBtnClick evt(m_pOwner);
        evt.nCode = SHARE_USER_BTN_DELETE;
        evt.nRow = static_cast<int>(sender->GetUserData());
        FireThroughOwner(evt);
    }
    return true;
}
