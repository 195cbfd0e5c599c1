// The rules of the watermark template list, without a window: its two
// kinds and their tasks, its routes, where each picture lies and which
// pictures are fetched, whether a deleted template's picture may go, and
// when the loading page shows.
//
// Text and image templates are listed by two requests that answer in
// either order; each kind keeps its own sequence numbers, so an answer
// overtaken by a later request of its kind (a reload after a delete) is
// dropped.  The loading page shows while the latest request of either kind
// (and the picture downloads of the image kind) has not answered.
#pragma once

#include <map>
#include <string>

#include "common/jsonstruct.h"
#include "common/records/templaterecords.h"
#include "desktop/template/templatelistpresenter.h"
#include "desktop/window/routetable.h"

enum class WaterKind { Text, Image };
// "text" or "image", as the service names the kinds.
const wchar_t* WaterKindName(WaterKind kind);
int WaterListTaskType(WaterKind kind);  // 51, 52

// The menu ids of "new" (SMENU:XML_MENU_ADDWATER).
constexpr int kNewTextWaterMark = 620;
constexpr int kNewImageWaterMark = 621;

enum class WaterListAction { Close, NewWaterMark, KindRadio, TileMore };
const RouteTable<WaterListAction>& WaterListRoutes();

// Sets each image template's picture path (WaterMarkImagePath of its
// imageUrl; empty without one) and answers the pictures to fetch: one
// entry per address.
std::map<std::wstring, std::wstring> WaterMarkPictures(ArrayStruct<_HostWaterMarkInfo>& images);

// Whether the picture of a deleted image template may be removed: only
// when it has an address and no other listed template uses that address.
bool PictureFreeAfterDelete(const ArrayStruct<_HostWaterMarkInfo>& listed, int64_t deletedId,
                            const std::wstring& imageUrl);

// The content area of the watermark list.
class CWaterListState {
public:
    // A list of a kind is asked for; answers its sequence number.
    uint64_t BeginList(WaterKind kind);
    // The answer of a list: false when overtaken (dropped).  A succeeded
    // image list with pictures to fetch keeps the kind loading until
    // DownloadsAnswered.
    bool ListAnswered(WaterKind kind, uint64_t seq, bool ok, size_t count, bool fetching);
    void DownloadsAnswered() { m_fetching = false; }
    bool Loading() const { return m_loading[0] || m_loading[1] || m_fetching; }
    // What the visible kind shows under the loading page.
    ListContent Content(WaterKind visible) const;
    size_t Count(WaterKind kind) const { return m_count[Index(kind)]; }

private:
    static int Index(WaterKind kind) { return kind == WaterKind::Text ? 0 : 1; }
    CListSequence m_seq[2];
    bool m_loading[2] = {false, false};
    bool m_answered[2] = {false, false};
    size_t m_count[2] = {0, 0};
    bool m_fetching = false;
};
