// CShareUserInfoAdapter: the people who joined the share of the selected
// printer, as tiles (avatar and nickname) in the tile view "lv_tile_view".
// The last tile is always the "Invite Friends" placeholder (id -1); in
// manage mode every user tile shows a delete button.  The buttons raise
// EventMCItemSubBtnClick through the owner:
//
//   code 2 "btn_photo_add" on the placeholder, row -1
//   code 3 "btn_user_delete", row = the tile's index
#pragma once

#include <vector>

#include "common/records/sharerecords.h"
#include "desktop/adapter/adapterbase.h"

enum ShareUserButtonCode : int {
    SHARE_USER_BTN_INVITE = 2,
    SHARE_USER_BTN_DELETE = 3,
};

class CShareUserInfoAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    static constexpr int64_t kInviteId = -1;  // id of the placeholder

    int getCount() override { return static_cast<int>(m_users.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    // The users followed by the placeholder; notifies and raises the count.
    void SetData(const std::vector<SharePrinterUserInfo>& users);
    // Adds a user before the placeholder (at the end when there is none).
    bool AddItem(const SharePrinterUserInfo& user);
    SharePrinterUserInfo GetItem(int index) const;
    std::vector<SharePrinterUserInfo> GetData() const { return m_users; }
    // A change binds the tiles again; the same mode does nothing.
    void SetManageMode(bool manage);
    bool IsManageMode() const { return m_bManage; }

protected:
    bool OnAddClick(SOUI::EventArgs* e);
    bool OnDeleteClick(SOUI::EventArgs* e);

    std::vector<SharePrinterUserInfo> m_users;  // placeholder last
    bool m_bManage = false;
    SOUI::SCriticalSection m_lock;  // guards m_users in SetData and AddItem
};
