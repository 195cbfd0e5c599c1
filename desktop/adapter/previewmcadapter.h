// CPreviewMcAdapter: the paged print preview of the print-settings and the
// advanced print-setting dialogs ("mclv_preview_list"): one row per page,
// each holding a preview control ("print_preview", SPreviewCtrl) that draws
// its page through the adapter's document component with the adapter's
// print parameters and zoom.
//
// One page at a zoom up to 1.0 fills the list's height and the control
// applies the zoom itself; with several pages or a zoom above 1.0 every row
// grows with the zoom and the control draws at 1.0.
#pragma once

#include <string>

#include "desktop/adapter/adapterbase.h"
#include "module/componentmodule.h"

class CPreviewMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    static constexpr float kMinZoom = 0.5f;
    static constexpr float kMaxZoom = 1.5f;

    // The component library from the program folder.
    CPreviewMcAdapter();
    explicit CPreviewMcAdapter(const std::wstring& componentFolder);
    ~CPreviewMcAdapter() override;

    int getCount() override { return m_nPageCount; }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    SOUI::CSize getViewDesiredSize(int position, SOUI::SItemPanel* pItem,
                                   const SOUI::CRect& rcContainer) override;

    // Loads the document unless it is the one loaded; answers the load's
    // result (0 loaded, -3 without the component).  A failed load is not
    // remembered, so the same path is tried again.
    int OpenDocument(const std::wstring& path);
    // Closes the document; the next OpenDocument loads again.
    void CloseDocument();
    int GetDocumentPageCount();
    void SetPrintParam(const DocPrintParam& param) { m_printParam = param; }
    void SetAdvanceParam(const AdvanceFeatureParam& param) { m_advanceParam = param; }
    DocPrintParam& PrintParam() { return m_printParam; }
    // The preview list, whose height sizes the rows; the rows are measured
    // again with it.
    void SetOwner(SOUI::SWindow* owner) {
        m_pOwner = owner;
        notifyDataSetChanged();
    }
    // Clamped to 0.5 .. 1.5; a change measures and binds the rows again
    // (their heights follow the zoom).
    void SetZoom(float zoom);
    float GetZoom() const { return m_fZoom; }
    // A change re-lays the rows out.
    void SetPageCount(int count);
    int GetPageCount() const { return m_nPageCount; }
    void SetNotify(ZarixComponent::IPrintNotify* notify) { m_pNotify = notify; }
    // Draws the preview through the component without a target (the
    // component reports the pages to the notify sink).
    int StartPreview();
    CComponentModule* Component() { return &m_component; }

protected:
    // Rows grow with the zoom (several pages, or a zoom above 1.0).
    bool RowsFollowZoom() const { return !(m_nPageCount == 1 && m_fZoom <= 1.0f); }

    DocPrintParam m_printParam;
    AdvanceFeatureParam m_advanceParam;  // kept for the dialogs, not drawn
    std::wstring m_currentDocument;      // empty: none loaded
    int m_nLoadResult = 0;
    CComponentModule m_component;
    float m_fZoom = 1.0f;
    int m_nPageCount = 1;
    ZarixComponent::IPrintNotify* m_pNotify = nullptr;  // not owned
};
