/*
 * Turns page-number, header and footer templates into row texts and reports clicks on a row's
 * "more" button. The free functions build the texts from a template alone, without the adapter.
 * getView picks among them by m_nKind, which is fixed at construction, so one adapter shows one
 * kind of template. The button stores the position, and OnBtnMoreClick turns it back into the
 * template it sends.
 */
#include "desktop/adapter/pagenummcadapter.h"

#include "common/appcontext.h"
#include "platform/soui/core/sstrutil.h"

using namespace SOUI;

SStringW PageNumMarginText(const _HostPageNumInfo& t) {
    using adapter::FormatMarginPart;
    // The first digit picks the band, 1 for top and 2 for bottom; the second the side, 0 for left,
    // 1 for centre and 2 for right. So "22" gives the bottom margin and then the right one.
    const std::wstring& p = t.position;
    if (p == L"10")
        return FormatMarginPart(L"top", t.marginTop) + L" " + FormatMarginPart(L"left", t.marginLeft) + L" ";
    if (p == L"11") return FormatMarginPart(L"top", t.marginTop) + L" ";
    if (p == L"12")
        return FormatMarginPart(L"top", t.marginTop) + L" " + FormatMarginPart(L"right", t.marginRight);
    if (p == L"20")
        return FormatMarginPart(L"bottom", t.marginBottom) + L" " + FormatMarginPart(L"left", t.marginLeft);
    if (p == L"21") return FormatMarginPart(L"bottom", t.marginBottom) + L" ";
    if (p == L"22")
        return FormatMarginPart(L"bottom", t.marginBottom) + L" " + FormatMarginPart(L"right", t.marginRight);
    return SStringW();
}

SStringW PageNumStyleText(const std::wstring& style) {
    // A style without "%d" is returned before the translation lookup. One with it is looked up
    // with the directive still in place, so the translation tables need "%d" in both key and text.
    if (style.find(L"%d") == std::wstring::npos) return SStringW(style);
    SStringW text = adapter::Tr(SStringW(style));
    // The number of the sample is always 1; no other directive is expanded.
    text.Replace(L"%d", L"1");
    return text;
}

PageNumRowTexts HeaderFooterTextOf(const _HostPageNumInfo& t) {
    struct Part {
        const std::wstring* text;
        const wchar_t* whole;
        const wchar_t* cut;
    };
    const Part parts[] = {{&t.textLeft, L"left(%s)", L"left(%s...)"},
                          {&t.textCenter, L"center(%s)", L"center(%s...)"},
                          {&t.textRight, L"right(%s)", L"right(%s...)"}};
    int k = 0;
    // Only texts that are not empty share the row, so the room for each shrinks from 22 to 9 to 4
    // characters. The labels and the dots are not counted.
    for (const Part& p : parts) k += p.text->empty() ? 0 : 1;
    // Characters are wchar_t (code points here), so a cut never splits one.
    const size_t room = k == 1 ? 22 : k == 2 ? 9 : 4;
    auto fill = [](const wchar_t* format, const std::wstring& text) {
        // The format is translated before the text goes in, so the lookup key stays the same
        // whatever the user typed.
        SStringW out = adapter::Tr(format);
        out.Replace(L"%s", text.c_str());
        return out;
    };
    PageNumRowTexts out;
    for (const Part& p : parts) {
        if (p.text->empty()) continue;
        if (!out.full.IsEmpty()) {
            out.full += L"，";
            out.shown += L"，";
        }
        out.full += fill(p.whole, *p.text);
        // With two texts the room is 9: a left text "ABCDEFGHIJ" is shown as "left(ABCDEFGHI...)"
        // before translation, while one of exactly 9 characters stays whole. The full text is
        // never cut.
        out.shown += p.text->size() > room ? fill(p.cut, p.text->substr(0, room)) : fill(p.whole, *p.text);
    }
    // Ampersands are doubled only after the cut, so a doubled one neither uses up room nor gets
    // split in half.
    out.full = adapter::DoubleAmpersands(out.full);
    out.shown = adapter::DoubleAmpersands(out.shown);
    return out;
}

void CPageNumMcAdapter::SetData(const ArrayStruct<_HostPageNumInfo>& list) {
    SAutoLock lock(m_lock);
    if (&list != &m_list) m_list = list;
    ChangedAndCount();
}

int CPageNumMcAdapter::CountById(int64_t id) {
    SAutoLock lock(m_lock);
    int n = 0;
    for (const auto& t : m_list) n += t.id == id ? 1 : 0;
    return n;
}

void CPageNumMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const _HostPageNumInfo t = m_list[static_cast<size_t>(position)];
    SWindow* name = pItem->FindChildByName(L"template_name");
    if (SWindow* more = pItem->FindChildByName(L"btn_more")) {
        more->SetUserData(static_cast<ULONG_PTR>(position));
        more->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPageNumMcAdapter::OnBtnMoreClick, this);
    }
    std::wstring title;
    switch (m_nKind) {
        case PAGE_NUM_KIND_NUMBER:
            title = t.pageNumName;
            break;
        case PAGE_NUM_KIND_HEADER:
            title = t.pageHeaderName;
            break;
        case PAGE_NUM_KIND_FOOTER:
            title = t.pageFooterName;
            break;
        // Any other kind leaves the title empty, and no detail text is set below either.
        default:
            break;
    }
    if (m_nKind == PAGE_NUM_KIND_NUMBER) {
        // The template stores its style as text that begins with an index; without a leading
        // number, index 0 is used.
        int index = ParseLeadingInt(SStringW(t.style), 0);
        SStringW style = PageNumStyleText(CAppContext::GetInstance().GetPageNumberStyle(index));
        adapter::SetTextAndTip(pItem->FindChildByName(L"txt_page_style"), style, style);
        SStringW margins = PageNumMarginText(t);
        adapter::SetTextAndTip(pItem->FindChildByName(L"txt_margin_info"), margins, margins);
    } else if (m_nKind == PAGE_NUM_KIND_HEADER || m_nKind == PAGE_NUM_KIND_FOOTER) {
        PageNumRowTexts texts = HeaderFooterTextOf(t);
        // The tip carries the uncut texts, so what was shortened in the row can still be read
        // there.
        adapter::SetTextAndTip(pItem->FindChildByName(L"item_info"), texts.shown, texts.full);
    }
    SStringW shownName = adapter::DoubleAmpersands(SStringW(title));
    adapter::SetTextAndTip(name, shownName, shownName);
}

bool CPageNumMcAdapter::OnBtnMoreClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    if (!sender) return false;
    int row = adapter::RowOfWindow(sender, getCount());
    // A row outside the list counts as handled but raises no event, so a listener only gets
    // templates that exist.
    if (row < 0) return true;
    EventMCItemSubBtnClick evt(m_pOwner);
    evt.pageNumInfo = m_list[static_cast<size_t>(row)];
    FireThroughOwner(evt);
    return true;
}
