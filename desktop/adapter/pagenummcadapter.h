// CPageNumMcAdapter: the page-number (kind 0), page-header (kind 1) and
// page-footer (kind 2) templates of their list dialogs
// ("mclv_margin_template_list").  A page-number row shows the name, the
// number style and where the number sits with its margins; a header or
// footer row the name and the texts placed left, centre and right.  The
// "more" button raises EventMCItemSubBtnClick carrying the row's template
// (pageNumInfo).
#pragma once

#include <cstdint>
#include <string>

#include "common/records/templaterecords.h"
#include "desktop/adapter/adapterbase.h"

enum PageNumKind : int {
    PAGE_NUM_KIND_NUMBER = 0,
    PAGE_NUM_KIND_HEADER = 1,
    PAGE_NUM_KIND_FOOTER = 2,
};

// The margin text of a page number by its position code ("10" .. "22"):
// the band's margin, then the side's unless the number is centred; empty
// for any other code.
SOUI::SStringW PageNumMarginText(const _HostPageNumInfo& t);
// The page-number style text of a style index list entry: translated and
// filled with 1 when it holds "%d", else as it stands.
SOUI::SStringW PageNumStyleText(const std::wstring& style);
// A header or footer's texts for its row: the shown text (texts longer
// than the room their count leaves cut and marked) and the full text.
struct PageNumRowTexts {
    SOUI::SStringW shown;
    SOUI::SStringW full;
};
PageNumRowTexts HeaderFooterTextOf(const _HostPageNumInfo& t);

class CPageNumMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    explicit CPageNumMcAdapter(int kind) : m_nKind(kind) {}

    int getCount() override { return static_cast<int>(m_list.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    void SetData(const ArrayStruct<_HostPageNumInfo>& list);
    ArrayStruct<_HostPageNumInfo> GetData() const { return m_list; }
    int CountById(int64_t id);
    int GetKind() const { return m_nKind; }
    bool OnBtnMoreClick(SOUI::EventArgs* e);

protected:
    const int m_nKind;
    ArrayStruct<_HostPageNumInfo> m_list;
    SOUI::SCriticalSection m_lock;  // guards m_list
};
