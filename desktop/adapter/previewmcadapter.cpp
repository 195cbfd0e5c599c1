/*
 * Feeds the preview list with one row per page, all of them sharing one document component and one
 * set of print parameters. Opening a document, changing the page count and changing the zoom are
 * separate steps: OpenDocument does not touch the page count, so the owner passes it on through
 * SetPageCount. getView hands the component to the row's control and places it, while
 * getViewDesiredSize sets the row height; both ask RowsFollowZoom, so that the zoom is applied
 * once, either by the row or by the control.
 */
#include "desktop/adapter/previewmcadapter.h"

#include <algorithm>

#include "desktop/uicontrol/spreviewctrl.h"

using namespace SOUI;

CPreviewMcAdapter::CPreviewMcAdapter() : m_component() {}

CPreviewMcAdapter::CPreviewMcAdapter(const std::wstring& componentFolder) : m_component(componentFolder) {}

CPreviewMcAdapter::~CPreviewMcAdapter() {
    if (m_component.IsAvailable()) m_component.CloseDocument();
}

int CPreviewMcAdapter::OpenDocument(const std::wstring& path) {
    // m_currentDocument is filled only after a load that answered 0, so this shortcut can only
    // repeat a success.
    if (!m_currentDocument.empty() && path == m_currentDocument) return m_nLoadResult;
    int result = m_component.LoadDocument(path.c_str(), L"");
    m_nLoadResult = result;
    m_currentDocument = result == 0 ? path : std::wstring();
    return result;
}

void CPreviewMcAdapter::CloseDocument() {
    m_component.CloseDocument();
    m_currentDocument.clear();
}

int CPreviewMcAdapter::GetDocumentPageCount() {
    return m_component.IsAvailable() ? m_component.GetPageCount() : 0;
}

void CPreviewMcAdapter::SetZoom(float zoom) {
    float z = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Compared after clamping: asking for 2.0 while at 1.5 raises no notice.
    if (z == m_fZoom) return;
    m_fZoom = z;
    notifyDataSetChanged();
}

void CPreviewMcAdapter::SetPageCount(int count) {
    if (count == m_nPageCount) return;
    m_nPageCount = count;
    notifyDataSetChanged();
}

int CPreviewMcAdapter::StartPreview() {
    return m_component.DrawPreviewPage(nullptr, &m_printParam, 0, 0, m_pNotify);
}

void CPreviewMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    SWindow* found = pItem->FindChildByName(L"print_preview");
    if (!found || !found->IsClass(SPreviewCtrl::GetClassName())) return;
    auto* preview = static_cast<SPreviewCtrl*>(found);
    preview->SetComponentModule(&m_component);
    preview->SetNotify(m_pNotify);
    m_printParam.nPageIndex = position;
    preview->SetPrintParam(m_printParam);
    // The control is centred in its row: its left edge lies half its width
    // before the row's centre.  A row narrower than the control (the
    // largest zooms) cuts both sides alike.
    const int defWidth = preview->GetDefWidth();
    const int width = RowsFollowZoom() ? static_cast<int>(static_cast<float>(defWidth) * m_fZoom) : defWidth;
    SStringW pos;
    // A default width of 600 at zoom 1.5 gives 900 and the position "|-450dp,0,@900dp,-0".
    pos.Format(L"|-%ddp,0,@%ddp,-0", width / 2, width);
    preview->SetAttribute(L"pos", pos, FALSE);
    preview->SetZoom(RowsFollowZoom() ? 1.0f : std::clamp(m_fZoom, kMinZoom, kMaxZoom));
}

CSize CPreviewMcAdapter::getViewDesiredSize(int position, SItemPanel* pItem, const CRect& rcContainer) {
    if (!m_pOwner) return SMcAdapterBase::getViewDesiredSize(position, pItem, rcContainer);
    const int height = m_pOwner->GetWindowRect().Height();
    if (!RowsFollowZoom()) return CSize(0, height);
    // A list 800 high at zoom 1.5 gets rows 1200 high.
    return CSize(0, static_cast<int>(static_cast<float>(height) * m_fZoom));
}
