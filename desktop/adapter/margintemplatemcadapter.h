// CMarginTemplateMcAdapter: the user's page-margin templates in the margin
// template list ("mclv_margin_template_list"): name, the four margins in
// centimetres and a "more" button, whose click raises
// EventMCItemSubBtnClick carrying the row's template (marginInfo).
#pragma once

#include <cstdint>

#include "common/records/templaterecords.h"
#include "desktop/adapter/adapterbase.h"

class CMarginTemplateMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    int getCount() override { return static_cast<int>(m_list.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    void SetData(const ArrayStruct<_HostMarginTemplateInfo>& list);
    ArrayStruct<_HostMarginTemplateInfo> GetData() const { return m_list; }
    // The number of templates with this id (all 64 bits compared).
    int CountById(int64_t id);
    bool OnBtnMoreClick(SOUI::EventArgs* e);

protected:
    ArrayStruct<_HostMarginTemplateInfo> m_list;
    SOUI::SCriticalSection m_lock;  // guards m_list
};
