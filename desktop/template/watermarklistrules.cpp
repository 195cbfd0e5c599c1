/*
 * Holds the window-free logic of the watermark list: kind names, event routes, picture paths and
 * the state that decides which page shows. A request starts with BeginList, its answer goes to
 * ListAnswered with the number BeginList gave, and an image list with pictures to fetch also needs
 * DownloadsAnswered.
 */
#include "desktop/template/watermarklistrules.h"

#include "task/templatetask.h"

const wchar_t* WaterKindName(WaterKind kind) {
    return kind == WaterKind::Text ? L"text" : L"image";
}

int WaterListTaskType(WaterKind kind) {
    return kind == WaterKind::Text ? TASK_TYPE_WATERMARK_LIST : TASK_TYPE_IMAGE_WATERMARK_LIST;
}

const RouteTable<WaterListAction>& WaterListRoutes() {
    using A = WaterListAction;
    static const RouteTable<A> routes = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_new_watermark", A::NewWaterMark},
        {kEventStateChanged, L"radio_text", A::KindRadio},
        {kEventStateChanged, L"radio_image", A::KindRadio},
        {kEventTileClick, L"tv_text_watermark", A::TileMore},
        {kEventTileClick, L"tv_image_watermark", A::TileMore},
    };
    return routes;
}

std::map<std::wstring, std::wstring> WaterMarkPictures(ArrayStruct<_HostWaterMarkInfo>& images) {
    std::map<std::wstring, std::wstring> pictures;
    for (_HostWaterMarkInfo& t : images) {
        // The path is set for each template, but the map keeps one entry per address: three
        // templates with two addresses get three paths and two downloads.
        t.imagePath = WaterMarkImagePath(t.imageUrl);
        if (!t.imagePath.empty()) pictures.emplace(t.imageUrl, t.imagePath);
    }
    return pictures;
}

bool PictureFreeAfterDelete(const ArrayStruct<_HostWaterMarkInfo>& listed, int64_t deletedId,
                            const std::wstring& imageUrl) {
    if (imageUrl.empty()) return false;
    for (const _HostWaterMarkInfo& t : listed)
        if (t.id != deletedId && t.imageUrl == imageUrl) return false;
    return true;
}

uint64_t CWaterListState::BeginList(WaterKind kind) {
    m_loading[Index(kind)] = true;
    // A wait for the previous image list's pictures ends here; ListAnswered starts a new one if
    // needed.
    if (kind == WaterKind::Image) m_fetching = false;
    return m_seq[Index(kind)].Begin();
}

bool CWaterListState::ListAnswered(WaterKind kind, uint64_t seq, bool ok, size_t count, bool fetching) {
    const int i = Index(kind);
    if (!m_seq[i].Answer(seq)) return false;
    m_loading[i] = false;
    m_answered[i] = true;
    // A failed list counts as empty, so the empty page shows rather than an old count.
    m_count[i] = ok ? count : 0;
    if (kind == WaterKind::Image) m_fetching = ok && fetching;
    return true;
}

ListContent CWaterListState::Content(WaterKind visible) const {
    const int i = Index(visible);
    // The count survives BeginList, so a list of 3 stays visible under the loading page during a
    // reload. None is answered only while a kind's first list is still on its way.
    if (m_count[i] > 0) return ListContent::List;
    return m_answered[i] || !m_loading[i] ? ListContent::Empty : ListContent::None;
}
