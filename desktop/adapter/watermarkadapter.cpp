/*
 * Fills the tiles of two watermark views, one drawing text and one drawing pictures, over a shared
 * base that holds the list. Each subclass getView first lets the base build the panel, then fills
 * its own controls and binds the "more" button to its row. A click goes through RaiseMoreClick,
 * which looks the template up by that row and sends a copy with the event. The image view also
 * keeps decoded bitmaps by path, filled by SetData and, for paths still absent, by getView.
 */
#include "desktop/adapter/watermarkadapter.h"

#include "platform/soui/core/sconv.h"
#include "platform/soui/ui/scontrols.h"

using namespace SOUI;

void CAdvancedWaterMarkAdapter::getView(int, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    // A panel that already has children is a reused one; building it again would add the controls
    // twice.
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
}

void CAdvancedWaterMarkAdapter::SetData(const ArrayStruct<_HostWaterMarkInfo>& list) {
    SAutoLock lock(m_lock);
    ReplaceNoLock(list);
    notifyDataSetChanged();
}

bool CAdvancedWaterMarkAdapter::AddItem(const _HostWaterMarkInfo& info) {
    SAutoLock lock(m_lock);
    // The image view decodes nothing here; the picture of an added template is loaded when its
    // tile is first bound.
    m_list.push_back(info);
    notifyDataSetChanged();
    return true;
}

_HostWaterMarkInfo CAdvancedWaterMarkAdapter::GetItem(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_list.size()) return _HostWaterMarkInfo();
    return m_list[static_cast<size_t>(index)];
}

bool CAdvancedWaterMarkAdapter::RaiseMoreClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    if (!sender) return false;
    int index = adapter::RowOfWindow(sender, getCount());
    // A row outside the list counts as handled without an event, while a missing sender above is
    // reported as not handled.
    if (index < 0) return true;
    EventTVWaterItemClick evt(m_pOwner);
    evt.info = m_list[static_cast<size_t>(index)];
    FireThroughOwner(evt);
    return true;
}

void CAdvancedWaterMarkAdapter::SetName(SItemPanel* pItem, const _HostWaterMarkInfo& info) {
    if (SWindow* name = pItem->FindChildByName(L"water_name"))
        name->SetWindowText(adapter::DoubleAmpersands(SStringW(info.watermarkName)));
}

void CAdvancedTextWaterMarkAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    CAdvancedWaterMarkAdapter::getView(position, pItem, xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const _HostWaterMarkInfo info = m_list[static_cast<size_t>(position)];
    SWindow* text = pItem->FindChildByName(L"water_text");
    if (text && text->IsClass(SStatic::GetClassName())) {
        SStringW shown = adapter::DoubleAmpersands(SStringW(info.text));
        adapter::SetTextAndTip(text, shown, shown);
        if (!info.textFontColor.empty()) {
            std::wstring colour = info.textFontColor;
            // A colour stored as "FF8800" becomes "#FF8800"; one that already contains the sign is
            // passed on as it is.
            if (colour.find(L'#') == std::wstring::npos) colour.insert(0, L"#");
            text->SetAttribute(L"colorText", colour.c_str(), FALSE);
        }
        text->SetAttribute(L"font", (L"face:" + info.textFont).c_str(), FALSE);
    }
    SetName(pItem, info);
    BindMore(pItem, position, &CAdvancedTextWaterMarkAdapter::OnBtnMoreClick);
}

IBitmap* CAdvancedImageWaterMarkAdapter::LoadIntoCache(const std::wstring& path) {
    SRenderFactory* f = GetRenderFactory();
    if (!f || path.empty()) return nullptr;
    SAutoRefPtr<IBitmap> bmp;
    // Attach takes over the reference the factory returns without adding another. The cache entry
    // below holds its own, which keeps the returned raw pointer valid until that entry is replaced
    // or cleared.
    bmp.Attach(f->LoadBitmapFromFile(WideToUtf8(path)));
    // A failed load leaves no entry, so the next bind tries the file again and picks it up once it
    // exists.
    if (!bmp) return nullptr;
    m_images[path] = bmp;
    return bmp;
}

void CAdvancedImageWaterMarkAdapter::SetData(const ArrayStruct<_HostWaterMarkInfo>& list) {
    SAutoLock lock(m_lock);
    // The base SetData is not called because it would also notify the view.
    ReplaceNoLock(list);
    // Old entries go even for paths that stay in the list, so a file rewritten under the same path
    // is decoded anew.
    m_images.clear();
    for (const auto& info : m_list)
        if (!m_images.count(info.imagePath)) LoadIntoCache(info.imagePath);
}

void CAdvancedImageWaterMarkAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    CAdvancedWaterMarkAdapter::getView(position, pItem, xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const _HostWaterMarkInfo info = m_list[static_cast<size_t>(position)];
    SetName(pItem, info);
    SWindow* found = pItem->FindChildByName(L"water_image");
    // The lookup goes by name alone, so the class is checked before the cast.
    if (found && found->IsClass(SImageWnd::GetClassName())) {
        auto* image = static_cast<SImageWnd*>(found);
        auto it = m_images.find(info.imagePath);
        IBitmap* bmp = it != m_images.end() ? it->second.get() : LoadIntoCache(info.imagePath);
        // A tile whose picture is not on disk yet shows none rather than the
        // picture of the tile its recycled panel showed before.
        image->SetImage(bmp, 0);
    }
    BindMore(pItem, position, &CAdvancedImageWaterMarkAdapter::OnBtnMoreClick);
}
