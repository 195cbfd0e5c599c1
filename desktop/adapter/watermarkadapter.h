// The watermark template list's two tile views: CAdvancedTextWaterMarkAdapter
// draws a text watermark as its text in its own font and colour
// ("tv_text_watermark"), CAdvancedImageWaterMarkAdapter an image watermark
// as its picture ("tv_image_watermark"), decoded once per list and kept in
// a cache by file.  A click on a tile's "more" button raises
// EventTVWaterItemClick with the tile's template; it shares id and name
// with EventTVItemClick, so handlers tell them apart by the sender's name.
//
// The picture of an image watermark is the local file "imagePath" (the
// download of imageUrl), which the dialog fills before handing the list.
#pragma once

#include <map>
#include <string>

#include "common/records/templaterecords.h"
#include "desktop/adapter/adapterbase.h"
#include "platform/soui/ui/srender.h"

namespace SOUI {
SEVENT_BEGIN(EventTVWaterItemClick, 15102, on_titleview_item_click)
_HostWaterMarkInfo info;
SEVENT_END()
}  // namespace SOUI

class CAdvancedWaterMarkAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    int getCount() override { return static_cast<int>(m_list.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    // Builds an empty panel from the template; the subclasses fill tiles.
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    // Replaces the templates and notifies (no count event).
    virtual void SetData(const ArrayStruct<_HostWaterMarkInfo>& list);
    ArrayStruct<_HostWaterMarkInfo> GetData() const { return m_list; }
    bool AddItem(const _HostWaterMarkInfo& info);
    // A copy of the template at index; a default record outside the list.
    _HostWaterMarkInfo GetItem(int index) const;

protected:
    // Replaces the list under the caller's lock.
    void ReplaceNoLock(const ArrayStruct<_HostWaterMarkInfo>& list) {
        if (&list != &m_list) m_list = list;
    }
    // The click of "more": EventTVWaterItemClick with the tile's template.
    bool RaiseMoreClick(SOUI::EventArgs* e);
    // "more" gets the tile index and the handler.
    template <class T>
    void BindMore(SOUI::SItemPanel* pItem, int position, bool (T::*handler)(SOUI::EventArgs*)) {
        if (SOUI::SWindow* more = pItem->FindChildByName(L"more")) {
            more->SetUserData(static_cast<SOUI::ULONG_PTR>(position));
            more->GetEventSet()->subscribeEvent(SOUI::EventCmd::EventID, handler, static_cast<T*>(this));
        }
    }
    static void SetName(SOUI::SItemPanel* pItem, const _HostWaterMarkInfo& info);

    ArrayStruct<_HostWaterMarkInfo> m_list;
    SOUI::SCriticalSection m_lock;  // guards m_list (and the image cache)
};

class CAdvancedTextWaterMarkAdapter : public CAdvancedWaterMarkAdapter {
public:
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    bool OnBtnMoreClick(SOUI::EventArgs* e) { return RaiseMoreClick(e); }
};

class CAdvancedImageWaterMarkAdapter : public CAdvancedWaterMarkAdapter {
public:
    ~CAdvancedImageWaterMarkAdapter() override = default;
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    // Replaces the templates and decodes every picture on disk once (no
    // notice: the dialog invalidates when its downloads end).
    void SetData(const ArrayStruct<_HostWaterMarkInfo>& list) override;
    bool OnBtnMoreClick(SOUI::EventArgs* e) { return RaiseMoreClick(e); }
    // How many pictures are decoded (tests).
    size_t CachedImageCount() const { return m_images.size(); }

protected:
    // Decodes the file into the cache (replacing an entry); null when it
    // cannot be read.
    SOUI::IBitmap* LoadIntoCache(const std::wstring& path);

    std::map<std::wstring, SOUI::SAutoRefPtr<SOUI::IBitmap>> m_images;  // by local path
};
